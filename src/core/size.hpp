// Size checks, done once where a record is created or a header is parsed.
// Every byte count is computed in 64 bits and refused when the buffer would
// not fit the records' signed 32-bit fields.
#pragma once

#include <cstdint>
#include <limits>

namespace zel {

inline constexpr int64_t kMaxRecordBytes = std::numeric_limits<int32_t>::max();

// The product of the factors when every factor is >= 0 and the product fits
// a signed 32-bit field; -1 otherwise.
template <class... Factors>
constexpr int64_t checked_size(Factors... factors) {
    int64_t product = 1;
    for (int64_t f : {static_cast<int64_t>(factors)...}) {
        if (f < 0) return -1;
        if (f != 0 && product > kMaxRecordBytes / f) return -1;
        product *= f;
    }
    return product;
}

// True when every factor is >= 0 and the product fits a signed 32-bit field.
template <class... Factors>
constexpr bool fits_record(Factors... factors) {
    return checked_size(factors...) >= 0;
}

}  // namespace zel
