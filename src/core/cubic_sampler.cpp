// Cubic-convolution samplers (the Catmull-Rom cubic, parameter -0.5) over
// 4 samples per axis, with the kernel tabulated at 1000 steps per sample
// spacing.  Positions below 1 or at or beyond the last sample of an axis go
// to the linear samplers.
//
// The tables are immutable once built and built exactly once (a
// function-local static), so any number of threads may sample at once,
// from the very first call on.
#include <algorithm>
#include <cmath>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/sampler.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

CubicTables make_cubic_tables() {
    CubicTables tables{};
    for (int s = 0; s < kCubicSteps; ++s) {
        const double t = s * 0.001;
        const double t2 = t * t;
        const double t3 = t2 * t;
        tables.w[0][s] = (2.0 * t2 - t3 - t) / 2.0;
        tables.w[1][s] = (3.0 * t3 - 5.0 * t2 + 2.0) / 2.0;
        tables.w[2][s] = (4.0 * t2 - 3.0 * t3 + t) / 2.0;
        tables.w[3][s] = (t3 - t2) / 2.0;
    }
    return tables;
}

}  // namespace

const CubicTables &cubic_tables() {
    static const CubicTables tables = make_cubic_tables();
    return tables;
}

namespace {

// The separable sum: row sums over x, slice sums over y, the total over z.
// Only the last tap of an axis can fall outside (in the last interval); it
// is replaced by the last sample.
template <int Dims, class Tag>
double cubic_typed(const SampleGrid &g, const double *p, const CubicTables &tables) {
    constexpr int kBands = Tag::bands;
    const auto *e = elements<Tag>(g.mem);
    int32_t tap[3][4] = {};
    double w[3][4] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
    for (int a = 0; a < Dims; ++a) {
        const auto i = static_cast<int32_t>(p[a]);  // the floor: p[a] >= 1 here
        const int s = std::min(static_cast<int>((p[a] - i) * kCubicSteps), kCubicSteps - 1);
        tap[a][0] = i - 1;
        tap[a][1] = i;
        tap[a][2] = i + 1;
        tap[a][3] = std::min(i + 2, g.size[a] - 1);
        for (int n = 0; n < 4; ++n)
            w[a][n] = tables.w[n][s];
    }
    double total[kBands] = {};
    constexpr int kSlices = Dims == 3 ? 4 : 1;
    for (int kk = 0; kk < kSlices; ++kk) {
        double slice[kBands] = {};
        for (int jj = 0; jj < 4; ++jj) {
            const int64_t row = g.row(tap[1][jj], tap[2][kk]);
            for (int b = 0; b < kBands; ++b) {
                const auto *r = e + row + b * g.plane;
                const double row_sum = w[0][0] * load(r[tap[0][0]]) + w[0][1] * load(r[tap[0][1]]) +
                                       w[0][2] * load(r[tap[0][2]]) + w[0][3] * load(r[tap[0][3]]);
                slice[b] += w[1][jj] * row_sum;
            }
        }
        for (int b = 0; b < kBands; ++b) {
            if constexpr (Dims == 3) {
                total[b] += w[2][kk] * slice[b];
            } else {
                total[b] = slice[b];
            }
        }
    }
    return clamp_to_range<Tag>(total);
}

template <int Dims, class Record>
double cubic(const Record &record, const double *p, int32_t *inside) {
    const CubicTables &tables = cubic_tables();
    return main_region_sample<Dims>(record, p, inside, [&](auto tag, const SampleGrid &g) {
        return cubic_typed<Dims, decltype(tag)>(g, p, tables);
    });
}

}  // namespace
}  // namespace zel

extern "C" {

int32_t zel_InitCubicSplineTables(void) {
    zel::cubic_tables();
    return 1;
}

double zel_CubicSplineInterpolatedVoxelD(const ZEL_Volume *volume, const double point[3],
                                         int32_t *inside) {
    if (zel::refuse_null(volume, point, inside)) return 0.0;
    return zel::cubic<3>(*volume, point, inside);
}

ZEL_API double ZEL_CubicSplineInterpolatedVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                                int32_t *inside) {
    if (zel::refuse_null(volume, point, inside)) return 0.0;
    const double p[3] = {point->X, point->Y, point->Z};
    return zel::cubic<3>(*volume, p, inside);
}

ZEL_API double ZEL_CubicSplineInterpolatedPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                                int32_t *inside) {
    if (zel::refuse_null(image, point, inside)) return 0.0;
    const double p[3] = {point->X, point->Y, 0.0};
    return zel::cubic<2>(*image, p, inside);
}

}  // extern "C"
