// Every sampler called from eight threads at once over the same volume and
// image, from the very first call on: the cubic and sinc weight tables are
// built while the threads contend for them.  CTest runs each test in a
// process of its own, so nothing has touched the tables before the threads
// start (the single-threaded reference is computed only afterwards).  The
// results must equal the single-threaded ones bit for bit.  scripts/tsan.sh
// runs these tests under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <random>
#include <thread>
#include <vector>

#include "core/sampler.hpp"
#include "sampler_fixture.hpp"
#include "zel/zel.h"

namespace {

using sampler_test::TestImage;
using sampler_test::TestVolume;

constexpr int kThreads = 8;

struct Point {
    double x, y, z;
};

// Points inside the main region, near the border and outside.
std::vector<Point> make_points(int count, double width, double height, double depth) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> u(-0.2, 1.2);
    std::vector<Point> points;
    for (int n = 0; n < count; ++n) {
        points.push_back({u(rng) * (width - 1), u(rng) * (height - 1), u(rng) * (depth - 1)});
    }
    return points;
}

struct Sample {
    double value;
    int32_t inside;
    bool operator==(const Sample &) const = default;
};

using VoxelFloat = double (*)(const ZEL_Volume *, const ZEL_FPoint3 *, int32_t *);
using VoxelDouble = double (*)(const ZEL_Volume *, const double *, int32_t *);
using PixelFloat = double (*)(const ZEL_Image *, const ZEL_FPoint2 *, int32_t *);

const VoxelFloat kVoxelFloat[] = {ZEL_NearestNeighborVoxel, ZEL_InterpolatedVoxel,
                                  ZEL_CubicSplineInterpolatedVoxel, ZEL_SincInterpolatedVoxel};
const VoxelDouble kVoxelDouble[] = {zel_NearestNeighborVoxelD, zel_InterpolatedVoxelD,
                                    zel_CubicSplineInterpolatedVoxelD, zel_SincInterpolatedVoxelD};
const PixelFloat kPixel[] = {ZEL_NearestNeighborPixel, ZEL_InterpolatedPixel,
                             ZEL_CubicSplineInterpolatedPixel, ZEL_SincInterpolatedPixel};

// All twelve samplers over all points, in an order that starts with the
// table-building ones so that the threads meet there first.
std::vector<Sample> sample_all(const ZEL_Volume *v, const ZEL_Image *im,
                               const std::vector<Point> &points) {
    std::vector<Sample> out;
    out.reserve(points.size() * 12);
    for (int s = 3; s >= 0; --s) {
        for (const Point &p : points) {
            const ZEL_FPoint3 f3{static_cast<float>(p.x), static_cast<float>(p.y),
                                 static_cast<float>(p.z)};
            const ZEL_FPoint2 f2{f3.X, f3.Y};
            const double d[3] = {p.x, p.y, p.z};
            Sample a{}, b{}, c{};
            a.value = kVoxelDouble[s](v, d, &a.inside);
            b.value = kVoxelFloat[s](v, &f3, &b.inside);
            c.value = kPixel[s](im, &f2, &c.inside);
            out.push_back(a);
            out.push_back(b);
            out.push_back(c);
        }
    }
    return out;
}

TEST(SamplerThreads, EverySamplerAtOnceFromTheFirstCall) {
    const TestVolume volume(20, 17, 15, ZEL_UNSIGNED_SHORT, [](int x, int y, int z, int) {
        return (x * 131 + y * 71 + z * 29 + x * y) % 4096;
    });
    const TestImage image(40, 33, ZEL_COLOR,
                          [](int x, int y, int, int b) { return (x * 13 + y * 7 + b * 50) % 256; });
    const std::vector<Point> points = make_points(150, 20, 17, 15);

    std::vector<std::vector<Sample>> results(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            results[t] = sample_all(volume.get(), image.get(), points);
        });
    }
    for (std::thread &t : threads)
        t.join();

    const std::vector<Sample> reference = sample_all(volume.get(), image.get(), points);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t].size(), reference.size());
        int mismatches = 0;
        for (size_t n = 0; n < reference.size(); ++n)
            mismatches += !(results[t][n] == reference[n]);
        EXPECT_EQ(mismatches, 0) << "thread " << t;
    }
}

// One thread switches the sinc window limit back and forth while the others
// sample: each call reads the limit once and samples with that limit's
// table, so every result is the single-threaded result of one of the two
// limits, and no table is freed under a reader.
TEST(SamplerThreads, SincLimitChangesWhileSampling) {
    const TestVolume volume(30, 30, 30, ZEL_FLOAT, [](int x, int y, int z, int) {
        return static_cast<double>((x * 37 + y * 11 + z * 5) % 97);
    });
    const TestImage image(40, 40, ZEL_SIGNED_SHORT,
                          [](int x, int y, int, int) { return (x * 53 + y * 17) % 400 - 200; });
    std::vector<Point> points;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(8.0, 21.0);  // main region for limits 3 and 6
    for (int n = 0; n < 60; ++n)
        points.push_back({u(rng), u(rng), u(rng)});

    const auto sample_sinc = [&](const Point &p) {
        const double d[3] = {p.x, p.y, p.z};
        const ZEL_FPoint2 f2{static_cast<float>(p.x), static_cast<float>(p.y)};
        int32_t inside = 0;
        return std::pair{zel_SincInterpolatedVoxelD(volume.get(), d, &inside),
                         ZEL_SincInterpolatedPixel(image.get(), &f2, &inside)};
    };

    constexpr int kSamplers = kThreads - 1;
    constexpr int kRounds = 3;
    std::vector<std::vector<std::pair<double, double>>> results(kSamplers);
    std::atomic<bool> done{false};
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kSamplers; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                for (const Point &p : points)
                    results[t].push_back(sample_sinc(p));
            }
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        int32_t limit = 3;
        while (!done.load()) {
            ZEL_SincWindowLimit(limit);
            limit = limit == 3 ? 6 : 3;
            std::this_thread::yield();
        }
    });
    for (int t = 0; t < kSamplers; ++t)
        threads[t].join();
    done.store(true);
    threads.back().join();

    std::vector<std::pair<double, double>> with3, with6;
    ZEL_SincWindowLimit(3);
    for (const Point &p : points)
        with3.push_back(sample_sinc(p));
    ZEL_SincWindowLimit(6);
    for (const Point &p : points)
        with6.push_back(sample_sinc(p));
    ZEL_SincWindowLimit(0);

    int mismatches = 0;
    for (int t = 0; t < kSamplers; ++t) {
        ASSERT_EQ(results[t].size(), points.size() * kRounds);
        for (size_t n = 0; n < results[t].size(); ++n) {
            const size_t i = n % points.size();
            const auto [voxel, pixel] = results[t][n];
            mismatches += voxel != with3[i].first && voxel != with6[i].first;
            mismatches += pixel != with3[i].second && pixel != with6[i].second;
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_NE(with3[0].first, with6[0].first);  // the two limits do differ
}

}  // namespace
