// Nearest-neighbour and linear samplers of images and volumes.
//
// Each sampler reaches its typed body through one dispatch per call; the
// linear samplers reach an interior kernel where every neighbour is inside
// and the general walk (out of line) elsewhere, and the interior kernels
// give the walk's result bit for bit.  The float-point exports widen the
// point exactly and share the bodies of the double-point forms, the
// coordinates passed as values.  A coordinate becomes an index only through
// a conversion defined for every double (NaN, infinities and values beyond
// the int32 range give a negative index) or after it was range-tested as a
// double, so such values are simply outside.  The last error is reset as
// each sampler's last step.
#include <cmath>
#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/sampler.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// The distance between colour planes, in elements.
inline int64_t plane_of(const ZEL_Image &im) {
    return im.PixelsPerImage;
}
inline int64_t plane_of(const ZEL_Volume &v) {
    return v.VoxelsPerVolume;
}

// The value of the band sums of a linear sample: the one sum, or the colour
// bands rounded and packed.
template <class Tag>
inline double sum_value(const double *sum) {
    if constexpr (Tag::is_color) {
        return pack_band_sums(sum);
    } else {
        return sum[0];
    }
}

// The offset of row j of slice k (the slice table of a volume; an image has
// one slice), as the view's row() addresses it.
inline int64_t row_offset(const ZEL_Image &im, int32_t j, int32_t) {
    return im.YTable[j];
}
inline int64_t row_offset(const ZEL_Volume &v, int32_t j, int32_t k) {
    return (v.ZTable ? static_cast<int64_t>(v.ZTable[k]) : 0) + v.YTable[j];
}

// The sample at an element offset of a record: one value, or the packed
// colour of the three planes.
template <class Tag, class Record>
inline double record_sample_at(const Record &r, int64_t offset) {
    const auto *e = elements<Tag>(r.Mem);
    if constexpr (Tag::is_color) {
        const int64_t plane = plane_of(r);
        return pack_color(e[offset], e[offset + plane], e[offset + 2 * plane]);
    } else {
        return load(e[offset]);
    }
}

// t truncated toward zero, or INT32_MIN where that is no int32 (NaN,
// infinities, values beyond the range).  SSE2's conversion is defined for
// every input and gives exactly that.
inline int32_t truncated(double t) {
#if defined(__SSE2__)
    return _mm_cvttsd_si32(_mm_set_sd(t));
#else
    return t > -2147483649.0 && t < 2147483648.0 ? static_cast<int32_t>(t) : INT32_MIN;
#endif
}

// The nearest index on one axis: the coordinate plus 0.5, truncated toward
// zero, or a negative index when it has none.  A coordinate plus 0.5 in
// (-1, 0) truncates to 0, so the one test 0 <= index < size is the same as
// t > -1, t < size and trunc(t) < size.
inline int32_t nearest_index(double p) {
    return truncated(p + 0.5);
}

// True when index lies in [0, size); a negative size holds no index.
inline bool on_axis(int32_t index, int32_t size) {
    return (index >= 0) & (index < size);
}

// Nearest neighbour of an image (z unused) or a volume, the coordinates
// already widened to double.  The axes are tested together, one branch.
template <class Record>
inline double nearest(const Record &r, double x, double y, double z, int32_t *inside) {
    constexpr bool kVolume = std::is_same_v<Record, ZEL_Volume>;
    const int32_t i = nearest_index(x), j = nearest_index(y);
    const int32_t k = kVolume ? nearest_index(z) : 0;
    const bool in_x = on_axis(i, r.Width), in_y = on_axis(j, r.Height);
    bool in_z = true;
    if constexpr (kVolume) in_z = on_axis(k, r.Depth);
    if (!(in_x & in_y & in_z)) {
        *inside = 0;
        return clear_error_and_return(0.0);
    }
    *inside = 1;
    const int64_t offset = row_offset(r, j, k) + i;
    double result = 0.0;
    if (!dispatch<kRealTypes>(
            r.DataType, [&](auto tag) { result = record_sample_at<decltype(tag)>(r, offset); })) {
        return fail(ZEL_ILLEGAL_DATATYPE);
    }
    return clear_error_and_return(result);
}

