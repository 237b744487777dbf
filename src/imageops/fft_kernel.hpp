// The two-dimensional real FFT of a plane of floats, in place.  The plane
// has `width` by `height` floats, powers of two, with rows `stride` floats
// apart (stride >= width, so a plane can be transformed inside the wider
// rows of a half spectrum).  The arithmetic is fixed: radix-2
// decimation-in-time butterflies over bit-reversed input, twiddles made by
// repeated addition of the angle step, and the split step that turns a
// complex FFT of n points into the real FFT of 2n floats.  Several rows or
// columns are transformed at once, one per SIMD lane, each lane doing
// exactly the operations of a one-at-a-time transform, so the results do
// not depend on how the work is cut.
#pragma once

#include <cstdint>

namespace zel::fft {

inline constexpr int32_t kForward = 1;
inline constexpr int32_t kBackward = -1;

// The builds of the row and column passes: for the baseline instruction
// set, and for AVX2 on x86 processors that have it.  They do the same
// arithmetic and give the same bits; kWidest is the widest build the
// processor runs, and a build it does not run falls back to the baseline.
enum class Build { kWidest, kBaseline, kAvx2 };

// True when the processor runs `build` itself (no fallback).
bool runs(Build build);

// Forward: the rows, then the columns, leaving the packed form (float
// columns 0 and 1 hold the real transforms of the frequencies 0 and W/2 down
// the rows).  Backward: the columns, then the rows, from that packed form.
// A length of 1 along an axis is the identity.  Returns 0, or an error
// number when a work buffer cannot be had.
int32_t transform_plane(float *plane, int64_t stride, int32_t width, int32_t height,
                        int32_t direction, Build build = Build::kWidest);

// The packed columns after a forward transform, rewritten as the complex
// columns 0 and W/2 of a half spectrum whose rows are `stride` floats
// (2 * (W/2 + 1)) apart.
void unpack_columns(float *plane, int64_t stride, int32_t width, int32_t height);

// The inverse: a half spectrum (rows `spectrum_stride` floats apart) as the
// packed plane of W floats per row that the backward transform takes.  Of
// the columns 0 and W/2 only rows 0 .. H/2 are read, and the imaginary parts
// of rows 0 and H/2 are ignored.
void pack_spectrum(const float *spectrum, int64_t spectrum_stride, float *plane, int64_t stride,
                   int32_t width, int32_t height);

}  // namespace zel::fft
