// The value-range cache keys and the range functions of images and volumes.
#include "core/value_range.hpp"

#include <cstring>
#include <type_traits>

#include "core/avx2_region.hpp"
#include "core/error.hpp"
#include "core/info_string.hpp"

namespace zel {

namespace {

// The scan kernel, compiled once for each vector width and instruction set
// (value_range.inc; it uses kVectorBytes of its namespace).
namespace scan_baseline {
// Defined ahead of the include because the kernel text reads it from its enclosing namespace; 16
// bytes hold four floats or two doubles.
constexpr int kVectorBytes = 16;
#include "core/value_range.inc"
}  // namespace scan_baseline

#if defined(__x86_64__) || defined(__i386__)
// Code in this region may use AVX2 instructions, so scan_value_range enters it only after
// cpu_has_avx2() has said yes.
ZEL_AVX2_BEGIN
namespace scan_avx2 {
constexpr int kVectorBytes = 32;
#include "core/value_range.inc"
}  // namespace scan_avx2
ZEL_AVX2_END
#endif

}  // namespace

template <class T>
ValueRange scan_range_baseline(const T *p, int64_t count) {
    return scan_baseline::scan(p, count);
}

#if defined(__x86_64__) || defined(__i386__)
template <class T>
ValueRange scan_range_avx2(const T *p, int64_t count) {
    return scan_avx2::scan(p, count);
}
#else
// Other processors get the same name with the baseline kernel behind it, so the dispatcher and the
// instances below need no platform test.
template <class T>
ValueRange scan_range_avx2(const T *p, int64_t count) {
    return scan_baseline::scan(p, count);
}
#endif

template <class T>
ValueRange scan_value_range(const T *p, int64_t count) {
    if (cpu_has_avx2()) return scan_range_avx2(p, count);
    return scan_range_baseline(p, count);
}

// The template bodies live in this source file, so other sources can link only against the element
// types instantiated here.
#define ZEL_SCAN_INSTANCES(T)                                       \
    template ValueRange scan_value_range<T>(const T *, int64_t);    \
    template ValueRange scan_range_baseline<T>(const T *, int64_t); \
    template ValueRange scan_range_avx2<T>(const T *, int64_t);
ZEL_SCAN_INSTANCES(uint8_t)
ZEL_SCAN_INSTANCES(int8_t)
ZEL_SCAN_INSTANCES(uint16_t)
ZEL_SCAN_INSTANCES(int16_t)
ZEL_SCAN_INSTANCES(uint32_t)
ZEL_SCAN_INSTANCES(int32_t)
ZEL_SCAN_INSTANCES(float)
ZEL_SCAN_INSTANCES(double)
#undef ZEL_SCAN_INSTANCES

bool put_value_range(char *&info, double maximum, double minimum) {
    // info takes each call's result before the next call uses it; a null result ends with false
    // and leaves info null.
    info = ZEL_PutNumericInfo(kMaximumKey, maximum, info);
    if (!info) return false;
    info = ZEL_PutNumericInfo(kMinimumKey, minimum, info);
    return info != nullptr;
}

void remove_value_range(char *info) {
    ZEL_RemoveInfo(kMaximumKey, info);
    ZEL_RemoveInfo(kMinimumKey, info);
}

bool cached_value_range(const char *info, double *maximum, double *minimum) {
    const std::optional<double> hi = numeric_info(kMaximumKey, info);
    if (!hi) return false;
    const std::optional<double> lo = numeric_info(kMinimumKey, info);
    // Equal values count as a miss, as does a NaN: a constant image with 7 and 7 stored is scanned
    // again. The outputs stay untouched on every miss.
    if (!lo || !(*lo < *hi)) return false;
    *maximum = *hi;
    *minimum = *lo;
    return true;
}

int32_t find_value_range(const ConstRecordView &view, char *&info, double *maximum,
                         double *minimum) {
    if (!maximum || !minimum) return fail(ZEL_ILLEGAL_PARAMETER);
    const int64_t per_band = view.elements_per_band();
    ValueRange range{};
    const bool done = dispatch<kRealTypes>(view.type, [&](auto tag) {
        using Tag = decltype(tag);
        // Colour bands are scanned as one run, so a single range covers them all: 3 bands of 100
        // elements make a count of 300.
        const int64_t count = Tag::bands * per_band;
        if (count > 0) range = scan_value_range(elements<Tag>(view.mem), count);
    });
    if (!done) return fail(ZEL_UNSUPPORTED_OPERATION);
    // Tested after the type, so an empty record of an unsupported type reports the unsupported
    // operation.
    if (per_band <= 0) return fail(ZEL_ILLEGAL_PARAMETER);
    *maximum = range.maximum;
    *minimum = range.minimum;
    if (!put_value_range(info, range.maximum, range.minimum)) return 0;
    clear_error();
    return 1;
}

int32_t quick_value_range(const ConstRecordView &view, char *&info, double *maximum,
                          double *minimum) {
    if (!maximum || !minimum) return fail(ZEL_ILLEGAL_PARAMETER);
    // A hit never looks at the samples, so whoever changes them must drop the keys with
    // remove_value_range or the old range is returned.
    if (cached_value_range(info, maximum, minimum)) {
        clear_error();
        return 1;
    }
    return find_value_range(view, info, maximum, minimum);
}

}  // namespace zel
