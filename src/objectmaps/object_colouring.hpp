// Colouring an image by object: the colour bands of the indexed output and
// the per-pixel rules of both output kinds (indexed and planar colour).
// Everything a rule needs per label is computed once per call, so the pixel
// loops only look tables up and apply the formula of their rule.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/pixel.hpp"
#include "zel/zel.h"

namespace zel {

inline constexpr int32_t kLabels = 256;
// Entries of an 8-bit indexed output's colormap.
inline constexpr int64_t kMaxIndexedEntries = 256;

// The display mode and object filter that enhance_flag holds.  The filters
// are ranges: 32 .. 63 and 64 and above.
enum class ObjectFilter { kShowAll, kEnabledOnly, kColorEnabled };
struct ColouringMode {
    int32_t mode;
    ObjectFilter filter;
};
inline ColouringMode decode_enhance_flag(int32_t flag) {
    if (flag >= ZEL_COLOR_ENABLED_OBJECTS) {
        return {flag - ZEL_COLOR_ENABLED_OBJECTS, ObjectFilter::kColorEnabled};
    }
    if (flag >= ZEL_ENABLED_OBJECTS_ONLY) {
        return {flag - ZEL_ENABLED_OBJECTS_ONLY, ObjectFilter::kEnabledOnly};
    }
    return {flag, ObjectFilter::kShowAll};
}

// The low 8 bits of an object's colour component.
inline uint8_t low_byte(int32_t component) {
    return static_cast<uint8_t>(static_cast<uint32_t>(component));
}

// The value window in_min .. in_max.  `slope_of(levels)` is levels ÷ W,
// or 0 when W is 0 or below: a ramp is then reached only by a NaN value,
// which stores 0 either way.  A NaN W (a NaN bound) keeps its NaN slope,
// so every ramp position it gives stores 0.
struct ValueWindow {
    double max;
    double min;
    double width;  // in_max - in_min

    ValueWindow(double in_max, double in_min) : max(in_max), min(in_min), width(in_max - in_min) {}
    double slope_of(double levels) const { return width <= 0 ? 0.0 : levels / width; }
};

// Per-label value statistics of the enhanced ramp: the lowest and highest
// value met under each label and (high - low) + 1.
struct EnhancedStats {
    double low[kLabels];
    double high[kLabels];
    double span[kLabels];
};

// The colormap bands of the indexed output: object i owns the entries
// first[i] .. last[i].
struct Bands {
    int32_t total = 0;
    uint8_t first[kLabels] = {};
    uint8_t last[kLabels] = {};
    uint8_t red[kLabels] = {};
    uint8_t green[kLabels] = {};
    uint8_t blue[kLabels] = {};
};

// Builds the bands of the map's objects (each with Shades >= 1, summing to
// at most 256).  In mode 3 object 0's band is a grey scale from 0 to 255
// ending in its end colour.
void build_bands(const ZEL_ObjectMap &map, int32_t mode, Bands &bands);

// The rules of the indexed output: a colormap index per pixel.
class IndexedRules {
  public:
    using Pixel = uint8_t;

    IndexedRules(const Bands &bands, int32_t objects, const ValueWindow &window,
                 const EnhancedStats *stats);

    Pixel black() const { return 0; }
    Pixel end(int32_t l) const { return last_[l]; }
    Pixel ramp(int32_t l, double v) const { return windowed(v, first_[l], last_[l], slope_[l]); }
    Pixel grey(double v) const { return windowed(v, first_[0], grey_top_, grey_slope_); }
    Pixel enhanced(int32_t l, double v) const {
        const EnhancedStats &s = *stats_;
        if (s.span[l] == 1.0) return last_[l];
        const double f = (v - s.low[l]) / s.span[l];
        const double levels = (double(last_[l]) - first_[l]) + 1;
        // Past the band only when the span is too large for f to stay below 1.
        return static_cast<Pixel>(
            std::min<int64_t>(saturate_to_int64(levels * f + first_[l]), last_[l]));
    }

  private:
    Pixel windowed(double v, int32_t bottom, int32_t top, double slope) const {
        if (v >= window_.max) return static_cast<Pixel>(top);
        if (v <= window_.min) return static_cast<Pixel>(bottom);
        return store_truncate<Pixel>(bottom + (v - window_.min) * slope);
    }

    ValueWindow window_;
    const EnhancedStats *stats_;
    int32_t first_[kLabels] = {};
    int32_t last_[kLabels] = {};
    double slope_[kLabels] = {};
    int32_t grey_top_;
    double grey_slope_;
};

// The rules of the colour output: three channels per pixel.
class ColourRules {
  public:
    using Pixel = Rgb;

    ColourRules(const ZEL_ObjectMap &map, const ValueWindow &window, const EnhancedStats *stats);

    Pixel black() const { return {0, 0, 0}; }
    Pixel end(int32_t l) const { return end_[l]; }
    Pixel ramp(int32_t l, double v) const {
        if (v >= window_.max) return end_[l];
        if (v <= window_.min) return start_[l];
        const double t = v - window_.min;
        const Ramp &r = ramp_[l];
        return {store_truncate<uint8_t>(r.start[0] + t * r.slope[0]),
                store_truncate<uint8_t>(r.start[1] + t * r.slope[1]),
                store_truncate<uint8_t>(r.start[2] + t * r.slope[2])};
    }
    Pixel grey(double v) const {
        if (v >= window_.max) return {255, 255, 255};
        if (v <= window_.min) return {0, 0, 0};
        if (!(window_.width > 0)) return {0, 0, 0};  // a NaN value or bound
        const uint8_t g = store_truncate<uint8_t>(((v - window_.min) * 255) / window_.width);
        return {g, g, g};
    }
    Pixel enhanced(int32_t l, double v) const {
        const EnhancedStats &s = *stats_;
        if (s.span[l] == 1.0) return end_[l];
        const double f = (v - s.low[l]) / s.span[l];
        const Ramp &r = ramp_[l];
        return {enhanced_channel(r, 0, f), enhanced_channel(r, 1, f), enhanced_channel(r, 2, f)};
    }

  private:
    struct Ramp {
        double start[3];   // Start_c
        double levels[3];  // (End_c - Start_c) + 1
        double slope[3];   // (End_c - Start_c) ÷ W
        int64_t top[3];    // the larger of Start_c and End_c
    };
    static uint8_t enhanced_channel(const Ramp &r, int c, double f) {
        // Past the ramp only when the span is too large for f to stay below
        // 1.  A position at or below 0 (a NaN one included) is never such an
        // overshoot: truncation toward zero alone raises those.
        const int64_t position = saturate_to_int64(r.levels[c] * f + r.start[c]);
        return static_cast<uint8_t>(position > 0 ? std::min(position, r.top[c]) : position);
    }

    ValueWindow window_;
    const EnhancedStats *stats_;
    Rgb start_[kLabels] = {};
    Rgb end_[kLabels] = {};
    Ramp ramp_[kLabels] = {};
};

}  // namespace zel
