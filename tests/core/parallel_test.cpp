// The parallel loop helper from one calling thread: the split, progress and
// stop requests, and errors of the pieces.
#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <new>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "zel/zel.h"

namespace {

using zel::ParallelOptions;

// ---------------------------------------------------------------------------
// The split

class ParallelSplit : public testing::TestWithParam<int64_t> {};

TEST_P(ParallelSplit, CoversTheRangeWithAtMostTheFixedNumberOfPieces) {
    const int64_t count = GetParam();
    const zel::Split split = zel::split_of(count);
    ASSERT_GE(split.pieces, 1);
    ASSERT_LE(split.pieces, zel::kMaxPieces);
    ASSERT_GE(split.size, 1);
    EXPECT_LT((split.pieces - 1) * split.size, count) << "an empty last piece";
    EXPECT_GE(static_cast<double>(split.pieces) * static_cast<double>(split.size),
              static_cast<double>(count));
    if (count <= zel::kMaxPieces) {
        EXPECT_EQ(split.pieces, count);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, ParallelSplit,
                         testing::Values(1, 2, 3, 255, 256, 257, 511, 512, 513, 1000, 65537,
                                         int64_t{1} << 40, std::numeric_limits<int64_t>::max()));

TEST(ParallelSplitEmpty, HasNoPieces) {
    EXPECT_EQ(zel::split_of(0).pieces, 0);
    EXPECT_EQ(zel::split_of(-5).pieces, 0);
}

TEST(Parallel, RefusesANegativeCountAndRunsNothingForZero) {
    int calls = 0;
    auto count_calls = [&](int64_t, int64_t) { ++calls; };
    EXPECT_EQ(zel::parallel_for(-1, count_calls), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(zel::parallel_for(0, count_calls), 0);
    EXPECT_EQ(zel::run_parallel(5, nullptr, nullptr, {}), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(calls, 0);
}

// More threads than pieces, or than the platform allows, still run every
// piece once.
TEST(Parallel, ThreadCountsBeyondThePiecesAreBounded) {
    for (int32_t threads : {1, 3, 4, 129, 100000, -1}) {
        std::vector<std::atomic<int>> hits(3);
        EXPECT_EQ(zel::parallel_for(3,
                                    [&](int64_t begin, int64_t end) {
                                        for (int64_t i = begin; i < end; ++i)
                                            ++hits[static_cast<size_t>(i)];
                                    },
                                    {threads, false}),
                  0);
        for (const auto &h : hits)
            EXPECT_EQ(h.load(), 1) << threads << " threads";
    }
}

// ---------------------------------------------------------------------------
// Progress and stop requests

std::vector<int32_t> g_percents;
std::vector<std::thread::id> g_reporters;
size_t g_stop_at_call = 0;  // 0: never stop
std::atomic<bool> g_stopped{false};

int32_t record_progress(int32_t percent) {
    g_percents.push_back(percent);
    g_reporters.push_back(std::this_thread::get_id());
    if (g_stop_at_call != 0 && g_percents.size() >= g_stop_at_call) {
        g_stopped = true;
        return 0;
    }
    return 1;
}

class ParallelProgress : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        ZEL_ProgressFunction(nullptr);
        reset();
    }
    static void reset() {
        ZEL_Progress(-12345);  // no loop reports this percent
        g_percents.clear();
        g_reporters.clear();
        g_stop_at_call = 0;
        g_stopped = false;
        ZEL_ProgressFunction(record_progress);
    }
};

TEST_F(ParallelProgress, OnlyTheCallingThreadReportsAndTheLastReportIs100) {
    std::atomic<int64_t> items{0};
    const int32_t error = zel::parallel_for(
        10000, [&](int64_t begin, int64_t end) { items += end - begin; }, {4, true});
    EXPECT_EQ(error, 0);
    EXPECT_EQ(items.load(), 10000);
    ASSERT_FALSE(g_percents.empty());
    EXPECT_EQ(g_percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(g_percents.begin(), g_percents.end()));
    for (const std::thread::id &id : g_reporters)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(ParallelProgress, OneThreadReportsEachPiece) {
    EXPECT_EQ(zel::parallel_for(4, [](int64_t, int64_t) {}, {1, true}), 0);
    EXPECT_EQ(g_percents, (std::vector<int32_t>{25, 50, 75, 100}));
}

TEST_F(ParallelProgress, CanBeLeftOut) {
    EXPECT_EQ(zel::parallel_for(4, [](int64_t, int64_t) {}, {2, false}), 0);
    EXPECT_TRUE(g_percents.empty());
}

// With one thread the stop comes after exactly as many pieces as reports;
// a stop at the final report still fails the loop, as a sequential loop
// that reports after its last slice does.
class ParallelStop : public ParallelProgress, public testing::WithParamInterface<size_t> {};

TEST_P(ParallelStop, EndsTheLoopWithUserInterrupt) {
    g_stop_at_call = GetParam();
    ZEL_SetError(0, "No Error");
    int64_t pieces_run = 0;
    const int32_t error = zel::parallel_for(8, [&](int64_t, int64_t) { ++pieces_run; }, {1, true});
    EXPECT_EQ(error, ZEL_USER_INTERRUPT);
    EXPECT_EQ(pieces_run, static_cast<int64_t>(GetParam()));
    EXPECT_EQ(ZEL_GetErrorNumber(), 0) << "the helper sets no last error";
}

INSTANTIATE_TEST_SUITE_P(AtReport, ParallelStop, testing::Values(1, 2, 7, 8));

// Worker pieces wait until the host has asked to stop, so every worker is
// inside its first piece when the stop comes; pieces after it are slow, so
// that the rest could not all run in the moment before the stop is seen.
TEST_F(ParallelProgress, StopWithWorkersRunsNoFurtherPieces) {
    g_stop_at_call = 1;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int64_t> pieces_run{0};
    const int32_t error = zel::parallel_for(
        1000,
        [&](int64_t, int64_t) {
            ++pieces_run;
            if (g_stopped) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (std::this_thread::get_id() == caller) return;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!g_stopped && std::chrono::steady_clock::now() < give_up)
                std::this_thread::yield();
        },
        {4, true});
    EXPECT_EQ(error, ZEL_USER_INTERRUPT);
    EXPECT_TRUE(g_stopped);
    EXPECT_LT(pieces_run.load(), 100);
}

// ---------------------------------------------------------------------------
// Errors of the pieces

enum class Failure { kErrorNumber, kBadAlloc, kOtherException };

struct ErrorCase {
    const char *name;
    Failure failure;
    int32_t threads;
    int32_t expected;
};

void PrintTo(const ErrorCase &c, std::ostream *os) {
    *os << c.name;
}

class ParallelError : public testing::TestWithParam<ErrorCase> {};

TEST_P(ParallelError, IsReturnedAndStopsThePiecesNotStarted) {
    const ErrorCase &c = GetParam();
    constexpr int64_t kFailing = 3;
    std::atomic<int64_t> after_failure{0};
    std::atomic<bool> failed{false};
    const int32_t error =
        zel::parallel_for(zel::kMaxPieces,
                          [&](int64_t begin, int64_t) -> int32_t {
                              if (failed) {
                                  // Slow, so that the remaining pieces could not all run in
                                  // the moment between the failure and its being seen.
                                  ++after_failure;
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              }
                              if (begin != kFailing) return 0;
                              failed = true;
                              switch (c.failure) {
                                  case Failure::kErrorNumber:
                                      return ZEL_ILLEGAL_DATATYPE;
                                  case Failure::kBadAlloc:
                                      throw std::bad_alloc();
                                  case Failure::kOtherException:
                                      break;
                              }
                              throw std::runtime_error("piece failed");
                          },
                          {c.threads, false});
    EXPECT_EQ(error, c.expected);
    // One thread stops at once; with more, only pieces handed out before the
    // failure was recorded may still run.
    if (c.threads == 1) {
        EXPECT_EQ(after_failure.load(), 0);
    } else {
        EXPECT_LT(after_failure.load(), 100);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ParallelError,
    testing::Values(ErrorCase{"NumberOneThread", Failure::kErrorNumber, 1, ZEL_ILLEGAL_DATATYPE},
                    ErrorCase{"NumberFourThreads", Failure::kErrorNumber, 4, ZEL_ILLEGAL_DATATYPE},
                    ErrorCase{"BadAllocOneThread", Failure::kBadAlloc, 1, ZEL_MALLOC_FAILED},
                    ErrorCase{"BadAllocFourThreads", Failure::kBadAlloc, 4, ZEL_MALLOC_FAILED},
                    ErrorCase{"OtherExceptionFourThreads", Failure::kOtherException, 4,
                              ZEL_MALLOC_FAILED}),
    [](const testing::TestParamInfo<ErrorCase> &info) { return info.param.name; });

}  // namespace
