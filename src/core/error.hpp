// The last error and the one table of error numbers and messages.
#pragma once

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

// Resets the last error to 0 "No Error".  The samplers do so once a sample,
// so it only reads when the error is already clear.
void clear_error();

}  // namespace zel
