// Building blocks of the per-pixel value maps (conversion, windows,
// thresholds, inversion, padding fills): a bound brought into an element
// type, and truncating stores of whole runs that the compiler can vectorise.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/pixel.hpp"

namespace zel {

// A double bound brought into element type T for comparisons with T's
// values: integers truncate toward zero and keep the low bits (so a bound
// outside the type's range wraps), float rounds to single precision, double
// is kept.
template <class T>
inline T bound_in_type(double bound) {
    return store_truncate<T>(bound);
}

// The integer used as the quick road of a truncating store into D: 32 bits
// hold the low bits of every type up to 32 bits except values of unsigned
// int beyond 2^31, so unsigned int goes through 64 bits.
template <class D>
using QuickInteger = std::conditional_t<std::is_same_v<D, uint32_t>, int64_t, int32_t>;

// Runs are worked in blocks that stay in the first-level cache.
inline constexpr int64_t kBlock = 256;

// Values whose truncation is not exact through QuickInteger: NaN and values
// beyond its range.
template <class D, class S>
inline bool outside_quick_range(S x) {
    using Q = QuickInteger<D>;
    constexpr S kLimit = std::is_same_v<Q, int64_t> ? S(9223372036854775808.0) : S(2147483648.0);
    return !((x > -kLimit) & (x < kLimit));
}

#if defined(__SSE2__)
// `count` <= kBlock values truncated to 32-bit integers by the processor's
// own conversion, which gives INT32_MIN for NaN and values out of range.
// False when any value gave INT32_MIN (a true -2^31 included), so that the
// caller takes the saturating road for the run.
template <class S>
inline bool truncate_to_int32(const S *v, int32_t *q, int64_t count) {
    __m128i marks = _mm_setzero_si128();
    const __m128i kMin = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
    int64_t i = 0;
    if constexpr (std::is_same_v<S, float>) {
        const int64_t vectors = count - count % 4;
        for (; i < vectors; i += 4) {
            const __m128i t = _mm_cvttps_epi32(_mm_loadu_ps(v + i));
            marks = _mm_or_si128(marks, _mm_cmpeq_epi32(t, kMin));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(q + i), t);
        }
    } else {
        const int64_t vectors = count - count % 2;
        for (; i < vectors; i += 2) {
            const __m128i t = _mm_cvttpd_epi32(_mm_loadu_pd(v + i));
            marks = _mm_or_si128(marks, _mm_cmpeq_epi32(t, kMin));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(q + i), t);
        }
    }
    bool exact = _mm_movemask_epi8(marks) == 0;
    for (; i < count; ++i) {
        exact &= !outside_quick_range<int32_t>(v[i]);
        q[i] = exact ? static_cast<int32_t>(v[i]) : 0;
    }
    return exact;
}
#endif

// Stores `count` floating values into integer elements by the truncating
// rule of store_truncate.  Blocks whose values all truncate exactly through
// QuickInteger take one plain conversion per element (vector conversions
// where the processor has them); any other block goes value by value
// through the saturating rule.  The result is the same either way.
template <class D, class S>
inline void truncate_run(const S *v, D *out, int64_t count) {
    static_assert(std::is_floating_point_v<S> && std::is_integral_v<D>);
    for (int64_t start = 0; start < count; start += kBlock) {
        const int64_t n = count - start < kBlock ? count - start : kBlock;
        const S *x = v + start;
        D *o = out + start;
        bool exact = true;
        if constexpr (std::is_same_v<QuickInteger<D>, int32_t>) {
#if defined(__SSE2__)
            int32_t q[kBlock];
            exact = truncate_to_int32(x, q, n);
            if (exact) {
                for (int64_t i = 0; i < n; ++i)
                    o[i] = static_cast<D>(q[i]);
            }
#else
            for (int64_t i = 0; i < n; ++i)
                exact &= !outside_quick_range<D>(x[i]);
            if (exact) {
                for (int64_t i = 0; i < n; ++i)
                    o[i] = static_cast<D>(static_cast<int32_t>(x[i]));
            }
#endif
        } else {
            for (int64_t i = 0; i < n; ++i)
                exact &= !outside_quick_range<D>(x[i]);
            if (exact) {
                for (int64_t i = 0; i < n; ++i)
                    o[i] = static_cast<D>(static_cast<int64_t>(x[i]));
            }
        }
        if (exact) continue;
        for (int64_t i = 0; i < n; ++i)
            o[i] = store_truncate<D>(static_cast<double>(x[i]));
    }
}

}  // namespace zel
