// Typed dispatch over the ten data types and the three ways a double becomes
// an element.  Every per-pixel loop in the library is a template over an
// element tag, reached through dispatch() once per call, never through a
// per-pixel switch.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "zel/zel.h"

namespace zel {

// A complex element: two floats, real part first.
struct Complex {
    float re;
    float im;
};
static_assert(sizeof(Complex) == 8);

// The value range the library reports for a data type (ZEL_MaximumDataValue,
// ZEL_MinimumDataValue): the element's own limits for the integer types,
// except signed char, whose range is the symmetric -127..127; the float
// range for both floating types; none for complex.
inline constexpr double kFloatRangeMax = 3.402823466e38;

template <class T, int32_t Code>
constexpr double reported_maximum() {
    if constexpr (Code == ZEL_COMPLEX) {
        return 0.0;
    } else if constexpr (std::is_floating_point_v<T>) {
        return kFloatRangeMax;
    } else {
        return static_cast<double>(std::numeric_limits<T>::max());
    }
}

template <class T, int32_t Code>
constexpr double reported_minimum() {
    if constexpr (Code == ZEL_COMPLEX) {
        return 0.0;
    } else if constexpr (std::is_floating_point_v<T>) {
        return -kFloatRangeMax;
    } else if constexpr (std::is_same_v<T, int8_t>) {
        return -127.0;
    } else {
        return static_cast<double>(std::numeric_limits<T>::min());
    }
}

// Tag of one data type: its element type, its code and the facts the data
// type table reports (bytes of one band, bands, value range).  Colour is
// three planes of uint8_t; its tag differs from unsigned char by its code.
template <class T, int32_t Code, int Bands = 1>
struct TypeTag {
    using Element = T;
    static constexpr int32_t code = Code;
    static constexpr int bands = Bands;
    static constexpr int32_t bytes = sizeof(T);
    static constexpr bool is_color = Code == ZEL_COLOR;
    static constexpr bool is_complex = Code == ZEL_COMPLEX;
    static constexpr bool is_floating = std::is_floating_point_v<T>;
    static constexpr bool has_range = !is_complex;
    static constexpr double maximum = reported_maximum<T, Code>();
    static constexpr double minimum = reported_minimum<T, Code>();
};

using UCharTag = TypeTag<uint8_t, ZEL_UNSIGNED_CHAR>;
using SCharTag = TypeTag<int8_t, ZEL_SIGNED_CHAR>;
using UShortTag = TypeTag<uint16_t, ZEL_UNSIGNED_SHORT>;
using SShortTag = TypeTag<int16_t, ZEL_SIGNED_SHORT>;
using UIntTag = TypeTag<uint32_t, ZEL_UNSIGNED_INT>;
using SIntTag = TypeTag<int32_t, ZEL_SIGNED_INT>;
using FloatTag = TypeTag<float, ZEL_FLOAT>;
using ComplexTag = TypeTag<Complex, ZEL_COMPLEX>;
using ColorTag = TypeTag<uint8_t, ZEL_COLOR, 3>;
using DoubleTag = TypeTag<double, ZEL_DOUBLE_FLOAT>;

// Sets of data types, as masks of their codes.
inline constexpr uint32_t kIntegerTypes = ZEL_UNSIGNED_CHAR | ZEL_SIGNED_CHAR | ZEL_UNSIGNED_SHORT |
                                          ZEL_SIGNED_SHORT | ZEL_UNSIGNED_INT | ZEL_SIGNED_INT;
inline constexpr uint32_t kScalarTypes = kIntegerTypes | ZEL_FLOAT | ZEL_DOUBLE_FLOAT;
inline constexpr uint32_t kRealTypes = kScalarTypes | ZEL_COLOR;  // all but complex
inline constexpr uint32_t kAllTypes = kRealTypes | ZEL_COMPLEX;

// Calls f(Tag{}) for the tag of `type` when `type` is in Mask and returns
// true; returns false for any other code.  Only the types in Mask are
// instantiated, so f need not compile for the others.
template <uint32_t Mask = kAllTypes, class F>
bool dispatch(int32_t type, F &&f) {
    switch (type) {
#define ZEL_DISPATCH_CASE(TAG)                             \
    case TAG::code:                                        \
        if constexpr ((Mask & uint32_t(TAG::code)) != 0) { \
            f(TAG{});                                      \
            return true;                                   \
        } else {                                           \
            return false;                                  \
        }
        ZEL_DISPATCH_CASE(UCharTag)
        ZEL_DISPATCH_CASE(SCharTag)
        ZEL_DISPATCH_CASE(UShortTag)
        ZEL_DISPATCH_CASE(SShortTag)
        ZEL_DISPATCH_CASE(UIntTag)
        ZEL_DISPATCH_CASE(SIntTag)
        ZEL_DISPATCH_CASE(FloatTag)
        ZEL_DISPATCH_CASE(ComplexTag)
        ZEL_DISPATCH_CASE(ColorTag)
        ZEL_DISPATCH_CASE(DoubleTag)
#undef ZEL_DISPATCH_CASE
        default:
            return false;
    }
}

// Two-type dispatch for operations that read one type and write another.
template <uint32_t MaskA = kAllTypes, uint32_t MaskB = kAllTypes, class F>
bool dispatch2(int32_t type_a, int32_t type_b, F &&f) {
    bool done = false;
    dispatch<MaskA>(type_a,
                    [&](auto a) { done = dispatch<MaskB>(type_b, [&](auto b) { f(a, b); }); });
    return done;
}

// ---------------------------------------------------------------------------
// Store rules.  Each is defined for every double: NaN stores 0, and values
// beyond the 64-bit range saturate before the low bits are taken, so no loop
// ever converts out of range.

// The double truncated toward zero to 64 bits, saturating.
inline int64_t saturate_to_int64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

// Round half away from zero the way every rounding store of the library
// does it: 0.5 added to a positive value or subtracted from any other, then
// truncated toward zero.  (This is not std::round: 0.49999999999999994 + 0.5
// is 1.0 in double precision, so it rounds to 1.)
inline double round_half_away(double v) {
    return std::trunc(v > 0 ? v + 0.5 : v - 0.5);
}

// Truncate toward zero and keep the low bits (fills, pixel writes, conversion).
template <class T>
inline T store_truncate(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        return static_cast<T>(static_cast<uint64_t>(saturate_to_int64(v)));
    }
}

