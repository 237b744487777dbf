// The weighted sum of one output row of integer data, from per-tap rows of
// input values laid out by output column.
//
// Output pixel ox of the row is the sum, from the first tap to the last,
// row taps outer and column taps inner, of (v * wy[ky]) * wx[kx][ox] where
// v is the input value of tap (ky, kx), stored rounded half away from zero and cut to the type's
// width.  Every kernel adds these terms in this order for every pixel, so
// all give the same bits; the AVX2 kernel (chosen at run time where the
// processor has it) only works on four pixels at once, one per lane.
#pragma once

#include <cstdint>

#include "core/avx2_region.hpp"

namespace zel {

// The inputs of one output row with YT row taps and XT column taps (at
// most 4 each).  Without `first`, tap (ky, kx) of pixel ox reads
// value[ky][kx][ox]; with it, the taps of a pixel are a run of XT inputs
// and tap (ky, kx) reads value[ky][0][first[ox] + kx].
struct TapRows {
    const double *value[4][4];
    const int32_t *first;
    double wy[4];
    const double *wx[4];  // wx[kx][ox]
    int32_t width;
};

// The kernel this processor runs best (AVX2 where it has it), and the
// baseline kernel.
template <class T, int YT, int XT>
void weighted_row(const TapRows &rows, T *to);
template <class T, int YT, int XT>
void weighted_row_baseline(const TapRows &rows, T *to);

// to[i] = the value of from[i] for i in [0, count), and `pad` zeros after.
template <class T>
void convert_row(const T *from, int32_t count, int32_t pad, double *to);
template <class T>
void convert_row_baseline(const T *from, int32_t count, int32_t pad, double *to);

}  // namespace zel
