// The value-range cache: "MaximumDataValue" and "MinimumDataValue" in a
// record's info.  Fills and scans write both, operations that otherwise
// change values remove both, and the quick range functions trust them only
// when both are present and the minimum lies strictly below the maximum.
#pragma once

#include "core/error.hpp"
#include "core/info_string.hpp"
#include "zel/zel.h"

namespace zel {

inline constexpr const char *kMaximumKey = "MaximumDataValue";
inline constexpr const char *kMinimumKey = "MinimumDataValue";

// Puts the maximum, then the minimum.  False when the info could not grow
// (error 1 set; the info is then null).
inline bool put_value_range(char *&info, double maximum, double minimum) {
    info = ZEL_PutNumericInfo(kMaximumKey, maximum, info);
    if (!info) return false;
    info = ZEL_PutNumericInfo(kMinimumKey, minimum, info);
    return info != nullptr;
}

inline void remove_value_range(char *info) {
    ZEL_RemoveInfo(kMaximumKey, info);
    ZEL_RemoveInfo(kMinimumKey, info);
}

// The cached range, when both keys are numeric and minimum < maximum.
inline bool cached_value_range(const char *info, double *maximum, double *minimum) {
    double hi = 0.0;
    double lo = 0.0;
    if (!numeric_info(kMaximumKey, info, &hi) || !numeric_info(kMinimumKey, info, &lo)) {
        return false;
    }
    if (!(lo < hi)) return false;
    *maximum = hi;
    *minimum = lo;
    return true;
}

}  // namespace zel
