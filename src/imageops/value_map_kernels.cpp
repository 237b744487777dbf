// The value-map kernels at two instruction sets, and the run-time choice.
// The baseline kernels are plain loops the compiler vectorises at SSE2; the
// AVX2 kernels spell out the same double operations four lanes at a time.
#include "imageops/value_map_kernels.hpp"

#include <type_traits>

#include "core/avx2_region.hpp"
#include "core/pixel.hpp"
#include "imageops/elementwise.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZEL_VALUE_MAP_X86 1
#endif

namespace zel {
namespace {

// One value of the window, in the same operations as every kernel.
template <class S>
inline double window_one(S v, const WindowTerms &w) {
    const double x = load(v);
    if (x >= w.upper) return w.top;
    if (x < w.lower) return w.bottom;
    return (x - w.start) * w.scale + w.bottom;
}

// The ends are marked by comparisons in the source's type (the bounds are
// the source's values widened, so narrowing them back is exact), the inside
// values computed for every element, and the marks applied last, so that
// each pass is a plain loop the compiler vectorises.
template <class S, class D>
void window_block_baseline(const S *v, D *o, int64_t n, const WindowTerms &w) {
    const S upper = static_cast<S>(w.upper);
    const S lower = static_cast<S>(w.lower);
    const double start = w.start, scale = w.scale, top = w.top, bottom = w.bottom;
    uint8_t ends[kBlock];
    double values[kBlock];
    for (int64_t i = 0; i < n; ++i)
        ends[i] = static_cast<uint8_t>((v[i] >= upper) | ((v[i] < lower) << 1));
    for (int64_t i = 0; i < n; ++i)
        values[i] = (load(v[i]) - start) * scale + bottom;
    for (int64_t i = 0; i < n; ++i) {
        double r = (ends[i] & 2) ? bottom : values[i];
        r = (ends[i] & 1) ? top : r;  // at or above in_max wins
        values[i] = r;
    }
    if constexpr (std::is_floating_point_v<D>) {
        for (int64_t i = 0; i < n; ++i)
            o[i] = static_cast<D>(values[i]);
    } else {
        truncate_run(values, o, n);
    }
}

}  // namespace

template <class S, class D>
void window_values_baseline(const S *in, D *out, int64_t count, const WindowTerms &w) {
    for (int64_t first = 0; first < count; first += kBlock) {
        const int64_t n = count - first < kBlock ? count - first : kBlock;
        window_block_baseline(in + first, out + first, n, w);
    }
}

#if defined(ZEL_VALUE_MAP_X86)
ZEL_AVX2_BEGIN
namespace {

// Four source values from `p` widened exactly to doubles.
template <class S>
inline __m256d load4(const S *p) {
    if constexpr (std::is_same_v<S, double>) {
        return _mm256_loadu_pd(p);
    } else if constexpr (std::is_same_v<S, float>) {
        return _mm256_cvtps_pd(_mm_loadu_ps(p));
    } else if constexpr (sizeof(S) == 1) {
        int32_t bytes;
        __builtin_memcpy(&bytes, p, 4);
        const __m128i b = _mm_cvtsi32_si128(bytes);
        return _mm256_cvtepi32_pd(std::is_signed_v<S> ? _mm_cvtepi8_epi32(b)
                                                      : _mm_cvtepu8_epi32(b));
    } else if constexpr (sizeof(S) == 2) {
        const __m128i h = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        return _mm256_cvtepi32_pd(std::is_signed_v<S> ? _mm_cvtepi16_epi32(h)
                                                      : _mm_cvtepu16_epi32(h));
    } else {
        const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if constexpr (std::is_signed_v<S>) return _mm256_cvtepi32_pd(i);
        // Unsigned: v - 2^31 as a signed value, then 2^31 added back; both
        // steps are exact in double.
        const __m128i flipped = _mm_xor_si128(i, _mm_set1_epi32(INT32_MIN));
        return _mm256_add_pd(_mm256_cvtepi32_pd(flipped), _mm256_set1_pd(2147483648.0));
    }
}

// Four truncated 32-bit integers narrowed to their low bits in D, stored.
template <class D>
inline void store_low_bits4(__m128i q, D *o) {
    if constexpr (sizeof(D) == 4) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), q);
    } else if constexpr (sizeof(D) == 2) {
        const __m128i low = _mm_and_si128(q, _mm_set1_epi32(0xFFFF));
        const int64_t packed = _mm_cvtsi128_si64(_mm_packus_epi32(low, low));
        __builtin_memcpy(o, &packed, 8);
    } else {
        const __m128i picked = _mm_shuffle_epi8(q, _mm_set1_epi32(0x0C080400));
        const int32_t packed = _mm_cvtsi128_si32(picked);
        __builtin_memcpy(o, &packed, 4);
    }
}

