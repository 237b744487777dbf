// POSIX threads behind the platform's thread service.
#include "platform/thread.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace zel {

struct Thread {
    pthread_t id;
    ThreadEntry entry;
    void *argument;
};

namespace {

// The record outlives the thread (join releases it), so the thread reads
// its entry and argument from it without copying.
void *run_thread(void *record) {
    const Thread *thread = static_cast<const Thread *>(record);
    thread->entry(thread->argument);
    return nullptr;
}

// Processors in the affinity mask, for masks of growing size (a machine with
// more processors than the fixed cpu_set_t holds refuses the small mask).
int64_t affinity_count() {
    cpu_set_t fixed;
    CPU_ZERO(&fixed);
    if (sched_getaffinity(0, sizeof fixed, &fixed) == 0) return CPU_COUNT(&fixed);
    for (int processors = 2 * CPU_SETSIZE; processors <= 64 * CPU_SETSIZE; processors *= 2) {
        cpu_set_t *set = CPU_ALLOC(processors);
        if (!set) return 0;
        const size_t bytes = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(bytes, set);
        const bool known = sched_getaffinity(0, bytes, set) == 0;
        const bool too_small = !known && errno == EINVAL;
        const int64_t count = known ? CPU_COUNT_S(bytes, set) : 0;
        CPU_FREE(set);
        if (!too_small) return count;
    }
    return 0;
}

}  // namespace

Thread *start_thread(ThreadEntry entry, void *argument, int *error_code) {
    Thread *thread = new (std::nothrow) Thread{pthread_t{}, entry, argument};
    if (!thread) {
        *error_code = ENOMEM;
        return nullptr;
    }
    const int error = pthread_create(&thread->id, nullptr, run_thread, thread);
    if (error != 0) {
        delete thread;
        *error_code = error;
        return nullptr;
    }
    *error_code = 0;
    return thread;
}

void join_thread(Thread *thread) {
    if (!thread) return;
    pthread_join(thread->id, nullptr);
    delete thread;
}

void exit_thread() {
    pthread_exit(nullptr);
}

int32_t processor_count() {
    int64_t count = affinity_count();
    if (count <= 0) count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1) return 1;
    return count > kMaxProcessorCount ? kMaxProcessorCount : static_cast<int32_t>(count);
}

}  // namespace zel
