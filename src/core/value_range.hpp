// The value range of a record, all in one place: the scan of its elements,
// the cache keys "MaximumDataValue" and "MinimumDataValue" in its info, and
// the range functions of images and volumes.  Fills and scans write both
// keys, operations that otherwise change values remove both, and the quick
// range functions trust them only when both are present and the minimum lies
// strictly below the maximum.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/pixel.hpp"
#include "core/view.hpp"
#include "zel/zel.h"

namespace zel {

inline constexpr const char *kMaximumKey = "MaximumDataValue";
inline constexpr const char *kMinimumKey = "MinimumDataValue";

// Puts the maximum, then the minimum.  False when the info could not grow
// (error 1 set; the info is then null).
bool put_value_range(char *&info, double maximum, double minimum);

// Removes both keys.
void remove_value_range(char *info);

// The cached range, when both keys are numeric and minimum < maximum.  Sets
// no error.
bool cached_value_range(const char *info, double *maximum, double *minimum);

// The body of ZEL_FindImageMaxMin and ZEL_FindVolumeMaxMin: scans every band
// together, stores the range in the outputs and in `info`, and resets the
// last error.  Null outputs: 5; complex and invalid types: 7; an empty record
// has no element to start from: 5.
//   return zel::find_value_range(zel::view_of(*image), image->Info, maximum, minimum);
int32_t find_value_range(const ConstRecordView &view, char *&info, double *maximum,
                         double *minimum);

// The body of the quick range functions: the cached range when it can be
// trusted (the last error then reset, as the look-ups of the keys do), else
// find_value_range.
int32_t quick_value_range(const ConstRecordView &view, char *&info, double *maximum,
                          double *minimum);

// The value range of `count` >= 1 elements.  The result is the one of a
// single pass that starts with the first element as maximum and minimum and
// replaces the maximum by a greater element and the minimum by a smaller one,
// in the element type's own order: a NaN first element gives NaN for both,
// later NaNs are passed over, and of equal values the first one stays.
//
// The pass keeps one running maximum and minimum per lane over blocks of
// elements so that the compiler can use vector compares; combining the lanes
// gives the same values, and only the sign of a zero result can depend on the
// order, which the final step settles by the first zero in the buffer.

struct ValueRange {
    double maximum;
    double minimum;
};

template <class T>
ValueRange scan_value_range(const T *p, int64_t count) {
    constexpr int64_t kLanes = sizeof(T) >= 4 ? 64 / sizeof(T) : 32;
    T hi = p[0];
    T lo = p[0];
    int64_t i = 1;
    if (count - i >= kLanes) {
        T hi_lane[kLanes];
        T lo_lane[kLanes];
        for (int64_t l = 0; l < kLanes; ++l)
            hi_lane[l] = lo_lane[l] = p[0];
        for (; i + kLanes <= count; i += kLanes) {
            const T *block = p + i;
            for (int64_t l = 0; l < kLanes; ++l) {
                const T v = block[l];
                hi_lane[l] = v > hi_lane[l] ? v : hi_lane[l];
                lo_lane[l] = v < lo_lane[l] ? v : lo_lane[l];
            }
        }
        for (int64_t l = 0; l < kLanes; ++l) {
            hi = hi_lane[l] > hi ? hi_lane[l] : hi;
            lo = lo_lane[l] < lo ? lo_lane[l] : lo;
        }
    }
    for (; i < count; ++i) {
        const T v = p[i];
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
    }
    if constexpr (std::is_floating_point_v<T>) {
        // Of several equal values the first one stays: for a zero range end
        // that is the first zero in the buffer, which carries its sign.
        if (hi == T(0) || lo == T(0)) {
            int64_t z = 0;
            while (p[z] != T(0))
                ++z;
            if (hi == T(0)) hi = p[z];
            if (lo == T(0)) lo = p[z];
        }
    }
    return {load(hi), load(lo)};
}

}  // namespace zel
