// The ".InterlaceType" key of colour volumes: 1 stores each slice's three
// planes together instead of three whole-volume planes.
#pragma once

#include <cstdint>
#include <limits>

#include "core/info_string.hpp"
#include "core/pixel.hpp"

namespace zel {

inline constexpr const char *kInterlaceKey = ".InterlaceType";

// The key's value truncated to an integer; a missing or non-numeric key
// counts as 0.  Sets no error; the outcome of the look-up (0, 10 or 11) goes
// to *lookup_error when it is given.
inline int32_t interlace_type(const char *info, int32_t *lookup_error = nullptr) {
    const NumericLookup found = lookup_numeric(kInterlaceKey, info);
    if (lookup_error) *lookup_error = found.error;
    const int64_t value = saturate_to_int64(found.value);
    constexpr int64_t kHighest = std::numeric_limits<int32_t>::max();
    constexpr int64_t kLowest = std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value > kHighest ? kHighest : value < kLowest ? kLowest : value);
}

}  // namespace zel
