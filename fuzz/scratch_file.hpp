// The private file that a fuzz target hands to the image-file front ends:
// on /dev/shm when it exists, else $TMPDIR or /tmp, named by mkstemps so
// that targets running side by side never share one.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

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

// A broken promise of the library: the fuzzer records the input.
inline void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace zel_fuzz
