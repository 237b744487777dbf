// Reads an 8-bit volume from a gzip-compressed single-file NIfTI-1 image
// (".nii.gz"), such as the AAL atlas or the ch2 T1 template of Debian's
// mricron-data, for the tests and benchmarks.  Only what those files use is accepted:
// a 348-byte little-endian header, three dimensions, unsigned 8-bit voxels
// and no intensity scaling.
#pragma once

#include <zlib.h>

#include <sys/stat.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace zel_test {

// Where mricron-data puts the AAL atlas (116 labels on a 181 x 217 x 181 grid).
inline constexpr const char *kAalAtlas = "/usr/share/mricron/templates/aal.nii.gz";
// The ch2 T1-weighted brain template (unsigned 8-bit, 181 x 217 x 181).
inline constexpr const char *kCh2Template = "/usr/share/mricron/templates/ch2.nii.gz";

struct NiftiLabels {
    int32_t width = 0, height = 0, depth = 0;
    std::vector<uint8_t> voxels;  // x fastest, then y, then z
    std::string error;            // empty when the file was read
};

inline bool file_exists(const char *path) {
    struct stat s;
    return stat(path, &s) == 0 && S_ISREG(s.st_mode);
}

inline NiftiLabels read_nifti_labels(const char *path) {
    NiftiLabels out;
    gzFile file = gzopen(path, "rb");
    if (!file) {
        out.error = "cannot open";
        return out;
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    int got = 0;
    while ((got = gzread(file, chunk, sizeof chunk)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool read_ok = got == 0;
    gzclose(file);
    if (!read_ok || bytes.size() < 352) {
        out.error = "short or unreadable file";
        return out;
    }
    const auto i16 = [&](size_t at) {
        int16_t v;
        std::memcpy(&v, &bytes[at], 2);
        return v;
    };
    const auto i32 = [&](size_t at) {
        int32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    const auto f32 = [&](size_t at) {
        float v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    if (i32(0) != 348 || std::memcmp(&bytes[344], "n+1", 4) != 0) {
        out.error = "not a little-endian single-file NIfTI-1 image";
        return out;
    }
    const float slope = f32(112);
    if (i16(40) != 3 || i16(70) != 2 || i16(72) != 8 || (slope != 0.0f && slope != 1.0f) ||
        f32(116) != 0.0f) {
        out.error = "not an unscaled three-dimensional unsigned 8-bit volume";
        return out;
    }
    out.width = i16(42);
    out.height = i16(44);
    out.depth = i16(46);
    const auto offset = static_cast<size_t>(f32(108));
    const size_t count = size_t(out.width) * size_t(out.height) * size_t(out.depth);
    if (out.width <= 0 || out.height <= 0 || out.depth <= 0 || offset < 348 ||
        bytes.size() < offset + count) {
        out.error = "sizes do not match the file";
        return out;
    }
    out.voxels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                      bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
    return out;
}

}  // namespace zel_test
