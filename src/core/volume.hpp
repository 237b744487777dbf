// Volumes as the output helper makes, matches and destroys them.
#pragma once

#include <cstdint>

#include "zel/zel.h"

namespace zel {

// The volume record kind of Output<>: shape (width, height, depth, data type).
struct VolumeRecord {
    using Type = ZEL_Volume;
    static bool matches(const ZEL_Volume *r, int32_t width, int32_t height, int32_t depth,
                        int32_t type) {
        return r->Width == width && r->Height == height && r->Depth == depth && r->DataType == type;
    }
    static ZEL_Volume *create(int32_t width, int32_t height, int32_t depth, int32_t type) {
        return ZEL_CreateVolume(nullptr, width, height, depth, type);
    }
    static void destroy(ZEL_Volume *r) { ZEL_DestroyVolume(r); }
};

}  // namespace zel
