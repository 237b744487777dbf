// The platform's thread service: start a thread, join it, end the calling
// thread, and the number of processors the process may run on.  The rest of
// the library reaches threads only through these functions.
#pragma once

#include <cstdint>

namespace zel {

// One started thread; released by join_thread.
struct Thread;

using ThreadEntry = void (*)(void *argument);

// Starts a thread (default attributes, running at once) that calls
// entry(argument).  Returns its handle, or null with the system's error code
// in *error_code.
Thread *start_thread(ThreadEntry entry, void *argument, int *error_code);

// Waits without time limit for the thread to end and releases its handle.
void join_thread(Thread *thread);

// Ends the calling thread.
[[noreturn]] void exit_thread();

// The number of processors the process may run on, 1 to kMaxProcessorCount.
inline constexpr int32_t kMaxProcessorCount = 128;
int32_t processor_count();

}  // namespace zel
