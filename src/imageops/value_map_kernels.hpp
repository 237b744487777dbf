// Kernels of the value maps that are compiled once for the baseline
// instruction set and once for AVX2, the wider one chosen at run time where
// the processor has it.  Both give the same bits: the arithmetic is the same
// sequence of double operations, and the integer conversions are taken only
// where they are exact.
#pragma once

#include <cstdint>

#include "core/avx2_region.hpp"

namespace zel {

// The terms of an intensity window, every one as a double: the bounds are
// the source type's bounds widened exactly, so comparisons of widened source
// values give the comparisons in the source's type.
struct WindowTerms {
    double upper;   // v >= upper gives top
    double lower;   // v < lower gives bottom
    double start;   // subtracted from v inside the window
    double scale;   // multiplies v - start
    double top;     // out_max
    double bottom;  // out_min, also added inside the window
};

// `count` source values windowed into the destination: v >= upper gives
// top, v < lower gives bottom, any other v (v - start) * scale + bottom,
// stored by the truncating rule (integers) or rounded (float).  Blocks are
// read whole before they are stored, so `out` may be `in`.
template <class S, class D>
void window_values(const S *in, D *out, int64_t count, const WindowTerms &w);
template <class S, class D>
void window_values_baseline(const S *in, D *out, int64_t count, const WindowTerms &w);
template <class S, class D>
void window_values_avx2(const S *in, D *out, int64_t count, const WindowTerms &w);

// Floating values stored into integer elements by the truncating rule (low
// bits of the 64-bit truncation, saturated), as truncate_run.
template <class D, class S>
void truncate_values_avx2(const S *in, D *out, int64_t count);

}  // namespace zel
