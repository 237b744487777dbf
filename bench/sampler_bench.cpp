// Samplers as a host gets them: the exported functions of the shared
// library, called with float points, on a 512^2 image and a 256^3 volume of
// unsigned shorts and of floats, with one million random points and with the
// same points sorted by cell (the access pattern of resizing and
// rendering).  Each is timed against
//   - a minimal inline kernel with an inside test, doing the same arithmetic
//     straight from the buffer (no null or type checks, no dispatch);
//   - ITK's interpolator of the same kind on the same buffer, when ITK was
//     found at build time;
//   - for nearest and linear, the floor of one exported call per sample (a
//     call that does nothing), for information: the library's time over it
//     and ITK's, which pays no call.
//
// Checks: every sum is finite and every run of a case gives the same sum.
// The library and the inline kernel compute the same values, so their sums
// agree up to the order of additions.  ITK's nearest and linear
// interpolators compute the same values as well; its cubic (a B-spline of
// order 3, not the library's cubic convolution) and its Lanczos sinc (other
// weights, no normalisation, mirrored borders) do not, so each of those is
// checked against its own reference instead: at whole-number positions it
// returns the stored sample.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "harness.hpp"
#include "zel/zel.h"
#ifdef ZEL_BENCH_ITK
#include "itk_peer.hpp"
#endif

namespace {

constexpr int kSincLimit = 6;  // the library's default window limit, ITK's radius

struct Sizes {
    int32_t image_side, volume_side;
    size_t points, sinc_image_points, sinc_volume_points;
};

Sizes sizes_for(bool smoke) {
    if (smoke) return {24, 16, 2000, 500, 100};
    return {512, 256, 1000000, 200000, 20000};
}

enum class Method { kNearest, kLinear, kCubic, kSinc };

// ---------------------------------------------------------------------------
// The sampled data: a record whose elements are random values 0..4095, and
// the points as the exports take them.

struct Data {
    int dims = 0;
    bool is_float = false;
    int32_t size[3] = {1, 1, 1};
    ZEL_Image *image = nullptr;
    ZEL_Volume *volume = nullptr;
    void *mem = nullptr;

    Data(int d, bool f, int32_t side) : dims(d), is_float(f) {
        const int32_t type = f ? ZEL_FLOAT : ZEL_UNSIGNED_SHORT;
        size[0] = size[1] = side;
        if (d == 3) {
            size[2] = side;
            volume = ZEL_CreateVolume(nullptr, side, side, side, type);
            mem = volume ? volume->Mem : nullptr;
        } else {
            image = ZEL_CreateImage(nullptr, side, side, type);
            mem = image ? image->Mem : nullptr;
        }
        if (!mem) {
            std::fprintf(stderr, "cannot create the record\n");
            std::exit(1);
        }
        std::mt19937 rng(99);
        const size_t n = count();
        for (size_t i = 0; i < n; ++i) {
            const auto v = static_cast<uint16_t>(rng() % 4096);
            if (f) {
                static_cast<float *>(mem)[i] = v;
            } else {
                static_cast<uint16_t *>(mem)[i] = v;
            }
        }
    }
    ~Data() {
        ZEL_DestroyImage(image);
        ZEL_DestroyVolume(volume);
    }
    Data(const Data &) = delete;
    Data &operator=(const Data &) = delete;

