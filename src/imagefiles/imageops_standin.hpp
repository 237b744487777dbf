// Float conversion and zero padding for the wavelet codec, as the image
// operations define them, for the one case the codec needs: a codable
// scalar image converted to ZEL_FLOAT, then placed at an offset in a larger
// zero-filled image that replaces it.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "zel/zel.h"

namespace zel::imageops_standin {

inline constexpr int32_t kPadZero = 0;

// A new ZEL_FLOAT image of the input's values (integers to the nearest
// float); null with the error set on failure.
inline ZEL_Image *convert_to_float(const ZEL_Image *in) {
    ZEL_Image *out = ZEL_CreateImage(nullptr, in->Width, in->Height, ZEL_FLOAT);
    if (!out) return nullptr;
    auto *to = static_cast<float *>(out->Mem);
    const bool done = dispatch<kIntegerTypes | ZEL_FLOAT>(in->DataType, [&](auto tag) {
        using T = typename decltype(tag)::Element;
        for (int32_t y = 0; y < in->Height; ++y) {
            const T *row = static_cast<const T *>(in->Mem) + in->YTable[y];
            float *o = to + out->YTable[y];
            for (int32_t x = 0; x < in->Width; ++x) o[x] = static_cast<float>(row[x]);
        }
    });
    if (!done) {
        ZEL_DestroyImage(out);
        return fail(ZEL_ILLEGAL_DATATYPE);
    }
    return out;
}

// A new width x height float image holding `in` at `offset`, zeros around
// it; `in` is destroyed either way (it is the output argument).
inline ZEL_Image *pad_zero_replacing(ZEL_Image *in, int32_t width, int32_t height,
                                     const ZEL_Point2 *offset) {
    ZEL_Image *out = ZEL_CreateImage(nullptr, width, height, in->DataType);
    if (!out) {
        ZEL_DestroyImage(in);
        return nullptr;
    }
    std::memset(out->Mem, 0, static_cast<size_t>(out->BytesPerImage));
    if (ZEL_PutSubImage(in, out, offset) == 0) {
        ZEL_DestroyImage(out);
        out = nullptr;
    }
    ZEL_DestroyImage(in);
    return out;
}

}  // namespace zel::imageops_standin
