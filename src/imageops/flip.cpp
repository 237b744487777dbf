// Flips: an image mirrored left-right, top-bottom or both, band by band, in
// place or into another image.  Pixels move as whole elements, so every data
// type flips the same way.
#include <algorithm>
#include <cstring>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/value_range.hpp"
#include "core/view.hpp"
#include "imageops/operation.hpp"
#include "zel/imageops.h"

namespace zel {
namespace {

// One band of `width` x `height` elements from `in` mirrored into `out`
// (which may be `in`).  Left-right first, then top-bottom on the output.
template <class T>
void flip_band(const T *in, T *out, int64_t width, int64_t height, bool flip_x, bool flip_y) {
    const bool in_place = in == out;
    if (flip_x) {
        for (int64_t y = 0; y < height; ++y) {
            T *row = out + y * width;
            if (in_place) {
                std::reverse(row, row + width);
            } else {
                std::reverse_copy(in + y * width, in + (y + 1) * width, row);
            }
        }
    }
    if (!flip_y) return;
    if (flip_x || in_place) {
        for (int64_t y = 0; y < height / 2; ++y)
            std::swap_ranges(out + y * width, out + (y + 1) * width,
                             out + (height - 1 - y) * width);
    } else {
        for (int64_t y = 0; y < height; ++y)
            std::copy_n(in + (height - 1 - y) * width, width, out + y * width);
    }
}

void flip_pixels(const ZEL_Image &in, ZEL_Image &out, bool flip_x, bool flip_y) {
    const ConstRecordView from = view_of(in);
    const RecordView to = view_of(out);
    dispatch(from.type, [&](auto tag) {
        using Tag = decltype(tag);
        const View<Tag, const void> source(from);
        const View<Tag> target(to);
        for (int b = 0; b < Tag::bands; ++b) {
            flip_band(source.band(b), target.band(b), from.width(), from.height(), flip_x, flip_y);
        }
    });
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_FlipImage(ZEL_Image *in_image, int32_t axis, ZEL_Image *out_image) {
    const bool flip_x = (axis & ZEL_FLIPX) != 0;
    const bool flip_y = (axis & ZEL_FLIPY) != 0;
    if (!flip_x && !flip_y) return out_image;
    if (!in_image) return zel::refuse(out_image, in_image, ZEL_ILLEGAL_PARAMETER);
    if (!ZEL_VerifyDataType(in_image->DataType)) {
        return zel::refuse(out_image, in_image, ZEL_ILLEGAL_DATATYPE);
    }
    zel::Output<zel::ImageRecord> out(out_image, in_image);
    ZEL_Image *result = out.acquire(in_image->Width, in_image->Height, in_image->DataType);
    if (!result) return nullptr;
    // The values do not change: the input's value-range keys stay, and a
    // reused output's own keys, which described its old pixels, go.
    if (result != in_image) zel::remove_value_range(result->Info);
    if (const int32_t error =
            zel::finish_single(in_image, result, in_image->Colormap, zel::kKeepRange)) {
        return out.fail(error);
    }
    zel::flip_pixels(*in_image, *result, flip_x, flip_y);
    return out.release();
}

}  // extern "C"
