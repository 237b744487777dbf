// The separable 9/7 biorthogonal wavelet transform of a float plane, with
// whole-sample symmetric extension at the line ends, and the band layout of
// a transformed plane.
#pragma once

#include <cstdint>
#include <span>

namespace zel {

// Samples of extension on each side of a line.
inline constexpr int32_t kWaveletExtension = 4;

// Extends the n samples at line[0..n-1] symmetrically by four samples on
// each side without repeating the end samples: line[-i] = line[i] and
// line[n-1+i] = line[n-1-i], assigned for i = 1..4 in turn, so short lines
// continue the mirrored sequence.  `line` must have 4 valid slots before it
// and after its n samples; n >= 2.
void zel_WaveletMirrorExtend(float *line, int32_t n);

// One line of analysis: t (n samples, n even and >= 4, with 4 free slots on
// each side) becomes n/2 low-pass values followed by n/2 high-pass values in
// `out`.  t is extended in place first.
void wavelet_analyse_line(float *t, int32_t n, float *out);

// One line of synthesis: `in` holds n/2 low-pass then n/2 high-pass values;
// `u` is scratch of n + 8 floats; the reconstructed n samples go to `out`.
void wavelet_synthesise_line(const float *in, int32_t n, float *u, float *out);

// Transforms the width x height plane (row-major) in place over `levels`
// levels: direction 1 forward, -1 inverse.  Both sizes must be multiples of
// 2^(levels+1).  Allocates one line buffer (std::bad_alloc when it cannot).
void zel_WaveletTransform2D(std::span<float> plane, int32_t width, int32_t height, int32_t levels,
                            int32_t direction);

// Half-open rectangle of a band.
struct BandBounds {
    int32_t x0, x1, y0, y1;
};

// The rectangle of band 11 (LL), 12, 13 or 14 of level `level` in a plane of
// width x height; false (outputs untouched) for any other band number.
bool zel_WaveletBandBounds(int32_t band, int32_t level, int32_t width, int32_t height,
                           BandBounds *bounds);

}  // namespace zel
