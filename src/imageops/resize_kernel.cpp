// The weighted-row kernels: a scalar one in the baseline instruction set
// and one with AVX2 (without FMA: every product and sum is rounded on its
// own, as in the scalar kernel), selected once at run time.
#include "imageops/resize_kernel.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/avx2_region.hpp"
#include "imageops/resize_input.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zel {

namespace {

// The value of tap (ky, kx) of pixel ox.
template <int XT>
inline double tap_value(const TapRows &r, int ky, int kx, int32_t ox) {
    return r.first ? r.value[ky][0][r.first[ox] + kx] : r.value[ky][kx][ox];
}

template <class T>
inline void convert_values(const T *__restrict from, int32_t first, int32_t count, int32_t pad,
                           double *__restrict to) {
    for (int32_t i = first; i < count; ++i)
        to[i] = load(from[i]);
    std::fill(to + count, to + count + pad, 0.0);
}

// Pixels [first, width) of the row, one at a time.
template <class T, int YT, int XT>
inline void weighted_pixels(const TapRows &r, int32_t first, T *__restrict to) {
    for (int32_t ox = first; ox < r.width; ++ox) {
        double s = (tap_value<XT>(r, 0, 0, ox) * r.wy[0]) * r.wx[0][ox];
        for (int kx = 1; kx < XT; ++kx)
            s += (tap_value<XT>(r, 0, kx, ox) * r.wy[0]) * r.wx[kx][ox];
        for (int ky = 1; ky < YT; ++ky) {
            for (int kx = 0; kx < XT; ++kx)
                s += (tap_value<XT>(r, ky, kx, ox) * r.wy[ky]) * r.wx[kx][ox];
        }
        to[ox] = store_round_bounded<T>(s);
    }
}

#if defined(__x86_64__) || defined(__i386__)
ZEL_AVX2_BEGIN

// Four sums stored as store_round_bounded stores them: for types of one or
// two bytes rounded and truncated in the vector unit (the sums lie well
// inside the 32-bit range), for wider ones lane by lane.
template <class T>
inline void store4(__m256d s, T *to) {
    if constexpr (sizeof(T) <= 2) {
        const __m256d half = _mm256_set1_pd(0.5);
        const __m256d up = _mm256_cmp_pd(s, _mm256_setzero_pd(), _CMP_GT_OQ);
        const __m256d v = _mm256_blendv_pd(_mm256_sub_pd(s, half), _mm256_add_pd(s, half), up);
        const __m128i n = _mm256_cvttpd_epi32(v);
        if constexpr (sizeof(T) == 2) {
            const __m128i low = _mm_shuffle_epi8(
                n, _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(to), low);
        } else {
            const __m128i low = _mm_shuffle_epi8(
                n, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
            const int32_t bytes = _mm_cvtsi128_si32(low);
            std::memcpy(to, &bytes, 4);
        }
    } else {
        alignas(32) double lanes[4];
        _mm256_store_pd(lanes, s);
        for (int q = 0; q < 4; ++q)
            to[q] = store_round_bounded<T>(lanes[q]);
    }
}

// One row tap as the AVX2 kernel reads it: the tap-by-tap columns, or the
// converted input row with each pixel's first column.
struct RowTap {
    const double *value[4];
    const double *row;
    const int32_t *first;
};

// Taps kx of the four pixels ox .. ox + 3 of a row tap, one register per
// kx: from the columns gathered by tap, or from the four runs of XT inputs
// (two or four wide), transposed.
template <int XT>
inline void load_taps(const RowTap &r, int32_t ox, __m256d *v) {
    if (!r.first) {
        for (int kx = 0; kx < XT; ++kx)
            v[kx] = _mm256_loadu_pd(r.value[kx] + ox);
        return;
    }
    const double *row = r.row;
    const int32_t *f = r.first + ox;
    if constexpr (XT == 2) {
        const __m256d p02 = _mm256_set_m128d(_mm_loadu_pd(row + f[2]), _mm_loadu_pd(row + f[0]));
        const __m256d p13 = _mm256_set_m128d(_mm_loadu_pd(row + f[3]), _mm_loadu_pd(row + f[1]));
        v[0] = _mm256_unpacklo_pd(p02, p13);
        v[1] = _mm256_unpackhi_pd(p02, p13);
    } else {
        const __m256d p0 = _mm256_loadu_pd(row + f[0]);
        const __m256d p1 = _mm256_loadu_pd(row + f[1]);
        const __m256d p2 = _mm256_loadu_pd(row + f[2]);
        const __m256d p3 = _mm256_loadu_pd(row + f[3]);
        const __m256d t0 = _mm256_unpacklo_pd(p0, p1);
        const __m256d t1 = _mm256_unpackhi_pd(p0, p1);
        const __m256d t2 = _mm256_unpacklo_pd(p2, p3);
        const __m256d t3 = _mm256_unpackhi_pd(p2, p3);
        v[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        v[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        v[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        v[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
}

// The four sums of pixels ox .. ox + 3, each lane adding its terms in the
// scalar kernel's order.
template <int YT, int XT>
inline __m256d sums4(const RowTap *taps, const __m256d *wy, const double *const *w, int32_t ox) {
    __m256d wx[XT];
    for (int kx = 0; kx < XT; ++kx)
        wx[kx] = _mm256_loadu_pd(w[kx] + ox);
    __m256d v[XT];
    load_taps<XT>(taps[0], ox, v);
    __m256d s = _mm256_mul_pd(_mm256_mul_pd(v[0], wy[0]), wx[0]);
    for (int kx = 1; kx < XT; ++kx)
        s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(v[kx], wy[0]), wx[kx]));
    for (int ky = 1; ky < YT; ++ky) {
        load_taps<XT>(taps[ky], ox, v);
        for (int kx = 0; kx < XT; ++kx)
            s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_mul_pd(v[kx], wy[ky]), wx[kx]));
    }
    return s;
}

template <class T, int YT, int XT>
void row_avx2(const TapRows &r, T *to) {
    // Locals, so that the stores (which may alias anything) do not reload them.
    RowTap taps[YT];
    __m256d wy[YT];
    for (int ky = 0; ky < YT; ++ky) {
        for (int kx = 0; kx < XT; ++kx)
            taps[ky].value[kx] = r.value[ky][kx];
        taps[ky].row = r.value[ky][0];
        taps[ky].first = r.first;
        wy[ky] = _mm256_set1_pd(r.wy[ky]);
    }
    const double *w[XT];
    for (int kx = 0; kx < XT; ++kx)
        w[kx] = r.wx[kx];
    const int32_t width = r.width;
    int32_t ox = 0;
    for (; ox + 8 <= width; ox += 8) {
        const __m256d s0 = sums4<YT, XT>(taps, wy, w, ox);
        const __m256d s1 = sums4<YT, XT>(taps, wy, w, ox + 4);
        store4(s0, to + ox);
        store4(s1, to + ox + 4);
    }
    for (; ox + 4 <= width; ox += 4)
        store4(sums4<YT, XT>(taps, wy, w, ox), to + ox);
    weighted_pixels<T, YT, XT>(r, ox, to);
}

// Four values at from, widened to 32 bits.
template <class T>
inline __m128i widen4(const T *from) {
    if constexpr (sizeof(T) == 1) {
        int32_t bytes;
        std::memcpy(&bytes, from, 4);
        const __m128i v = _mm_cvtsi32_si128(bytes);
        return std::is_signed_v<T> ? _mm_cvtepi8_epi32(v) : _mm_cvtepu8_epi32(v);
    } else {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(from));
        return std::is_signed_v<T> ? _mm_cvtepi16_epi32(v) : _mm_cvtepu16_epi32(v);
    }
}

template <class T>
void convert_avx2(const T *from, int32_t count, int32_t pad, double *to) {
    int32_t i = 0;
    if constexpr (sizeof(T) <= 2) {
        for (; i + 4 <= count; i += 4)
            _mm256_storeu_pd(to + i, _mm256_cvtepi32_pd(widen4(from + i)));
    }
    convert_values(from, i, count, pad, to);
}

ZEL_AVX2_END

#else
template <class T, int YT, int XT>
void row_avx2(const TapRows &r, T *to) {
    weighted_pixels<T, YT, XT>(r, 0, to);
}

template <class T>
void convert_avx2(const T *from, int32_t count, int32_t pad, double *to) {
    convert_values(from, 0, count, pad, to);
}
#endif

}  // namespace

template <class T, int YT, int XT>
void weighted_row_baseline(const TapRows &rows, T *to) {
    weighted_pixels<T, YT, XT>(rows, 0, to);
}

template <class T, int YT, int XT>
void weighted_row(const TapRows &rows, T *to) {
    if (cpu_has_avx2()) {
        row_avx2<T, YT, XT>(rows, to);
    } else {
        weighted_pixels<T, YT, XT>(rows, 0, to);
    }
}

template <class T>
void convert_row(const T *from, int32_t count, int32_t pad, double *to) {
    if (cpu_has_avx2()) {
        convert_avx2(from, count, pad, to);
    } else {
        convert_values(from, 0, count, pad, to);
    }
}

template <class T>
void convert_row_baseline(const T *from, int32_t count, int32_t pad, double *to) {
    convert_values(from, 0, count, pad, to);
}

#define ZEL_WEIGHTED_ROW(T, YT, XT)                              \
    template void weighted_row<T, YT, XT>(const TapRows &, T *); \
    template void weighted_row_baseline<T, YT, XT>(const TapRows &, T *);
#define ZEL_WEIGHTED_ROWS(T)                                                      \
    template void convert_row<T>(const T *, int32_t, int32_t, double *);          \
    template void convert_row_baseline<T>(const T *, int32_t, int32_t, double *); \
    ZEL_WEIGHTED_ROW(T, 2, 2)                                                     \
    ZEL_WEIGHTED_ROW(T, 2, 4)                                                     \
    ZEL_WEIGHTED_ROW(T, 4, 2)                                                     \
    ZEL_WEIGHTED_ROW(T, 4, 4)
ZEL_WEIGHTED_ROWS(uint8_t)
ZEL_WEIGHTED_ROWS(int8_t)
ZEL_WEIGHTED_ROWS(uint16_t)
ZEL_WEIGHTED_ROWS(int16_t)
ZEL_WEIGHTED_ROWS(uint32_t)
ZEL_WEIGHTED_ROWS(int32_t)
#undef ZEL_WEIGHTED_ROWS
#undef ZEL_WEIGHTED_ROW

}  // namespace zel
