// Building blocks of the per-pixel value maps (conversion, windows,
// thresholds, inversion, padding fills): a bound brought into an element
// type, and truncating stores of whole runs that the compiler can vectorise.
#pragma once

#include <cstdint>
#include <type_traits>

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

// True when every value of the run truncates exactly through QuickInteger
// (NaN and values beyond its range take the saturating road).
template <class D, class S>
inline bool quick_range(const S *v, int64_t count) {
    constexpr S kLimit = std::is_same_v<QuickInteger<D>, int64_t> ? S(9223372036854775808.0)
                                                                   : S(2147483648.0);
    bool inside = true;
    for (int64_t i = 0; i < count; ++i)
        inside &= (v[i] > -kLimit) & (v[i] < kLimit);
    return inside;
}

// Stores `count` floating values into integer elements by the truncating
// rule of store_truncate.  Runs whose values all lie in range go through one
// plain conversion per element, which vectorises; any other run goes value
// by value through the saturating rule.  The result is the same either way.
template <class D, class S>
inline void truncate_run(const S *v, D *out, int64_t count) {
    static_assert(std::is_floating_point_v<S> && std::is_integral_v<D>);
    if (quick_range<D>(v, count)) {
        for (int64_t i = 0; i < count; ++i)
            out[i] = static_cast<D>(static_cast<QuickInteger<D>>(v[i]));
    } else {
        for (int64_t i = 0; i < count; ++i)
            out[i] = store_truncate<D>(static_cast<double>(v[i]));
    }
}

// Values computed in blocks: `compute(i)` gives the double for element i,
// stored into out[i] by the truncating rule (single precision for float).
// A block of doubles stays in the first-level cache.
inline constexpr int64_t kBlock = 256;

template <class D, class Compute>
inline void store_computed(D *out, int64_t count, Compute &&compute) {
    if constexpr (std::is_floating_point_v<D>) {
        for (int64_t i = 0; i < count; ++i)
            out[i] = static_cast<D>(compute(i));
    } else {
        double block[kBlock];
        for (int64_t start = 0; start < count; start += kBlock) {
            const int64_t n = count - start < kBlock ? count - start : kBlock;
            for (int64_t i = 0; i < n; ++i)
                block[i] = compute(start + i);
            truncate_run(block, out + start, n);
        }
    }
}

}  // namespace zel
