// Mask painting: a value painted into an image, in place, wherever an 8-bit
// mask is non-zero, by one of six operations.  Each operation is one pass
// with its rule and the element type chosen before the loop.
//
// The image's cached value range stays true: besides the raise that each
// operation makes from the value alone, the range of the values actually
// written widens the cache, so a quick range read never finds a maximum
// below (or a minimum above) a painted pixel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numeric>
#include <type_traits>
#include <vector>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/info_string.hpp"
#include "core/pixel.hpp"
#include "core/value_range.hpp"
#include "core/view.hpp"
#include "imageops/components.hpp"
#include "zel/imageops.h"

namespace zel {
namespace {

// Operations each data type takes: all six for integers, no bitwise ones
// for floating types, replace and blend for colour.
bool operation_allowed(int32_t type, int32_t operation) {
    if (type == ZEL_COLOR)
        return operation == ZEL_REPLACE_MASK_VALUE || operation == ZEL_BLEND_MASK_VALUE;
    if (type == ZEL_FLOAT || type == ZEL_DOUBLE_FLOAT)
        return operation != ZEL_OR_MASK_VALUE && operation != ZEL_AND_MASK_VALUE;
    return true;
}

// The image's range as the paint leaves it.
struct Range {
    double maximum;
    double minimum;

    // A value written into the image.
    void widen(double v) {
        raise(v);
        if (v < minimum) minimum = v;
    }
    // A maximum an operation gives from its value alone.
    void raise(double v) {
        if (v > maximum) maximum = v;
    }
};

// Writes the keys that changed.  False when the info could not grow.
bool store_range(ZEL_Image &image, const Range &before, const Range &after) {
    if (after.maximum > before.maximum) {
        image.Info = ZEL_PutNumericInfo(kMaximumKey, after.maximum, image.Info);
        if (!image.Info) return false;
    }
    if (after.minimum < before.minimum) {
        image.Info = ZEL_PutNumericInfo(kMinimumKey, after.minimum, image.Info);
        if (!image.Info) return false;
    }
    return true;
}

// An opacity of the mask's info: a missing key reads as 0 and leaves 10 "No
// Matching Info" as the last error (11 for a value that is no number), and a
// key found leaves 0, as a numeric look-up does; anything outside 0 .. 1
// counts as 1.
double raw_info(const char *key, const ZEL_Image &mask) {
    const NumericLookup found = lookup_numeric(key, mask.Info);
    if (found.error != ZEL_NO_ERROR) {
        set_error(found.error);
        return 0.0;
    }
    clear_error();
    return found.value;
}

double opacity(double raw) {
    return raw < 0 || raw > 1 ? 1.0 : raw;
}

double numbered_info(const char *pattern, int32_t label, const ZEL_Image &mask) {
    char key[32];
    std::snprintf(key, sizeof key, pattern, label);
    return raw_info(key, mask);
}

// Applies `rule` to every selected pixel of band `band` and widens `range`
// by what it wrote.
template <class Tag, class Rule>
void paint_band(const ConstRecordView &mask, const View<Tag> &image, int32_t band, Range &range,
                Rule &&rule) {
    using T = typename Tag::Element;
    const View<UCharTag, const void> selected(mask);
    T high = std::numeric_limits<T>::lowest(), low = std::numeric_limits<T>::max();
    bool any = false;
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint8_t *m = selected.row(y, 0);
        T *p = image.row(y, 0, band);
        for (int32_t x = 0; x < image.width(); ++x) {
            if (m[x] == 0) continue;
            const T value = rule(p[x]);
            p[x] = value;
            any = true;
            if (value > high) high = value;
            if (value < low) low = value;
        }
    }
    if (any && !Tag::is_color) {
        range.widen(load(high));
        range.widen(load(low));
    }
}

// p (1 - a) + v a, rounded down after adding 0.5 for integer elements.
template <class T>
T blend(T p, double v, double a) {
    const double mixed = load(p) * (1 - a) + v * a;
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(mixed);
    } else {
        return store_truncate<T>(std::floor(mixed + 0.5));
    }
}

// Operations 0, 1, 3, 4 and the single-opacity blend on one scalar type;
// returns the range the cache then holds.
template <class Tag>
Range paint_scalar(const ConstRecordView &mask, const View<Tag> &image, int32_t operation,
                   double value, const ZEL_Image &mask_image, Range range) {
    using T = typename Tag::Element;
    const T v = store_truncate<T>(value);
    const double e = load(v);
    const double before = range.maximum;
    switch (operation) {
        case ZEL_REPLACE_MASK_VALUE:
            paint_band(mask, image, 0, range, [v](T) { return v; });
            range.raise(e);
            break;
        case ZEL_MAINTAIN_MASK_VALUE:
            paint_band(mask, image, 0, range, [v](T p) { return p == 0 ? v : p; });
            range.raise(e);  // also when no pixel changed
            break;
        case ZEL_OR_MASK_VALUE:
            if constexpr (std::is_integral_v<T>) {
                paint_band(mask, image, 0, range, [v](T p) { return static_cast<T>(p | v); });
                range.raise(load(static_cast<T>(store_truncate<T>(before) | v)));
            }
            break;
        case ZEL_AND_MASK_VALUE:
            if constexpr (std::is_integral_v<T>) {
                paint_band(mask, image, 0, range, [v](T p) { return static_cast<T>(p & v); });
            }
            break;
        default: {  // ZEL_BLEND_MASK_VALUE
            const double a = opacity(raw_info("MaskOpacity", mask_image));
            paint_band(mask, image, 0, range, [e, a](T p) { return blend(p, e, a); });
            range.raise(Tag::is_floating ? a * e : std::floor(a * e + 0.5));
            break;
        }
    }
    return range;
}

