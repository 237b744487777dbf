// The dither tables are shared by every thread: threads that dither and
// convert colour images at once, with counts whose tables are built while
// the others read theirs, get the results of a single thread.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;

Image pattern(int seed) {
    return zel_test::color_image(33, 17, [seed](int x, int y, int b) {
        return (seed * 13 + x * 7 + y * 29 + b * 71 + x * y) % 256;
    });
}

// The counts of one thread: each thread starts with a count of its own and
// then uses the counts of the others, so builds and reads overlap.
std::vector<int32_t> counts_of(int thread) {
    std::vector<int32_t> counts;
    for (int k = 0; k < 6; ++k)
        counts.push_back(8 + 31 * ((thread + k) % 8));
    return counts;
}

struct Result {
    std::vector<double> dithered;
    std::vector<double> converted;
};

Result run(int thread, int32_t ncolors) {
    Image in = pattern(thread);
    Image dithered(ZEL_DitherImage(in.get(), ncolors, nullptr));
    Image converted(ZEL_ConvertImage(in.get(), ZEL_FLOAT, nullptr));
    Result r;
    if (dithered) r.dithered = zel_test::pixels(dithered.get());
    if (converted) r.converted = zel_test::pixels(converted.get());
    return r;
}

TEST(DitherThreads, ManyThreadsGetTheSingleThreadResults) {
    constexpr int kThreads = 8;
    std::vector<std::vector<Result>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &results] {
            for (int32_t n : counts_of(t))
                results[t].push_back(run(t, n));
        });
    }
    for (std::thread &t : threads)
        t.join();

    for (int t = 0; t < kThreads; ++t) {
        const std::vector<int32_t> counts = counts_of(t);
        for (size_t k = 0; k < counts.size(); ++k) {
            const Result expected = run(t, counts[k]);
            ASSERT_FALSE(expected.dithered.empty());
            EXPECT_EQ(results[t][k].dithered, expected.dithered) << t << " " << counts[k];
            EXPECT_EQ(results[t][k].converted, expected.converted) << t;
        }
    }
}

}  // namespace
