// Images as the output helper makes, matches and destroys them.
#pragma once

#include <cstdint>

#include "zel/zel.h"

namespace zel {

// The image record kind of Output<>: shape (width, height, data type).
struct ImageRecord {
    using Type = ZEL_Image;
    static bool matches(const ZEL_Image *r, int32_t width, int32_t height, int32_t type) {
        return r->Width == width && r->Height == height && r->DataType == type;
    }
    static ZEL_Image *create(int32_t width, int32_t height, int32_t type) {
        return ZEL_CreateImage(nullptr, width, height, type);
    }
    static void destroy(ZEL_Image *r) { ZEL_DestroyImage(r); }
};

}  // namespace zel