// Colour: operation 0 writes the three bands of the packed value; the blend
// mixes each band with one colour and opacity, or, when "MaskOpacity" lies
// above 1 and at most 255, with the colour and opacity of each pixel's mask
// label.
void paint_color(const ConstRecordView &mask, const View<ColorTag> &image, int32_t operation,
                 double value, const ZEL_Image &mask_image) {
    Range unused{0, 0};
    const Rgb v = unpack_color(value);
    const uint8_t bands[3] = {v.r, v.g, v.b};
    if (operation == ZEL_REPLACE_MASK_VALUE) {
        for (int32_t b = 0; b < 3; ++b)
            paint_band(mask, image, b, unused, [c = bands[b]](uint8_t) { return c; });
        return;
    }
    const double raw = raw_info("MaskOpacity", mask_image);
    if (!(raw > 1 && raw <= 255)) {
        const double a = opacity(raw);
        for (int32_t b = 0; b < 3; ++b)
            paint_band(mask, image, b, unused,
                       [c = double(bands[b]), a](uint8_t p) { return blend(p, c, a); });
        return;
    }
    const auto labels = static_cast<int32_t>(raw);
    double opacities[256] = {};
    Rgb colors[256] = {};
    for (int32_t i = 1; i <= labels; ++i) {
        opacities[i] = opacity(numbered_info("MaskOpacity%d", i, mask_image));
        colors[i] = unpack_color(numbered_info("MaskColor%d", i, mask_image));
    }
    const View<UCharTag, const void> selected(mask);
    for (int32_t y = 0; y < image.height(); ++y) {
        const uint8_t *m = selected.row(y, 0);
        for (int32_t b = 0; b < 3; ++b) {
            uint8_t *p = image.row(y, 0, b);
            for (int32_t x = 0; x < image.width(); ++x) {
                const Rgb c = colors[m[x]];
                const uint8_t band = b == 0 ? c.r : b == 1 ? c.g : c.b;
                if (opacities[m[x]] != 0) p[x] = blend(p[x], double(band), opacities[m[x]]);
            }
        }
    }
}

// The largest label a type holds exactly: the integer types' maximum, and
// the last integer of the floating types' consecutive run.
template <class T>
double largest_label() {
    if constexpr (std::is_same_v<T, float>) {
        return 16777216.0;
    } else if constexpr (std::is_same_v<T, double>) {
        return 9007199254740992.0;
    } else {
        return static_cast<double>(std::numeric_limits<T>::max());
    }
}

// The smallest label a type holds exactly: the integer types' minimum, and
// the first integer of the floating types' consecutive run.
template <class T>
double smallest_label() {
    if constexpr (std::is_floating_point_v<T>) {
        return -largest_label<T>();
    } else {
        return static_cast<double>(std::numeric_limits<T>::min());
    }
}

// What operation 2 does, found before anything is written: the covered
// pieces of other objects (four-connected runs of one value under the
// mask, neither 0 nor v) and the new label of each.
struct NewObjects {
    RegionGrid grid;             // piece k + 1 on its cells
    std::vector<double> labels;  // new label of piece k, at k + 1
    bool fills = false;          // a covered pixel is 0
};

template <class Tag>
NewObjects find_new_objects(const ConstRecordView &mask, const View<Tag> &image,
                            typename Tag::Element v) {
    using T = typename Tag::Element;
    NewObjects plan;
    RegionGrid &grid = plan.grid;
    const int32_t w = image.width(), h = image.height();
    int32_t *cells = grid.allocate(w, h);
    std::vector<T> values(static_cast<size_t>(grid.stride * (int64_t{h} + 2)));
    const View<UCharTag, const void> selected(mask);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *m = selected.row(y, 0);
        const T *p = image.row(y, 0);
        for (int32_t x = 0; x < w; ++x) {
            const int64_t c = grid.cell(x, y);
            values[static_cast<size_t>(c)] = p[x];
            plan.fills = plan.fills || (m[x] != 0 && p[x] == 0);
            // NaN is no object: it equals no value, not even itself.
            const bool other = m[x] != 0 && p[x] != 0 && p[x] != v && p[x] == p[x];
            cells[c] = other ? 0 : kBackground;
            grid.foreground += other;
        }
    }
    fill_grid(grid, w, h, false, [&](auto at, auto next) { return values[at] == values[next]; });
    return plan;
}

