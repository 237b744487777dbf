// ZEL_ObjectScaleImage: an image of values coloured by the objects of a
// label image, as an indexed image with one colormap band per object or,
// when the bands do not fit 256 entries, as a planar colour image.  The
// data type and the mode are chosen once per call; each pixel loop is a
// template over the input's element type and the output kind's rules.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/boundary.hpp"
#include "core/finish.hpp"
#include "core/image.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"
#include "objectmaps/object_colouring.hpp"
#include "objectmaps/object_map.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// Label images hold one byte per pixel, read as unsigned.
constexpr uint32_t kLabelTypes = ZEL_UNSIGNED_CHAR | ZEL_SIGNED_CHAR;

bool is_one_of(uint32_t types, int32_t type) {
    return type > 0 && (uint32_t(type) & types) == uint32_t(type) &&
           std::has_single_bit(uint32_t(type));
}

// How modes 0 to 2 draw the pixels of each label.
enum class LabelDraw : uint8_t { kBlack, kGrey, kObject };

struct LabelTable {
    LabelDraw draw[kLabels];
};

LabelTable label_table(const ZEL_ObjectMap &map, ObjectFilter filter) {
    LabelTable table{};
    for (int32_t l = 0; l < kLabels; ++l) {
        LabelDraw &draw = table.draw[l];
        if (l >= map.NumberOfObjects) {
            draw = LabelDraw::kBlack;
        } else if (map.Object[l]->DisplayFlag != 0 || filter == ObjectFilter::kShowAll) {
            draw = LabelDraw::kObject;
        } else {
            draw = filter == ObjectFilter::kEnabledOnly ? LabelDraw::kBlack : LabelDraw::kGrey;
        }
    }
    return table;
}

// The rows of the value, label and output images.
struct Frame {
    ConstRecordView values;
    ConstRecordView labels;
    RecordView out;

    int32_t width() const { return values.width(); }
    int32_t height() const { return values.height(); }
    const uint8_t *label_row(int32_t y) const {
        return static_cast<const uint8_t *>(labels.mem) + labels.row(y, 0);
    }
};

struct IndexedRow {
    uint8_t *index;
    void put(int32_t x, uint8_t v) const { index[x] = v; }
};
struct ColourRow {
    uint8_t *red;
    uint8_t *green;
    uint8_t *blue;
    void put(int32_t x, Rgb c) const {
        red[x] = c.r;
        green[x] = c.g;
        blue[x] = c.b;
    }
};

template <class Rules>
auto output_row(const RecordView &out, int32_t y) {
    auto *base = static_cast<uint8_t *>(out.mem) + out.row(y, 0);
    if constexpr (std::is_same_v<typename Rules::Pixel, Rgb>) {
        return ColourRow{base, base + out.band(1), base + out.band(2)};
    } else {
        return IndexedRow{base};
    }
}

// The enhanced ramp's first pass: every pixel's value under its label,
// whatever the label.
template <class Tag>
void gather_stats(const Frame &f, EnhancedStats &s) {
    std::fill_n(s.low, kLabels, Tag::maximum);
    std::fill_n(s.high, kLabels, Tag::minimum);
    const View<Tag, const void> values(f.values);
    for (int32_t y = 0; y < f.height(); ++y) {
        const auto *value = values.row(y, 0);
        const uint8_t *label = f.label_row(y);
        for (int32_t x = 0; x < f.width(); ++x) {
            const double v = load(value[x]);
            const uint8_t l = label[x];
            if (v < s.low[l]) s.low[l] = v;
            if (v > s.high[l]) s.high[l] = v;
        }
    }
    for (int32_t b = 0; b < kLabels; ++b)
        s.span[b] = (s.high[b] - s.low[b]) + 1;
}

