// Padding: an image placed inside a larger image of the same data type, the
// border filled with zeros, the type's maximum or minimum, or the image's
// nearest edge pixels.
#include <algorithm>
#include <cstdint>

#include "core/error.hpp"
#include "core/fill.hpp"
#include "core/pixel.hpp"
#include "core/value_range.hpp"
#include "core/view.hpp"
#include "imageops/operation.hpp"
#include "zel/imageops.h"

namespace zel {
namespace {

// Where the input lands in the output, and the sizes of both.
struct Placement {
    int64_t x, y;                 // the output column and row of the input's top-left pixel
    int64_t width, height;        // the output
    int64_t in_width, in_height;  // the input
};

template <class T>
void place(const T *in, T *out, const Placement &p) {
    for (int64_t y = 0; y < p.in_height; ++y)
        std::copy_n(in + y * p.in_width, p.in_width, out + (p.y + y) * p.width + p.x);
}

// Elements [start, end) of a band, clipped to the band, set to `value`.
template <class T>
void fill_span(T *band, int64_t start, int64_t end, int64_t size, T value) {
    start = std::max<int64_t>(start, 0);
    end = std::min(end, size);
    if (start < end) fill_run(band + start, end - start, value);
}

// The border as long runs: everything before the input's first pixel, from
// the end of each input row to the start of the next, and everything after
// the input's last row.
template <class T>
void fill_border(T *band, const Placement &p, T value) {
    const int64_t size = p.width * p.height;
    const int64_t first = p.y * p.width + p.x;
    if (p.in_width == 0 || p.in_height == 0) {
        fill_span(band, 0, size, size, value);
        return;
    }
    fill_span(band, 0, first, size, value);
    for (int64_t y = p.y; y < p.y + p.in_height; ++y) {
        const int64_t row = y * p.width;
        fill_span(band, row + p.x + p.in_width, row + p.width + p.x, size, value);
    }
    fill_span(band, (p.y + p.in_height) * p.width + p.x, size, size, value);
}

// The border repeats the nearest edge pixel: the first and last input rows
// above and below the input, then each row's first and last input pixel to
// its left and right, so each corner takes the corner pixel.
template <class T>
void replicate_border(const T *in, T *band, const Placement &p) {
    const T *first_row = in;
    const T *last_row = in + (p.in_height - 1) * p.in_width;
    for (int64_t y = 0; y < p.y; ++y)
        std::copy_n(first_row, p.in_width, band + y * p.width + p.x);
    for (int64_t y = p.y + p.in_height; y < p.height; ++y)
        std::copy_n(last_row, p.in_width, band + y * p.width + p.x);
    const int64_t right = p.x + p.in_width;
    for (int64_t y = 0; y < p.height; ++y) {
        T *row = band + y * p.width;
        std::fill(row, row + p.x, row[p.x]);
        std::fill(row + right, row + p.width, row[right - 1]);
    }
}

// The fill value of a mode, as one double.
double mode_value(int32_t mode, int32_t type) {
    if (mode == ZEL_PAD_MAX) return ZEL_MaximumDataValue(type);
    if (mode == ZEL_PAD_MIN) return ZEL_MinimumDataValue(type);
    return 0.0;
}

void pad_pixels(const ZEL_Image &in, ZEL_Image &out, const Placement &p, int32_t mode) {
    const ConstRecordView from = view_of(in);
    const RecordView to = view_of(out);
    dispatch<kRealTypes>(from.type, [&](auto tag) {
        using Tag = decltype(tag);
        using T = typename Tag::Element;
        const T value = store_truncate<T>(mode_value(mode, from.type));
        const View<Tag, const void> source(from);
        const View<Tag> target(to);
        for (int b = 0; b < Tag::bands; ++b) {
            place(source.band(b), target.band(b), p);
            if (mode == ZEL_PAD_VALUE) {
                replicate_border(source.band(b), target.band(b), p);
            } else {
                fill_border(target.band(b), p, value);
            }
        }
    });
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_PadImage(ZEL_Image *in_image, int32_t width, int32_t height,
                                const ZEL_Point2 *offset, int32_t mode, ZEL_Image *out_image) {
    // The input passed as the output is never padded in place.
    zel::Output<zel::ImageRecord> out(out_image, in_image, zel::kNewWhenInput);
    if (!in_image) return out.refuse(ZEL_ILLEGAL_PARAMETER);
    const int32_t type = in_image->DataType;
    if (!ZEL_VerifyDataType(type) || type == ZEL_COMPLEX) return out.refuse(ZEL_ILLEGAL_DATATYPE);
    zel::Placement p{0, 0, width, height, in_image->Width, in_image->Height};
    p.x = offset ? offset->X : (p.width - p.in_width) / 2;
    p.y = offset ? offset->Y : (p.height - p.in_height) / 2;
    const bool inside =
        p.x >= 0 && p.y >= 0 && p.x + p.in_width <= p.width && p.y + p.in_height <= p.height;
    // Edge replication needs an edge pixel wherever there is a border.
    const bool no_edge =
        mode == ZEL_PAD_VALUE && in_image->PixelsPerImage == 0 && p.width * p.height > 0;
    if (mode < ZEL_PAD_ZERO || mode > ZEL_PAD_MIN || !inside || no_edge) {
        return out.refuse(ZEL_ILLEGAL_PARAMETER);
    }

    ZEL_Image *result = out.acquire(width, height, type);
    if (!result) return nullptr;
    zel::pad_pixels(*in_image, *result, p, mode);
    // Only replicated borders hold input values; other borders may lie
    // outside the input's range.
    const zel::RangeRule range = mode == ZEL_PAD_VALUE ? zel::kKeepRange : zel::kRemoveRange;
    // The placement drops the output's own range before the input's info comes in.
    zel::remove_value_range(result->Info);
    if (const int32_t error = zel::finish_from(in_image, result, range)) return out.fail(error);
    return out.release();
}

}  // extern "C"
