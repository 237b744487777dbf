// The last error and the one table of error numbers and messages.
#pragma once

#include <atomic>
#include <cstdint>

#include "zel/zel.h"

namespace zel {

// The table message of an error number ("" for a number not in the table).
const char *error_message(int32_t number);

// Sets the last error to `number` with its table message.
void set_error(int32_t number);

// Sets the last error and converts to the failure value of the caller's
// return type (0, 0.0 or a null pointer):
//   return zel::fail(ZEL_ILLEGAL_PARAMETER);
struct Failure {
    template <class T>
    constexpr operator T() const {  // NOLINT: implicit by design
        return T{};
    }
};
inline Failure fail(int32_t number) {
    set_error(number);
    return {};
}

// The failures the calling thread reports while one of these lives: what a
// host's format driver, or an exported function the library calls itself,
// set.  The process-wide last error cannot tell that, since any other thread
// may set or clear it at any moment.  Scopes nest: a failure set inside an
// inner scope is seen by the outer one too.
//   ThreadErrors driver;
//   if (!format.ReadFunction(file, image) && !driver.last()) fail(1004);
class ThreadErrors {
  public:
    ThreadErrors();
    ~ThreadErrors();
    ThreadErrors(const ThreadErrors &) = delete;
    ThreadErrors &operator=(const ThreadErrors &) = delete;

    // The number of the last failure set on this thread in the scope; 0 when
    // none was.
    int32_t last() const;

  private:
    int32_t outer_;
};

// One last error: a number and its message, stored and read as one pair.
struct ErrorEntry {
    int32_t number;
    const char *message;
};

// The last error itself (error.cpp); read here only by clear_error.  Hidden,
// so that the inline test addresses them directly.
namespace error_state {
[[gnu::visibility("hidden")]] extern std::atomic<const ErrorEntry *> last;
[[gnu::visibility("hidden")]] extern const ErrorEntry kNoError;  // 0 "No Error"
// The store of clear_error, kept out of line and out of the callers' hot
// paths.
[[gnu::cold]] void reset();
[[gnu::cold]] double reset_then(double value);
}  // namespace error_state

// True when the last error is already 0 "No Error".
inline bool error_is_clear() {
    return error_state::last.load(std::memory_order_relaxed) == &error_state::kNoError;
}

// Resets the last error to 0 "No Error".  The samplers do so once a sample,
// from every worker thread of a rendering: storing only when the error is
// not already clear keeps its cache line shared instead of moving it between
// cores each sample, and the common case is one load and compare.
inline void clear_error() {
    if (!error_is_clear()) error_state::reset();
}

// Resets the last error and returns `value`: a sampler's last step, so that
// the store (rarely needed) is a tail call and the sampler stays a leaf.
inline double clear_error_and_return(double value) {
    if (error_is_clear()) return value;
    return error_state::reset_then(value);
}

}  // namespace zel
