// The ten data types: sizes, bands, value ranges and names.
#include <cstring>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// maximum and minimum count only when has_range is set; the two range queries test it before
// reading either.
struct DataTypeInfo {
    int32_t code;
    const char *name;
    int32_t bytes;
    int32_t bands;
    bool has_range;
    double maximum;
    double minimum;
};

// One row of the table, from the facts of the type's tag.
template <class Tag>
constexpr DataTypeInfo row(const char *name) {
    // Fills the struct by position, so the order here must follow its fields.
    return {Tag::code, name, Tag::bytes, Tag::bands, Tag::has_range, Tag::maximum, Tag::minimum};
}

// In the order the names are matched.
constexpr DataTypeInfo kDataTypes[] = {
    row<UCharTag>("ZEL_UNSIGNED_CHAR"),   row<SCharTag>("ZEL_SIGNED_CHAR"),
    row<UShortTag>("ZEL_UNSIGNED_SHORT"), row<SShortTag>("ZEL_SIGNED_SHORT"),
    row<UIntTag>("ZEL_UNSIGNED_INT"),     row<SIntTag>("ZEL_SIGNED_INT"),
    row<FloatTag>("ZEL_FLOAT"),           row<ComplexTag>("ZEL_COMPLEX"),
    row<ColorTag>("ZEL_COLOR"),           row<DoubleTag>("ZEL_DOUBLE_FLOAT"),
};

// An unknown code gives null without setting an error, so each caller picks its own failure; a
// match points into the static table.
const DataTypeInfo *find(int32_t code) {
    for (const DataTypeInfo &t : kDataTypes) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

}  // namespace
}  // namespace zel

extern "C" {

// On failure the result of fail converts to 0. A success leaves the last error as it was, unlike
// the range queries below, which clear it first.
ZEL_API int32_t ZEL_DataTypeToBytes(int32_t type) {
    const auto *t = zel::find(type);
    return t ? t->bytes : zel::fail(ZEL_ILLEGAL_DATATYPE);
}

ZEL_API int32_t ZEL_DataTypeToBands(int32_t type) {
    const auto *t = zel::find(type);
    return t ? t->bands : zel::fail(ZEL_ILLEGAL_DATATYPE);
}

ZEL_API int32_t ZEL_VerifyDataType(int32_t type) {
    return zel::find(type) ? 1 : zel::fail(ZEL_ILLEGAL_DATATYPE);
}

ZEL_API double ZEL_MaximumDataValue(int32_t type) {
    zel::clear_error();
    const auto *t = zel::find(type);
    // An unknown code and a known type without a range fail alike with 0.0, so the last error,
    // cleared above, tells a failure from a bound of 0.
    return t && t->has_range ? t->maximum : zel::fail(ZEL_UNSUPPORTED_OPERATION);
}

ZEL_API double ZEL_MinimumDataValue(int32_t type) {
    zel::clear_error();
    const auto *t = zel::find(type);
    return t && t->has_range ? t->minimum : zel::fail(ZEL_UNSUPPORTED_OPERATION);
}

ZEL_API const char *zel_DataTypeNameFromInt(int32_t type) {
    const auto *t = zel::find(type);
    // The fallback name is not in the table, so zel_DataTypeFromName turns it into 0.
    return t ? t->name : "ZEL_UNKNOWN";
}

ZEL_API int32_t zel_DataTypeFromName(const char *name) {
    if (!name) return 0;
    for (const auto &t : zel::kDataTypes) {
        if (std::strcmp(t.name, name) == 0) return t.code;
    }
    return 0;
}

}  // extern "C"
