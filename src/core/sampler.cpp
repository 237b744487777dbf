// Nearest-neighbour and linear samplers of images and volumes.
//
// Each sampler reaches its typed body through one dispatch per call.  The
// float-point exports widen the point exactly and share the body of the
// double-point forms.  Coordinates are range-tested as doubles before any
// conversion to an index, so NaN, infinities and huge values are simply
// outside.
#include <cmath>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/sampler.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// The sample at an element offset: one value, or the packed colour of the
// three planes.
template <class Tag>
inline double sample_at(const SampleGrid &g, int64_t offset) {
    const auto *e = elements<Tag>(g.mem);
    if constexpr (Tag::is_color) {
        return pack_color(e[offset], e[offset + g.plane], e[offset + 2 * g.plane]);
    } else {
        return load(e[offset]);
    }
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

// The index on each axis is the coordinate plus 0.5, truncated toward zero.
template <int Dims>
double nearest(const SampleGrid &g, const double *p, int32_t *inside) {
    clear_error();
    int32_t index[3] = {0, 0, 0};
    for (int a = 0; a < Dims; ++a) {
        // trunc(t) >= 0 exactly when t > -1, and t < size keeps the
        // conversion in range (NaN fails both).  The index is still tested
        // against the size: an axis of size 0 has no index, not even 0.
        const double t = p[a] + 0.5;
        const bool in_range = t > -1.0 && t < g.size[a];
        index[a] = in_range ? static_cast<int32_t>(t) : 0;
        if (!in_range || index[a] >= g.size[a]) {
            *inside = 0;
            return 0.0;
        }
    }
    *inside = 1;
    const int64_t offset = g.row(index[1], index[2]) + index[0];
    double result = 0.0;
    if (!dispatch<kRealTypes>(g.type,
                              [&](auto tag) { result = sample_at<decltype(tag)>(g, offset); })) {
        return fail(ZEL_ILLEGAL_DATATYPE);
    }
    return result;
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

// Trilinear with all eight neighbours inside (every coordinate in
// [0, size - 1)), read straight from the record without range tests: the
// renderer's hot path.  The terms are added in the order of the general
// walk below; a term of weight 0, left out there, adds +0.0 here, which
// leaves the sum unchanged (it starts at +0.0, so it is never -0.0).
// Floating-point samples of weight 0 are not multiplied, since an infinity
// times 0 would be NaN.
template <class Tag>
inline double trilinear_interior(const ZEL_Volume &v, const double *p) {
    constexpr int kBands = Tag::bands;
    const auto *e = elements<Tag>(v.Mem);
    // The coordinates are not negative here, so truncation is the floor.
    const auto i = static_cast<int32_t>(p[0]);
    const auto j = static_cast<int32_t>(p[1]);
    const auto k = static_cast<int32_t>(p[2]);
    const double wx0 = (i + 1.0) - p[0], wx1 = 1.0 - wx0;
    const double wy0 = (j + 1.0) - p[1], wy1 = 1.0 - wy0;
    const double wz0 = (k + 1.0) - p[2], wz1 = 1.0 - wz0;
    const int64_t z0 = v.ZTable[k], z1 = v.ZTable[k + 1];
    const int64_t y0 = v.YTable[j], y1 = v.YTable[j + 1];
    const int64_t rows[4] = {z0 + y0 + i, z0 + y1 + i, z1 + y0 + i, z1 + y1 + i};
    const double wzy[4] = {wz0 * wy0, wz0 * wy1, wz1 * wy0, wz1 * wy1};
    double sum[kBands] = {};
    for (int b = 0; b < kBands; ++b) {
        const auto *plane = e + int64_t{b} * v.VoxelsPerVolume;
        for (int r = 0; r < 4; ++r) {
            const double v0 = load(plane[rows[r]]);
            const double v1 = load(plane[rows[r] + 1]);
            if constexpr (Tag::is_floating) {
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

// The general walk, for positions near or beyond the border (kept out of
// line, so that the interior path stays small).
template <int Dims>
[[gnu::noinline]] double linear(const SampleGrid &g, const double *p, int32_t *inside) {
    clear_error();
    if (!near_grid<Dims>(g, p)) {
        *inside = 0;
        return 0.0;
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
    if (typed) return result;
    // Complex or not a data type: the flag tells the position as for any
    // type, and the error comes only when a sample would be read.
    *inside = linear_inside<Dims>(g, t, Dims == 3) ? 1 : 0;
    if (would_read<Dims>(g, t, Dims == 3)) return fail(ZEL_ILLEGAL_DATATYPE);
    return 0.0;
}

}  // namespace

// Flattened: the typed interior kernels are inlined into the one switch.
[[gnu::flatten]] double linear_sample(const ZEL_Volume &volume, const double point[3],
                                      int32_t *inside) {
    const double *p = point;
    if (p[0] >= 0.0 && p[1] >= 0.0 && p[2] >= 0.0 && p[0] < volume.Width - 1.0 &&
        p[1] < volume.Height - 1.0 && p[2] < volume.Depth - 1.0) {
        double result = 0.0;
        if (dispatch<kRealTypes>(volume.DataType, [&](auto tag) {
                result = trilinear_interior<decltype(tag)>(volume, p);
            })) {
            clear_error();
            *inside = 1;
            return result;
        }
    }
    return linear<3>(grid_of(volume), point, inside);
}

double linear_sample(const ZEL_Image &image, const double point[3], int32_t *inside) {
    return linear<2>(grid_of(image), point, inside);
}

}  // namespace zel

extern "C" {

double zel_NearestNeighborVoxelD(const ZEL_Volume *volume, const double point[3], int32_t *inside) {
    if (zel::refuse_null(volume, point, inside)) return 0.0;
    return zel::nearest<3>(zel::grid_of(*volume), point, inside);
}

[[gnu::flatten]] double zel_InterpolatedVoxelD(const ZEL_Volume *volume, const double point[3],
                                               int32_t *inside) {
    if (zel::refuse_null(volume, point, inside)) return 0.0;
    return zel::linear_sample(*volume, point, inside);
}

ZEL_API double ZEL_NearestNeighborVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                        int32_t *inside) {
    if (zel::refuse_null(volume, point, inside)) return 0.0;
    const double p[3] = {point->X, point->Y, point->Z};
    return zel::nearest<3>(zel::grid_of(*volume), p, inside);
}

ZEL_API double ZEL_InterpolatedVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                     int32_t *inside) {
    if (zel::refuse_null(volume, point, inside)) return 0.0;
    const double p[3] = {point->X, point->Y, point->Z};
    return zel::linear_sample(*volume, p, inside);
}

ZEL_API double ZEL_NearestNeighborPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                        int32_t *inside) {
    if (zel::refuse_null(image, point, inside)) return 0.0;
    const double p[3] = {point->X, point->Y, 0.0};
    return zel::nearest<2>(zel::grid_of(*image), p, inside);
}

ZEL_API double ZEL_InterpolatedPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                     int32_t *inside) {
    if (zel::refuse_null(image, point, inside)) return 0.0;
    const double p[3] = {point->X, point->Y, 0.0};
    return zel::linear_sample(*image, p, inside);
}

}  // extern "C"
