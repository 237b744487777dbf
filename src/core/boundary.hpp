// The C ABI boundary: no C++ exception leaves an exported function.  An
// exported function whose body can throw (std::vector, std::string and the
// like) runs it through zel::boundary, which turns an exception into the
// last error and the function's failure value:
//
//   ZEL_API ZEL_List *ZEL_ListInfo(const char *info) {
//       return zel::boundary([&] { return zel::list_info(info); });
//   }
//
// Internal code that must tell an allocation failure from other outcomes at
// one step uses completes_without_bad_alloc instead.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/error.hpp"
#include "zel/zel.h"

namespace zel {

// The error an exception stands for: running out of memory (std::bad_alloc,
// or a container asked for more than it can hold) is 1 "Malloc Failed";
// anything else is `other`, the caller's error for a failure it cannot name
// more precisely.
inline int32_t exception_error(int32_t other) noexcept {
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return ZEL_MALLOC_FAILED;
    } catch (const std::length_error &) {
        return ZEL_MALLOC_FAILED;
    } catch (...) {
        return other;
    }
}

// Runs `body` and returns its result.  When it throws, the last error is set
// (see exception_error) and `on_failure()` gives the result instead: the
// place to release what the function must release when it fails.
template <class Body, class OnFailure>
auto boundary(Body &&body, OnFailure &&on_failure, int32_t other = ZEL_MALLOC_FAILED) noexcept
    -> std::invoke_result_t<Body> {
    try {
        return body();
    } catch (...) {
        set_error(exception_error(other));
        return on_failure();
    }
}

// As above with the failure value of the result type (0, 0.0, null; nothing
// for void).
template <class Body>
auto boundary(Body &&body, int32_t other = ZEL_MALLOC_FAILED) noexcept
    -> std::invoke_result_t<Body> {
    using Result = std::invoke_result_t<Body>;
    return boundary(
        std::forward<Body>(body), [] { return Result(); }, other);
}

// Runs `step`; false when it ran out of memory.  For internal code whose
// outcome depends on which step failed (it sets no error).
template <class Step>
bool completes_without_bad_alloc(Step &&step) {
    try {
        step();
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
}

}  // namespace zel