// The two neighbours of each axis and their weights.
struct LinearTaps {
    int32_t first[3];
    double weight[3][2];
};

// True when every axis's coordinate lies in [-1, size), where its lower
// neighbour index is representable; outside that range no neighbour of that
// axis is inside, so the sample is 0 and the flag 0 without reading.
template <int Dims>
bool near_grid(const SampleGrid &g, const double *p) {
    for (int a = 0; a < Dims; ++a) {
        if (!(p[a] >= -1.0 && p[a] < g.size[a])) return false;
    }
    return true;
}

// True when 0 <= x < size - 1, so that both neighbours on the axis are
// inside, from x and i, its truncation: for x >= 0 the truncation is below
// the integer size - 1 exactly when x is.  NaN fails x >= 0, and x beyond
// the int32 range truncates to INT32_MIN, which fails i >= 0.
inline bool interior_axis(double x, int32_t i, int32_t size) {
    return (x >= 0.0) & (i >= 0) & (int64_t{i} < int64_t{size} - 1);
}

// Trilinear with all eight neighbours inside (every coordinate in
// [0, size - 1), (i, j, k) its truncation, which is its floor there), read
// straight from the record without range tests: the renderer's hot path.
// The terms are added in the order of the general walk below; a term of
// weight 0, left out there, adds +0.0 here, which leaves the sum unchanged
// (it starts at +0.0, so it is never -0.0).
template <class Tag>
inline double trilinear_interior(const ZEL_Volume &v, double x, double y, double z, int32_t i,
                                 int32_t j, int32_t k) {
    constexpr int kBands = Tag::bands;
    const auto *e = elements<Tag>(v.Mem);
    const double wx0 = (i + 1.0) - x, wx1 = 1.0 - wx0;
    const double wy0 = (j + 1.0) - y, wy1 = 1.0 - wy0;
    const double wz0 = (k + 1.0) - z, wz1 = 1.0 - wz0;
    const int64_t z0 = v.ZTable[k], z1 = v.ZTable[k + 1];
    const int64_t y0 = v.YTable[j], y1 = v.YTable[j + 1];
    const int64_t rows[4] = {z0 + y0 + i, z0 + y1 + i, z1 + y0 + i, z1 + y1 + i};
    const double wzy[4] = {wz0 * wy0, wz0 * wy1, wz1 * wy0, wz1 * wy1};
    // A weight of 0 leaves the term out for floating samples.  When no axis
    // weight is 0, as for almost every point, the plain sum is the same: a
    // nonzero weight here is at least 2^-53, so no product of them is 0.
    // The weights lie in [0, 1] (never NaN), so "not 0" is "above 0", and
    // the lower ones are never 0: x < i + 1, and rounding the positive
    // difference (i + 1) - x of two doubles cannot make it 0.
    const bool all_weighted = (wx1 > 0.0) & (wy1 > 0.0) & (wz1 > 0.0);
    const bool mask = Tag::is_floating && !all_weighted;
    double sum[kBands] = {};
    for (int b = 0; b < kBands; ++b) {
        const auto *plane = e + int64_t{b} * v.VoxelsPerVolume;
        for (int r = 0; r < 4; ++r) {
            const double v0 = load(plane[rows[r]]);
            const double v1 = load(plane[rows[r] + 1]);
            if (mask) [[unlikely]] {
                sum[b] += wzy[r] != 0.0 && wx0 != 0.0 ? v0 * wzy[r] * wx0 : 0.0;
                sum[b] += wzy[r] != 0.0 && wx1 != 0.0 ? v1 * wzy[r] * wx1 : 0.0;
            } else {
                sum[b] += v0 * wzy[r] * wx0;
                sum[b] += v1 * wzy[r] * wx1;
            }
        }
    }
    return sum_value<Tag>(sum);
}