// Four doubles truncated toward zero; `marks` collects the lanes where the
// processor's conversion gave INT32_MIN (NaN, out of range, or a true
// -2^31), for which the block is stored again by the saturating rule.
inline __m128i truncate4(__m256d r, __m128i &marks) {
    const __m128i q = _mm256_cvttpd_epi32(r);
    marks = _mm_or_si128(marks, _mm_cmpeq_epi32(q, _mm_set1_epi32(INT32_MIN)));
    return q;
}

template <class S, class D>
void window_block_avx2(const S *v, D *o, int64_t n, const WindowTerms &w) {
    const __m256d upper = _mm256_set1_pd(w.upper), lower = _mm256_set1_pd(w.lower);
    const __m256d start = _mm256_set1_pd(w.start), scale = _mm256_set1_pd(w.scale);
    const __m256d top = _mm256_set1_pd(w.top), bottom = _mm256_set1_pd(w.bottom);
    __m128i marks = _mm_setzero_si128();
    const int64_t vectors = n - n % 4;
    for (int64_t i = 0; i < vectors; i += 4) {
        const __m256d x = load4(v + i);
        const __m256d inside = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(x, start), scale), bottom);
        __m256d r = _mm256_blendv_pd(inside, bottom, _mm256_cmp_pd(x, lower, _CMP_LT_OQ));
        r = _mm256_blendv_pd(r, top, _mm256_cmp_pd(x, upper, _CMP_GE_OQ));
        if constexpr (std::is_same_v<D, double>) {
            _mm256_storeu_pd(o + i, r);
        } else if constexpr (std::is_same_v<D, float>) {
            _mm_storeu_ps(o + i, _mm256_cvtpd_ps(r));
        } else {
            store_low_bits4(truncate4(r, marks), o + i);
        }
    }
    if (_mm_movemask_epi8(marks) != 0) {
        for (int64_t i = 0; i < vectors; ++i)
            o[i] = store_truncate<D>(window_one(v[i], w));
    }
    for (int64_t i = vectors; i < n; ++i)
        o[i] = store_truncate<D>(window_one(v[i], w));
}

// A destination of the source's own type may be the source itself: its
// block goes through a copy, so that the saturating road still reads the
// source values.
template <class S, class D>
void window_run_avx2(const S *in, D *out, int64_t count, const WindowTerms &w) {
    for (int64_t first = 0; first < count; first += kBlock) {
        const int64_t n = count - first < kBlock ? count - first : kBlock;
        if constexpr (std::is_same_v<S, D>) {
            S copy[kBlock];
            __builtin_memcpy(copy, in + first, static_cast<size_t>(n) * sizeof(S));
            window_block_avx2(copy, out + first, n, w);
        } else {
            window_block_avx2(in + first, out + first, n, w);
        }
    }
}

