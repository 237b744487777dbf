// Progress reporting for long loops: one call per slice or piece.
#pragma once

#include <cstdint>

#include "core/error.hpp"
#include "zel/zel.h"

namespace zel {

// The percent of `done` pieces out of `total` (integer division, 100 when
// total is not positive).
inline int32_t percent_of(int64_t done, int64_t total) {
    return total > 0 ? static_cast<int32_t>(100 * done / total) : 100;
}

// Reports the percent; false (with error 950 "User Interrupt") when the
// host's callback asked to stop.
inline bool report_progress(int64_t done, int64_t total) {
    if (ZEL_Progress(percent_of(done, total)) != 0) return true;
    set_error(ZEL_USER_INTERRUPT);
    return false;
}

}  // namespace zel
