// Windowed-sinc samplers over 2L samples per axis, L the window limit (1 to
// 12).  The kernel is tabulated at 1000 steps per sample spacing and
// normalised step by step; a weight is read by linear interpolation between
// two steps.  Positions below 1 or at or beyond the last sample of an axis
// go to the linear samplers.
//
// Threads: each call reads the limit once and samples with the table of
// that limit.  A table is built once per limit, under a lock, published
// through an atomic pointer and kept for the life of the process, so
// changing the limit never frees a table that another thread is reading.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <numbers>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/sampler.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

constexpr int32_t kDefaultLimit = 6;
constexpr int32_t kMaximumLimit = 12;
constexpr int kSteps = kSincSteps;
constexpr double kWindowPower = 0.4677288889;

std::atomic<int32_t> g_window_limit{kDefaultLimit};
std::atomic<const double *> g_tables[kMaximumLimit + 1];
std::mutex g_table_build;

// T[0..1000L] for limit L, plus one 0 past the end so that the weight
// interpolation may read T[s + 1] for s = 1000L.  Null when memory runs out.
const double *build_table(int32_t limit) {
    const int32_t last = kSteps * limit;
    auto *t = new (std::nothrow) double[last + 2];
    if (!t) return nullptr;
    t[0] = 1.0;
    for (int32_t n = 1; n <= last; ++n) {
        const double a = n / static_cast<double>(kSteps);
        const double p = std::numbers::pi * a;
        const double window = std::pow(0.5 * (1.0 + std::cos(p / limit)), kWindowPower);
        t[n] = std::sin(p) * window / p;
    }
    t[last + 1] = 0.0;
    // Normalise each fraction step so that the taps on both sides of a
    // position add up to 1.  Steps above 500 read entries that the step for
    // 1000 - j has already divided; this order defines the table.
    for (int j = 1; j < kSteps; ++j) {
        double sum = 0.0;
        for (int32_t k = 0; k < limit; ++k)
            sum += t[kSteps * k + j] + t[kSteps * (k + 1) - j];
        for (int32_t k = 0; k < limit; ++k)
            t[kSteps * k + j] /= sum;
    }
    return t;
}

const double *table_for(int32_t limit) {
    const double *t = g_tables[limit].load(std::memory_order_acquire);
    if (t) return t;
    std::lock_guard<std::mutex> lock(g_table_build);
    t = g_tables[limit].load(std::memory_order_relaxed);
    if (!t) {
        t = build_table(limit);
        if (t) g_tables[limit].store(t, std::memory_order_release);
    }
    return t;
}

constexpr int kMaxTaps = 2 * kMaximumLimit;

// The taps of one axis: floor(x) - L + 1 to floor(x) + L, cut to the grid
// (taps outside are dropped and the rest not rescaled).
struct AxisTaps {
    int32_t first = 0;
    int32_t count = 1;
    double weight[kMaxTaps] = {1.0};
};

AxisTaps axis_taps(const double *t, int32_t limit, double x, int32_t size) {
    AxisTaps taps;
    const auto base = static_cast<int32_t>(x);  // the floor: x >= 1 in the main region
    taps.first = std::max(base - limit + 1, 0);
    const int32_t last = std::min(base + limit, size - 1);
    taps.count = last - taps.first + 1;
    for (int32_t n = 0; n < taps.count; ++n) {
        taps.weight[n] = sinc_weight(t, limit, (taps.first + n) - x);
    }
    return taps;
}

// s plus the terms value * r * weight of one row, added one by one in
// column order; unrolled by four, since this loop runs (2L)^2 times a
// sample.
template <class T>
inline double row_sum(const T *v, double r, const AxisTaps &tx, double s) {
    int32_t in = 0;
    for (; in + 4 <= tx.count; in += 4) {
        s += load(v[in]) * r * tx.weight[in];
        s += load(v[in + 1]) * r * tx.weight[in + 1];
        s += load(v[in + 2]) * r * tx.weight[in + 2];
        s += load(v[in + 3]) * r * tx.weight[in + 3];
    }
    for (; in < tx.count; ++in)
        s += load(v[in]) * r * tx.weight[in];
    return s;
}

template <int Dims, class Tag>
double sinc_typed(const SampleGrid &g, const double *p, const double *t, int32_t limit) {
    constexpr int kBands = Tag::bands;
    const auto *e = elements<Tag>(g.mem);
    const AxisTaps tx = axis_taps(t, limit, p[0], g.size[0]);
    const AxisTaps ty = axis_taps(t, limit, p[1], g.size[1]);
    // An image is one slice, of weight 1.
    const AxisTaps tz = Dims == 3 ? axis_taps(t, limit, p[2], g.size[2]) : AxisTaps{};
    double sum[kBands] = {};
    for (int32_t kn = 0; kn < tz.count; ++kn) {
        const int32_t k = tz.first + kn;
        for (int32_t jn = 0; jn < ty.count; ++jn) {
            const double r = Dims == 3 ? ty.weight[jn] * tz.weight[kn] : ty.weight[jn];
            const int64_t row = g.row(ty.first + jn, k) + tx.first;
            for (int b = 0; b < kBands; ++b) {
                const auto *v = e + row + b * g.plane;
                sum[b] = row_sum(v, r, tx, sum[b]);
            }
        }
    }
    return clamp_to_range<Tag>(sum);
}

template <int Dims, class Record>
double sinc(const Record &record, const double *p, int32_t *inside) {
    const int32_t limit = g_window_limit.load(std::memory_order_relaxed);
    const double *t = table_for(limit);
    if (!t) {
        *inside = 0;
        return fail(ZEL_MALLOC_FAILED);
    }
    return main_region_sample<Dims>(record, p, inside, [&](auto tag, const SampleGrid &g) {
        return sinc_typed<Dims, decltype(tag)>(g, p, t, limit);
    });
}

}  // namespace

int32_t sinc_window_limit() {
    return g_window_limit.load(std::memory_order_relaxed);
}

const double *sinc_table(int32_t limit) {
    return table_for(limit);
}

}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_SincWindowLimit(int32_t n) {
    if (n < 0) return zel::g_window_limit.load(std::memory_order_relaxed);
    const int32_t limit = n == 0 ? zel::kDefaultLimit : std::min(n, zel::kMaximumLimit);
    zel::g_window_limit.store(limit, std::memory_order_relaxed);
    return limit;
}

double zel_SincInterpolatedVoxelD(const ZEL_Volume *volume, const double point[3],
                                  int32_t *inside) {
    if (zel::refuse_null(volume, point, inside)) return 0.0;
    return zel::sinc<3>(*volume, point, inside);
}

ZEL_API double ZEL_SincInterpolatedVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                         int32_t *inside) {
    if (zel::refuse_null(volume, point, inside)) return 0.0;
    const double p[3] = {point->X, point->Y, point->Z};
    return zel::sinc<3>(*volume, p, inside);
}

ZEL_API double ZEL_SincInterpolatedPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                         int32_t *inside) {
    if (zel::refuse_null(image, point, inside)) return 0.0;
    const double p[3] = {point->X, point->Y, 0.0};
    return zel::sinc<2>(*image, p, inside);
}

}  // extern "C"
