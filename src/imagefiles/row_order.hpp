// Row order of foreign formats: which formats store their rows bottom side
// up, and the flips that turn them.  The only place where the image files
// call the image operations for that.
#pragma once

#include "zel/zel.h"

namespace zel {

// True when a slice just read through the format called `name` (null for a
// format without a name) must be flipped top to bottom; `info` is the
// image's info after the file's was merged in.
bool flips_on_read(const char *name, const char *info);

// True when a slice written through the format called `name` must be
// flipped first; `info` is the file's info.
bool flips_on_write(const char *name, const char *info);

// Flips the rows of image in place and returns it; on failure the image has
// been destroyed, the error is set and the result is null.
ZEL_Image *flip_rows_in_place(ZEL_Image *image);

// A new image holding image with its rows flipped, or null with the error
// set.  The image itself is not changed.
ZEL_Image *flipped_rows_copy(const ZEL_Image *image);

}  // namespace zel
