// Data-type conversion: plain numeric casts between the scalar types and to
// complex, a colormap look-up from grey to colour, and dithering from colour.
#include <algorithm>
#include <cstring>

#include "core/boundary.hpp"
#include "core/colormap.hpp"
#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"
#include "imageops/dither.hpp"
#include "imageops/elementwise.hpp"
#include "imageops/operation.hpp"
#include "imageops/value_map_kernels.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

inline constexpr int64_t kConvertBlock = 1024;

// One element of a scalar source as an element of the destination: integers
// keep their low bits (sign- or zero-extended by the source's signedness),
// floating values become floating values by rounding to the nearest.
template <class D, class S>
inline D cast_element(S v) {
    if constexpr (std::is_same_v<D, Complex>) {
        return Complex{static_cast<float>(v), 0.0f};
    } else {
        return static_cast<D>(v);
    }
}

// `count` scalar source elements converted into the destination elements.
// A floating source into an integer destination is truncated toward zero
// and keeps the low bits of the 64-bit truncation (by the AVX2 kernel where
// the processor has it; the result is the same).
template <class S, class D>
void convert_run(const S *in, D *out, int64_t count) {
    if constexpr (std::is_floating_point_v<S> && std::is_integral_v<D>) {
        if (cpu_has_avx2()) {
            truncate_values_avx2(in, out, count);
            return;
        }
        for (int64_t start = 0; start < count; start += kConvertBlock) {
            const int64_t n = std::min(count - start, kConvertBlock);
            truncate_run(in + start, out + start, n);
        }
    } else {
        for (int64_t i = 0; i < count; ++i)
            out[i] = cast_element<D>(in[i]);
    }
}

// The colormap index of a source value: -1 for a value that is no index
// (negative, NaN, or at or beyond `size`).
template <class S>
inline int32_t colormap_index(S v, int32_t size) {
    if constexpr (std::is_floating_point_v<S>) {
        if (!(v >= S(0)) || !(static_cast<double>(v) < size)) return -1;
        return static_cast<int32_t>(v);
    } else {
        if (v < S(0) || static_cast<int64_t>(v) >= size) return -1;
        return static_cast<int32_t>(v);
    }
}

// Grey to colour: the colormap's red, green and blue at each value (black
// outside the colormap), or without a colormap the value's low byte in all
// three planes.  One-byte sources look their bytes up in a table of all 256
// bit patterns, so each plane is one plain pass.
template <class S>
void convert_to_color(const S *in, uint8_t *out, int64_t count, int64_t band_stride,
                      const ZEL_Colormap *colormap) {
    if (!colormap) {
        convert_run(in, out, count);
        if (count > 0) {
            std::memcpy(out + band_stride, out, static_cast<size_t>(count));
            std::memcpy(out + 2 * band_stride, out, static_cast<size_t>(count));
        }
        return;
    }
    const uint8_t *bands[3] = {colormap->Red, colormap->Green, colormap->Blue};
    if constexpr (sizeof(S) == 1) {
        uint8_t table[3][256];
        for (int32_t k = 0; k < 256; ++k) {
            const int32_t index = colormap_index(static_cast<S>(k), colormap->Size);
            for (int b = 0; b < 3; ++b)
                table[b][k] = index < 0 ? 0 : bands[b][index];
        }
        for (int b = 0; b < 3; ++b) {
            uint8_t *plane = out + b * band_stride;
            for (int64_t i = 0; i < count; ++i)
                plane[i] = table[b][static_cast<uint8_t>(in[i])];
        }
    } else {
        for (int b = 0; b < 3; ++b) {
            uint8_t *plane = out + b * band_stride;
            for (int64_t i = 0; i < count; ++i) {
                const int32_t index = colormap_index(in[i], colormap->Size);
                plane[i] = index < 0 ? 0 : bands[b][index];
            }
        }
    }
}

// One pass over the pixels of a scalar source into any destination type
// but colour input.
void convert_pixels(const ZEL_Image &in, ZEL_Image &out) {
    const ConstRecordView from = view_of(in);
    const RecordView to = view_of(out);
    const int64_t count = from.elements_per_band();
    dispatch2<kScalarTypes, kScalarTypes | ZEL_COMPLEX | ZEL_COLOR>(
        from.type, to.type, [&](auto src, auto dst) {
            using Dst = decltype(dst);
            const auto *source = View<decltype(src), const void>(from).band(0);
            auto *target = View<Dst>(to).band(0);
            if constexpr (Dst::is_color) {
                convert_to_color(source, target, count, to.band_stride(), in.Colormap);
            } else {
                convert_run(source, target, count);
            }
        });
}

// Colour to any type but unsigned char: the 256-colour dither indices,
// converted into the output (which then carries the dither colormap).
ZEL_Image *convert_from_color(ZEL_Image *in, int32_t type, ZEL_Image *out) {
    ZEL_Image *indices = dither_image(in, kConversionColors, nullptr);
    if (!indices) return Output<ImageRecord>(out, in).abandon();  // its error is set
    ZEL_Image *result = ZEL_ConvertImage(indices, type, out);
    ZEL_DestroyImage(indices);
    return result;
}

ZEL_Image *convert_image(ZEL_Image *in, int32_t type, ZEL_Image *out_image) {
    if (!in) return refuse(out_image, in, ZEL_ILLEGAL_PARAMETER);
    const int32_t from = in->DataType;
    if (!ZEL_VerifyDataType(type) || !ZEL_VerifyDataType(from) ||
        (from == ZEL_COMPLEX && type != ZEL_COMPLEX)) {
        return refuse(out_image, in, ZEL_ILLEGAL_DATATYPE);
    }
    if (from == type) return ZEL_CopyImage(in, out_image);
    if (from == ZEL_COLOR) {
        if (type == ZEL_UNSIGNED_CHAR) return dither_image(in, kConversionColors, out_image);
        return convert_from_color(in, type, out_image);
    }

    // The colour look-up reads the colormap's entries: one that does not hold
    // the entries it claims is refused, as a copy of it would be.
    if (type == ZEL_COLOR && in->Colormap && !colormap_is_well_formed(in->Colormap)) {
        return refuse(out_image, in, ZEL_ILLEGAL_PARAMETER);
    }
    Output<ImageRecord> out(out_image, in);
    ZEL_Image *result = out.acquire(in->Width, in->Height, type);
    if (!result) return nullptr;
    // Colour pixels carry their colours; a colormap no longer applies.
    const ZEL_Colormap *colormap = type == ZEL_COLOR ? nullptr : in->Colormap;
    if (const int32_t error = finish_single<ZEL_Image>(in, result, colormap, kRemoveRange)) {
        return out.fail(error);
    }
    convert_pixels(*in, *result);
    return out.release();
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_ConvertImage(ZEL_Image *in_image, int32_t datatype, ZEL_Image *out_image) {
    if (in_image && out_image == in_image && in_image->DataType == datatype) return in_image;
    return zel::boundary([&] { return zel::convert_image(in_image, datatype, out_image); });
}

}  // extern "C"
