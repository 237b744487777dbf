// The parallel loop helper with workers: the same bytes for any thread
// count, loops inside pieces, and loops started from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "core/parallel.hpp"
#include "zel/zel.h"

namespace {

using zel::ParallelOptions;

// What a loop computed: every item's value, the pieces it was cut into, and
// a float sum whose rounding depends on the order of its terms (per-piece
// partial sums, combined in piece order).
struct Outcome {
    std::vector<float> values;
    std::vector<std::pair<int64_t, int64_t>> pieces;
    float sum = 0;
    int32_t error = -1;
};

Outcome run_loop(int64_t count, int32_t threads) {
    Outcome out;
    out.values.assign(static_cast<size_t>(count), -1.0f);
    const zel::Split split = zel::split_of(count);
    std::vector<float> partial(static_cast<size_t>(split.pieces), 0.0f);
    std::mutex pieces_lock;
    out.error = zel::parallel_for(
        count,
        [&](int64_t begin, int64_t end) {
            float piece_sum = 0;
            for (int64_t i = begin; i < end; ++i) {
                const float v = std::sin(static_cast<float>(i)) * 1000.0f;
                out.values[static_cast<size_t>(i)] = v;
                piece_sum += v;
            }
            partial[static_cast<size_t>(begin / split.size)] = piece_sum;
            const std::lock_guard<std::mutex> lock(pieces_lock);
            out.pieces.emplace_back(begin, end);
        },
        ParallelOptions{threads, false});
    for (float p : partial)
        out.sum += p;
    std::sort(out.pieces.begin(), out.pieces.end());
    return out;
}

class ParallelSameBytes : public testing::TestWithParam<int64_t> {};

TEST_P(ParallelSameBytes, ForAnyThreadCount) {
    const int64_t count = GetParam();
    const Outcome one = run_loop(count, 1);
    ASSERT_EQ(one.error, 0);
    // The pieces tile [0, count) in order.
    int64_t next = 0;
    for (const auto &[begin, end] : one.pieces) {
        ASSERT_EQ(begin, next);
        ASSERT_GT(end, begin);
        next = end;
    }
    ASSERT_EQ(next, count);
    for (int32_t threads : {2, 3, 4, 7, 8, 16, 128}) {
        const Outcome many = run_loop(count, threads);
        ASSERT_EQ(many.error, 0);
        EXPECT_EQ(many.pieces, one.pieces) << threads << " threads";
        ASSERT_EQ(
            std::memcmp(many.values.data(), one.values.data(), one.values.size() * sizeof(float)),
            0)
            << threads << " threads";
        EXPECT_EQ(std::memcmp(&many.sum, &one.sum, sizeof(float)), 0) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ParallelSameBytes, testing::Values(1, 5, 256, 257, 1000, 100003));

std::atomic<int> g_progress_calls{0};

int32_t count_progress(int32_t) {
    ++g_progress_calls;
    return 1;
}

// A loop started inside a piece runs in that piece's thread and reports no
// progress (the host's callback is not called from workers); the outer loop
// still gets every inner item.
TEST(ParallelNested, InnerLoopsRunInTheirPiecesThread) {
    ZEL_ProgressFunction(count_progress);
    constexpr int64_t kOuter = 16;
    constexpr int64_t kInner = 300;
    std::vector<int> grid(kOuter * kInner, 0);
    std::atomic<int> foreign_threads{0};
    std::atomic<int> inner_errors{0};
    const int32_t error = zel::parallel_for(
        kOuter,
        [&](int64_t begin, int64_t end) {
            const std::thread::id outer_thread = std::this_thread::get_id();
            for (int64_t o = begin; o < end; ++o) {
                const int32_t inner = zel::parallel_for(
                    kInner,
                    [&](int64_t b, int64_t e) {
                        if (std::this_thread::get_id() != outer_thread) ++foreign_threads;
                        for (int64_t i = b; i < e; ++i)
                            grid[static_cast<size_t>(o * kInner + i)] += static_cast<int>(o + i);
                    },
                    ParallelOptions{8, true});
                if (inner != 0) ++inner_errors;
            }
        },
        ParallelOptions{4, false});
    ZEL_ProgressFunction(nullptr);
    EXPECT_EQ(g_progress_calls.load(), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(inner_errors.load(), 0);
    EXPECT_EQ(foreign_threads.load(), 0);
    for (int64_t o = 0; o < kOuter; ++o)
        for (int64_t i = 0; i < kInner; ++i)
            ASSERT_EQ(grid[static_cast<size_t>(o * kInner + i)], o + i);
}

// Several host threads run loops at once; each gets its own results and its
// own error, never another loop's.
TEST(ParallelConcurrent, LoopsFromSeveralThreadsAreIndependent) {
    constexpr int kCallers = 6;
    constexpr int kRounds = 15;
    const Outcome expected = run_loop(5000, 1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&, c] {
            for (int round = 0; round < kRounds; ++round) {
                const Outcome got = run_loop(5000, 1 + (c + round) % 4);
                if (got.error != 0 || got.values != expected.values ||
                    std::memcmp(&got.sum, &expected.sum, sizeof(float)) != 0) {
                    ++wrong;
                }
                // A loop whose piece fails with this caller's own number.
                const int32_t own_error = 100 + c;
                const int32_t error = zel::parallel_for(
                    500,
                    [&](int64_t begin, int64_t) -> int32_t { return begin == 40 ? own_error : 0; },
                    ParallelOptions{3, false});
                if (error != own_error) ++wrong;
            }
        });
    }
    for (std::thread &t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