// Modes 0 to 2: each pixel as its label's entry of the table says;
// `object(l, v)` draws the pixels of shown objects.  A pixel's value and
// label are read before it is written, so the output may be either input.
template <class Tag, class Rules, class ObjectRule>
void paint_by_label(const Frame &f, const Rules &rules, const LabelTable &table,
                    ObjectRule object) {
    const View<Tag, const void> values(f.values);
    for (int32_t y = 0; y < f.height(); ++y) {
        const auto *value = values.row(y, 0);
        const uint8_t *label = f.label_row(y);
        const auto out = output_row<Rules>(f.out, y);
        for (int32_t x = 0; x < f.width(); ++x) {
            const double v = load(value[x]);
            const uint8_t l = label[x];
            const LabelDraw draw = table.draw[l];
            if (draw == LabelDraw::kObject) {
                out.put(x, object(l, v));
            } else if (draw == LabelDraw::kGrey) {
                out.put(x, rules.grey(v));
            } else {
                out.put(x, rules.black());
            }
        }
    }
}

// Modes 3 and 4: the end colour on the outline of every object, `other(v)`
// elsewhere.  When the output is the label image itself, the test reads the
// labels of the current and the previous row from copies taken before they
// were written over (the rows below are not written yet).
template <class Tag, class Rules, class OtherRule>
void paint_outlines(const Frame &f, const Rules &rules, int32_t objects, bool in_place,
                    OtherRule other) {
    const int32_t w = f.width();
    const int32_t h = f.height();
    std::vector<uint8_t> saved(in_place ? 2 * size_t(w) : 0);
    uint8_t *previous = saved.data();
    uint8_t *current = saved.data() + (in_place ? w : 0);
    const View<Tag, const void> values(f.values);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *at = f.label_row(y);
        if (in_place) at = std::copy_n(at, w, current) - w;
        const uint8_t *above = y == 0 ? nullptr : in_place ? previous : f.label_row(y - 1);
        const uint8_t *below = y + 1 < h ? f.label_row(y + 1) : nullptr;
        const auto *value = values.row(y, 0);
        const auto out = output_row<Rules>(f.out, y);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t l = at[x];
            const bool outline = (x > 0 && at[x - 1] != l) || (x + 1 < w && at[x + 1] != l) ||
                                 (above && above[x] != l) || (below && below[x] != l);
            if (outline && l < objects) {
                out.put(x, rules.end(l));
            } else {
                out.put(x, other(load(value[x])));
            }
        }
        std::swap(previous, current);
    }
}

// Colours the pixels by the mode, for the input's element type.  `stats`
// is filled here in mode 1 (the rules read it).
template <class Rules>
void paint(const Frame &f, const Rules &rules, const ZEL_ObjectMap &map, ColouringMode mode,
           EnhancedStats &stats, bool in_place) {
    const int32_t objects = map.NumberOfObjects;
    const LabelTable table = label_table(map, mode.filter);
    dispatch<kScalarTypes>(f.values.type, [&](auto tag) {
        using Tag = decltype(tag);
        switch (mode.mode) {
            case ZEL_OBJECT_COLOR:
                return paint_by_label<Tag>(f, rules, table,
                                           [&](int32_t l, double v) { return rules.ramp(l, v); });
            case ZEL_ENHANCED_OBJECT_COLOR:
                gather_stats<Tag>(f, stats);
                return paint_by_label<Tag>(
                    f, rules, table, [&](int32_t l, double v) { return rules.enhanced(l, v); });
            case ZEL_OBJECT_COLOR_ONLY:
                return paint_by_label<Tag>(f, rules, table,
                                           [&](int32_t l, double) { return rules.end(l); });
            case ZEL_OBJECT_COLOR_EDGES:
                return paint_outlines<Tag>(f, rules, objects, in_place,
                                           [&](double v) { return rules.grey(v); });
            default:
                return paint_outlines<Tag>(f, rules, objects, in_place,
                                           [&](double) { return rules.black(); });
        }
    });
}

