// Resizing as the rules state it, step by step and slowly, for comparison
// with the library's resize: the per-axis tables built pair by pair, the
// input walked pixel by pixel into a whole-image accumulator, and the
// output-driven methods calling the exported pixel samplers at every output
// pixel with the point accumulated in single precision.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/pixel.hpp"
#include "zel/zel.h"

namespace resize_reference {

// entry[j] = the (output index, weight) pairs that input j feeds.
using Table = std::vector<std::vector<std::pair<int32_t, double>>>;

// Maps m inputs to n outputs along one axis. In each branch the weights reaching one output add up
// to 1, apart from rounding and the slivers dropped when shrinking.
inline Table table(int32_t m, int32_t n, int32_t method) {
    Table t(static_cast<size_t>(m));
    if (m == n) {
        for (int32_t j = 0; j < m; ++j)
            t[j].push_back({j, 1.0});
    } else if (method == 0) {
        const double ratio = static_cast<double>(m) / static_cast<double>(n);
        // Each output takes exactly one input. Going from 5 to 3 the ratio is 1.667, so outputs 0,
        // 1, 2 read inputs 0, 1, 3, and inputs 2 and 4 feed nothing.
        for (int32_t i = 0; i < n; ++i)
            t[static_cast<int32_t>(std::trunc(i * ratio))].push_back({i, 1.0});
    } else if (m < n) {
        for (int32_t i = 0; i < n; ++i) {
            // End pixels map onto end pixels: from 3 to 5 the positions are 0, 0.5, 1, 1.5, 2, so
            // output 1 takes half of input 0 and half of input 1.
            const double pos = n == 1 ? 0.0 : static_cast<double>(i) * (m - 1) / (n - 1);
            const auto j = static_cast<int32_t>(std::trunc(pos));
            const double w = 1.0 - (pos - j);
            t[j].push_back({i, w});
            // A position exactly on an input needs no second pair, and the last input has no right
            // neighbour to index.
            if (w != 1.0 && j + 1 < m) t[j + 1].push_back({i, 1.0 - w});
        }
    } else {
        for (int32_t j = 0; j < m; ++j) {
            // Input j covers the stretch lo to hi on the output axis and is split at whole
            // numbers. From 3 to 2, input 1 covers 0.667 to 1.333 and gives 0.333 to each of
            // outputs 0 and 1.
            double lo = static_cast<double>(j) / m * n;
            const double hi = static_cast<double>(j + 1) / m * n;
            while (lo < hi) {
                const auto o = static_cast<int32_t>(std::trunc(lo));
                double w;
                if (o == static_cast<int32_t>(std::trunc(hi))) {
                    w = hi - lo;
                    lo = hi;
                } else {
                    w = (o + 1) - lo;
                    lo = o + 1;
                }
                // Rounding can push an edge just past a whole number, leaving a sliver for a
                // neighbouring output; such shares are dropped, not given to another output.
                if (w > 0.00001) t[j].push_back({o, w});
            }
        }
    }
    return t;
}

template <class T>
T round_store(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3. The integer steps then keep
        // the low bits instead of saturating, so 256 stored as uint8_t becomes 0.
        const double r = std::trunc(v < 0 ? v - 0.5 : v + 0.5);
        return static_cast<T>(static_cast<uint64_t>(static_cast<int64_t>(r)));
    }
}

// One band of the input-driven road.
template <class T>
void weighted_band(const T *in, int32_t w, int32_t h, T *out, int32_t width, int32_t height,
                   int32_t method) {
    const Table tx = table(w, width, method);
    const Table ty = table(h, height, method);
    // Sums stay in double for the whole image and are rounded once at the end. The product order
    // and the row-by-row walk both affect the last bits of a sum.
    std::vector<double> acc(static_cast<size_t>(width) * height, 0.0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const double v = static_cast<double>(in[int64_t{y} * w + x]);
            for (const auto &[oy, wy] : ty[y]) {
                for (const auto &[ox, wx] : tx[x])
                    acc[int64_t{oy} * width + ox] += v * wy * wx;
            }
        }
    }
    for (size_t i = 0; i < acc.size(); ++i)
        out[i] = round_store<T>(acc[i]);
}

using Sampler = double (*)(const ZEL_Image *, const ZEL_FPoint2 *, int32_t *);

inline Sampler sampler_of(int32_t method) {
    switch (method) {
        case ZEL_RESIZE_LINEAR_OD:
            return ZEL_InterpolatedPixel;
        case ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE:
            return ZEL_CubicSplineInterpolatedPixel;
        case ZEL_RESIZE_WINDOWED_SINC_INTERPOLATE:
            return ZEL_SincInterpolatedPixel;
        default:
            return ZEL_NearestNeighborPixel;
    }
}

// The expected result of resizing `in` (a new image the caller destroys).
inline ZEL_Image *resize(const ZEL_Image *in, int32_t width, int32_t height, int32_t method) {
    ZEL_Image *out = ZEL_CreateImage(nullptr, width, height, in->DataType);
    zel::dispatch<zel::kRealTypes>(in->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        using T = typename Tag::Element;
        const auto *src = static_cast<const T *>(in->Mem);
        auto *dst = static_cast<T *>(out->Mem);
        if (method <= 1) {
            // Bands lie one after another, PixelsPerImage elements apart, and are resized
            // independently.
            for (int b = 0; b < Tag::bands; ++b) {
                weighted_band(src + int64_t{b} * in->PixelsPerImage, in->Width, in->Height,
                              dst + int64_t{b} * out->PixelsPerImage, width, height, method);
            }
            // Leaves only the lambda; the finished image is still returned below.
            return;
        }
        const Sampler sample = sampler_of(method);
        // Steps run from first to last pixel: 5 columns to 3 gives a step of 2 and positions 0, 2,
        // 4. A single output column samples position 0, avoiding a division by zero.
        const double xstep = width > 1 ? static_cast<double>(in->Width - 1) / (width - 1) : 0.0;
        const double ystep = height > 1 ? static_cast<double>(in->Height - 1) / (height - 1) : 0.0;
        ZEL_FPoint2 p{0.0f, 0.0f};
        for (int32_t oy = 0; oy < height; ++oy) {
            p.X = 0.0f;
            for (int32_t ox = 0; ox < width; ++ox) {
                int32_t inside = 0;
                const double v = sample(in, &p, &inside);
                const int64_t i = int64_t{oy} * width + ox;
                if constexpr (Tag::is_color) {
                    // The sampler returns a colour as one packed number with the first band in the
                    // highest byte: 66051, or 0x010203, splits into 1, 2, 3.
                    const auto packed = static_cast<uint32_t>(static_cast<int64_t>(v));
                    dst[i] = static_cast<uint8_t>(packed >> 16);
                    dst[i + out->PixelsPerImage] = static_cast<uint8_t>(packed >> 8);
                    dst[i + 2 * out->PixelsPerImage] = static_cast<uint8_t>(packed);
                } else {
                    dst[i] = round_store<T>(v);
                }
                // Each addition is done in double and rounded back to float, so errors build up
                // along the row. Computing ox * xstep instead could land on a slightly different
                // point and change the sampled value.
                p.X = static_cast<float>(p.X + xstep);
            }
            p.Y = static_cast<float>(p.Y + ystep);
        }
    });
    return out;
}

}  // namespace resize_reference
