// Arbitrary bytes opened as an image file through the front ends: the bytes
// go to a file of their own (on /dev/shm when it exists, else $TMPDIR or
// /tmp), which is opened read-only, read slice by slice through every
// volume, closed and removed.  A file that opens has a geometry the record
// can hold; every failure leaves an error number; a slice that reads has
// the file's size and type.  Files whose slices are larger than a few
// megabytes, or that hold very many slices, are opened and closed without
// reading: a short header may legitimately describe a huge volume, and the
// fuzzer's memory and time limits are not the driver's concern.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "scratch_file.hpp"
#include "zel/zel.h"

namespace {

constexpr int64_t kMaxSliceBytes = int64_t{4} << 20;
constexpr int64_t kMaxSlices = 4096;
constexpr int64_t kMaxReadBytes = int64_t{64} << 20;

using zel_fuzz::require;
using zel_fuzz::slice_bytes;

// Reads every slice of every volume into one reused image.
void read_every_slice(ZEL_ImageFile *file) {
    const int64_t slices = int64_t{file->NumVols} * file->Depth;
    const int64_t bytes = slice_bytes(file);
    if (bytes > kMaxSliceBytes || slices > kMaxSlices || slices * bytes > kMaxReadBytes) return;
    ZEL_Image *image = nullptr;
    for (int32_t v = 0; v < file->NumVols; ++v) {
        for (int32_t s = 0; s < file->Depth; ++s) {
            if (!ZEL_SeekImageFile(file, v, s)) {
                require(ZEL_GetErrorNumber() != 0);
                continue;
            }
            image = ZEL_ReadImageFile(file, image);
            if (!image) {
                require(ZEL_GetErrorNumber() != 0);
                continue;
            }
            require(image->Width == file->Width && image->Height == file->Height &&
                    image->DataType == file->DataType);
        }
    }
    ZEL_DestroyImage(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string name = zel_fuzz::write_input(data, size);
    if (name.empty()) return 0;
    ZEL_ImageFile *file = ZEL_OpenImageFile(name.c_str(), "r");
    if (!file) {
        require(ZEL_GetErrorNumber() != 0);
    } else {
        require(file->Width >= 0 && file->Height >= 0 && file->Depth >= 0 && file->NumVols >= 0);
        read_every_slice(file);
        // A file opened for reading writes nothing back.
        require(ZEL_CloseImageFile(file) == 1);
    }
    ::unlink(name.c_str());
    return 0;
}
