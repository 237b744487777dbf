// Size checks, done once where a record is created, a header is parsed or a
// heap block is sized.  Every byte count is computed in 64 bits and refused
// when it would not fit the field or the allocator it is meant for.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>

namespace zel {

// The records' signed 32-bit size fields.
inline constexpr int64_t kMaxRecordBytes = std::numeric_limits<int32_t>::max();
// The library heap's unsigned 32-bit byte counts (ZEL_Malloc and friends).
inline constexpr int64_t kMaxHeapBytes = std::numeric_limits<uint32_t>::max();

// The product of the factors when every factor is >= 0 and the product is at
// most `limit`; -1 otherwise.
template <class... Factors>
constexpr int64_t checked_product(int64_t limit, Factors... factors) {
    int64_t product = 1;
    for (int64_t f : {static_cast<int64_t>(factors)...}) {
        if (f < 0) return -1;
        if (f != 0 && product > limit / f) return -1;
        product *= f;
    }
    return product;
}

// The product of the factors when it fits a record's signed 32-bit field;
// -1 otherwise:  checked_size(bands, bytes, width, height)
template <class... Factors>
constexpr int64_t checked_size(Factors... factors) {
    return checked_product(kMaxRecordBytes, factors...);
}

// True when every factor is >= 0 and the product fits a signed 32-bit field.
template <class... Factors>
constexpr bool fits_record(Factors... factors) {
    return checked_size(factors...) >= 0;
}

// The bytes of a heap block of the factors' product (typically a count and
// an element size) when the library heap can be asked for it; -1 otherwise:
//   const int64_t bytes = heap_size(count, sizeof(ZEL_Point2));
//   if (bytes < 0) return fail(ZEL_MALLOC_FAILED);
template <class... Factors>
constexpr int64_t heap_size(Factors... factors) {
    return checked_product(kMaxHeapBytes, factors...);
}

}  // namespace zel
