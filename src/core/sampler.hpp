// The samplers' internal forms and the view of an image or volume that
// their typed bodies read.
//
// The double-point voxel samplers are the renderer's point samplers: they
// have the form of its sampler slot, (volume, double point[3], inside flag)
// returning the value, and behave exactly as their exported float twins.
// They are internal to the library (not exported).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"
#include "zel/zel.h"

extern "C" {
double zel_NearestNeighborVoxelD(const ZEL_Volume *volume, const double point[3], int32_t *inside);
double zel_InterpolatedVoxelD(const ZEL_Volume *volume, const double point[3], int32_t *inside);
double zel_CubicSplineInterpolatedVoxelD(const ZEL_Volume *volume, const double point[3],
                                         int32_t *inside);
double zel_SincInterpolatedVoxelD(const ZEL_Volume *volume, const double point[3], int32_t *inside);
// 1 when the cubic weight tables exist (they are built once per process).
int32_t zel_InitCubicSplineTables(void);
}

namespace zel {

// An image (Dims 2, one slice) or a volume (Dims 3) as the samplers read it:
// the record's read-only view (view.hpp); sample (i, j, k) of band b is
// element row(j, k) + i + band(b) of mem.
using SampleGrid = ConstRecordView;

inline SampleGrid grid_of(const ZEL_Volume &v) {
    return view_of(v);
}

inline SampleGrid grid_of(const ZEL_Image &im) {
    return view_of(im);
}

// Null arguments are refused with 5 "Illegal Parameter" (flag 0 where there
// is a flag to write).
// refused_sample is the refusal itself, kept out of the samplers' hot paths:
//   if (!record || !point || !inside) return zel::refused_sample(inside);
[[gnu::cold, gnu::noinline]] double refused_sample(int32_t *inside);
inline bool refuse_null(const void *record, const void *point, int32_t *inside) {
    if (record && point && inside) return false;
    refused_sample(inside);
    return true;
}

// The linear fallback of the cubic and sinc samplers near the border.
double linear_sample(const ZEL_Volume &volume, const double point[3], int32_t *inside);
double linear_sample(const ZEL_Image &image, const double point[3], int32_t *inside);

// The linear samplers' general walk alone, without the interior kernels
// (which must agree with it bit for bit wherever they apply).
double linear_walk(const ZEL_Volume &volume, const double point[3], int32_t *inside);
double linear_walk(const ZEL_Image &image, const double point[3], int32_t *inside);

// The main region of the cubic and sinc samplers: every coordinate in
// [1, size - 1).
template <int Dims>
inline bool in_main_region(const SampleGrid &g, const double *p) {
    for (int a = 0; a < Dims; ++a) {
        if (!(p[a] >= 1.0 && p[a] < g.size[a] - 1.0)) return false;
    }
    return true;
}

// The skeleton of the cubic and sinc samplers: positions outside the main
// region go to the linear sampler; inside it the flag is 1 and
// kernel(tag, grid) gives the value of the record's type.  Complex and
// unknown types have no value range to clamp to: 7 "Unsupported
// Operation".
template <int Dims, class Record, class Kernel>
inline double main_region_sample(const Record &record, const double *p, int32_t *inside,
                                 Kernel &&kernel) {
    const SampleGrid g = grid_of(record);
    if (!in_main_region<Dims>(g, p)) return linear_sample(record, p, inside);
    clear_error();
    *inside = 1;
    double result = 0.0;
    if (!dispatch<kRealTypes>(g.type, [&](auto tag) { result = kernel(tag, g); })) {
        return fail(ZEL_UNSUPPORTED_OPERATION);
    }
    return result;
}

// The cubic kernel's weights of the taps i - 1, i, i + 1 and i + 2 at the
// step s of the fractional offset t = s * 0.001, made once per process and
// immutable after that (the resizer reads them too).
inline constexpr int kCubicSteps = 1000;
struct CubicTables {
    double w[4][kCubicSteps];
};
const CubicTables &cubic_tables();

// The windowed-sinc kernel: the current window limit, and the table of a
// limit (T[0..1000L] and one 0 past the end; kept for the life of the
// process; null when memory ran out).
inline constexpr int kSincSteps = 1000;
int32_t sinc_window_limit();
const double *sinc_table(int32_t limit);

// The weight of a sinc tap at distance d from the position.
inline double sinc_weight(const double *t, int32_t limit, double d) {
    const double scaled = kSincSteps * std::fabs(d);
    const auto s = static_cast<int32_t>(scaled);  // |d| <= limit on every tap
    if (s > kSincSteps * limit) return 0.0;
    const double f = scaled - s;
    return (1.0 - f) * t[s] + f * t[s + 1];
}

// A colour band sum rounded once (plus 0.5, truncated) into 0..255 range
// values and packed red * 65536 + green * 256 + blue.
inline double pack_band_sums(const double *sum) {
    const auto band = [](double s) { return static_cast<double>(static_cast<int64_t>(s + 0.5)); };
    return band(sum[0]) * 65536.0 + band(sum[1]) * 256.0 + band(sum[2]);
}

// A cubic or sinc total brought into the data type's value range (kernel
// overshoot is clamped, never wrapped); colour bands into 0..255, each then
// rounded and packed.  The range is the one ZEL_MinimumDataValue and
// ZEL_MaximumDataValue report, fetched once per type.  This is the samplers'
// own rule, not a store's: a double volume's result is held to the float
// range (+-3.402823466e38) here, although a double element stores any value.
template <class Tag>
inline double clamp_to_range(const double *total) {
    if constexpr (Tag::is_color) {
        double band[3];
        for (int b = 0; b < 3; ++b) {
            band[b] = total[b] < 0.0 ? 0.0 : total[b] > 255.0 ? 255.0 : total[b];
        }
        return pack_band_sums(band);
    } else {
        static const double lowest = ZEL_MinimumDataValue(Tag::code);
        static const double highest = ZEL_MaximumDataValue(Tag::code);
        if (total[0] < lowest) return lowest;
        if (total[0] > highest) return highest;
        return total[0];
    }
}

}  // namespace zel
