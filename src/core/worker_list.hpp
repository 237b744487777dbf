// The worker count and the process-wide list of started workers.
#pragma once

#include <cstdint>

namespace zel {

inline constexpr int32_t kMaxWorkers = 128;

// Workers started and not yet waited for (removed one by one while
// zel_WaitForThreads runs).
int32_t listed_workers();

}  // namespace zel
