// The ten data types: sizes, bands, value ranges and names.
#include <cstring>

#include "core/error.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

struct DataTypeInfo {
    int32_t code;
    const char *name;
    int32_t bytes;
    int32_t bands;
    bool has_range;
    double maximum;
    double minimum;
};

constexpr double kFloatMax = 3.402823466e38;

// In the order the names are matched.
constexpr DataTypeInfo kDataTypes[] = {
    {ZEL_UNSIGNED_CHAR, "ZEL_UNSIGNED_CHAR", 1, 1, true, 255.0, 0.0},
    {ZEL_SIGNED_CHAR, "ZEL_SIGNED_CHAR", 1, 1, true, 127.0, -127.0},
    {ZEL_UNSIGNED_SHORT, "ZEL_UNSIGNED_SHORT", 2, 1, true, 65535.0, 0.0},
    {ZEL_SIGNED_SHORT, "ZEL_SIGNED_SHORT", 2, 1, true, 32767.0, -32768.0},
    {ZEL_UNSIGNED_INT, "ZEL_UNSIGNED_INT", 4, 1, true, 4294967295.0, 0.0},
    {ZEL_SIGNED_INT, "ZEL_SIGNED_INT", 4, 1, true, 2147483647.0, -2147483648.0},
    {ZEL_FLOAT, "ZEL_FLOAT", 4, 1, true, kFloatMax, -kFloatMax},
    {ZEL_COMPLEX, "ZEL_COMPLEX", 8, 1, false, 0.0, 0.0},
    {ZEL_COLOR, "ZEL_COLOR", 1, 3, true, 255.0, 0.0},
    {ZEL_DOUBLE_FLOAT, "ZEL_DOUBLE_FLOAT", 8, 1, true, kFloatMax, -kFloatMax},
};

const DataTypeInfo *find(int32_t code) {
    for (const DataTypeInfo &t : kDataTypes) {
        if (t.code == code) return &t;
    }
    return nullptr;
}

}  // namespace
}  // namespace zel

extern "C" {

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
    return t && t->has_range ? t->maximum : zel::fail(ZEL_UNSUPPORTED_OPERATION);
}

ZEL_API double ZEL_MinimumDataValue(int32_t type) {
    zel::clear_error();
    const auto *t = zel::find(type);
    return t && t->has_range ? t->minimum : zel::fail(ZEL_UNSUPPORTED_OPERATION);
}

ZEL_API const char *zel_DataTypeNameFromInt(int32_t type) {
    const auto *t = zel::find(type);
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
