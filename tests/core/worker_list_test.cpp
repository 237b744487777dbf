// Worker threads: starting, the list limit, waiting and ending a worker.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/worker_list.hpp"
#include "platform/thread.hpp"
#include "zel/zel.h"

namespace {

// The caller owns this object and the worker writes `output` through the pointer it was given, so
// it must stay in place until the wait or join returns.
struct Square {
    int32_t input;
    int32_t output;
};

void square(void *argument) {
    Square *s = static_cast<Square *>(argument);
    s->output = s->input * s->input;
}

TEST(Workers, WriteIntoTheirArguments) {
    // Sized up front, because a vector that grew later would move its elements away from the
    // pointers already handed to workers.
    std::vector<Square> work(16);
    for (int32_t i = 0; i < 16; ++i) {
        // No square is negative, so an output still at -1 would show that its worker never ran.
        work[i] = {i + 3, -1};
        EXPECT_EQ(zel_CreateThread(square, &work[i]), 1);
    }
    // Workers may already have ended here; the count is still expected to be 16 because entries
    // leave the list in the wait, not when a function returns.
    EXPECT_EQ(zel::listed_workers(), 16);
    zel_WaitForThreads();
    EXPECT_EQ(zel::listed_workers(), 0);
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_EQ(work[i].output, (i + 3) * (i + 3));
}

// Workers that hold until the gate opens.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<int32_t> ran{0};
};

void wait_at_gate(void *argument) {
    Gate *gate = static_cast<Gate *>(argument);
    // Returns at once if the gate is already open, so a worker that starts late can't miss the
    // notification.
    gate->open.wait(false);
    gate->ran.fetch_add(1);
}

TEST(Workers, ListHoldsAtMost128) {
    Gate gate;
    for (int32_t i = 0; i < zel::kMaxWorkers; ++i)
        EXPECT_EQ(zel_CreateThread(wait_at_gate, &gate), 1);
    // The closed gate keeps the first 128 workers from ending, so this call meets a full list.
    EXPECT_EQ(zel_CreateThread(wait_at_gate, &gate), 0);
    EXPECT_EQ(zel::listed_workers(), 128);
    // The store must come before the notify: a woken worker checks the value again and would go
    // back to sleep on false.
    gate.open.store(true);
    gate.open.notify_all();
    zel_WaitForThreads();
    EXPECT_EQ(gate.ran.load(), 128);
    EXPECT_EQ(zel::listed_workers(), 0);

    // The emptied list takes new workers again.
    Square s{5, 0};
    ASSERT_EQ(zel_CreateThread(square, &s), 1);
    zel_WaitForThreads();
    EXPECT_EQ(s.output, 25);
}

// Once all are listed, worker k goes on only after the waiter has taken it
// off the list (fewer than k + 1 workers remain listed) and records when it
// ends.
// Waiting last started first lets each go in turn; any other order would
// leave a worker holding until its deadline.
struct Turn {
    int32_t index;
    std::atomic<bool> *all_listed;
    std::atomic<int32_t> *finished;
    // Shared by all the workers; each claims its own slot through `finished`, so no two write the
    // same element.
    int32_t *order;
    bool timed_out;
};

void wait_for_turn(void *argument) {
    Turn *turn = static_cast<Turn *>(argument);
    // Without this hold a worker could read the count while the list is still filling and take a
    // small number for its turn.
    turn->all_listed->wait(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // With six listed, worker 5 goes on when the count falls to 5, then worker 4 at 4, down to
    // worker 0 at 0.
    while (zel::listed_workers() > turn->index) {
        if (std::chrono::steady_clock::now() > deadline) {
            turn->timed_out = true;
            break;
        }
        sched_yield();
    }
    turn->order[turn->finished->fetch_add(1)] = turn->index;
}

TEST(Workers, WaitJoinsLastStartedFirst) {
    constexpr int32_t kCount = 6;
    std::atomic<bool> all_listed{false};
    std::atomic<int32_t> finished{0};
    int32_t order[kCount] = {};
    std::vector<Turn> turns;
    // Filled completely before any address is taken, since push_back may move the elements.
    for (int32_t i = 0; i < kCount; ++i)
        turns.push_back({i, &all_listed, &finished, order, false});
    for (Turn &turn : turns)
        EXPECT_EQ(zel_CreateThread(wait_for_turn, &turn), 1);
    all_listed.store(true);
    all_listed.notify_all();
    zel_WaitForThreads();
    EXPECT_EQ(zel::listed_workers(), 0);
    for (int32_t i = 0; i < kCount; ++i) {
        EXPECT_FALSE(turns[i].timed_out) << "worker " << i;
        // Slot 0 must hold worker 5 and slot 5 worker 0.
        EXPECT_EQ(order[i], kCount - 1 - i);
    }
}

struct Steps {
    int32_t before_exit = 0;
    int32_t after_exit = 0;
};

void exit_midway(void *argument) {
    Steps *steps = static_cast<Steps *>(argument);
    steps->before_exit = 1;
    // Must not return: `before_exit` shows the worker got this far, and `after_exit` staying 0
    // shows it got no further.
    zel_ExitThread();
    steps->after_exit = 1;
}

TEST(Workers, ExitThreadEndsTheWorkerMidFunction) {
    Steps steps;
    ASSERT_EQ(zel_CreateThread(exit_midway, &steps), 1);
    zel_WaitForThreads();
    EXPECT_EQ(steps.before_exit, 1);
    EXPECT_EQ(steps.after_exit, 0);
}

TEST(Workers, NullFunctionIsRefused) {
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(zel_CreateThread(nullptr, nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(zel::listed_workers(), 0);
    zel_WaitForThreads();  // an empty list is fine
}

TEST(Platform, ProcessorCountFollowsTheAffinityMask) {
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    const int32_t expected = std::min(CPU_COUNT(&set), zel::kMaxProcessorCount);
    EXPECT_EQ(zel::processor_count(), expected);
}

TEST(Platform, StartAndJoin) {
    Square s{-4, 0};
    int error_code = -1;
    // Started directly, not through zel_CreateThread, so this thread has to be joined by its own
    // handle before `s.output` is read.
    zel::Thread *thread = zel::start_thread(square, &s, &error_code);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(error_code, 0);
    zel::join_thread(thread);
    EXPECT_EQ(s.output, 16);
}

}  // namespace
