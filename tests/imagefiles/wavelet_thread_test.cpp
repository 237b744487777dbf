// The wavelet codec keeps its read position and table state per call:
// compressions and decompressions run from several threads at once give the
// same buffers and images as one thread does.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "wavelet_support.hpp"

namespace {

using zel_test::Held;

// Runs a fixed set of compress and decompress jobs once in sequence, then again from eight
// threads, and compares the bytes. A job holds the image shape and codec settings, and a result
// holds the compressed buffer and the decoded pixels.
struct Job {
    int32_t width, height, type, levels, flag;
    double step;
};

const Job kJobs[] = {
    {64, 64, ZEL_UNSIGNED_CHAR, 2, 1, 2.0}, {96, 48, ZEL_UNSIGNED_SHORT, 5, 0, 8.0},
    {40, 30, ZEL_SIGNED_SHORT, 3, 0, 1.0},  {128, 128, ZEL_UNSIGNED_CHAR, 4, 0, 4.0},
    {33, 21, ZEL_FLOAT, 1, 1, 0.5},
};

struct Result {
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> pixels;
};

Result run(const Job &job) {
    Held<ZEL_Image> image = zel_test::phantom(job.width, job.height, job.type, 1000, 9);
    Result r;
    r.buffer = zel_test::compress(image.get(), job.levels, job.flag, job.step);
    Held<ZEL_Image> back = zel_test::decompress(r.buffer);
    // A failed decompression leaves the pixels empty.
    if (back) {
        const auto *p = static_cast<const uint8_t *>(back->Mem);
        r.pixels.assign(p, p + back->BytesPerImage);
    }
    return r;
}

TEST(WaveletThreads, ConcurrentCallsMatchSequentialOnes) {
    std::vector<Result> expected;
    for (const Job &job : kJobs)
        expected.push_back(run(job));
    // Without this check, two failed runs would compare as equal.
    for (const Result &r : expected)
        ASSERT_FALSE(r.pixels.empty());
    constexpr int kThreads = 8;
    // The outer vector has its full size before the threads start, and each thread appends only to
    // its own entry, so no lock is needed.
    std::vector<std::vector<Result>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t j = 0; j < std::size(kJobs); ++j) {
                    // Starting at job t makes neighbouring threads work on different jobs at the
                    // same time.
                    got[t].push_back(run(kJobs[(j + t) % std::size(kJobs)]));
                }
            }
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t i = 0; i < got[t].size(); ++i) {
            // Repeats the rotation used above: call 7 of thread 3 is j = 2, so job (2 + 3) % 5 =
            // 0.
            const Result &want = expected[(i % std::size(kJobs) + t) % std::size(kJobs)];
            EXPECT_EQ(got[t][i].buffer, want.buffer) << "thread " << t << " call " << i;
            EXPECT_EQ(got[t][i].pixels, want.pixels) << "thread " << t << " call " << i;
        }
    }
}

}  // namespace
