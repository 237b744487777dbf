// The last error set and cleared from several threads at once, as the
// renderer's workers do through the samplers.  Under the thread sanitizer a
// last error that is not held atomically shows as a race; in any build the
// number and the message must stay one pair that some thread set.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "zel/zel.h"

namespace {

bool is_a_set_pair(int32_t number, const char *message) {
    return std::strcmp(message, zel::error_message(number)) == 0 &&
           (number == ZEL_NO_ERROR || number == ZEL_ILLEGAL_DATATYPE ||
            number == ZEL_ILLEGAL_PARAMETER);
}

TEST(ErrorThreads, WritersAndReadersAtOnceLeaveOnePair) {
    constexpr int kWriters = 6;
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        zel::clear_error();  // whatever ran before, the reader starts from a set pair
        std::atomic<bool> go{false};
        std::atomic<bool> done{false};
        std::atomic<int> unknown_messages{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kWriters; ++t) {
            threads.emplace_back([&, t] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < 5000; ++i) {
                    if (t % 3 == 0) {
                        zel::clear_error();
                    } else {
                        zel::set_error(t % 3 == 1 ? ZEL_ILLEGAL_DATATYPE : ZEL_ILLEGAL_PARAMETER);
                    }
                }
            });
        }
        // A reader sees only messages that some writer set.
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            while (!done) {
                const std::string message = ZEL_GetErrorMessage();
                if (message != "No Error" && message != "Illegal DataType" &&
                    message != "Illegal Parameter") {
                    ++unknown_messages;
                }
            }
        });
        go = true;
        for (int t = 0; t < kWriters; ++t)
            threads[t].join();
        done = true;
        threads.back().join();
        EXPECT_EQ(unknown_messages, 0);
        const int32_t number = ZEL_GetErrorNumber();
        const char *message = ZEL_GetErrorMessage();
        EXPECT_TRUE(is_a_set_pair(number, message)) << number << " with \"" << message << "\"";
    }
}

// Writers that finish together must leave a number and a message that one
// of them set together: a number stored by one writer beside the message of
// another would name an error that never happened.  Each round ends with
// the writers still racing, and the pair left behind is checked.
TEST(ErrorThreads, WritersThatFinishTogetherLeaveOnePair) {
    struct Pair {
        int32_t number;
        const char *message;
    };
    static const Pair kPairs[] = {
        {ZEL_ILLEGAL_DATATYPE, nullptr},
        {ZEL_ILLEGAL_PARAMETER, nullptr},
        {77, "Host Error A"},
        {78, "Host Error B"},
        {ZEL_NO_ERROR, nullptr},
    };
    constexpr int kWriters = sizeof kPairs / sizeof kPairs[0];
    constexpr int kRounds = 1500;
    std::barrier start(kWriters + 1);
    std::barrier finish(kWriters + 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
        writers.emplace_back([&, t] {
            const Pair &pair = kPairs[t];
            for (int round = 0; round < kRounds; ++round) {
                start.arrive_and_wait();
                while (!stop.load(std::memory_order_relaxed)) {
                    if (pair.message) {
                        ZEL_SetError(pair.number, pair.message);
                    } else if (pair.number == ZEL_NO_ERROR) {
                        zel::clear_error();
                    } else {
                        zel::set_error(pair.number);
                    }
                }
                finish.arrive_and_wait();
            }
        });
    }
    int torn = 0;
    std::string first_torn;
    for (int round = 0; round < kRounds; ++round) {
        stop = false;
        zel::clear_error();  // a set pair even when no writer gets to run
        start.arrive_and_wait();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        stop = true;
        finish.arrive_and_wait();
        const int32_t number = ZEL_GetErrorNumber();
        const std::string message = ZEL_GetErrorMessage();
        bool known = false;
        for (const Pair &pair : kPairs) {
            const char *expected = pair.message ? pair.message : zel::error_message(pair.number);
            known = known || (number == pair.number && message == expected);
        }
        if (!known && torn++ == 0)
            first_torn = std::to_string(number) + " with \"" + message + "\"";
    }
    for (std::thread &w : writers)
        w.join();
    EXPECT_EQ(torn, 0) << "first: " << first_torn;
}

}  // namespace
