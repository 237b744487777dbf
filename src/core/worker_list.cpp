// The worker count and the list of started worker threads.  The list is
// filled and emptied by the one thread that owns it, so it is not locked.
#include "core/worker_list.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/error.hpp"
#include "core/number_text.hpp"
#include "platform/thread.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// Read and written by any thread that asks for the worker count (the
// library's own parallel loops ask too), so it is atomic; every thread that
// works the count out from the environment arrives at the same value.
std::atomic<int32_t> g_stored_count{0};

Thread *g_workers[kMaxWorkers] = {};
// Atomic only so that a worker may look at the count while the owner waits.
std::atomic<int32_t> g_worker_count{0};

// The count to use when `stored` is usable (capped at kMaxWorkers); 0 when
// it is not.
int32_t usable_count(int32_t stored) {
    if (stored > kMaxWorkers) return kMaxWorkers;
    return stored > 0 ? stored : 0;
}

// Reads an environment variable with "%d" into `stored`; a text that does
// not convert leaves it as it was.  False when the variable is absent.
bool read_count_from(const char *variable, int32_t *stored) {
    const char *text = std::getenv(variable);
    if (!text) return false;
    int32_t value = 0;
    if (parse_int(text, &value)) *stored = value;
    return true;
}

// The worker count by the rules of ZEL_NumberOfThreads, from the stored
// count; `stored` ends as the value to keep.
int32_t work_out_count(int32_t *stored) {
    if (const int32_t count = usable_count(*stored)) return count;
    if (read_count_from("NUMBER_OF_THREADS", stored)) {
        if (const int32_t count = usable_count(*stored)) return count;
    }
    // This platform does not set NUMBER_OF_PROCESSORS on its own; without it
    // the processors the process may run on are the count.
    if (!read_count_from("NUMBER_OF_PROCESSORS", stored)) *stored = processor_count();
    if (const int32_t count = usable_count(*stored)) return count;
    *stored = 1;
    return 1;
}

}  // namespace

int32_t listed_workers() {
    return g_worker_count.load(std::memory_order_acquire);
}

}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_NumberOfThreads(int32_t n) {
    int32_t stored = n >= 0 ? n : zel::g_stored_count.load(std::memory_order_relaxed);
    const int32_t count = zel::work_out_count(&stored);
    // A count above the cap is kept as the cap.
    zel::g_stored_count.store(stored > zel::kMaxWorkers ? zel::kMaxWorkers : stored,
                              std::memory_order_relaxed);
    return count;
}

ZEL_API int32_t zel_CreateThread(ZEL_ThreadFunction function, void *argument) {
    const int32_t count = zel::g_worker_count.load(std::memory_order_relaxed);
    if (count >= zel::kMaxWorkers) return 0;
    if (!function) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    int error_code = 0;
    zel::Thread *thread = zel::start_thread(function, argument, &error_code);
    if (!thread) {
        if (std::getenv("DEBUG")) {
            std::printf("Couldn't Create Thread! CreateThread error was %d\n", error_code);
            std::fflush(stdout);
        }
        return 0;
    }
    zel::g_workers[count] = thread;
    zel::g_worker_count.store(count + 1, std::memory_order_release);
    return 1;
}

ZEL_API void zel_ExitThread(void) {
    zel::exit_thread();
}

ZEL_API void zel_WaitForThreads(void) {
    for (int32_t count = zel::g_worker_count.load(std::memory_order_relaxed); count > 0;) {
        --count;
        zel::Thread *thread = zel::g_workers[count];
        zel::g_workers[count] = nullptr;
        zel::g_worker_count.store(count, std::memory_order_release);
        zel::join_thread(thread);
    }
}

}  // extern "C"