// Bilinear with all four neighbours inside (0 <= x < width - 1 and
// 0 <= y < height - 1, (i, j) their floor): the general walk's terms in its
// order, each multiplied whatever its weight, as the walk does for images.
template <class Tag>
inline double bilinear_interior(const ZEL_Image &im, double x, double y, int32_t i, int32_t j) {
    constexpr int kBands = Tag::bands;
    const auto *e = elements<Tag>(im.Mem);
    const double fx = i, fy = j;
    const double wx0 = (fx + 1.0) - x, wx1 = x - fx;
    const double wy0 = (fy + 1.0) - y, wy1 = y - fy;
    const int64_t r0 = int64_t{im.YTable[j]} + i;
    const int64_t r1 = int64_t{im.YTable[j + 1]} + i;
    double sum[kBands] = {};
    for (int b = 0; b < kBands; ++b) {
        const int64_t band = b * int64_t{im.PixelsPerImage};
        sum[b] += load(e[r0 + band]) * wy0 * wx0;
        sum[b] += load(e[r0 + 1 + band]) * wy0 * wx1;
        sum[b] += load(e[r1 + band]) * wy1 * wx0;
        sum[b] += load(e[r1 + 1 + band]) * wy1 * wx1;
    }
    return sum_value<Tag>(sum);
}

// Trilinear: a neighbour of weight 0 is passed over before its range is
// tested, so a point on the last voxel of an axis is inside.
template <class Tag>
double trilinear_typed(const SampleGrid &g, const LinearTaps &t, int32_t *inside) {
    constexpr int kBands = Tag::bands;
    const auto *e = elements<Tag>(g.mem);
    double sum[kBands] = {};
    bool outside = false;
    for (int dk = 0; dk < 2; ++dk) {
        const double wz = t.weight[2][dk];
        if (wz == 0.0) continue;
        const int32_t k = t.first[2] + dk;
        if (k < 0 || k >= g.size[2]) {
            outside = true;
            continue;
        }
        for (int dj = 0; dj < 2; ++dj) {
            const double wy = t.weight[1][dj];
            if (wy == 0.0) continue;
            const int32_t j = t.first[1] + dj;
            if (j < 0 || j >= g.size[1]) {
                outside = true;
                continue;
            }
            const double wzy = wz * wy;
            const int64_t row = g.row(j, k);
            for (int di = 0; di < 2; ++di) {
                const double wx = t.weight[0][di];
                if (wx == 0.0) continue;
                const int32_t i = t.first[0] + di;
                if (i < 0 || i >= g.size[0]) {
                    outside = true;
                    continue;
                }
                for (int b = 0; b < kBands; ++b) {
                    sum[b] += load(e[row + i + b * g.plane]) * wzy * wx;
                }
            }
        }
    }
    *inside = outside ? 0 : 1;
    return sum_value<Tag>(sum);
}

// Bilinear: unlike the volume form, every neighbour is range-tested (and
// read when inside) whatever its weight, so the last row and column are
// outside.
template <class Tag>
double bilinear_typed(const SampleGrid &g, const LinearTaps &t, int32_t *inside) {
    constexpr int kBands = Tag::bands;
    const auto *e = elements<Tag>(g.mem);
    double sum[kBands] = {};
    bool outside = false;
    for (int dj = 0; dj < 2; ++dj) {
        const int32_t j = t.first[1] + dj;
        if (j < 0 || j >= g.size[1]) {
            outside = true;
            continue;
        }
        const double wy = t.weight[1][dj];
        const int64_t row = g.ytable[j];
        for (int di = 0; di < 2; ++di) {
            const int32_t i = t.first[0] + di;
            if (i < 0 || i >= g.size[0]) {
                outside = true;
                continue;
            }
            const double wx = t.weight[0][di];
            for (int b = 0; b < kBands; ++b) {
                sum[b] += load(e[row + i + b * g.plane]) * wy * wx;
            }
        }
    }
    *inside = outside ? 0 : 1;
    return sum_value<Tag>(sum);
}

