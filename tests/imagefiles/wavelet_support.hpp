// Images and buffers for the wavelet codec's tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "core/pixel.hpp"
#include "held.hpp"
#include "zel/zel.h"

namespace zel_test {

// Builds repeatable test images, runs them through the wavelet codec and measures how far two
// images differ. Images travel in owning holders, while compressed data is copied into a vector
// and the library's buffer is released through this deleter. The phantom generator rests on the
// general image builder, and the comparison on the single pixel reader.
struct FreeBuffer {
    void operator()(uint8_t *p) const { ZEL_Free(p); }
};
using HeldBuffer = std::unique_ptr<uint8_t, FreeBuffer>;

// A width x height image of `type` whose pixel (x, y) is value(x, y),
// clamped to an integer type's range.
inline Held<ZEL_Image> make_image(int32_t width, int32_t height, int32_t type,
                                  const std::function<double(int32_t, int32_t)> &value) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, width, height, type));
    if (!image) return image;
    zel::dispatch<zel::kIntegerTypes | ZEL_FLOAT | ZEL_DOUBLE_FLOAT>(type, [&](auto tag) {
        using T = typename decltype(tag)::Element;
        auto *p = static_cast<T *>(image->Mem);
        // Pixels are visited row by row, left to right. A value function that draws random numbers
        // depends on this order to give the same image again.
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                double v = value(x, y);
                if constexpr (std::is_integral_v<T>) {
                    // Converting an out-of-range double to an integer type is undefined, so the
                    // clamp has to come before the cast.
                    v = std::clamp(v, double(std::numeric_limits<T>::min()),
                                   double(std::numeric_limits<T>::max()));
                }
                p[image->YTable[y] + x] = static_cast<T>(v);
            }
        }
    });
    return image;
}

// A smooth disc-and-ramp phantom with uniform noise, scaled to `peak`.
inline Held<ZEL_Image> phantom(int32_t width, int32_t height, int32_t type, double peak,
                               uint32_t seed = 7, double noise = 0.02) {
    // The generator is seeded anew in each call, so equal arguments give equal images.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    return make_image(width, height, type, [&](int32_t x, int32_t y) {
        const double u = (x + 0.5) / width - 0.5, v = (y + 0.5) / height - 0.5;
        const double disc = std::exp(-(u * u + v * v) * 8.0);
        const double ramp = 0.25 * (u + 0.5);
        // At the centre of a large image this is about 0.7 + 0.125 = 0.825 before noise. With a
        // peak of 1000 that gives 825, which an 8-bit image then clamps to its maximum.
        const double value = std::clamp(0.7 * disc + ramp + jitter(random), 0.0, 1.0);
        return std::floor(value * peak);
    });
}

// Pixel (x, y) of an image as a double.
inline double pixel(const ZEL_Image *image, int32_t x, int32_t y) {
    double value = 0;
    zel::dispatch<zel::kIntegerTypes | ZEL_FLOAT | ZEL_DOUBLE_FLOAT>(
        image->DataType, [&](auto tag) {
            using T = typename decltype(tag)::Element;
            value = static_cast<const T *>(image->Mem)[image->YTable[y] + x];
        });
    return value;
}

// The size comes from a, so b must be at least as large. An image without pixels gives 0.
inline double max_difference(const ZEL_Image *a, const ZEL_Image *b) {
    double worst = 0;
    for (int32_t y = 0; y < a->Height; ++y) {
        for (int32_t x = 0; x < a->Width; ++x) {
            worst = std::max(worst, std::fabs(pixel(a, x, y) - pixel(b, x, y)));
        }
    }
    return worst;
}

// Compresses with the progress reports switched off; the buffer as a vector.
inline std::vector<uint8_t> compress(ZEL_Image *image, int32_t levels, int32_t flag, double step) {
    // The option is stored in the caller's image and stays there after the call.
    image->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", image->Info);
    int32_t size = -1;
    HeldBuffer buffer(ZEL_WaveletCompressImage(image, levels, flag, step, &size));
    // A failed compression comes back as an empty vector, so callers can test for it with empty().
    if (!buffer) return {};
    return std::vector<uint8_t>(buffer.get(), buffer.get() + size);
}

inline Held<ZEL_Image> decompress(const std::vector<uint8_t> &bytes) {
    return Held<ZEL_Image>(
        ZEL_DecompressWaveletBuffer(bytes.data(), static_cast<int32_t>(bytes.size())));
}

}  // namespace zel_test
