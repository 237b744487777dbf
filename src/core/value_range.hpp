// The value range of a record, all in one place: the scan of its elements,
// the cache keys "MaximumDataValue" and "MinimumDataValue" in its info, and
// the range functions of images and volumes.  Fills and scans write both
// keys, operations that otherwise change values remove both, and the quick
// range functions trust them only when both are present and the minimum lies
// strictly below the maximum.
#pragma once

#include <cstdint>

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
// The kernels keep running maxima and minima in vector lanes; combining the
// lanes gives the same values, and only the sign of a zero result can depend
// on the order, which the final step settles by the first zero in the
// buffer.  Every kernel gives the same bits.  scan_value_range uses the
// widest kernel the processor runs (chosen once); the baseline kernel runs on
// any x86-64, the AVX2 one only where cpu_has_avx2() is true.  Defined
// for the element types of the real data types.

struct ValueRange {
    double maximum;
    double minimum;
};

template <class T>
ValueRange scan_value_range(const T *p, int64_t count);
template <class T>
ValueRange scan_range_baseline(const T *p, int64_t count);
template <class T>
ValueRange scan_range_avx2(const T *p, int64_t count);

}  // namespace zel
