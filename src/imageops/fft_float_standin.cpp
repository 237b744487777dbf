// Temporary: the float conversion the FFT needs (plain casts of the scalar
// types to ZEL_FLOAT), until the library's data-type conversion is in this
// tree.  Colour inputs, which that conversion dithers first, are refused
// here with 4 "Illegal DataType", as complex ones are.
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"
#include "zel/zel.h"

namespace zel {

namespace {

// A double beyond the float range becomes an infinity of its sign.
template <class T>
float to_float(T value) {
    if constexpr (std::is_same_v<T, double>) {
        constexpr double kMax = std::numeric_limits<float>::max();
        if (value > kMax) return std::numeric_limits<float>::infinity();
        if (value < -kMax) return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

}  // namespace

ZEL_Image *float_conversion_standin(ZEL_Image *image) {
    if (!image) return fail(ZEL_ILLEGAL_PARAMETER);
    const int32_t type = image->DataType;
    if (!ZEL_VerifyDataType(type) || type == ZEL_COMPLEX || type == ZEL_COLOR) {
        return fail(ZEL_ILLEGAL_DATATYPE);
    }
    ZEL_Image *out = ZEL_CreateImage(nullptr, image->Width, image->Height, ZEL_FLOAT);
    if (!out) return nullptr;
    const ConstRecordView in = view_of(std::as_const(*image));
    const RecordView dst = view_of(*out);
    dispatch<kScalarTypes>(type, [&](auto tag) {
        using Tag = decltype(tag);
        const View<Tag, const void> src(in);
        const View<FloatTag> to(dst);
        for (int32_t y = 0; y < in.height(); ++y) {
            const auto *s = src.row(y, 0);
            float *d = to.row(y, 0);
            for (int32_t x = 0; x < in.width(); ++x)
                d[x] = to_float(s[x]);
        }
    });
    return out;
}

}  // namespace zel
