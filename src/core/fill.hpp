// Fills of runs of elements: one voxel's bands converted once from a double,
// and the per-type loops that store them into every band of a run.  Each
// loop is a template over the element tag of pixel.hpp.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/pixel.hpp"

namespace zel {

// ---------------------------------------------------------------------------
// One voxel's bands, converted once from a double by the fills' rules:
// integers truncate and keep the low bits, floats round to single precision,
// complex takes the value as its real part, colour unpacks the three bytes.

template <class Tag>
using BandValues = std::array<typename Tag::Element, Tag::bands>;

template <class Tag>
BandValues<Tag> band_values(double value) {
    if constexpr (Tag::is_color) {
        const Rgb c = unpack_color(value);
        return {c.r, c.g, c.b};
    } else if constexpr (Tag::is_complex) {
        return {Complex{static_cast<float>(value), 0.0f}};
    } else {
        return {store_truncate<typename Tag::Element>(value)};
    }
}

// Fills of this many bytes or more use streaming stores, which write whole
// cache lines without reading them first (as memset does for large sizes):
// a large buffer would not stay in the cache anyway.
inline constexpr int64_t kStreamingFillBytes = int64_t{8} << 20;

#if defined(__SSE2__)
template <class T>
void stream_fill(T *p, int64_t count, T value) {
    static_assert(16 % sizeof(T) == 0);
    constexpr int64_t kPerVector = 16 / sizeof(T);
    int64_t i = 0;
    while (i < count && reinterpret_cast<uintptr_t>(p + i) % 16 != 0)
        p[i++] = value;
    alignas(16) T pattern[kPerVector];
    std::fill_n(pattern, kPerVector, value);
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i *>(pattern));
    for (; i + 4 * kPerVector <= count; i += 4 * kPerVector) {
        auto *line = reinterpret_cast<__m128i *>(p + i);
        _mm_stream_si128(line, v);
        _mm_stream_si128(line + 1, v);
        _mm_stream_si128(line + 2, v);
        _mm_stream_si128(line + 3, v);
    }
    _mm_sfence();
    for (; i < count; ++i)
        p[i] = value;
}
#endif

// `count` copies of `value` from `p`: a byte fill for one-byte elements,
// whole-element stores otherwise.
template <class T>
void fill_run(T *p, int64_t count, T value) {
    if (count <= 0) return;
    if constexpr (sizeof(T) == 1) {
        std::memset(p, static_cast<unsigned char>(value), static_cast<size_t>(count));
    } else {
#if defined(__SSE2__)
        if (count * static_cast<int64_t>(sizeof(T)) >= kStreamingFillBytes) {
            stream_fill(p, count, value);
            return;
        }
#endif
        std::fill_n(p, count, value);
    }
}

// Fills `count` elements from `index` in every band.
template <class Tag>
void fill_bands(void *mem, int64_t index, int64_t count, int64_t band_stride,
                const BandValues<Tag> &v) {
    auto *e = elements<Tag>(mem) + index;
    for (int b = 0; b < Tag::bands; ++b)
        fill_run(e + b * band_stride, count, v[b]);
}

}  // namespace zel
