// Samplers: nanoseconds per sample at one million random points inside a
// 256^3 volume and a 512^2 image, for each sampler and data type, and the
// cost of the library's voxel samplers relative to minimal inline kernels
// (no checks, direct indexing) doing the same arithmetic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "../tests/core/sampler_fixture.hpp"
#include "core/sampler.hpp"
#include "zel/zel.h"

namespace {

constexpr int kVolumeSide = 256;
constexpr int kImageSide = 512;
constexpr size_t kPoints = 1000000;
constexpr size_t kSincVolumePoints = 20000;  // (2L)^3 = 1728 reads each
constexpr int kSincLimit = 6;
// Defaults placed before the caller's flags (which override them): the
// repetitions of all benchmarks interleaved at random and the fastest kept,
// so that load from other processes affects the library and the inline
// kernels alike.
const char *const kDefaultFlags[] = {"--benchmark_repetitions=5",
                                     "--benchmark_enable_random_interleaving=true",
                                     "--benchmark_min_time=0.2"};

struct Point {
    double x, y, z;
};
static_assert(sizeof(Point) == 3 * sizeof(double));

// Points in [1, side - 2), where every sampler takes its main path.
const std::vector<Point> &points(int side) {
    static std::map<int, std::vector<Point>> cache;
    std::vector<Point> &p = cache[side];
    if (p.empty()) {
        std::mt19937 rng(side);
        std::uniform_real_distribution<double> u(1.0, side - 2.0);
        p.resize(kPoints);
        for (Point &q : p)
            q = {u(rng), u(rng), u(rng)};
    }
    return p;
}

// Random values 0 to 4095 (the same sequence for every record), stored by
// the type's truncating store.
sampler_test::ValueFunction random_values(std::mt19937 &rng) {
    return [&rng](int, int, int, int) { return static_cast<double>(rng() % 4096); };
}

const ZEL_Volume *volume_of(int32_t type) {
    static std::map<int32_t, std::unique_ptr<sampler_test::TestVolume>> cache;
    auto &v = cache[type];
    if (!v) {
        std::mt19937 rng(99);
        v = std::make_unique<sampler_test::TestVolume>(kVolumeSide, kVolumeSide, kVolumeSide, type,
                                                       random_values(rng));
    }
    return v->get();
}

const ZEL_Image *image_of(int32_t type) {
    static std::map<int32_t, std::unique_ptr<sampler_test::TestImage>> cache;
    auto &im = cache[type];
    if (!im) {
        std::mt19937 rng(99);
        im = std::make_unique<sampler_test::TestImage>(kImageSide, kImageSide, type,
                                                       random_values(rng));
    }
    return im->get();
}

// The elements of the unsigned-short volume, for the inline kernels.
const uint16_t *ushort_volume() {
    return static_cast<const uint16_t *>(volume_of(ZEL_UNSIGNED_SHORT)->Mem);
}

using VoxelSampler = double (*)(const ZEL_Volume *, const double *, int32_t *);
using PixelSampler = double (*)(const ZEL_Image *, const ZEL_FPoint2 *, int32_t *);

size_t points_for(const std::string &sampler, bool volume) {
    return volume && sampler == "sinc" ? kSincVolumePoints : kPoints;
}

void run_voxel(benchmark::State &state, VoxelSampler fn, int32_t type, size_t n) {
    const ZEL_Volume *v = volume_of(type);
    const std::vector<Point> &p = points(kVolumeSide);
    for (auto _ : state) {
        double sum = 0.0;
        int32_t inside = 0;
        for (size_t i = 0; i < n; ++i)
            sum += fn(v, &p[i].x, &inside);  // x, y, z in a row
        benchmark::DoNotOptimize(sum);
    }
}

void run_pixel(benchmark::State &state, PixelSampler fn, int32_t type) {
    const ZEL_Image *im = image_of(type);
    const std::vector<Point> &p = points(kImageSide);
    std::vector<ZEL_FPoint2> fp(kPoints);
    for (size_t i = 0; i < kPoints; ++i) {
        fp[i] = {static_cast<float>(p[i].x), static_cast<float>(p[i].y)};
    }
    for (auto _ : state) {
        double sum = 0.0;
        int32_t inside = 0;
        for (const ZEL_FPoint2 &q : fp)
            sum += fn(im, &q, &inside);
        benchmark::DoNotOptimize(sum);
    }
}

// ---------------------------------------------------------------------------
// Minimal inline kernels over the 256^3 unsigned-short volume.

inline double lerp(double a, double b, double t) {
    return a + t * (b - a);
}

// Eight reads, seven lerps, no checks.
void inline_trilinear(benchmark::State &state) {
    const uint16_t *m = ushort_volume();
    const std::vector<Point> &p = points(kVolumeSide);
    constexpr int64_t kW = kVolumeSide, kWH = int64_t{kVolumeSide} * kVolumeSide;
    for (auto _ : state) {
        double sum = 0.0;
        for (size_t n = 0; n < kPoints; ++n) {
            const auto i = static_cast<int64_t>(p[n].x);
            const auto j = static_cast<int64_t>(p[n].y);
            const auto k = static_cast<int64_t>(p[n].z);
            const double fx = p[n].x - i, fy = p[n].y - j, fz = p[n].z - k;
            const uint16_t *c = m + i + kW * j + kWH * k;
            const double c00 = lerp(c[0], c[1], fx);
            const double c10 = lerp(c[kW], c[kW + 1], fx);
            const double c01 = lerp(c[kWH], c[kWH + 1], fx);
            const double c11 = lerp(c[kWH + kW], c[kWH + kW + 1], fx);
            sum += lerp(lerp(c00, c10, fy), lerp(c01, c11, fy), fz);
        }
        benchmark::DoNotOptimize(sum);
    }
}

// The Catmull-Rom weights at 1000 steps, 64 reads, separable sums.
void inline_cubic(benchmark::State &state) {
    static double w[4][1000];
    for (int s = 0; s < 1000; ++s) {
        const double t = s * 0.001, t2 = t * t, t3 = t2 * t;
        w[0][s] = (2 * t2 - t3 - t) / 2;
        w[1][s] = (3 * t3 - 5 * t2 + 2) / 2;
        w[2][s] = (4 * t2 - 3 * t3 + t) / 2;
        w[3][s] = (t3 - t2) / 2;
    }
    const uint16_t *m = ushort_volume();
    const std::vector<Point> &p = points(kVolumeSide);
    constexpr int64_t kW = kVolumeSide, kWH = int64_t{kVolumeSide} * kVolumeSide;
    for (auto _ : state) {
        double sum = 0.0;
        for (size_t n = 0; n < kPoints; ++n) {
            const auto i = static_cast<int64_t>(p[n].x);
            const auto j = static_cast<int64_t>(p[n].y);
            const auto k = static_cast<int64_t>(p[n].z);
            const int sx = static_cast<int>((p[n].x - i) * 1000);
            const int sy = static_cast<int>((p[n].y - j) * 1000);
            const int sz = static_cast<int>((p[n].z - k) * 1000);
            const uint16_t *c = m + (i - 1) + kW * (j - 1) + kWH * (k - 1);
            const double wx[4] = {w[0][sx], w[1][sx], w[2][sx], w[3][sx]};
            double total = 0.0;
            for (int kk = 0; kk < 4; ++kk) {
                double slice = 0.0;
                for (int jj = 0; jj < 4; ++jj) {
                    const uint16_t *r = c + kWH * kk + kW * jj;
                    slice +=
                        w[jj][sy] * (wx[0] * r[0] + wx[1] * r[1] + wx[2] * r[2] + wx[3] * r[3]);
                }
                total += w[kk][sz] * slice;
            }
            sum += total;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// A windowed-sinc table for the limit, weights by linear interpolation
// between steps, (2L)^3 reads with one running sum.
void inline_sinc(benchmark::State &state) {
    constexpr int kL = kSincLimit, kLast = 1000 * kL;
    static double t[kLast + 2];
    t[0] = 1.0;
    for (int n = 1; n <= kLast; ++n) {
        const double a = n / 1000.0, q = std::numbers::pi * a;
        t[n] = std::sin(q) * std::pow(0.5 * (1 + std::cos(q / kL)), 0.4677288889) / q;
    }
    t[kLast + 1] = 0.0;
    const auto weight = [](double d) {
        const double s = 1000.0 * std::fabs(d);
        const int i = static_cast<int>(s);
        const double f = s - i;
        return (1 - f) * t[i] + f * t[i + 1];
    };
    const uint16_t *m = ushort_volume();
    const std::vector<Point> &p = points(kVolumeSide);
    constexpr int64_t kW = kVolumeSide, kWH = int64_t{kVolumeSide} * kVolumeSide;
    for (auto _ : state) {
        double sum = 0.0;
        for (size_t n = 0; n < kSincVolumePoints; ++n) {
            // The points lie at least one sample inside; the taps are cut to
            // the volume as the library does.
            const int bx = static_cast<int>(p[n].x), by = static_cast<int>(p[n].y),
                      bz = static_cast<int>(p[n].z);
            const int x0 = std::max(bx - kL + 1, 0), x1 = std::min(bx + kL, kVolumeSide - 1);
            const int y0 = std::max(by - kL + 1, 0), y1 = std::min(by + kL, kVolumeSide - 1);
            const int z0 = std::max(bz - kL + 1, 0), z1 = std::min(bz + kL, kVolumeSide - 1);
            double wx[2 * kL], wy[2 * kL];
            for (int i = x0; i <= x1; ++i)
                wx[i - x0] = weight(i - p[n].x);
            for (int j = y0; j <= y1; ++j)
                wy[j - y0] = weight(j - p[n].y);
            double s = 0.0;
            for (int k = z0; k <= z1; ++k) {
                const double wk = weight(k - p[n].z);
                for (int j = y0; j <= y1; ++j) {
                    const double r = wy[j - y0] * wk;
                    const uint16_t *row = m + kWH * k + kW * j;
                    int i = x0;
                    for (; i + 4 <= x1 + 1; i += 4) {
                        s += row[i] * r * wx[i - x0];
                        s += row[i + 1] * r * wx[i + 1 - x0];
                        s += row[i + 2] * r * wx[i + 2 - x0];
                        s += row[i + 3] * r * wx[i + 3 - x0];
                    }
                    for (; i <= x1; ++i)
                        s += row[i] * r * wx[i - x0];
                }
            }
            sum += s;
        }
        benchmark::DoNotOptimize(sum);
    }
}

// ---------------------------------------------------------------------------
// Registration and the summary.

struct TypeName {
    int32_t type;
    const char *name;
};
const TypeName kVolumeTypes[] = {
    {ZEL_UNSIGNED_SHORT, "ushort"}, {ZEL_UNSIGNED_CHAR, "uchar"}, {ZEL_FLOAT, "float"}};
const TypeName kImageTypes[] = {{ZEL_UNSIGNED_SHORT, "ushort"},
                                {ZEL_UNSIGNED_CHAR, "uchar"},
                                {ZEL_FLOAT, "float"},
                                {ZEL_COLOR, "color"}};

struct Method {
    const char *name;
    VoxelSampler voxel;
    PixelSampler pixel;
};
const Method kMethods[] = {
    {"nearest", zel_NearestNeighborVoxelD, ZEL_NearestNeighborPixel},
    {"linear", zel_InterpolatedVoxelD, ZEL_InterpolatedPixel},
    {"cubic", zel_CubicSplineInterpolatedVoxelD, ZEL_CubicSplineInterpolatedPixel},
    {"sinc", zel_SincInterpolatedVoxelD, ZEL_SincInterpolatedPixel},
};

// Points per iteration of each benchmark, by name.
std::map<std::string, size_t> g_points;

void register_all() {
    for (const Method &m : kMethods) {
        for (const TypeName &t : kVolumeTypes) {
            const std::string name = std::string("volume/") + m.name + "/" + t.name;
            const size_t n = points_for(m.name, true);
            g_points[name] = n;
            benchmark::RegisterBenchmark(name.c_str(), run_voxel, m.voxel, t.type, n)
                ->Unit(benchmark::kMillisecond);
        }
    }
    for (const Method &m : kMethods) {
        for (const TypeName &t : kImageTypes) {
            const std::string name = std::string("image/") + m.name + "/" + t.name;
            g_points[name] = kPoints;
            benchmark::RegisterBenchmark(name.c_str(), run_pixel, m.pixel, t.type)
                ->Unit(benchmark::kMillisecond);
        }
    }
    g_points["inline/trilinear/ushort"] = kPoints;
    g_points["inline/cubic/ushort"] = kPoints;
    g_points["inline/sinc/ushort"] = kSincVolumePoints;
    benchmark::RegisterBenchmark("inline/trilinear/ushort", inline_trilinear)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("inline/cubic/ushort", inline_cubic)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("inline/sinc/ushort", inline_sinc)->Unit(benchmark::kMillisecond);
}

// Console output plus nanoseconds per sample of every run.
class SampleReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            const std::string name = run.run_name.function_name;
            const auto found = g_points.find(name);
            if (found == g_points.end()) continue;
            const double ns =
                run.real_accumulated_time * 1e9 /
                (static_cast<double>(run.iterations) * static_cast<double>(found->second));
            // The fastest repetition: the least disturbed by other load.
            const auto known = ns_.find(name);
            if (known == ns_.end() || ns < known->second) ns_[name] = ns;
        }
    }
    void summary() const {
        std::printf(
            "\nNanoseconds per sample (%d^3 volume, %d^2 image, random inside points; "
            "fastest repetition)\n",
            kVolumeSide, kImageSide);
        for (const auto &[name, ns] : ns_)
            std::printf("  %-28s %10.2f\n", name.c_str(), ns);
        const struct {
            const char *library, *inline_kernel;
            double goal;
        } ratios[] = {
            {"volume/linear/ushort", "inline/trilinear/ushort", 1.5},
            {"volume/cubic/ushort", "inline/cubic/ushort", 2.0},
            {"volume/sinc/ushort", "inline/sinc/ushort", 2.0},
        };
        std::printf("\nLibrary sampler / minimal inline kernel (unsigned short volume)\n");
        for (const auto &r : ratios) {
            const auto a = ns_.find(r.library), b = ns_.find(r.inline_kernel);
            if (a == ns_.end() || b == ns_.end()) continue;
            const double ratio = a->second / b->second;
            std::printf("  %-22s / %-24s = %5.2f  (goal <= %.1f: %s)\n", r.library, r.inline_kernel,
                        ratio, r.goal, ratio <= r.goal ? "met" : "MISSED");
        }
    }

  private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
    ZEL_SincWindowLimit(kSincLimit);
    register_all();
    std::vector<char *> args{argv[0]};
    for (const char *flag : kDefaultFlags)
        args.push_back(const_cast<char *>(flag));
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    argv = args.data();
    argc = count;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SampleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summary();
    benchmark::Shutdown();
    return 0;
}
