// Mean removal, quantisation, symbol order and zero-run codes of the wavelet
// codec, and the conversion of a reconstructed plane back to pixels.

#include "imagefiles/wavelet_quantizer.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/pixel.hpp"
#include "core/size.hpp"
#include "imagefiles/wavelet_transform.hpp"

namespace zel {
namespace {

// Turns a transformed float plane into 16-bit symbols and zero-run codes, and turns symbols back
// into coefficients and pixels. The sizes set by wavelet_geometry drive every plane index here, so
// that call has to succeed first. Quantiser and dequantiser walk the bands through the same
// for_detail_bands and for_band and take their steps from the same schedule, which is what makes
// symbol number n mean the same coefficient in both directions. Changing the visiting order or the
// step arithmetic changes the meaning of coded data.
constexpr float kSqrt2 = 1.41421356f;
constexpr int32_t kMaxMagnitude = 16383;  // 14 bits of a zero-run value code

// Shared by the quantiser and the zero-run encoder, although the text names only the latter.
void report_overflow() {
    std::fputs("Value overflow error in run_length_encode_zeros!\n", stdout);
    std::fflush(stdout);
}

// x rounded half away from zero; false when x is not a finite number of at
// most 31 bits.
bool round_to_int32(float x, int32_t *rounded) {
    // The negated comparison also rejects NaN, for which "less than" is false. The bound, 2^31 -
    // 128, keeps the cast in range. Adding 0.5 in double matters: in float, 0.49999997 + 0.5 would
    // already round to 1.
    if (!(std::fabs(x) < 2147483520.0f)) return false;
    *rounded = static_cast<int32_t>(x >= 0 ? double{x} + 0.5 : double{x} - 0.5);
    return true;
}

// v / s rounded as the quantiser rounds (the quotient in single precision).
bool quantize_value(float v, float s, int32_t *q) {
    return round_to_int32(v / s, q);
}

// Visits every coefficient of a detail band in coding order: band 12 column
// by column, bands 13 and 14 row by row.
template <class F>
void for_band(int32_t band, int32_t level, const WaveletGeometry &g, F &&f) {
    BandBounds b{};
    // The result can be ignored because for_detail_bands passes only bands 12, 13 and 14.
    zel_WaveletBandBounds(band, level, g.padded_width, g.padded_height, &b);
    const int64_t stride = g.padded_width;
    if (band == 12) {
        for (int32_t x = b.x0; x < b.x1; ++x) {
            for (int32_t y = b.y0; y < b.y1; ++y)
                f(y * stride + x);
        }
    } else {
        for (int32_t y = b.y0; y < b.y1; ++y) {
            for (int32_t x = b.x0; x < b.x1; ++x)
                f(y * stride + x);
        }
    }
}

// Visits the detail bands from the coarsest level to the finest, with the
// step of each band.
template <class F>
void for_detail_bands(const WaveletGeometry &g, float step, bool weighting, F &&f) {
    const std::vector<LevelSteps> steps = wavelet_step_schedule(step, g.levels, weighting);
    for (int32_t level = g.levels - 1; level >= 0; --level) {
        const LevelSteps &s = steps[static_cast<size_t>(level)];
        f(12, level, s.detail);
        f(13, level, s.detail);
        f(14, level, s.diagonal);
    }
}

template <class Tag>
typename Tag::Element pixel_from(float x) {
    using T = typename Tag::Element;
    if constexpr (Tag::is_floating) {
        return x;
    } else {
        // NaN would fail both range tests below and reach the integer cast, which is undefined for
        // it.
        if (std::isnan(x)) return 0;
        constexpr double lo = std::numeric_limits<T>::min();
        constexpr double hi_edge = double(std::numeric_limits<T>::max()) +
                                   (sizeof(T) == 4 ? 1.0 : 0.0);  // 2^32 and 2^31 for ints
        if (x <= lo) return std::numeric_limits<T>::min();
        if (x >= hi_edge) return std::numeric_limits<T>::max();
        return static_cast<T>(static_cast<int64_t>(double{x} + 0.5));
    }
}

}  // namespace

// Rounds each side up to a multiple of 2^(levels+1), so the coarsest LL band has even sides of at
// least 2 and the shortest transformed line has at least 4 samples. Width 100 with 3 levels: p =
// 16, padded width 112, x_offset 6. A width of 0 still gives one block of p, because -1 / p
// truncates to 0. The size test comes before the casts to 32 bits.
int32_t wavelet_geometry(int32_t width, int32_t height, int32_t levels, WaveletGeometry *g) {
    if (width < 0 || height < 0 || levels < 0 || levels > 29) return ZEL_ILLEGAL_PARAMETER;
    const int64_t p = int64_t{1} << (levels + 1);
    const int64_t wp = ((int64_t{width} - 1) / p + 1) * p;
    const int64_t hp = ((int64_t{height} - 1) / p + 1) * p;
    if (!fits_record(wp, hp, sizeof(float))) return ZEL_ILLEGAL_PARAMETER;
    *g = {width,
          height,
          levels,
          static_cast<int32_t>(wp),
          static_cast<int32_t>(hp),
          static_cast<int32_t>((wp - width) / 2),
          static_cast<int32_t>((hp - height) / 2)};
    return 0;
}

// Index 0 is the finest level, but the steps are built from the coarsest down. With weighting,
// step 8 and 2 levels, steps[1] is {8, 11.31} and steps[0] is {16, 22.63}; without it every entry
// is 8.
std::vector<LevelSteps> wavelet_step_schedule(float step, int32_t levels, bool weighting) {
    std::vector<LevelSteps> steps(static_cast<size_t>(levels));
    float s = step;
    for (int32_t level = levels - 1; level >= 0; --level) {
        LevelSteps &at = steps[static_cast<size_t>(level)];
        at.detail = s;
        if (weighting) s = s * kSqrt2;
        at.diagonal = s;
        if (weighting) s = s * kSqrt2;
    }
    return steps;
}

bool zel_WaveletRemoveMean(std::span<float> plane, const WaveletGeometry &g, int32_t *mean) {
    const int64_t stride = g.padded_width;
    // The sum is kept in single precision and taken column by column; float addition rounds, so
    // another order could give another mean.
    float sum = 0.0f;
    for (int32_t x = 0; x < g.ll_width(); ++x) {
        for (int32_t y = 0; y < g.ll_height(); ++y)
            sum = sum + plane[y * stride + x];
    }
    if (!round_to_int32(sum / static_cast<float>(g.ll_count()), mean)) return false;
    // The range accepted by round_to_int32 means this negation cannot overflow. On failure above,
    // the plane is left unchanged.
    zel_WaveletAddMean(plane, g, -*mean);
    return true;
}

void zel_WaveletAddMean(std::span<float> plane, const WaveletGeometry &g, int32_t mean) {
    const int64_t stride = g.padded_width;
    const float m = static_cast<float>(mean);
    for (int32_t y = 0; y < g.ll_height(); ++y) {
        float *row = plane.data() + y * stride;
        for (int32_t x = 0; x < g.ll_width(); ++x)
            row[x] = row[x] + m;
    }
}

bool zel_WaveletQuantize(std::span<const float> plane, const WaveletGeometry &g, float step,
                         bool weighting, QuantizedPlane *out) {
    out->symbols.assign(static_cast<size_t>(g.count()), 0);
    int16_t *symbol = out->symbols.data();
    const int64_t stride = g.padded_width;
    int32_t previous = 0, smallest = 0, largest = 0;
    for (int32_t y = 0; y < g.ll_height(); ++y) {
        for (int32_t x = 0; x < g.ll_width(); ++x) {
            int32_t q = 0;
            if (!quantize_value(plane[y * stride + x], step, &q) || q < INT16_MIN ||
                q > INT16_MAX) {
                report_overflow();
                return false;
            }
            // The difference is taken modulo 2^16, and the dequantiser's 16-bit sum undoes the
            // wrap: from 30000 to -30000 is -60000, stored as 5536, and 30000 + 5536 wraps back to
            // -30000.
            const auto difference = static_cast<int16_t>(q - previous);
            previous = q;
            smallest = std::min<int32_t>(smallest, difference);
            largest = std::max<int32_t>(largest, difference);
            *symbol++ = difference;
        }
    }
    bool fits = true;
    for_detail_bands(g, step, weighting, [&](int32_t band, int32_t level, float s) {
        for_band(band, level, g, [&](int64_t at) {
            int32_t q = 0;
            if (!quantize_value(plane[at], s, &q) || q < -kMaxMagnitude || q > kMaxMagnitude) {
                // The visitors cannot stop early, so after the first misfit the walk goes on
                // storing zeros and the failure is reported once, after it.
                fits = false;
            }
            *symbol++ = static_cast<int16_t>(fits ? q : 0);
        });
    });
    if (!fits) {
        report_overflow();
        return false;
    }
    out->ll_count = static_cast<int32_t>(g.ll_count());
    out->ll_table = g.levels >= 4 && smallest >= -127 && largest <= 127;
    return true;
}

void zel_WaveletDequantize(std::span<const int16_t> symbols, const WaveletGeometry &g, float step,
                           bool weighting, std::span<float> plane) {
    // Read without a bounds check: symbols must hold g.count() values, the LL differences and then
    // the detail bands.
    const int16_t *symbol = symbols.data();
    const int64_t stride = g.padded_width;
    int16_t value = 0;
    for (int32_t y = 0; y < g.ll_height(); ++y) {
        for (int32_t x = 0; x < g.ll_width(); ++x) {
            value = static_cast<int16_t>(value + *symbol++);
            plane[y * stride + x] = static_cast<float>(value) * step;
        }
    }
    for_detail_bands(g, step, weighting, [&](int32_t band, int32_t level, float s) {
        for_band(band, level, g,
                 [&](int64_t at) { plane[at] = static_cast<float>(*symbol++) * s; });
    });
}

bool run_length_encode_zeros(std::span<const int16_t> symbols, std::vector<uint16_t> *codes) {
    codes->clear();
    codes->reserve(symbols.size());
    const size_t n = symbols.size();
    for (size_t i = 0; i < n;) {
        const int32_t v = symbols[i];
        if (v != 0) {
            const int32_t magnitude = v < 0 ? -v : v;
            // Reachable even for symbols the quantiser accepted, since LL differences may use all
            // 16 bits.
            if (magnitude > kMaxMagnitude) {
                report_overflow();
                return false;
            }
            // Bit 15 clear marks a value, bit 14 is the sign and the low 14 bits are the
            // magnitude: 5 becomes 0x0005, -5 becomes 0x4005.
            codes->push_back(static_cast<uint16_t>(v > 0 ? v : 0x4000 | magnitude));
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && symbols[end] == 0)
            ++end;
        const uint64_t run = end - i;
        // A run is written as the powers of two that add up to it, smallest first: 13 zeros = 1 +
        // 4 + 8 give 0x8000, 0x8002, 0x8003. A run never needs more codes than it has zeros, so
        // the reserve above suffices.
        for (uint32_t bit = 0; bit < 32; ++bit) {
            if (run >> bit & 1) codes->push_back(static_cast<uint16_t>(0x8000 | bit));
        }
        i = end;
    }
    return true;
}

bool ZeroRunDecoder::put(uint16_t code) {
    if (full()) return false;
    if ((code & 0x8000) == 0) {
        const auto magnitude = static_cast<int16_t>(code & 0x3FFF);
        out_[position_++] = (code & 0x4000) ? static_cast<int16_t>(-magnitude) : magnitude;
    } else {
        // The mask keeps the shift below 32. Zeros are not written, only skipped over, hence the
        // need for a zeroed array; a run longer than the space left is cut off at the end.
        const uint64_t zeros = uint64_t{1} << (code & 31);
        position_ += std::min<uint64_t>(zeros, out_.size() - position_);
    }
    return !full();
}

void run_length_decode_zeros(std::span<const uint16_t> codes, std::span<int16_t> out) {
    ZeroRunDecoder decoder(out);
    for (uint16_t code : codes) {
        // Codes left over once the array is full are ignored.
        if (!decoder.put(code)) break;
    }
}

void zel_WaveletFloatToImage(std::span<const float> plane, const WaveletGeometry &g,
                             ZEL_Image *image) {
    dispatch<kIntegerTypes | ZEL_FLOAT>(image->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        auto *pixels = static_cast<typename Tag::Element *>(image->Mem);
        for (int32_t y = 0; y < g.height; ++y) {
            const float *row = plane.data() + int64_t{y + g.y_offset} * g.padded_width + g.x_offset;
            auto *to = pixels + image->YTable[y];
            for (int32_t x = 0; x < g.width; ++x)
                to[x] = pixel_from<Tag>(row[x]);
        }
    });
}

}  // namespace zel
