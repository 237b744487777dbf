// Intensity windows and thresholds: value maps that need no neighbourhood.
// Bounds are brought into the input's type once, before the loop.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"
#include "imageops/elementwise.hpp"
#include "imageops/operation.hpp"
#include "imageops/value_map_kernels.hpp"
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

template <class S>
WindowTerms window_terms(const Window<S> &w) {
    return {load(w.upper), load(w.lower), w.start, w.scale, w.out_max, w.out_min};
}

// The storage of the two-byte sources' tables: one per thread, made on its
// first use (null when that fails; the window is then computed).
uint8_t *wide_table_storage() {
    thread_local std::unique_ptr<uint8_t[]> storage(new (std::nothrow)
                                                        uint8_t[65536 * sizeof(uint16_t)]);
    return storage.get();
}

// When two-byte sources take the table (measured with 8-bit outputs): its
// fill costs about as much as 16384 look-ups save, and each computed entry
// (the window's width) about as much as four.  Look-ups pay while the
// values they read stay in the first-level cache: a wide window speaks for
// values spread wide (where a look-up costs twice the computation), so
// windows wider than kWideTableWidth are computed.
inline constexpr int64_t kWideTableMinimum = 16384;
inline constexpr int64_t kWideTablePixelsPerEntry = 4;
inline constexpr int64_t kWideTableWidth = 16384;

// A table of the window over every value of a two-byte source type, in
// value order from the type's minimum: the values below both bounds take
// the bottom, those at or above in_max the top, and only those inside the
// window are computed, by the same kernel as the pixels, so that a look-up
// gives the same bits as the computation.
template <class S, class D>
void fill_wide_table(D *table, const Window<S> &w) {
    constexpr int32_t kFirst = std::numeric_limits<S>::min();
    const int32_t upper = w.upper, lower = w.lower;
    const WindowTerms terms = window_terms(w);
    std::fill(table, table + (std::min(lower, upper) - kFirst), store_truncate<D>(w.out_min));
    std::fill(table + (upper - kFirst), table + 65536, store_truncate<D>(w.out_max));
    S values[kBlock];
    for (int32_t first = lower; first < upper; first += int32_t{kBlock}) {
        const int32_t n = std::min(upper - first, int32_t{kBlock});
        for (int32_t k = 0; k < n; ++k)
            values[k] = static_cast<S>(first + k);
        window_values(values, table + (first - kFirst), n, terms);
    }
}

// Each pixel's entry of a table from fill_wide_table.  Eight look-ups are
// gathered and stored together, since stores of single bytes bound the
// loop; all eight are read before they are stored, so `out` may be `in`.
template <class S, class D>
void look_up_wide(const S *in, D *out, int64_t count, const D *table) {
    constexpr int32_t kFirst = std::numeric_limits<S>::min();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        D group[8];
        for (int k = 0; k < 8; ++k)
            group[k] = table[in[i + k] - kFirst];
        std::memcpy(out + i, group, sizeof group);
    }
    for (; i < count; ++i)
        out[i] = table[in[i] - kFirst];
}

// One-byte sources map through a table of the window at all 256 bit
// patterns, so each pixel is one look-up; two-byte sources into one- or
// two-byte integers do the same with a table of all 65536 values when the
// image is large enough to pay for it.
template <class S, class D>
void window_map(const S *in, D *out, int64_t count, const Window<S> &w) {
    if constexpr (sizeof(S) == 1) {
        S patterns[256];
        for (int32_t k = 0; k < 256; ++k)
            patterns[k] = static_cast<S>(k);
        D table[256];
        window_values(patterns, table, 256, window_terms(w));
        for (int64_t i = 0; i < count; ++i)
            out[i] = table[static_cast<uint8_t>(in[i])];
        return;
    } else if constexpr (sizeof(S) == 2 && std::is_integral_v<D> && sizeof(D) <= 2) {
        const int64_t width = std::max(int32_t{w.upper} - int32_t{w.lower}, 0);
        const bool pays = width <= kWideTableWidth &&
                          count >= kWideTableMinimum + kWideTablePixelsPerEntry * width;
        uint8_t *storage = pays ? wide_table_storage() : nullptr;
        if (storage) {
            D *table = reinterpret_cast<D *>(storage);
            fill_wide_table(table, w);
            look_up_wide(in, out, count, table);
            return;
        }
    }
    window_values(in, out, count, window_terms(w));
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
    if (zel::window_is_copy(a, from, datatype)) return ZEL_CopyImage(in_image, out_image);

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
