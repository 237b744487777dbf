// The worker count and its environment variables.  The stored count is
// process wide and cannot be reset, so every case runs in a child process
// of its own, starting from the count of a fresh process.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "platform/thread.hpp"
#include "zel/zel.h"

namespace {

// Expected value meaning "the processors this process may run on".
constexpr int32_t kProcessors = -1000;

// One call: the environment it sees (null: the variable is unset), the
// argument and the expected count.
struct Step {
    const char *threads;
    const char *processors;
    int32_t n;
    int32_t expected;
};

struct EnvCase {
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const EnvCase &c, std::ostream *os) {
    *os << c.name;
}

void set_variable(const char *name, const char *value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

// Runs in the child: exits 0 when every step gave its count.
void run_steps(const std::vector<Step> &steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step &s = steps[i];
        set_variable("NUMBER_OF_THREADS", s.threads);
        set_variable("NUMBER_OF_PROCESSORS", s.processors);
        const int32_t expected = s.expected == kProcessors ? zel::processor_count() : s.expected;
        const int32_t got = ZEL_NumberOfThreads(s.n);
        if (got != expected) {
            std::fprintf(stderr, "step %zu: ZEL_NumberOfThreads(%d) gave %d, expected %d\n", i, s.n,
                         got, expected);
            std::_Exit(1);
        }
    }
    std::_Exit(0);
}

class NumberOfThreads : public testing::TestWithParam<EnvCase> {};

TEST_P(NumberOfThreads, FollowsArgumentThenEnvironment) {
    EXPECT_EXIT(run_steps(GetParam().steps), testing::ExitedWithCode(0), "");
}

const char *const kUnset = nullptr;

INSTANTIATE_TEST_SUITE_P(
    Cases, NumberOfThreads,
    testing::Values(
        // A count found in the environment is stored; a call with 0 looks again.
        EnvCase{"ProcessorsVariable",
                {{kUnset, "4", -1, 4}, {kUnset, "6", -1, 4}, {kUnset, "6", 0, 6}}},
        EnvCase{"ThreadsVariableFirst", {{"7", "4", -1, 7}}},
        EnvCase{"ThreadsVariableCapped", {{"300", kUnset, -1, 128}, {kUnset, kUnset, -1, 128}}},
        EnvCase{"ProcessorsVariableCapped", {{kUnset, "500", -1, 128}, {kUnset, kUnset, -1, 128}}},
        // Read as "%d": leading blanks and trailing text are fine.
        EnvCase{"ThreadsVariableReadAsInteger", {{" 12xyz", kUnset, -1, 12}}},
        // A variable that gives no usable count passes on to the next rule.
        EnvCase{"UnconvertibleThreads", {{"abc", "3", -1, 3}}},
        EnvCase{"OutOfRangeThreads", {{"99999999999", "2", -1, 2}}},
        EnvCase{"ZeroThreads", {{"0", "5", -1, 5}}},
        EnvCase{"NegativeThreadsWithoutProcessors", {{"-2", kUnset, -1, kProcessors}}},
        EnvCase{"UnconvertibleProcessors", {{kUnset, "abc", -1, 1}, {kUnset, "4", -1, 1}}},
        // Neither variable: the processors the process may run on, stored.
        EnvCase{"NeitherVariable",
                {{kUnset, kUnset, -1, kProcessors}, {"9", "4", -1, kProcessors}}},
        // An argument of 0 or more is stored and wins over the environment.
        EnvCase{"ArgumentWins", {{"9", "4", 5, 5}, {"9", "4", -1, 5}}},
        EnvCase{"ArgumentCapped", {{kUnset, kUnset, 300, 128}, {"9", kUnset, -1, 128}}},
        EnvCase{"ZeroArgumentLooksAgain",
                {{"9", kUnset, 3, 3}, {"9", kUnset, 0, 9}, {kUnset, kUnset, -1, 9}}}),
    [](const testing::TestParamInfo<EnvCase> &info) { return std::string(info.param.name); });

// With the process bound to one processor, the count without either
// variable is 1.
void count_on_one_processor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) std::_Exit(2);
    int first = 0;
    while (!CPU_ISSET(first, &set))
        ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::_Exit(3);
    unsetenv("NUMBER_OF_THREADS");
    unsetenv("NUMBER_OF_PROCESSORS");
    std::_Exit(ZEL_NumberOfThreads(-1) == 1 ? 0 : 1);
}

TEST(NumberOfThreadsAffinity, CountsOnlyTheProcessorsAllowed) {
    EXPECT_EXIT(count_on_one_processor(), testing::ExitedWithCode(0), "");
}

// A worker that cannot start: the default stack is made larger than any
// address space.
class FailedStart : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(pthread_getattr_default_np(&saved_), 0);
        pthread_attr_t huge;
        ASSERT_EQ(pthread_attr_init(&huge), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&huge, size_t{1} << 60), 0);
        ASSERT_EQ(pthread_setattr_default_np(&huge), 0);
        pthread_attr_destroy(&huge);
    }
    void TearDown() override {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
        unsetenv("DEBUG");
    }
    pthread_attr_t saved_;
};

void never_runs(void *argument) {
    *static_cast<int *>(argument) = 1;
}

TEST_F(FailedStart, ReturnsZeroAndReportsOnlyUnderDebug) {
    int ran = 0;
    unsetenv("DEBUG");
    testing::internal::CaptureStdout();
    EXPECT_EQ(zel_CreateThread(never_runs, &ran), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    setenv("DEBUG", "", 1);
    ZEL_SetError(0, "No Error");
    testing::internal::CaptureStdout();
    EXPECT_EQ(zel_CreateThread(never_runs, &ran), 0);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        line, "Couldn't Create Thread! CreateThread error was [1-9][0-9]*\n"))
        << line;
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    zel_WaitForThreads();
    EXPECT_EQ(ran, 0);
}

}  // namespace
