// What the image-file fuzz targets share: the private file they hand to the
// front ends (on /dev/shm when it exists, else $TMPDIR or /tmp, named by
// mkstemps so that targets running side by side never share one), the
// slice size they bound their work by, and the check of a promise.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "zel/zel.h"

namespace zel_fuzz {

inline std::string scratch_folder() {
    if (::access("/dev/shm", W_OK) == 0) return "/dev/shm";
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// A new file holding the bytes; its name, or an empty text when the folder
// refuses it.
inline std::string write_input(const uint8_t *data, size_t size) {
    std::string name = scratch_folder() + "/zel_native_fuzz_XXXXXX.zel";
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return {};
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    if (done != size) {
        ::unlink(name.c_str());
        return {};
    }
    return name;
}

// The bytes of one slice of an open file (three planes for colour).
inline int64_t slice_bytes(const ZEL_ImageFile *file) {
    return int64_t{file->BytesPerImage} * (file->DataType == ZEL_COLOR ? 3 : 1);
}

// A broken promise of the library: the fuzzer records the input.
inline void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace zel_fuzz