// Numbers the pieces from `first`: objects in the order of their first
// covered pixel, the pieces of one object in scan order.
template <class T>
void number_pieces(NewObjects &plan, const std::vector<T> &piece_values, double first) {
    const size_t count = piece_values.size();
    std::map<T, size_t> rank;
    std::vector<size_t> object(count);
    for (size_t k = 0; k < count; ++k)
        object[k] = rank.try_emplace(piece_values[k], rank.size()).first->second;
    std::vector<size_t> sequence(count);
    std::iota(sequence.begin(), sequence.end(), size_t{0});
    std::stable_sort(sequence.begin(), sequence.end(),
                     [&](size_t a, size_t b) { return object[a] < object[b]; });
    plan.labels.assign(count + 1, 0.0);
    for (size_t position = 0; position < count; ++position)
        plan.labels[sequence[position] + 1] = first + static_cast<double>(position);
}

// Operation 2: covered zeros become v, then every covered piece of another
// object gets a new label above the image's maximum and is cleared from the
// mask.  A label beyond what the type holds exactly is refused (5) before
// anything is written.  Returns 0 or the error.
template <class Tag>
int32_t paint_new_objects(const RecordView &mask, const View<Tag> &image, double value,
                          Range &range) {
    using T = typename Tag::Element;
    const T v = store_truncate<T>(value);
    const double e = load(v);
    NewObjects plan = find_new_objects(ConstRecordView(mask), image, v);
    if (plan.fills && range.maximum < e) range.maximum = e;
    const size_t pieces = plan.grid.sizes.size();
    const double first = std::trunc(range.maximum + 1);
    if (pieces > 0 && (first < smallest_label<T>() ||
                       first + static_cast<double>(pieces - 1) > largest_label<T>()))
        return ZEL_ILLEGAL_PARAMETER;
    std::vector<T> piece_values(pieces);
    for (size_t k = 0; k < pieces; ++k) {
        const int64_t c = plan.grid.firsts[k];
        const int64_t y = c / plan.grid.stride - 1, x = c % plan.grid.stride - 1;
        piece_values[k] = image.row(static_cast<int32_t>(y), 0)[x];
    }
    number_pieces(plan, piece_values, first);
    const View<UCharTag> selected(mask);
    const int32_t *cells = plan.grid.cells.get();
    for (int32_t y = 0; y < image.height(); ++y) {
        uint8_t *m = selected.row(y, 0);
        T *p = image.row(y, 0);
        const int32_t *line = cells + plan.grid.cell(0, y);
        for (int32_t x = 0; x < image.width(); ++x) {
            if (m[x] != 0 && p[x] == 0) p[x] = v;
            if (line[x] > 0) {
                p[x] = store_truncate<T>(plan.labels[static_cast<size_t>(line[x])]);
                m[x] = 0;
            }
        }
    }
    if (plan.fills) range.widen(e);
    if (pieces > 0) range.raise(first + static_cast<double>(pieces - 1));
    return 0;
}

bool paintable_type(int32_t type) {
    return ZEL_VerifyDataType(type) && (kRealTypes & uint32_t(type)) != 0;
}

int32_t update_image_mask(ZEL_Image *image, ZEL_Image *mask, int32_t operation, double value) {
    if (!image || !mask) return fail(ZEL_ILLEGAL_PARAMETER);
    if (image->Width != mask->Width || image->Height != mask->Height)
        return fail(ZEL_CONFLICTING_INPUT_OUTPUT);
    if (mask->DataType != ZEL_UNSIGNED_CHAR || !paintable_type(image->DataType))
        return fail(ZEL_ILLEGAL_DATATYPE);
    if (operation < ZEL_REPLACE_MASK_VALUE || operation > ZEL_BLEND_MASK_VALUE)
        return fail(ZEL_ILLEGAL_PARAMETER);
    if (!operation_allowed(image->DataType, operation)) return fail(ZEL_ILLEGAL_DATATYPE);
    const RecordView target = view_of(*image);
    const RecordView selected = view_of(*mask);
    if (image->DataType == ZEL_COLOR) {
        paint_color(selected, View<ColorTag>(target), operation, value, *mask);
        return 1;
    }
    Range before{};
    if (!quick_value_range(target, image->Info, &before.maximum, &before.minimum)) return 0;
    Range after = before;
    int32_t error = 0;
    dispatch<kScalarTypes>(image->DataType, [&](auto tag) {
        const View<decltype(tag)> pixels(target);
        if (operation == ZEL_NEW_MASK_VALUE) {
            error = paint_new_objects(selected, pixels, value, after);
        } else {
            after = paint_scalar(selected, pixels, operation, value, *mask, after);
        }
    });
    if (error) return fail(error);
    if (!store_range(*image, before, after)) return fail(ZEL_MALLOC_FAILED);
    return 1;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_UpdateImageMask(ZEL_Image *image, ZEL_Image *mask, int32_t operation,
                                    double value) {
    return zel::boundary([&] { return zel::update_image_mask(image, mask, operation, value); });
}

}  // extern "C"
