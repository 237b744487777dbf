// Resizes of different ratios and methods from several threads at once:
// the weight-table cache is shared, and every thread must still get the
// result that a lone call gives.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "held.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

struct Job {
    int32_t width, height, method;
};

// Growing, shrinking and unchanged axes under both input-driven methods,
// so that the threads keep replacing each other's tables, a few
// output-driven methods beside them, and outputs large enough to be
// resized on threads of their own.
const Job kJobs[] = {{64, 48, 0},   {17, 90, 1},   {33, 33, 1},  {128, 5, 0}, {9, 200, 1},
                     {64, 48, 1},   {40, 40, 4},   {25, 70, 5},  {50, 20, 3}, {3, 3, 0},
                     {400, 350, 1}, {380, 360, 4}, {512, 300, 0}};

Held<ZEL_Image> make_input() {
    Held<ZEL_Image> in(ZEL_CreateImage(nullptr, 33, 33, ZEL_UNSIGNED_SHORT));
    std::mt19937 rng(5);
    auto *e = static_cast<uint16_t *>(in->Mem);
    for (int32_t i = 0; i < in->PixelsPerImage; ++i)
        e[i] = static_cast<uint16_t>(rng());
    return in;
}

TEST(ResizeThreads, ConcurrentResizesOfDifferentRatiosGiveTheLoneResults) {
    const Held<ZEL_Image> in = make_input();
    std::vector<Held<ZEL_Image>> expected;
    for (const Job &j : kJobs) {
        expected.emplace_back(ZEL_ResizeImage(in.get(), j.width, j.height, j.method, nullptr));
        ASSERT_NE(expected.back(), nullptr);
    }
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Held<ZEL_Image> out;
            for (int r = 0; r < kRounds; ++r) {
                const size_t k = static_cast<size_t>(t * 7 + r) % std::size(kJobs);
                const Job &j = kJobs[k];
                out.reset(ZEL_ResizeImage(in.get(), j.width, j.height, j.method, out.release()));
                const ZEL_Image *want = expected[k].get();
                if (!out || std::memcmp(out->Mem, want->Mem, size_t(want->BytesPerImage)) != 0) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
