// Displays of complex images (log magnitude, power, real and imaginary
// parts, a log picture with a colour ramp, phase colours) and the quadrant
// swap that moves a spectrum's zero frequency to the centre.
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/image.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"
#include "zel/imageops.h"
#include "zel/zel.h"

namespace zel {
namespace {

// The data types the swap handles: the single-band types of 1, 2 and 4
// bytes.
constexpr uint32_t kSwapTypes = kIntegerTypes | ZEL_FLOAT;

// Exchanges (x, y) with (x + hw, y + hh) and (x + hw, y) with (x, y + hh) for
// x < hw, y < hh, by coordinates: with an odd width the last column stays in
// place, as the last row does with an odd height.
template <class Tag>
void swap_quadrants(const RecordView &record) {
    const View<Tag> view(record);
    const int32_t hw = record.width() / 2;
    const int32_t hh = record.height() / 2;
    for (int32_t y = 0; y < hh; ++y) {
        auto *top = view.row(y, 0);
        auto *bottom = view.row(y + hh, 0);
        for (int32_t x = 0; x < hw; ++x) {
            std::swap(top[x], bottom[x + hw]);
            std::swap(top[x + hw], bottom[x]);
        }
    }
}

int32_t quad_swap(ZEL_Image *image) {
    if (!image) return fail(ZEL_ILLEGAL_PARAMETER);
    const RecordView record = view_of(*image);
    const bool handled = dispatch<kSwapTypes>(
        image->DataType, [&](auto tag) { swap_quadrants<decltype(tag)>(record); });
    if (!handled) return fail(ZEL_UNSUPPORTED_OPERATION);
    return 1;
}

// The ramp of the log-colour display: a red ramp over entries 0 .. 154, then
// five bands of 20 brightening entries.
ZEL_Colormap *log_colour_map() {
    ZEL_Colormap *map = ZEL_CreateColormap(255);
    if (!map) return nullptr;
    struct Band {
        int red, green, blue;  // 1: 128 + c, 2: 64 + c, 0: nothing
    };
    constexpr Band kBands[5] = {{1, 2, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}};
    auto level = [](int kind, int c) { return kind == 0 ? 0 : (kind == 1 ? 128 : 64) + c; };
    for (int i = 0; i < 155; ++i) {
        map->Red[i] = static_cast<uint8_t>(255 * i / 155);
        map->Green[i] = 0;
        map->Blue[i] = 0;
    }
    for (int b = 0; b < 5; ++b) {
        for (int j = 0; j < 20; ++j) {
            const int i = 155 + 20 * b + j;
            const int c = 128 * j / 20;
            map->Red[i] = static_cast<uint8_t>(level(kBands[b].red, c));
            map->Green[i] = static_cast<uint8_t>(level(kBands[b].green, c));
            map->Blue[i] = static_cast<uint8_t>(level(kBands[b].blue, c));
        }
    }
    return map;
}

// A double rounded to single precision as the hardware does it, overflow
// giving an infinity (a plain cast of such a value is undefined).
float single(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Halfway between the largest float and the next power of two.
    constexpr double kOverflow = 0x1.ffffffp127;
    if (std::fabs(value) > kMax) {
        const float big = std::fabs(value) >= kOverflow ? std::numeric_limits<float>::infinity()
                                                        : std::numeric_limits<float>::max();
        return value < 0 ? -big : big;
    }
    return static_cast<float>(value);
}

// A display level: negative and NaN values show 0, values above 255 show
// 255, the rest are truncated toward zero.
uint8_t level_of(double value) {
    const float v = single(value);
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// 1e-12 held as a float, as the log displays add it.
constexpr double kEpsilon = static_cast<double>(1e-12f);

double magnitude(const Complex &c) {
    const double re = c.re, im = c.im;
    return std::sqrt(re * re + im * im);
}

uint8_t grey_level(int32_t mode, const Complex &c, float scale) {
    const double a = single(c.re / static_cast<double>(scale));
    const double b = single(c.im / static_cast<double>(scale));
    switch (mode) {
        case ZEL_SPECTRUM_MAGNITUDE:
            return level_of(255.0 * (a * a + b * b));
        case ZEL_SPECTRUM_REAL:
            return level_of(255.0 * a);
        case ZEL_SPECTRUM_IMAGINARY:
            return level_of(255.0 * b);
        default:  // the two log displays
            return level_of(10.0 * std::log10(a * a + b * b + kEpsilon) + 255.0);
    }
}

struct Rgb {
    uint8_t red, green, blue;
};

// The phase as hue; a coefficient of magnitude 0 has no phase and shows
// without chroma.
Rgb colour_of(int32_t mode, const Complex &c, float scale) {
    const double m = single(magnitude(c));
    const double x = m > 0.0 ? 0.4 + 0.3 * c.re / m : 0.4;
    const double z = m > 0.0 ? 0.4 + 0.3 * c.im / m : 0.4;
    double y;
    if (mode == ZEL_SPECTRUM_PHASE_COLOR) {
        y = m / static_cast<double>(scale);
    } else {
        y = 1.0 - 20.0 * std::log10(m + kEpsilon) / 255.0;
        if (y < 0.0) y = 0.0;
    }
    return {level_of(255.0 * (1.9 * x - 0.533 * y - 0.288 * z)),
            level_of(255.0 * (-0.985 * x + 2.0 * y - 0.028 * z)),
            level_of(255.0 * (0.058 * x - 0.118 * y + 0.896 * z))};
}

// Rows in order, columns in order; with `full` each value is also written
// to its mirror (grey: the point reflection, colour: the same row), a later
// write replacing an earlier one.
void draw(const ZEL_Image &input, int32_t mode, bool full, ZEL_Image &output) {
    const View<ComplexTag, const void> in(view_of(input));
    const RecordView record = view_of(output);
    const View<UCharTag> grey(record);
    const View<ColorTag> colour(record);
    const bool is_colour = output.DataType == ZEL_COLOR;
    const float first = single(magnitude(in.at(0, 0, 0)));
    // A first coefficient of 0 would divide by zero: the values are then
    // shown unscaled.
    const float scale = first > 0.0f ? first : 1.0f;
    const int32_t width = output.Width;
    const int32_t height = input.Height;
    auto put_colour = [&](int32_t x, int32_t y, const Rgb &v) {
        colour.at(x, y, 0, 0) = v.red;
        colour.at(x, y, 0, 1) = v.green;
        colour.at(x, y, 0, 2) = v.blue;
    };
    for (int32_t r = 0; r < height; ++r) {
        const Complex *row = in.row(r, 0);
        for (int32_t x = 0; x < input.Width; ++x) {
            if (!is_colour) {
                const uint8_t v = grey_level(mode, row[x], scale);
                grey.at(x, r, 0) = v;
                if (full && x > 0) grey.at(width - x, (height - r) % height, 0) = v;
                continue;
            }
            const Rgb v = colour_of(mode, row[x], scale);
            put_colour(x, r, v);
            if (full && x > 0) put_colour(width - x, r, v);
        }
    }
}

ZEL_Image *make_viewable(ZEL_Image *image, int32_t mode, int32_t full, ZEL_Image *output) {
    // An output that is the input is not reused; refused arguments leave the
    // output as it was.
    Output<ImageRecord> out(output, image, kNewWhenInput | kKeepOnRefusal);
    if (!image) return out.refuse(ZEL_ILLEGAL_PARAMETER);
    if (image->DataType != ZEL_COMPLEX) return out.refuse(ZEL_ILLEGAL_DATATYPE);
    if (mode < ZEL_SPECTRUM_LOG_MAGNITUDE || mode > ZEL_SPECTRUM_LOG_PHASE) {
        return out.refuse(ZEL_ILLEGAL_PARAMETER);
    }
    // The scale is read from the first pixel, and the full width 2 W - 2
    // must hold every column written.
    const int64_t width = full ? 2 * int64_t{image->Width} - 2 : image->Width;
    if (image->Width < 1 || image->Height < 1 || width < image->Width ||
        width > std::numeric_limits<int32_t>::max()) {
        return out.refuse(ZEL_ILLEGAL_PARAMETER);
    }
    const bool colour = mode == ZEL_SPECTRUM_PHASE_COLOR || mode == ZEL_SPECTRUM_LOG_PHASE;
    ZEL_Image *result = out.acquire(static_cast<int32_t>(width), image->Height,
                                    colour ? ZEL_COLOR : ZEL_UNSIGNED_CHAR);
    if (!result) return nullptr;
    if (mode == ZEL_SPECTRUM_LOG_COLOR) {
        ZEL_Colormap *map = log_colour_map();
        if (!map) return out.abandon();
        ZEL_DestroyColormap(result->Colormap);
        result->Colormap = map;
    }
    draw(*image, mode, full != 0, *result);
    // Colour displays stay in natural order (zero frequency at the top left).
    if (!colour) quad_swap(result);
    return out.release();
}

}  // namespace
}  // namespace zel

ZEL_API int32_t ZEL_QuadSwapImage(ZEL_Image *image) {
    return zel::quad_swap(image);
}

ZEL_API ZEL_Image *ZEL_MakeComplexImageViewable(ZEL_Image *image, int32_t mode, int32_t full,
                                                ZEL_Image *output) {
    return zel::boundary([&] { return zel::make_viewable(image, mode, full, output); });
}
