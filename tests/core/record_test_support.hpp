// Helpers shared by the image and volume tests: the ten data types, info
// look-ups, and alternate allocation hooks that count what they hand out.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

#include "zel/zel.h"

namespace zel_test {

struct TypeCase {
    int32_t type;
    const char *name;
    int32_t bytes;
    int32_t bands;
};

inline constexpr TypeCase kAllTypes[] = {
    {ZEL_UNSIGNED_CHAR, "UnsignedChar", 1, 1},
    {ZEL_SIGNED_CHAR, "SignedChar", 1, 1},
    {ZEL_UNSIGNED_SHORT, "UnsignedShort", 2, 1},
    {ZEL_SIGNED_SHORT, "SignedShort", 2, 1},
    {ZEL_UNSIGNED_INT, "UnsignedInt", 4, 1},
    {ZEL_SIGNED_INT, "SignedInt", 4, 1},
    {ZEL_FLOAT, "Float", 4, 1},
    {ZEL_COMPLEX, "Complex", 8, 1},
    {ZEL_COLOR, "Color", 1, 3},
    {ZEL_DOUBLE_FLOAT, "Double", 8, 1},
};

inline std::string type_name(const testing::TestParamInfo<TypeCase> &info) {
    return info.param.name;
}

inline void PrintTo(const TypeCase &t, std::ostream *os) {
    *os << t.name;
}

// The short name of a data-type code ("Type3" for a code that is none).
inline std::string data_type_name(int32_t type) {
    for (const TypeCase &t : kAllTypes) {
        if (t.type == type) return t.name;
    }
    return "Type" + std::to_string(type);
}

// The name of an orientation code ("Orientation-1" for one that is none).
inline std::string orientation_name(int32_t orientation) {
    constexpr const char *kNames[] = {"Transverse", "Coronal", "Sagittal", "Oblique"};
    if (orientation >= 0 && orientation < 4) return kNames[orientation];
    return "Orientation" + std::to_string(orientation);
}

// The numeric value of `key`, or NaN when the key is missing or not numeric.
inline double numeric(const char *info, const char *key) {
    const double v = ZEL_GetNumericInfo(key, info);
    return ZEL_GetErrorNumber() == ZEL_NO_ERROR ? v : std::nan("");
}

inline bool has_key(const char *info, const char *key) {
    ZEL_GetNumericInfo(key, info);
    return ZEL_GetErrorNumber() != ZEL_NO_MATCHING_INFO;
}

inline std::string string_info(const char *info, const char *key) {
    char *value = ZEL_GetStringInfo(key, info);
    std::string text = value ? value : "<missing>";
    ZEL_Free(value);
    return text;
}

// Alternate hooks that count their calls and can be told to fail.
struct CountingHooks {
    static inline int allocations = 0;
    static inline int releases = 0;
    static inline int32_t last_bytes = -1;
    static inline bool fail_next = false;

    static void *allocate(int32_t bytes) {
        last_bytes = bytes;
        if (fail_next) {
            fail_next = false;
            return nullptr;
        }
        ++allocations;
        return std::malloc(static_cast<size_t>(bytes));
    }
    static void release(void *p) {
        ++releases;
        std::free(p);
    }
};

// Installs the counting hooks for one scope.
class HookScope {
  public:
    HookScope() {
        CountingHooks::allocations = CountingHooks::releases = 0;
        CountingHooks::last_bytes = -1;
        CountingHooks::fail_next = false;
        ZEL_AlternateAllocateFunction(&CountingHooks::allocate);
        ZEL_AlternateFreeFunction(&CountingHooks::release);
    }
    ~HookScope() {
        ZEL_AlternateAllocateFunction(nullptr);
        ZEL_AlternateFreeFunction(nullptr);
    }
    HookScope(const HookScope &) = delete;
    HookScope &operator=(const HookScope &) = delete;
};

}  // namespace zel_test