// Round half away from zero and keep the low bits (resizing).
template <class T>
inline T store_round(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        return store_truncate<T>(round_half_away(v));
    }
}

// Round half away from zero and clamp to the element's range (arithmetic).
// Only integer elements round and clamp; a float takes the value converted
// to float (beyond its range that is an infinity), a double the value as it
// is.
template <class T>
inline T store_round_clamp(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else {
        if (std::isnan(v)) return 0;
        const double r = round_half_away(v);
        constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
        constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
        if (r <= lo) return std::numeric_limits<T>::min();
        if (r >= hi) return std::numeric_limits<T>::max();
        return static_cast<T>(r);
    }
}

// The element read as a double (unsigned types as their unsigned value).
template <class T>
inline double load(T v) {
    return static_cast<double>(v);
}

// ---------------------------------------------------------------------------
// Colour as one number: red * 65536 + green * 256 + blue.

struct Rgb {
    uint8_t r, g, b;
};

inline Rgb unpack_color(double v) {
    const auto n = store_truncate<uint32_t>(v);
    return {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
}

inline double pack_color(uint8_t r, uint8_t g, uint8_t b) {
    return r * 65536.0 + g * 256.0 + b;
}

// Typed view of a record's buffer.
template <class Tag>
inline typename Tag::Element *elements(void *mem) {
    return static_cast<typename Tag::Element *>(mem);
}
template <class Tag>
inline const typename Tag::Element *elements(const void *mem) {
    return static_cast<const typename Tag::Element *>(mem);
}

}  // namespace zel
