// The wavelet codec's signal path around the transform: the padded plane's
// geometry, removal of the lowest band's mean, the quantiser with its
// visual-weighting step schedule and symbol order, the zero-run codes of the
// symbols, and the conversion of a reconstructed plane back to pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zel/zel.h"

namespace zel {

// Sizes of one coded image: the image, its padded plane and where the image
// lies in it.
struct WaveletGeometry {
    int32_t width = 0, height = 0, levels = 0;
    int32_t padded_width = 0, padded_height = 0;
    int32_t x_offset = 0, y_offset = 0;
    int64_t count() const { return int64_t{padded_width} * padded_height; }
    // The coarsest LL band, at the plane's top-left corner.
    int32_t ll_width() const { return padded_width >> levels; }
    int32_t ll_height() const { return padded_height >> levels; }
    int64_t ll_count() const { return int64_t{ll_width()} * ll_height(); }
};

// The geometry of a width x height image coded over `levels` levels: 0, or
// 5 "Illegal Parameter" for negative sizes or levels, or a padded float plane
// that would not fit a record (which also bounds the levels).
int32_t wavelet_geometry(int32_t width, int32_t height, int32_t levels, WaveletGeometry *geometry);

// Subtracts the rounded mean M of the coarsest LL band from it and stores M
// in *mean; false when the mean is not a finite value that fits 32 bits.
bool zel_WaveletRemoveMean(std::span<float> plane, const WaveletGeometry &g, int32_t *mean);
void zel_WaveletAddMean(std::span<float> plane, const WaveletGeometry &g, int32_t mean);

// The symbols of a quantised plane, in coding order.
struct QuantizedPlane {
    std::vector<int16_t> symbols;  // count() values: LL differences first
    bool ll_table = false;         // the LL differences go to the byte table
    int32_t ll_count = 0;          // number of LL symbols
};

// Quantises the transformed plane with base step `step` (> 0); false when a
// quantised value does not fit the symbols (an LL value beyond 16 bits or a
// detail magnitude above 16383): the step is too small for the image.
bool zel_WaveletQuantize(std::span<const float> plane, const WaveletGeometry &g, float step,
                         bool visual_weighting, QuantizedPlane *out);

// Rebuilds the coefficients from the symbols in coding order.
void zel_WaveletDequantize(std::span<const int16_t> symbols, const WaveletGeometry &g, float step,
                           bool visual_weighting, std::span<float> plane);

// The zero-run codes of the symbols; false when a magnitude is above 16383.
bool run_length_encode_zeros(std::span<const int16_t> symbols, std::vector<uint16_t> *codes);

// Expands zero-run codes, one at a time, into a symbol array (which must
// start as zeros); values the codes do not reach stay 0.
class ZeroRunDecoder {
  public:
    explicit ZeroRunDecoder(std::span<int16_t> out) : out_(out) {}
    // Takes one code; false once the array is full.
    bool put(uint16_t code);
    bool full() const { return position_ >= out_.size(); }

  private:
    std::span<int16_t> out_;
    size_t position_ = 0;
};

// Decodes a whole code array (as the zero-run decoder does, code by code).
void run_length_decode_zeros(std::span<const uint16_t> codes, std::span<int16_t> out);

// Writes the image's window of the reconstructed plane into `image` (of
// g.width x g.height), rounding and clamping to its data type; NaN gives 0.
void zel_WaveletFloatToImage(std::span<const float> plane, const WaveletGeometry &g,
                             ZEL_Image *image);

// The step of every band of level `level` (bands 12 and 13, then 14) under
// the schedule, for tests and for the writer of the symbols.
struct LevelSteps {
    float detail;    // bands 12 and 13
    float diagonal;  // band 14
};
std::vector<LevelSteps> wavelet_step_schedule(float step, int32_t levels, bool visual_weighting);

}  // namespace zel