// For a type that cannot be read: the flag the walk would store, from the
// neighbours' positions alone.  The volume form passes over neighbours of
// weight 0 (skip_zero); the image form tests them too.
template <int Dims>
bool linear_inside(const SampleGrid &g, const LinearTaps &t, bool skip_zero) {
    for (int a = 0; a < Dims; ++a) {
        for (int d = 0; d < 2; ++d) {
            const int32_t index = t.first[a] + d;
            if (skip_zero && t.weight[a][d] == 0.0) continue;
            if (index < 0 || index >= g.size[a]) return false;
        }
    }
    return true;
}

// For a type that cannot be read: whether the walk would come to read a
// neighbour (every axis has one that it would not pass over and that lies
// inside).  skip_zero is the volume form's rule.
template <int Dims>
bool would_read(const SampleGrid &g, const LinearTaps &t, bool skip_zero) {
    for (int a = 0; a < Dims; ++a) {
        bool any = false;
        for (int d = 0; d < 2; ++d) {
            const int32_t index = t.first[a] + d;
            if (skip_zero && t.weight[a][d] == 0.0) continue;
            if (index >= 0 && index < g.size[a]) any = true;
        }
        if (!any) return false;
    }
    return true;
}

// The general walk, for positions near or beyond the border.
template <int Dims>
double linear(const SampleGrid &g, const double *p, int32_t *inside) {
    if (!near_grid<Dims>(g, p)) {
        *inside = 0;
        return clear_error_and_return(0.0);
    }
    LinearTaps t{};
    for (int a = 0; a < Dims; ++a) {
        // floor, for a coordinate known to lie in [-1, size)
        int32_t i = static_cast<int32_t>(p[a]);
        if (i > p[a]) --i;
        const double f = i;
        t.first[a] = i;
        t.weight[a][0] = (f + 1.0) - p[a];
        // The volume form takes the upper weight as the complement, the
        // image form as the distance past the lower neighbour.
        t.weight[a][1] = Dims == 3 ? 1.0 - t.weight[a][0] : p[a] - f;
    }
    double result = 0.0;
    const bool typed = dispatch<kRealTypes>(g.type, [&](auto tag) {
        if constexpr (Dims == 3) {
            result = trilinear_typed<decltype(tag)>(g, t, inside);
        } else {
            result = bilinear_typed<decltype(tag)>(g, t, inside);
        }
    });
    if (typed) return clear_error_and_return(result);
    // Complex or not a data type: the flag tells the position as for any
    // type, and the error comes only when a sample would be read.
    *inside = linear_inside<Dims>(g, t, Dims == 3) ? 1 : 0;
    if (would_read<Dims>(g, t, Dims == 3)) return fail(ZEL_ILLEGAL_DATATYPE);
    return clear_error_and_return(0.0);
}

// The walk from coordinates in registers, kept out of line so that the
// interior paths stay small leaves.
template <class Record>
[[gnu::noinline]] double linear_border(const Record &r, double x, double y, double z,
                                       int32_t *inside) {
    constexpr int kDims = std::is_same_v<Record, ZEL_Volume> ? 3 : 2;
    const double p[3] = {x, y, z};
    return linear<kDims>(grid_of(r), p, inside);
}

// The trilinear sampler: the interior kernel of the record's type where all
// eight neighbours are inside, else the general walk.
inline double linear_voxel(const ZEL_Volume &v, double x, double y, double z, int32_t *inside) {
    const int32_t i = truncated(x), j = truncated(y), k = truncated(z);
    const bool in_x = interior_axis(x, i, v.Width), in_y = interior_axis(y, j, v.Height);
    const bool in_z = interior_axis(z, k, v.Depth);
    // One branch for the three axes.
    if (in_x & in_y & in_z) {
        double result = 0.0;
        if (dispatch<kRealTypes>(v.DataType, [&](auto tag) {
                result = trilinear_interior<decltype(tag)>(v, x, y, z, i, j, k);
            })) {
            *inside = 1;
            return clear_error_and_return(result);
        }
    }
    return linear_border(v, x, y, z, inside);
}

