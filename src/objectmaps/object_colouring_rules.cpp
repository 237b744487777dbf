// The colour bands of the indexed output and the per-label terms of the
// colouring rules, in the order of operations the results depend on.
#include "objectmaps/object_colouring.hpp"

#include <algorithm>

namespace zel {
namespace {

// Entry k of a ramp of n entries from start to end (n >= 2).
uint8_t ramp_entry(int32_t start, int32_t end, int32_t k, int32_t n) {
    return store_truncate<uint8_t>(start + k * ((double(end) - start) / (n - 1)));
}

void set_entry(Bands &bands, int32_t at, uint8_t r, uint8_t g, uint8_t b) {
    bands.red[at] = r;
    bands.green[at] = g;
    bands.blue[at] = b;
}

// The object's end colour at entry `at`.
void set_end_entry(Bands &bands, int32_t at, const ZEL_Object &object) {
    set_entry(bands, at, low_byte(object.EndRed), low_byte(object.EndGreen),
              low_byte(object.EndBlue));
}

// Object 0's band in mode 3: a grey scale over all but the last entry,
// which is the end colour.
void build_grey_band(const ZEL_Object &object, int32_t at, int32_t n, Bands &bands) {
    for (int32_t k = 0; k + 1 < n; ++k) {
        const uint8_t g = n == 2 ? 0 : store_truncate<uint8_t>(k * (255.0 / (n - 2)));
        set_entry(bands, at + k, g, g, g);
    }
    set_end_entry(bands, at + n - 1, object);
}

void build_ramp_band(const ZEL_Object &o, int32_t at, int32_t n, Bands &bands) {
    for (int32_t k = 0; k < n; ++k) {
        set_entry(bands, at + k, ramp_entry(o.StartRed, o.EndRed, k, n),
                  ramp_entry(o.StartGreen, o.EndGreen, k, n),
                  ramp_entry(o.StartBlue, o.EndBlue, k, n));
    }
}

}  // namespace

void build_bands(const ZEL_ObjectMap &map, int32_t mode, Bands &bands) {
    int32_t start = 0;
    for (int32_t i = 0; i < map.NumberOfObjects; ++i) {
        const ZEL_Object &object = *map.Object[i];
        const int32_t n = object.Shades;
        bands.first[i] = static_cast<uint8_t>(start);
        bands.last[i] = static_cast<uint8_t>(start + n - 1);
        if (n == 1) {
            set_end_entry(bands, start, object);
        } else if (mode == ZEL_OBJECT_COLOR_EDGES && i == 0) {
            build_grey_band(object, start, n, bands);
        } else {
            build_ramp_band(object, start, n, bands);
        }
        start += n;
    }
    bands.total = start;
}

IndexedRules::IndexedRules(const Bands &bands, int32_t objects, const ValueWindow &window,
                           const EnhancedStats *stats)
    : window_(window), stats_(stats) {
    for (int32_t l = 0; l < objects; ++l) {
        first_[l] = bands.first[l];
        last_[l] = bands.last[l];
        slope_[l] = window.slope_of(double(last_[l]) - first_[l]);
    }
    // Grey takes object 0's entries but its last; a band of one entry has
    // only that entry to give.
    grey_top_ = last_[0] > first_[0] ? last_[0] - 1 : last_[0];
    grey_slope_ = window.slope_of(double(grey_top_) - first_[0]);
}

ColourRules::ColourRules(const ZEL_ObjectMap &map, const ValueWindow &window,
                         const EnhancedStats *stats)
    : window_(window), stats_(stats) {
    for (int32_t l = 0; l < map.NumberOfObjects; ++l) {
        const ZEL_Object &o = *map.Object[l];
        const int32_t start[3] = {o.StartRed, o.StartGreen, o.StartBlue};
        const int32_t end[3] = {o.EndRed, o.EndGreen, o.EndBlue};
        start_[l] = {low_byte(start[0]), low_byte(start[1]), low_byte(start[2])};
        end_[l] = {low_byte(end[0]), low_byte(end[1]), low_byte(end[2])};
        Ramp &r = ramp_[l];
        for (int c = 0; c < 3; ++c) {
            const double difference = double(end[c]) - start[c];
            r.start[c] = start[c];
            r.levels[c] = difference + 1;
            r.slope[c] = window.slope_of(difference);
            r.top[c] = std::max(start[c], end[c]);
        }
    }
}

}  // namespace zel
