// Pixel and voxel buffers shared by images and volumes: where a new buffer
// comes from (the heap or the alternate allocation hook) and how it is
// released, the per-type loops that fill runs of elements and scan the value
// range, and the single-element reads and writes.  Each loop is a template
// over the element tag of pixel.hpp, instantiated once per data type.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/pixel.hpp"
#include "zel/zel.h"

namespace zel {

// The installed alternate allocation hooks (null when none).
ZEL_AllocateHook alternate_allocate_hook();
ZEL_FreeHook alternate_free_hook();

// A new buffer of `bytes` bytes (0 <= bytes <= INT32_MAX): from the
// alternate allocate hook when one is installed (ownership -1), else from
// the library heap (ownership 1).  Null when the allocation failed.
void *allocate_buffer(int64_t bytes, int32_t *ownership);

// Releases a buffer by its ownership: 1 the heap, -1 the alternate free hook
// (kept when no free hook is installed, since the heap did not make it); any
// other value is not the library's to release.
void release_buffer(void *mem, int32_t ownership);

// True when the sizes are not negative and every size derived from them (a
// row, a plane, the whole buffer with all bands, the offset tables) fits the
// records' signed 32-bit fields.
bool record_sizes_fit(int32_t bands, int32_t bytes, int32_t width, int32_t height, int32_t depth);

// A new empty info string " " on the library heap, or null.
char *new_empty_info();

// A new table of `count` offsets on the library heap, entry i = i * step, or
// null (allocation failure, or a table too large for the heap's 32-bit sizes).
int32_t *new_offset_table(int32_t count, int32_t step);

// The ".InterlaceType" of a colour volume's info, truncated to an integer; a
// missing or non-numeric key counts as 0.
int32_t interlace_type(const char *info);

// The tail of every copy of a record: the source's colormap copied over the
// destination's (none removes it) and the source's info merged into the
// destination's.  False when memory ran out (the error is set).
template <class Source, class Destination>
bool copy_colormap_and_info(const Source *source, Destination *destination) {
    destination->Colormap = ZEL_CopyColormap(source->Colormap, destination->Colormap);
    if (source->Colormap && !destination->Colormap) return false;
    if (!source->Info) return true;  // a host may have taken the info away
    char *merged = ZEL_MergeInfo(source->Info, destination->Info);
    // A refused merge (error 5) leaves the destination's text as it was; one
    // that ran out of memory has released it.
    if (merged || ZEL_GetErrorNumber() == ZEL_MALLOC_FAILED) destination->Info = merged;
    return merged != nullptr;
}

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

// The element at `index` as a double (colour packed from its three planes,
// `band_stride` elements apart).  Not for complex.
template <class Tag>
double read_element(const void *mem, int64_t index, int64_t band_stride) {
    const auto *e = elements<Tag>(mem) + index;
    if constexpr (Tag::is_color) {
        return pack_color(e[0], e[band_stride], e[2 * band_stride]);
    } else {
        return load(e[0]);
    }
}

template <class Tag>
void write_element(void *mem, int64_t index, int64_t band_stride, const BandValues<Tag> &v) {
    auto *e = elements<Tag>(mem) + index;
    for (int b = 0; b < Tag::bands; ++b)
        e[b * band_stride] = v[b];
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

// ---------------------------------------------------------------------------
// The value range of `count` >= 1 elements.  The result is the one of a
// single pass that starts with the first element as maximum and minimum and
// replaces the maximum by a greater element and the minimum by a smaller one,
// in the element type's own order: a NaN first element gives NaN for both,
// later NaNs are passed over, and of equal values the first one stays.
//
// The pass keeps one running maximum and minimum per lane over blocks of
// elements so that the compiler can use vector compares; combining the lanes
// gives the same values, and only the sign of a zero result can depend on the
// order, which the final step settles by the first zero in the buffer.

struct ValueRange {
    double maximum;
    double minimum;
};

template <class T>
ValueRange scan_value_range(const T *p, int64_t count) {
    constexpr int64_t kLanes = sizeof(T) >= 4 ? 64 / sizeof(T) : 32;
    T hi = p[0];
    T lo = p[0];
    int64_t i = 1;
    if (count - i >= kLanes) {
        T hi_lane[kLanes];
        T lo_lane[kLanes];
        for (int64_t l = 0; l < kLanes; ++l)
            hi_lane[l] = lo_lane[l] = p[0];
        for (; i + kLanes <= count; i += kLanes) {
            const T *block = p + i;
            for (int64_t l = 0; l < kLanes; ++l) {
                const T v = block[l];
                hi_lane[l] = v > hi_lane[l] ? v : hi_lane[l];
                lo_lane[l] = v < lo_lane[l] ? v : lo_lane[l];
            }
        }
        for (int64_t l = 0; l < kLanes; ++l) {
            hi = hi_lane[l] > hi ? hi_lane[l] : hi;
            lo = lo_lane[l] < lo ? lo_lane[l] : lo;
        }
    }
    for (; i < count; ++i) {
        const T v = p[i];
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
    }
    if constexpr (std::is_floating_point_v<T>) {
        // Of several equal values the first one stays: for a zero range end
        // that is the first zero in the buffer, which carries its sign.
        if (hi == T(0) || lo == T(0)) {
            int64_t z = 0;
            while (p[z] != T(0))
                ++z;
            if (hi == T(0)) hi = p[z];
            if (lo == T(0)) lo = p[z];
        }
    }
    return {load(hi), load(lo)};
}

}  // namespace zel