// The bilinear sampler: the interior kernel where all four neighbours are
// inside, else the general walk.
inline double linear_pixel(const ZEL_Image &im, double x, double y, int32_t *inside) {
    const int32_t i = truncated(x), j = truncated(y);
    const bool in_x = interior_axis(x, i, im.Width), in_y = interior_axis(y, j, im.Height);
    if (in_x & in_y) {
        double result = 0.0;
        if (dispatch<kRealTypes>(im.DataType, [&](auto tag) {
                result = bilinear_interior<decltype(tag)>(im, x, y, i, j);
            })) {
            *inside = 1;
            return clear_error_and_return(result);
        }
    }
    return linear_border(im, x, y, 0.0, inside);
}

}  // namespace

[[gnu::flatten]] double linear_sample(const ZEL_Volume &volume, const double point[3],
                                      int32_t *inside) {
    return linear_voxel(volume, point[0], point[1], point[2], inside);
}

[[gnu::flatten]] double linear_sample(const ZEL_Image &image, const double point[3],
                                      int32_t *inside) {
    return linear_pixel(image, point[0], point[1], inside);
}

double linear_walk(const ZEL_Volume &volume, const double point[3], int32_t *inside) {
    return linear<3>(grid_of(volume), point, inside);
}

double linear_walk(const ZEL_Image &image, const double point[3], int32_t *inside) {
    return linear<2>(grid_of(image), point, inside);
}

double refused_sample(int32_t *inside) {
    if (inside) *inside = 0;
    set_error(ZEL_ILLEGAL_PARAMETER);
    return 0.0;
}

}  // namespace zel

extern "C" {

[[gnu::flatten]] double zel_NearestNeighborVoxelD(const ZEL_Volume *volume, const double point[3],
                                                  int32_t *inside) {
    if (!volume || !point || !inside) return zel::refused_sample(inside);
    return zel::nearest(*volume, point[0], point[1], point[2], inside);
}

[[gnu::flatten]] double zel_InterpolatedVoxelD(const ZEL_Volume *volume, const double point[3],
                                               int32_t *inside) {
    if (!volume || !point || !inside) return zel::refused_sample(inside);
    return zel::linear_voxel(*volume, point[0], point[1], point[2], inside);
}

[[gnu::flatten]] ZEL_API double ZEL_NearestNeighborVoxel(const ZEL_Volume *volume,
                                                         const ZEL_FPoint3 *point,
                                                         int32_t *inside) {
    if (!volume || !point || !inside) return zel::refused_sample(inside);
    return zel::nearest(*volume, point->X, point->Y, point->Z, inside);
}

[[gnu::flatten]] ZEL_API double ZEL_InterpolatedVoxel(const ZEL_Volume *volume,
                                                      const ZEL_FPoint3 *point, int32_t *inside) {
    if (!volume || !point || !inside) return zel::refused_sample(inside);
    return zel::linear_voxel(*volume, point->X, point->Y, point->Z, inside);
}

[[gnu::flatten]] ZEL_API double ZEL_NearestNeighborPixel(const ZEL_Image *image,
                                                         const ZEL_FPoint2 *point,
                                                         int32_t *inside) {
    if (!image || !point || !inside) return zel::refused_sample(inside);
    return zel::nearest(*image, point->X, point->Y, 0.0, inside);
}

[[gnu::flatten]] ZEL_API double ZEL_InterpolatedPixel(const ZEL_Image *image,
                                                      const ZEL_FPoint2 *point, int32_t *inside) {
    if (!image || !point || !inside) return zel::refused_sample(inside);
    return zel::linear_pixel(*image, point->X, point->Y, inside);
}

}  // extern "C"
