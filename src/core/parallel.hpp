// The library's own parallel loops.  [0, count) is cut into pieces by a
// rule that depends only on count, never on the number of threads, and
// fn(begin, end) runs once per piece on some thread:
//
//   const int32_t error = zel::parallel_for(height, [&](int64_t begin, int64_t end) {
//       for (int64_t y = begin; y < end; ++y) ...;
//   });
//   if (error != 0) return zel::fail(error);
//
// A piece that writes only its own items (or its own slot of a per-piece
// result, combined afterwards in piece order) therefore gives the same
// bytes with any thread count.
//
// The threads are started for the call and joined before it returns; they
// are not the process-wide worker list.  The calling thread runs pieces too
// and is the only one that reports progress (ZEL_Progress, once per piece
// it finishes, then 100 at the end); a stop request from the host ends the
// loop with 950 "User Interrupt" once the running pieces are done.  fn may
// return void or an error number (0: done); the first error, or an
// exception thrown by a piece (reported as 1 "Malloc Failed"), stops the
// pieces not yet started and is returned.  The last error is not set.
//
// Calls from several threads at once are independent.  A call made inside
// a piece runs its pieces in the calling thread, without threads of its own
// and without progress reports.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>

namespace zel {

// [0, count) as `pieces` pieces of `size` items; the last may be shorter.
// Piece i is [i * size, min(count, (i + 1) * size)), so a piece's index is
// begin / size.
struct Split {
    int64_t pieces;
    int64_t size;
};

inline constexpr int64_t kMaxPieces = 256;

constexpr Split split_of(int64_t count) {
    if (count <= 0) return {0, 0};
    const int64_t wanted = count < kMaxPieces ? count : kMaxPieces;
    const int64_t size = count / wanted + (count % wanted != 0);
    return {count / size + (count % size != 0), size};
}

struct ParallelOptions {
    // Threads to use, the calling one included; 0 or less: ZEL_NumberOfThreads(-1).
    int32_t threads = 0;
    // False for loops run where progress must not be reported (the
    // renderer's workers).
    bool report_progress = true;
};

// The piece body behind parallel_for: returns 0 or an error number.
using PieceBody = int32_t (*)(void *context, int64_t begin, int64_t end);

// parallel_for without the template; count < 0 or a null body is 5
// "Illegal Parameter".
int32_t run_parallel(int64_t count, PieceBody body, void *context, ParallelOptions options);

template <class Fn>
int32_t parallel_for(int64_t count, Fn &&fn, ParallelOptions options = {}) {
    using F = std::remove_reference_t<Fn>;
    const PieceBody body = [](void *context, int64_t begin, int64_t end) -> int32_t {
        F &f = *static_cast<F *>(context);
        if constexpr (std::is_void_v<std::invoke_result_t<F &, int64_t, int64_t>>) {
            f(begin, end);
            return 0;
        } else {
            return static_cast<int32_t>(f(begin, end));
        }
    };
    void *context = const_cast<void *>(static_cast<const void *>(std::addressof(fn)));
    return run_parallel(count, body, context, options);
}

}  // namespace zel
