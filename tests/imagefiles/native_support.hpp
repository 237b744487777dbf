// Helpers of the native-file tests: slices whose voxel (x, y) of slice z of
// volume v holds x + 10y + 100z + 1000v, files built through the public
// API, and the raw bytes of a file.
#pragma once

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "held.hpp"
#include "imagefiles/native_format.hpp"
#include "native_files.hpp"
#include "test_formats.hpp"
#include "zel/zel.h"

namespace native_test {

using zel_test::Held;

// The compression a test file asks for, by the info key that selects it.
using Coding = zel_test::NativeCoding;
using zel_test::coding_label;

inline double voxel_value(int32_t x, int32_t y, int32_t z, int32_t v) {
    return x + 10.0 * y + 100.0 * z + 1000.0 * v;
}

inline Held<ZEL_Image> pattern_slice(int32_t type, int32_t width, int32_t height, int32_t z,
                                     int32_t v = 0) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, width, height, type));
    if (type == ZEL_COMPLEX) {  // real part the pattern, imaginary part its negative
        auto *parts = static_cast<float *>(image->Mem);
        for (int32_t i = 0; i < width * height; ++i) {
            parts[2 * i] = static_cast<float>(voxel_value(i % width, i / width, z, v));
            parts[2 * i + 1] = -parts[2 * i];
        }
        return image;
    }
    for (int16_t y = 0; y < height; ++y) {
        for (int16_t x = 0; x < width; ++x) {
            const ZEL_Point2 p{x, y};
            const double value = voxel_value(x, y, z, v);
            // Colour packs red, green and blue from one number.
            ZEL_PutPixel(image.get(), &p, type == ZEL_COLOR ? value * 65793.0 : value);
        }
    }
    return image;
}

inline int64_t slice_bytes(const ZEL_Image *image) {
    return int64_t{image->BytesPerImage} * (image->DataType == ZEL_COLOR ? 3 : 1);
}

inline bool same_pixels(const ZEL_Image *a, const ZEL_Image *b) {
    return a && b && a->DataType == b->DataType && a->Width == b->Width && a->Height == b->Height &&
           std::memcmp(a->Mem, b->Mem, static_cast<size_t>(slice_bytes(a))) == 0;
}

inline std::vector<uint8_t> file_bytes(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file_bytes(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::string text_of(const std::vector<uint8_t> &bytes, size_t count) {
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)};
}

inline void put_string(ZEL_ImageFile *file, const char *key, const char *value) {
    file->Info = ZEL_PutStringInfo(key, value, file->Info);
}

// Asks an open file for compressed writes of this session (".Z_COMPRESS"
// is not kept in the header; the ".CONTIG" of a new file keeps them raw).
inline void ask_for(ZEL_ImageFile *file, Coding coding) {
    zel_test::ask_for_coding(file, coding, {2, 0.5}, ".Z_COMPRESS");
}

inline zel::NativeState *state_of(const ZEL_ImageFile *file) {
    return zel::native_state(file);
}

// A new native file; `big_endian` makes the writer store the other byte
// order (as it does for a big-endian file opened for update).
inline Held<ZEL_ImageFile> create_file(const std::string &name, int32_t width, int32_t height,
                                       int32_t depth, int32_t type, Coding coding = Coding::kRaw,
                                       bool big_endian = false) {
    Held<ZEL_ImageFile> file(
        ZEL_CreateImageFile(name.c_str(), "TelvoraZEL", width, height, depth, type));
    if (!file) return file;
    ask_for(file.get(), coding);
    if (big_endian) state_of(file.get())->data.LittleEndian = 0;
    return file;
}

// Writes every slice of volume `volume` in order; false at the first
// failure.
inline bool write_volume(ZEL_ImageFile *file, int32_t volume) {
    if (!ZEL_SeekImageFile(file, volume, 0)) return false;
    for (int32_t z = 0; z < file->Depth; ++z) {
        Held<ZEL_Image> slice = pattern_slice(file->DataType, file->Width, file->Height, z, volume);
        if (!ZEL_WriteImageFile(file, slice.get())) return false;
    }
    return true;
}

// Reads slice (volume, z) and compares it with the pattern.
inline ::testing::AssertionResult slice_matches(ZEL_ImageFile *file, int32_t volume, int32_t z) {
    if (!ZEL_SeekImageFile(file, volume, z)) {
        return ::testing::AssertionFailure() << "seek " << ZEL_GetErrorNumber();
    }
    Held<ZEL_Image> got(ZEL_ReadImageFile(file, nullptr));
    if (!got) return ::testing::AssertionFailure() << "read " << ZEL_GetErrorNumber();
    Held<ZEL_Image> want = pattern_slice(file->DataType, file->Width, file->Height, z, volume);
    if (!same_pixels(got.get(), want.get())) {
        return ::testing::AssertionFailure() << "pixels of volume " << volume << " slice " << z;
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult volume_matches(ZEL_ImageFile *file, int32_t volume) {
    for (int32_t z = 0; z < file->Depth; ++z) {
        ::testing::AssertionResult r = slice_matches(file, volume, z);
        if (!r) return r;
    }
    return ::testing::AssertionSuccess();
}

inline Held<ZEL_ImageFile> open_file(const std::string &name, const char *modes = "r") {
    return Held<ZEL_ImageFile>(ZEL_OpenImageFile(name.c_str(), modes));
}

}  // namespace native_test