    size_t count() const { return size_t(size[0]) * size[1] * size[2]; }
    double value(int64_t i) const {
        return is_float ? static_cast<const float *>(mem)[i]
                        : static_cast<const uint16_t *>(mem)[i];
    }
};

// `count` points of `dims` floats in [1, side - 2), where every sampler takes
// its main path, x first.
std::vector<float> random_points(int dims, int32_t side, size_t count) {
    std::mt19937 rng(static_cast<unsigned>(side * 10 + dims));
    std::uniform_real_distribution<float> u(1.0f, static_cast<float>(side) - 2.0f);
    std::vector<float> p(count * dims);
    for (float &c : p)
        c = u(rng);
    return p;
}

// The same points ordered by the cell they fall in (slice, row, column).
std::vector<float> sorted_by_cell(const std::vector<float> &p, int dims, int32_t side) {
    const size_t n = p.size() / dims;
    std::vector<std::pair<int64_t, size_t>> key(n);
    for (size_t i = 0; i < n; ++i) {
        int64_t cell = 0;
        for (int a = dims - 1; a >= 0; --a)
            cell = cell * side + static_cast<int64_t>(p[i * dims + a]);
        key[i] = {cell, i};
    }
    std::sort(key.begin(), key.end());
    std::vector<float> out(p.size());
    for (size_t i = 0; i < n; ++i)
        std::copy_n(&p[key[i].second * dims], dims, &out[i * dims]);
    return out;
}

// ---------------------------------------------------------------------------
// The library's exports over all points.

template <class Record, class Point, double (*F)(const Record *, const Point *, int32_t *)>
double library_sum(const Record *record, const std::vector<float> &p) {
    static_assert(sizeof(Point) == (sizeof(Point) / sizeof(float)) * sizeof(float));
    const auto *q = reinterpret_cast<const Point *>(p.data());
    const size_t n = p.size() / (sizeof(Point) / sizeof(float));
    double s = 0.0;
    int32_t inside = 0;
    for (size_t i = 0; i < n; ++i)
        s += F(record, &q[i], &inside);
    bench::keep(inside);
    return s;
}

// The floor of one exported call per sample: a library call that does no
// work (ZEL_GetErrorNumber) and the point's first coordinate, summed.  An
// interpolator inlined into the host's loop pays no call at all.
double call_floor(const std::vector<float> &p, size_t dims) {
    double s = 0.0;
    for (size_t i = 0; i < p.size(); i += dims)
        s += ZEL_GetErrorNumber() + p[i];
    return s;
}

using VolumeSum = double (*)(const ZEL_Volume *, const std::vector<float> &);
using ImageSum = double (*)(const ZEL_Image *, const std::vector<float> &);

struct Export {
    const char *volume_name;
    VolumeSum volume;
    const char *image_name;
    ImageSum image;
};

const Export kExports[] = {
    {"ZEL_NearestNeighborVoxel", library_sum<ZEL_Volume, ZEL_FPoint3, ZEL_NearestNeighborVoxel>,
     "ZEL_NearestNeighborPixel", library_sum<ZEL_Image, ZEL_FPoint2, ZEL_NearestNeighborPixel>},
    {"ZEL_InterpolatedVoxel", library_sum<ZEL_Volume, ZEL_FPoint3, ZEL_InterpolatedVoxel>,
     "ZEL_InterpolatedPixel", library_sum<ZEL_Image, ZEL_FPoint2, ZEL_InterpolatedPixel>},
    {"ZEL_CubicSplineInterpolatedVoxel",
     library_sum<ZEL_Volume, ZEL_FPoint3, ZEL_CubicSplineInterpolatedVoxel>,
     "ZEL_CubicSplineInterpolatedPixel",
     library_sum<ZEL_Image, ZEL_FPoint2, ZEL_CubicSplineInterpolatedPixel>},
    {"ZEL_SincInterpolatedVoxel", library_sum<ZEL_Volume, ZEL_FPoint3, ZEL_SincInterpolatedVoxel>,
     "ZEL_SincInterpolatedPixel", library_sum<ZEL_Image, ZEL_FPoint2, ZEL_SincInterpolatedPixel>},
};

// ---------------------------------------------------------------------------
// Minimal inline kernels: the same arithmetic read straight from a buffer
// whose rows are `w` elements apart and slices `wh`, with an inside test
// (a point outside adds nothing).

template <class T>
struct Grid {
    const T *m;
    int32_t size[3];
    int64_t w, wh;
};

template <class T>
Grid<T> grid_of(const Data &d) {
    return {static_cast<const T *>(d.mem),
            {d.size[0], d.size[1], d.size[2]},
            d.size[0],
            int64_t{d.size[0]} * d.size[1]};
}

template <int Dims, class T>
double inline_nearest(const Grid<T> &g, const std::vector<float> &p) {
    double s = 0.0;
    for (size_t n = 0; n < p.size(); n += Dims) {
        int64_t at = 0;
        bool inside = true;
        const int64_t stride[3] = {1, g.w, g.wh};
        for (int a = 0; a < Dims; ++a) {
            const double t = p[n + a] + 0.5;
            inside = inside && t >= 0.0 && t < g.size[a];
            at += static_cast<int64_t>(t) * stride[a];
        }
        if (inside) s += g.m[at];
    }
    return s;
}

inline double lerp(double a, double b, double t) {
    return a + t * (b - a);
}

template <int Dims, class T>
double inline_linear(const Grid<T> &g, const std::vector<float> &p) {
    double s = 0.0;
    for (size_t n = 0; n < p.size(); n += Dims) {
        const double x = p[n], y = p[n + 1], z = Dims == 3 ? p[n + 2] : 0.0;
        if (!(x >= 0.0 && x < g.size[0] - 1.0 && y >= 0.0 && y < g.size[1] - 1.0)) continue;
        if (Dims == 3 && !(z >= 0.0 && z < g.size[2] - 1.0)) continue;
        const auto i = static_cast<int64_t>(x), j = static_cast<int64_t>(y);
        const double fx = x - i, fy = y - j;
        const T *c = g.m + i + g.w * j;
        const double c00 = lerp(c[0], c[1], fx), c10 = lerp(c[g.w], c[g.w + 1], fx);
        if constexpr (Dims == 2) {
            s += lerp(c00, c10, fy);
        } else {
            const auto k = static_cast<int64_t>(z);
            c += g.wh * k;
            const double d00 = lerp(c[0], c[1], fx), d10 = lerp(c[g.w], c[g.w + 1], fx);
            const double e00 = lerp(c[g.wh], c[g.wh + 1], fx);
            const double e10 = lerp(c[g.wh + g.w], c[g.wh + g.w + 1], fx);
            s += lerp(lerp(d00, d10, fy), lerp(e00, e10, fy), z - k);
        }
    }
    return s;
}

// The clamp of cubic and sinc totals to the element type's range.
template <class T>
inline double clamp_total(double t) {
    constexpr double lo = std::is_same_v<T, float> ? -FLT_MAX : 0.0;
    constexpr double hi = std::is_same_v<T, float> ? FLT_MAX : 65535.0;
    return t < lo ? lo : t > hi ? hi : t;
}

struct CubicWeights {
    double w[4][1000];
    CubicWeights() {
        for (int s = 0; s < 1000; ++s) {
            const double t = s * 0.001, t2 = t * t, t3 = t2 * t;
            w[0][s] = (2.0 * t2 - t3 - t) / 2.0;
            w[1][s] = (3.0 * t3 - 5.0 * t2 + 2.0) / 2.0;
            w[2][s] = (4.0 * t2 - 3.0 * t3 + t) / 2.0;
            w[3][s] = (t3 - t2) / 2.0;
        }
    }
};

template <int Dims, class T>
double inline_cubic(const Grid<T> &g, const std::vector<float> &p) {
    static const CubicWeights cw;
    double s = 0.0;
    for (size_t n = 0; n < p.size(); n += Dims) {
        int64_t tap[3][4] = {};
        double w[3][4] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
        bool inside = true;
        for (int a = 0; a < Dims; ++a) {
            const double x = p[n + a];
            inside = inside && x >= 1.0 && x < g.size[a] - 1.0;
            const auto i = static_cast<int64_t>(x);
            const int st = std::min(static_cast<int>((x - i) * 1000), 999);
            for (int t = 0; t < 4; ++t) {
                tap[a][t] = std::min<int64_t>(i - 1 + t, g.size[a] - 1);
                w[a][t] = cw.w[t][st];
            }
        }
        if (!inside) continue;
        double total = 0.0;
        for (int kk = 0; kk < (Dims == 3 ? 4 : 1); ++kk) {
            double slice = 0.0;
            for (int jj = 0; jj < 4; ++jj) {
                const T *r = g.m + g.w * tap[1][jj] + (Dims == 3 ? g.wh * tap[2][kk] : 0);
                const double row = w[0][0] * r[tap[0][0]] + w[0][1] * r[tap[0][1]] +
                                   w[0][2] * r[tap[0][2]] + w[0][3] * r[tap[0][3]];
                slice += w[1][jj] * row;
            }
            total += Dims == 3 ? w[2][kk] * slice : slice;
        }
        s += clamp_total<T>(total);
    }
    return s;
}

// The windowed-sinc table of the limit, normalised step by step as the
// library's is, with one 0 past the end.
struct SincTable {
    static constexpr int kL = kSincLimit, kLast = 1000 * kL;
    double t[kLast + 2];
    SincTable() {
        t[0] = 1.0;
        for (int n = 1; n <= kLast; ++n) {
            const double a = n / 1000.0, q = std::numbers::pi * a;
            t[n] = std::sin(q) * std::pow(0.5 * (1.0 + std::cos(q / kL)), 0.4677288889) / q;
        }
        t[kLast + 1] = 0.0;
        for (int j = 1; j < 1000; ++j) {
            double sum = 0.0;
            for (int k = 0; k < kL; ++k)
                sum += t[1000 * k + j] + t[1000 * (k + 1) - j];
            for (int k = 0; k < kL; ++k)
                t[1000 * k + j] /= sum;
        }
    }
    double weight(double d) const {
        const double scaled = 1000.0 * std::fabs(d);
        const auto s = static_cast<int>(scaled);
        if (s > kLast) return 0.0;
        const double f = scaled - s;
        return (1.0 - f) * t[s] + f * t[s + 1];
    }
};

template <int Dims, class T>
double inline_sinc(const Grid<T> &g, const std::vector<float> &p) {
    static const SincTable table;
    constexpr int kL = kSincLimit;
    double s = 0.0;
    for (size_t n = 0; n < p.size(); n += Dims) {
        int32_t first[3] = {0, 0, 0}, count[3] = {1, 1, 1};
        double w[3][2 * kL] = {{}, {}, {1.0}};
        bool inside = true;
        for (int a = 0; a < Dims; ++a) {
            const double x = p[n + a];
            inside = inside && x >= 1.0 && x < g.size[a] - 1.0;
            const auto base = static_cast<int32_t>(x);
            first[a] = std::max(base - kL + 1, 0);
            count[a] = std::min(base + kL, g.size[a] - 1) - first[a] + 1;
            for (int t = 0; t < count[a]; ++t)
                w[a][t] = table.weight((first[a] + t) - x);
        }
        if (!inside) continue;
        double sum = 0.0;
        for (int k = 0; k < count[2]; ++k) {
            for (int j = 0; j < count[1]; ++j) {
                const double r = Dims == 3 ? w[1][j] * w[2][k] : w[1][j];
                const T *row = g.m + g.wh * (first[2] + k) + g.w * (first[1] + j) + first[0];
                for (int i = 0; i < count[0]; ++i)
                    sum += row[i] * r * w[0][i];
            }
        }
        s += clamp_total<T>(sum);
    }
    return s;
}

template <int Dims, class T>
double inline_sum(Method m, const Grid<T> &g, const std::vector<float> &p) {
    switch (m) {
        case Method::kNearest:
            return inline_nearest<Dims>(g, p);
        case Method::kLinear:
            return inline_linear<Dims>(g, p);
        case Method::kCubic:
            return inline_cubic<Dims>(g, p);
        case Method::kSinc:
            return inline_sinc<Dims>(g, p);
    }
    return 0.0;
}

double inline_for(Method m, const Data &d, const std::vector<float> &p) {
    if (d.is_float) {
        const Grid<float> g = grid_of<float>(d);
        return d.dims == 3 ? inline_sum<3>(m, g, p) : inline_sum<2>(m, g, p);
    }
    const Grid<uint16_t> g = grid_of<uint16_t>(d);
    return d.dims == 3 ? inline_sum<3>(m, g, p) : inline_sum<2>(m, g, p);
}

// ---------------------------------------------------------------------------

#ifdef ZEL_BENCH_ITK
// ITK's cubic and sinc checked against their own reference: at whole-number
// positions inside they return the stored sample.
void check_itk_reference(bench::Report &report, const itk_peer::Sampler &itk, const Data &d,
                         const std::string &what) {
    std::mt19937 rng(7);
    for (int n = 0; n < 20; ++n) {
        double at[3] = {0, 0, 0};
        int64_t index = 0, stride = 1;
        for (int a = 0; a < d.dims; ++a) {
            const int32_t c = 1 + static_cast<int32_t>(rng() % (d.size[a] - 2));
            at[a] = c;
            index += c * stride;
            stride *= d.size[a];
        }
        const double got = itk.at(at), want = d.value(index);
        report.check(std::fabs(got - want) <= 1e-3 * std::max(1.0, std::fabs(want)),
                     what + ": ITK at a whole-number position gives " + std::to_string(got) +
                         ", the sample is " + std::to_string(want));
    }
}
#endif

void run_method(bench::Report &report, const Data &d, Method m, const Sizes &sz) {
    const Export &e = kExports[static_cast<int>(m)];
    const std::string fn = d.dims == 3 ? e.volume_name : e.image_name;
    const char *type = d.is_float ? "float" : "ushort";
    const std::string shape = std::to_string(d.size[0]) + (d.dims == 3 ? "^3" : "^2");
    const std::string head = fn + " " + type + " " + shape;
    if (!report.wanted(head)) return;
    const size_t count = m != Method::kSinc ? sz.points
                         : d.dims == 3      ? sz.sinc_volume_points
                                            : sz.sinc_image_points;
    const std::vector<float> random = random_points(d.dims, d.size[0], count);
    const std::vector<float> sorted = sorted_by_cell(random, d.dims, d.size[0]);

#ifdef ZEL_BENCH_ITK
    const itk_peer::Method im[] = {itk_peer::Method::kNearest, itk_peer::Method::kLinear,
                                   itk_peer::Method::kCubic, itk_peer::Method::kSinc};
    const std::unique_ptr<itk_peer::Sampler> itk =
        itk_peer::make_sampler(im[static_cast<int>(m)], d.dims, d.is_float, d.mem, d.size);
    if (m == Method::kCubic || m == Method::kSinc) check_itk_reference(report, *itk, d, head);
#endif

    double library_results[2] = {0, 0};
    for (int order = 0; order < 2; ++order) {
        const std::vector<float> &p = order ? sorted : random;
        bench::Group g(head + (order ? " sorted" : " random"), static_cast<double>(count),
                       "sample");
        if (d.dims == 3) {
            g.add("library", [&] { return e.volume(d.volume, p); });
        } else {
            g.add("library", [&] { return e.image(d.image, p); });
        }
        g.add("inline", [&] { return inline_for(m, d, p); });
        const bool cheap = m == Method::kNearest || m == Method::kLinear;
        if (cheap) g.add("call", [&] { return call_floor(p, static_cast<size_t>(d.dims)); });
#ifdef ZEL_BENCH_ITK
        g.add("ITK", [&] { return itk->sum(p.data(), count); });
#endif
        report.run(g);
        report.check_close(g, "library", "inline", 1e-9);
        report.check_finite(g, "ITK");
        if (m == Method::kNearest || m == Method::kLinear)
            report.check_close(g, "ITK", "inline", 1e-9);
        library_results[order] = g.result("library");
        report.ratio(g, "library", "ITK", bench::RatioKind::kTime, 1.0);
        const bool linear_sorted = m == Method::kLinear && order == 1;
        report.ratio(g, "library", "inline", bench::RatioKind::kTime, linear_sorted ? 1.5 : -1);
        if (cheap) {
            report.check_finite(g, "call");
            report.ratio(g, "library", "call", bench::RatioKind::kTime, -1);
            report.ratio(g, "ITK", "call", bench::RatioKind::kTime, -1);
        }
    }
    // The same points in another order: the same sum up to rounding.
    report.check(std::fabs(library_results[0] - library_results[1]) <=
                     1e-9 * std::max(1.0, std::fabs(library_results[0])),
                 head + ": random and sorted sums differ");
}

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::parse_options(argc, argv);
    bench::Report report(options);
    const Sizes sz = sizes_for(options.smoke);
    ZEL_SincWindowLimit(kSincLimit);
#ifndef ZEL_BENCH_ITK
    std::printf("ITK was not found at build time: no ITK cases.\n");
#endif
    for (int dims : {2, 3}) {
        for (bool is_float : {false, true}) {
            const Data d(dims, is_float, dims == 3 ? sz.volume_side : sz.image_side);
            for (Method m : {Method::kNearest, Method::kLinear, Method::kCubic, Method::kSinc})
                run_method(report, d, m, sz);
        }
    }
    return report.finish();
}
