// The image-file record: its heap texts and its release, shared by the front
// ends and the slice-file lists.
#pragma once

#include <cstdint>

#include "zel/zel.h"

namespace zel {

// A heap copy of `text` (ZEL_Malloc), or null when memory runs out.
char *heap_copy(const char *text);

// Releases Info, Colormap, FileName, FileModes and the record itself (not
// FormatData, the format's business).  Null does nothing.
void free_image_file_record(ZEL_ImageFile *file);

// Closes `file` through the close operation of `format` (when it has one)
// and releases the record; the close result (1 without a close operation).
int32_t close_through(const ZEL_ImageFormat &format, ZEL_ImageFile *file);

// Fills the byte and pixel counts of `file` from its DataType, sizes and
// BytesPerPixel as the data model has them; false (nothing useful stored)
// when a count does not fit a 32-bit field.
bool fill_counts(ZEL_ImageFile *file);

// ZEL_ReadImageFile for a caller that reads slice after slice into one
// image: the image is destroyed on every failure, also when the read is
// refused (the file's format unknown or no longer readable).
ZEL_Image *read_slice(ZEL_ImageFile *file, ZEL_Image *image);

}  // namespace zel
