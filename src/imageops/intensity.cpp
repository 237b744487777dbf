// Intensity windows and thresholds: value maps that need no neighbourhood.
// Bounds are brought into the input's type once, before the loop.
#include <algorithm>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"
#include "imageops/elementwise.hpp"
#include "imageops/operation.hpp"
#include "zel/imageops.h"

namespace zel {
namespace {

template <class T>
void threshold_run(const T *in, uint8_t *out, int64_t count, T upper, T lower) {
    for (int64_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>((lower <= in[i]) & (in[i] <= upper));
}

void threshold_pixels(const ZEL_Image &in, ZEL_Image &out, double upper, double lower) {
    const ConstRecordView from = view_of(in);
    const RecordView to = view_of(out);
    dispatch<kScalarTypes>(from.type, [&](auto tag) {
        using T = typename decltype(tag)::Element;
        threshold_run(View<decltype(tag), const void>(from).band(0), View<UCharTag>(to).band(0),
                      from.elements_per_band(), bound_in_type<T>(upper), bound_in_type<T>(lower));
    });
}

// The window of one source type, with its bounds in that type.
template <class S>
struct Window {
    S upper;       // in_max in the source's type
    S lower;       // in_min in the source's type
    double start;  // the value subtracted from each source value
    double scale;
    double out_max;
    double out_min;
};

template <class S>
Window<S> make_window(double in_max, double in_min, double out_max, double out_min,
                      bool floating_output) {
    Window<S> w{};
    w.upper = bound_in_type<S>(in_max);
    w.lower = bound_in_type<S>(in_min);
    // A double source compares with the exact bounds but subtracts in_min
    // rounded to single precision.
    w.start = std::is_same_v<S, double> ? double(static_cast<float>(in_min)) : load(w.lower);
    const double d = in_max - in_min;
    const double levels = floating_output ? out_max - out_min : out_max - out_min + 1;
    w.scale = d == 0 ? 0.0 : levels / d;
    w.out_max = out_max;
    w.out_min = out_min;
    return w;
}

// Each block is read whole before it is stored, so the output may be the
// input.  The ends are marked by comparisons in the source's type, the
// inside values computed for every element, and the marks applied last, so
// that each pass is a plain loop the compiler vectorises.
template <class S, class D>
void window_run(const S *in, D *out, int64_t count, const Window<S> &w) {
    const S upper = w.upper;
    const S lower = w.lower;
    const double subtrahend = w.start;
    const double scale = w.scale;
    const double top = w.out_max;
    const double bottom = w.out_min;
    uint8_t ends[kBlock];
    double values[kBlock];
    for (int64_t start = 0; start < count; start += kBlock) {
        const int64_t n = std::min(count - start, kBlock);
        const S *v = in + start;
        for (int64_t i = 0; i < n; ++i)
            ends[i] = static_cast<uint8_t>((v[i] >= upper) | ((v[i] < lower) << 1));
        for (int64_t i = 0; i < n; ++i)
            values[i] = (load(v[i]) - subtrahend) * scale + bottom;
        for (int64_t i = 0; i < n; ++i) {
            double r = (ends[i] & 2) ? bottom : values[i];
            r = (ends[i] & 1) ? top : r;  // at or above in_max wins
            values[i] = r;
        }
        store_run(values, out + start, n);
    }
}

// One-byte sources map through a table of the window at all 256 bit
// patterns, so each pixel is one look-up.
template <class S, class D>
void window_map(const S *in, D *out, int64_t count, const Window<S> &w) {
    if constexpr (sizeof(S) == 1) {
        S patterns[256];
        for (int32_t k = 0; k < 256; ++k)
            patterns[k] = static_cast<S>(k);
        D table[256];
        window_run(patterns, table, 256, w);
        for (int64_t i = 0; i < count; ++i)
            out[i] = table[static_cast<uint8_t>(in[i])];
    } else {
        window_run(in, out, count, w);
    }
}

struct WindowArguments {
    double in_max, in_min, out_max, out_min;
};

void window_pixels(const ZEL_Image &in, ZEL_Image &out, const WindowArguments &a) {
    // Colour windows its three planes as unsigned char.
    const bool color = in.DataType == ZEL_COLOR;
    ConstRecordView from = view_of(in);
    RecordView to = view_of(out);
    const int64_t count = from.elements_per_band() * from.bands();
    if (color) from.type = to.type = ZEL_UNSIGNED_CHAR;
    dispatch2<kScalarTypes, kScalarTypes>(from.type, to.type, [&](auto src, auto dst) {
        using S = typename decltype(src)::Element;
        using D = typename decltype(dst)::Element;
        window_map(
            View<decltype(src), const void>(from).band(0), View<decltype(dst)>(to).band(0), count,
            make_window<S>(a.in_max, a.in_min, a.out_max, a.out_min, std::is_floating_point_v<D>));
    });
}

bool window_pair_supported(int32_t from, int32_t to) {
    // One of the eight codes, not merely a code that shares a bit with them.
    const auto scalar = [](int32_t t) {
        return ZEL_VerifyDataType(t) && (kScalarTypes & uint32_t(t)) != 0;
    };
    return (scalar(from) && scalar(to)) || (from == ZEL_COLOR && to == ZEL_COLOR);
}

bool window_is_copy(const WindowArguments &a, int32_t from, int32_t to) {
    return a.out_max == a.in_max && a.out_min == a.in_min && ZEL_MaximumDataValue(to) == a.in_max &&
           ZEL_MinimumDataValue(to) == a.in_min && from == to;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_ThresholdImage(ZEL_Image *in_image, double upper, double lower,
                                      ZEL_Image *out_image) {
    zel::Output<zel::ImageRecord> out(out_image, in_image);
    if (!in_image) return out.refuse(ZEL_ILLEGAL_PARAMETER);
    if ((zel::kScalarTypes & uint32_t(in_image->DataType)) == 0 ||
        !ZEL_VerifyDataType(in_image->DataType)) {
        return out.refuse(ZEL_ILLEGAL_DATATYPE);
    }
    ZEL_Image *result = out.acquire(in_image->Width, in_image->Height, ZEL_UNSIGNED_CHAR);
    if (!result) return nullptr;
    // A mask has no colormap, and its range is 0 .. 1 whatever its pixels.
    if (const int32_t error = zel::finish_single(in_image, result, nullptr, zel::set_range(1, 0))) {
        return out.fail(error);
    }
    zel::threshold_pixels(*in_image, *result, upper, lower);
    return out.release();
}

ZEL_API ZEL_Image *ZEL_IntensityScaleImage(ZEL_Image *in_image, double in_max, double in_min,
                                           double out_max, double out_min, int32_t datatype,
                                           ZEL_Image *out_image) {
    const zel::WindowArguments a{in_max, in_min, out_max, out_min};
    if (!in_image) return zel::refuse(out_image, in_image, ZEL_ILLEGAL_PARAMETER);
    const int32_t from = in_image->DataType;
    if (!ZEL_VerifyDataType(datatype))
        return zel::refuse(out_image, in_image, ZEL_ILLEGAL_DATATYPE);
    if (!zel::window_pair_supported(from, datatype)) {
        return zel::refuse(out_image, in_image, ZEL_UNSUPPORTED_OPERATION);
    }
    if (zel::window_is_copy(a, from, datatype)) return zel::copy_image(in_image, out_image);

    zel::Output<zel::ImageRecord> out(out_image, in_image);
    ZEL_Image *result = out.acquire(in_image->Width, in_image->Height, datatype);
    if (!result) return nullptr;
    if (const int32_t error =
            zel::finish_single(in_image, result, in_image->Colormap, zel::kRemoveRange)) {
        return out.fail(error);
    }
    zel::window_pixels(*in_image, *result, a);
    return out.release();
}

}  // extern "C"
