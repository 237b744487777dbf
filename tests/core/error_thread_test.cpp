// The last error set and cleared from several threads at once, as the
// renderer's workers do through the samplers.  Under the thread sanitizer a
// last error that is not held atomically shows as a race; in any build the
// number and the message must stay one pair that some thread set.
#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