// 0, or the error that refuses the arguments.
int32_t argument_error(const ZEL_Image *in, const ZEL_Image *labels, const ZEL_ObjectMap *map,
                       ColouringMode mode) {
    if (!in || !labels || !map_is_well_formed(map)) return ZEL_ILLEGAL_PARAMETER;
    if (in->Width != labels->Width || in->Height != labels->Height) return ZEL_ILLEGAL_PARAMETER;
    if (mode.mode < ZEL_OBJECT_COLOR || mode.mode > ZEL_OBJECT_EDGES_ONLY) {
        return ZEL_ILLEGAL_PARAMETER;
    }
    if (!is_one_of(kScalarTypes, in->DataType) || !is_one_of(kLabelTypes, labels->DataType)) {
        return ZEL_ILLEGAL_PARAMETER;
    }
    // Every object needs at least one colormap entry of its own.
    if (map->NumberOfObjects < 1) return ZEL_ILLEGAL_PARAMETER;
    for (int32_t i = 0; i < map->NumberOfObjects; ++i) {
        if (map->Object[i]->Shades < 1) return ZEL_ILLEGAL_PARAMETER;
    }
    return ZEL_NO_ERROR;
}

int64_t total_shades(const ZEL_ObjectMap &map) {
    int64_t total = 0;
    for (int32_t i = 0; i < map.NumberOfObjects; ++i)
        total += map.Object[i]->Shades;
    return total;
}

// The output's colormap (one record kept, its arrays resized to the bands),
// the input's info merged into the output's, and the value range.
int32_t finish_indexed(const ZEL_Image *in, ZEL_Image *result, Bands &bands) {
    const ZEL_Colormap colormap{bands.total, bands.red, bands.green, bands.blue};
    return finish(result, &colormap, {result == in ? nullptr : in->Info},
                  set_range(bands.total - 1, 0));
}

// Writes the band of every object into the map's tables.  Other calls that
// colour by the same map may run at the same time and write the same
// values, so each entry is stored atomically and only when it changes.
void publish_bands(ZEL_ObjectMap &map, const Bands &bands) {
    const auto publish = [](uint8_t &entry, uint8_t value) {
        std::atomic_ref<uint8_t> shared(entry);
        if (shared.load(std::memory_order_relaxed) != value) {
            shared.store(value, std::memory_order_relaxed);
        }
    };
    for (int32_t i = 0; i < map.NumberOfObjects; ++i) {
        publish(map.MinimumPixelValue[i], bands.first[i]);
        publish(map.MaximumPixelValue[i], bands.last[i]);
    }
}

ZEL_Image *object_scale_image(ZEL_Image *in, double in_max, double in_min, ZEL_Image *labels,
                              ZEL_ObjectMap *map, int32_t enhance_flag, ZEL_Image *out_image) {
    Output<ImageRecord> out(out_image, {in, labels});
    const ColouringMode mode = decode_enhance_flag(enhance_flag);
    if (const int32_t error = argument_error(in, labels, map, mode)) return out.refuse(error);
    const bool indexed = total_shades(*map) <= kMaxIndexedEntries;
    ZEL_Image *result = out.acquire(in->Width, in->Height, indexed ? ZEL_UNSIGNED_CHAR : ZEL_COLOR);
    if (!result) return nullptr;

    const ValueWindow window(in_max, in_min);
    const Frame frame{view_of(*in), view_of(*labels), view_of(*result)};
    const bool in_place = result->Mem == labels->Mem;
    EnhancedStats stats{};
    if (indexed) {
        Bands bands;
        build_bands(*map, mode.mode, bands);
        if (const int32_t error = finish_indexed(in, result, bands)) return out.fail(error);
        paint(frame, IndexedRules(bands, map->NumberOfObjects, window, &stats), *map, mode, stats,
              in_place);
        publish_bands(*map, bands);
    } else {
        if (const int32_t error =
                finish(result, nullptr, {result == in ? nullptr : in->Info}, kRemoveRange)) {
            return out.fail(error);
        }
        paint(frame, ColourRules(*map, window, &stats), *map, mode, stats, in_place);
    }
    return out.release();
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_ObjectScaleImage(ZEL_Image *in_image, double in_max, double in_min,
                                        ZEL_Image *obj_image, ZEL_ObjectMap *object_map,
                                        int32_t enhance_flag, ZEL_Image *out_image) {
    return zel::boundary([&] {
        return zel::object_scale_image(in_image, in_max, in_min, obj_image, object_map,
                                       enhance_flag, out_image);
    });
}

}  // extern "C"
