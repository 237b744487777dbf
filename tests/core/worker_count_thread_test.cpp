// The worker count is asked for by the library's own parallel loops on
// whatever thread a host calls from, so the first answers may be worked out
// on several threads at once; each must get the same count, and the
// thread-sanitizer build must see no race on the stored count.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "zel/zel.h"

TEST(WorkerCount, FirstCallsOnSeveralThreadsAgree) {
    constexpr int kThreads = 8;
    std::vector<int32_t> counts(kThreads, 0);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) {
            }
            for (int i = 0; i < 1000; ++i)
                counts[t] = ZEL_NumberOfThreads(-1);
        });
    }
    go = true;
    for (std::thread &t : threads)
        t.join();
    for (int32_t c : counts) {
        EXPECT_GE(c, 1);
        EXPECT_EQ(c, counts[0]);
    }
}
