#include "core/parallel.hpp"

#include <algorithm>
#include <atomic>

#include "core/progress.hpp"
#include "platform/thread.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// Above 0 while the thread runs a piece: a loop started there runs inline.
thread_local int t_piece_depth = 0;

struct Loop {
    PieceBody body;
    void *context;
    int64_t count;
    Split split;
    std::atomic<int64_t> next{0};  // the next piece to hand out
    std::atomic<int64_t> done{0};  // pieces finished
    std::atomic<int32_t> error{0};
};

// Keeps the first error; later ones are dropped.
void record_error(Loop &loop, int32_t error) {
    int32_t none = 0;
    loop.error.compare_exchange_strong(none, error, std::memory_order_acq_rel);
}

int32_t run_body(const Loop &loop, int64_t begin, int64_t end) {
    ++t_piece_depth;
    int32_t result = 0;
    try {
        result = loop.body(loop.context, begin, end);
    } catch (...) {
        // An exception must not end a thread (or cross the C ABI); the only
        // one the library's code throws is a failed allocation.
        result = ZEL_MALLOC_FAILED;
    }
    --t_piece_depth;
    return result;
}

// Runs the next piece; false when none is left or the loop has stopped.
bool run_next_piece(Loop &loop) {
    if (loop.error.load(std::memory_order_acquire) != 0) return false;
    const int64_t piece = loop.next.fetch_add(1, std::memory_order_relaxed);
    if (piece >= loop.split.pieces) return false;
    const int64_t begin = piece * loop.split.size;
    const int64_t end = std::min(loop.count, begin + loop.split.size);
    const int32_t result = run_body(loop, begin, end);
    if (result != 0) record_error(loop, result);
    loop.done.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void run_worker(void *loop) {
    while (run_next_piece(*static_cast<Loop *>(loop))) {
    }
}

// Threads for this loop, the calling one included: never more than pieces.
int32_t thread_count(const ParallelOptions &options, int64_t pieces) {
    const int32_t wanted = options.threads > 0 ? options.threads : ZEL_NumberOfThreads(-1);
    const int64_t bounded = std::clamp<int64_t>(wanted, 1, kMaxProcessorCount);
    return static_cast<int32_t>(std::min(bounded, pieces));
}

// Reports the finished share; false when the host asks to stop.
bool progress_continues(const Loop &loop) {
    const int64_t done = loop.done.load(std::memory_order_acquire);
    return ZEL_Progress(percent_of(done, loop.split.pieces)) != 0;
}

}  // namespace

int32_t run_parallel(int64_t count, PieceBody body, void *context, ParallelOptions options) {
    if (count < 0 || !body) return ZEL_ILLEGAL_PARAMETER;
    Loop loop{body, context, count, split_of(count)};
    if (loop.split.pieces == 0) return 0;
    const bool nested = t_piece_depth > 0;
    const bool report = options.report_progress && !nested;
    const int32_t threads = nested ? 1 : thread_count(options, loop.split.pieces);

    // A thread that cannot be started leaves its pieces to the others.
    Thread *started[kMaxProcessorCount];
    int32_t started_count = 0;
    for (int32_t i = 1; i < threads; ++i) {
        int error_code = 0;
        Thread *thread = start_thread(run_worker, &loop, &error_code);
        if (!thread) break;
        started[started_count++] = thread;
    }
    while (run_next_piece(loop)) {
        if (report && !progress_continues(loop)) record_error(loop, ZEL_USER_INTERRUPT);
    }
    while (started_count > 0)
        join_thread(started[--started_count]);
    if (report && loop.error.load(std::memory_order_acquire) == 0 && !progress_continues(loop)) {
        record_error(loop, ZEL_USER_INTERRUPT);
    }
    return loop.error.load(std::memory_order_acquire);
}

}  // namespace zel
