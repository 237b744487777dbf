// Small images built in code for the image-operation tests, and readers of
// their pixels and info.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "held.hpp"
#include "zel/zel.h"

namespace zel_test {

using Image = Held<ZEL_Image>;
using Volume = Held<ZEL_Volume>;

// A width x height image of `type` whose pixels, in memory order, are
// `values` (stored by ZEL_PutPixel's rule; colour values are packed).
inline Image make_image(int32_t width, int32_t height, int32_t type,
                        std::initializer_list<double> values = {}) {
    Image image(ZEL_CreateImage(nullptr, width, height, type));
    EXPECT_NE(image, nullptr);
    if (!image) return image;
    ZEL_SetImage(image.get(), 0.0);
    int32_t i = 0;
    for (double v : values) {
        ZEL_Point2 p{static_cast<int16_t>(i % width), static_cast<int16_t>(i / width)};
        ZEL_PutPixel(image.get(), &p, v);
        ++i;
    }
    return image;
}

// A one-pixel image holding `value`.
inline Image single(int32_t type, double value) {
    return make_image(1, 1, type, {value});
}

inline double pixel(const ZEL_Image *image, int32_t x, int32_t y = 0) {
    ZEL_Point2 p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    return ZEL_GetPixel(image, &p);
}

// Every pixel in memory order, read as doubles.
inline std::vector<double> pixels(const ZEL_Image *image) {
    std::vector<double> v;
    for (int32_t y = 0; y < image->Height; ++y)
        for (int32_t x = 0; x < image->Width; ++x)
            v.push_back(pixel(image, x, y));
    return v;
}

inline double packed(int r, int g, int b) {
    return r * 65536.0 + g * 256.0 + b;
}

// The numeric value of `key`, or NaN when it is missing.
inline double info_value(const char *info, const char *key) {
    const double v = ZEL_GetNumericInfo(key, info);
    return ZEL_GetErrorNumber() == ZEL_NO_ERROR ? v : std::numeric_limits<double>::quiet_NaN();
}

inline bool has_key(const char *info, const char *key) {
    char *value = ZEL_GetStringInfo(key, info);
    ZEL_Free(value);
    return value != nullptr;
}

inline void put_range(ZEL_Image *image, double maximum, double minimum) {
    image->Info = ZEL_PutNumericInfo("MaximumDataValue", maximum, image->Info);
    image->Info = ZEL_PutNumericInfo("MinimumDataValue", minimum, image->Info);
}

// A colormap of `size` entries whose entry i is (i, 2i, 3i) modulo 256.
inline ZEL_Colormap *ramp_colormap(int32_t size) {
    ZEL_Colormap *map = ZEL_CreateColormap(size);
    for (int32_t i = 0; i < size; ++i) {
        map->Red[i] = static_cast<uint8_t>(i);
        map->Green[i] = static_cast<uint8_t>(2 * i);
        map->Blue[i] = static_cast<uint8_t>(3 * i);
    }
    return map;
}

// A colour image whose three planes are filled by f(x, y, band).
template <class F>
Image color_image(int32_t width, int32_t height, F &&f) {
    Image image(ZEL_CreateImage(nullptr, width, height, ZEL_COLOR));
    auto *mem = static_cast<uint8_t *>(image->Mem);
    for (int b = 0; b < 3; ++b)
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                mem[b * image->PixelsPerImage + y * width + x] = static_cast<uint8_t>(f(x, y, b));
    return image;
}

// Failure expectations: the error number and a null result.
#define EXPECT_REFUSED(call, number)               \
    do {                                           \
        EXPECT_EQ((call), nullptr);                \
        EXPECT_EQ(ZEL_GetErrorNumber(), (number)); \
    } while (0)

}  // namespace zel_test