// Eight (float) or four (double) values truncated toward zero per step.
template <class D, class S>
void truncate_block_avx2(const S *x, D *o, int64_t n) {
    __m128i marks = _mm_setzero_si128();
    int64_t i = 0;
    if constexpr (std::is_same_v<S, float>) {
        const __m256i kMin = _mm256_set1_epi32(INT32_MIN);
        __m256i wide = _mm256_setzero_si256();
        for (; i + 8 <= n; i += 8) {
            const __m256i q = _mm256_cvttps_epi32(_mm256_loadu_ps(x + i));
            wide = _mm256_or_si256(wide, _mm256_cmpeq_epi32(q, kMin));
            store_low_bits4(_mm256_castsi256_si128(q), o + i);
            store_low_bits4(_mm256_extracti128_si256(q, 1), o + i + 4);
        }
        marks = _mm_or_si128(_mm256_castsi256_si128(wide), _mm256_extracti128_si256(wide, 1));
    } else {
        for (; i + 4 <= n; i += 4)
            store_low_bits4(truncate4(_mm256_loadu_pd(x + i), marks), o + i);
    }
    if (_mm_movemask_epi8(marks) != 0) i = 0;
    for (; i < n; ++i)
        o[i] = store_truncate<D>(static_cast<double>(x[i]));
}

}  // namespace
ZEL_AVX2_END

template <class S, class D>
void window_values_avx2(const S *in, D *out, int64_t count, const WindowTerms &w) {
    window_run_avx2(in, out, count, w);
}

// Float and double sources are never the destination (it is an integer
// type), so each block is stored as it is converted.
template <class D, class S>
void truncate_values_avx2(const S *in, D *out, int64_t count) {
    for (int64_t first = 0; first < count; first += kBlock) {
        const int64_t n = count - first < kBlock ? count - first : kBlock;
        truncate_block_avx2(in + first, out + first, n);
    }
}

#else  // no AVX2 kernels on this processor family: the baseline stands in

template <class S, class D>
void window_values_avx2(const S *in, D *out, int64_t count, const WindowTerms &w) {
    window_values_baseline(in, out, count, w);
}

template <class D, class S>
void truncate_values_avx2(const S *in, D *out, int64_t count) {
    truncate_run(in, out, count);
}
#endif

template <class S, class D>
void window_values(const S *in, D *out, int64_t count, const WindowTerms &w) {
    if (cpu_has_avx2()) {
        window_values_avx2(in, out, count, w);
    } else {
        window_values_baseline(in, out, count, w);
    }
}

#define ZEL_WINDOW_PAIR(S, D)                                                                 \
    template void window_values<S, D>(const S *, D *, int64_t, const WindowTerms &);          \
    template void window_values_baseline<S, D>(const S *, D *, int64_t, const WindowTerms &); \
    template void window_values_avx2<S, D>(const S *, D *, int64_t, const WindowTerms &);
#define ZEL_WINDOW_SOURCE(S)     \
    ZEL_WINDOW_PAIR(S, uint8_t)  \
    ZEL_WINDOW_PAIR(S, int8_t)   \
    ZEL_WINDOW_PAIR(S, uint16_t) \
    ZEL_WINDOW_PAIR(S, int16_t)  \
    ZEL_WINDOW_PAIR(S, uint32_t) \
    ZEL_WINDOW_PAIR(S, int32_t)  \
    ZEL_WINDOW_PAIR(S, float)    \
    ZEL_WINDOW_PAIR(S, double)
ZEL_WINDOW_SOURCE(uint8_t)
ZEL_WINDOW_SOURCE(int8_t)
ZEL_WINDOW_SOURCE(uint16_t)
ZEL_WINDOW_SOURCE(int16_t)
ZEL_WINDOW_SOURCE(uint32_t)
ZEL_WINDOW_SOURCE(int32_t)
ZEL_WINDOW_SOURCE(float)
ZEL_WINDOW_SOURCE(double)

#define ZEL_TRUNCATE_PAIR(D, S) template void truncate_values_avx2<D, S>(const S *, D *, int64_t);
#define ZEL_TRUNCATE_TARGET(D) ZEL_TRUNCATE_PAIR(D, float) ZEL_TRUNCATE_PAIR(D, double)
ZEL_TRUNCATE_TARGET(uint8_t)
ZEL_TRUNCATE_TARGET(int8_t)
ZEL_TRUNCATE_TARGET(uint16_t)
ZEL_TRUNCATE_TARGET(int16_t)
ZEL_TRUNCATE_TARGET(uint32_t)
ZEL_TRUNCATE_TARGET(int32_t)

}  // namespace zel
