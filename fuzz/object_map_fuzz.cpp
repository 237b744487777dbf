// The object-map file parser on arbitrary bytes.  A failure must say why;
// a map that parses is written in the current layout and must parse back
// to the same objects and labels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "objectmaps/object_map_file.hpp"
#include "zel/zel.h"

namespace {

// The labels of a label volume in buffer order.
std::vector<uint8_t> labels_of(const ZEL_Volume &v) {
    std::vector<uint8_t> out;
    const auto *mem = static_cast<const uint8_t *>(v.Mem);
    for (int32_t z = 0; z < v.Depth; ++z) {
        for (int32_t y = 0; y < v.Height; ++y) {
            const uint8_t *row = mem + v.ZTable[z] + v.YTable[y];
            out.insert(out.end(), row, row + v.Width);
        }
    }
    return out;
}

bool same(const ZEL_ObjectMap &a, const ZEL_ObjectMap &b) {
    if (a.NumberOfObjects != b.NumberOfObjects || a.NumberOfVolumes != b.NumberOfVolumes)
        return false;
    for (int32_t i = 0; i < a.NumberOfObjects; ++i) {
        if (std::memcmp(a.Object[i], b.Object[i], sizeof(ZEL_Object)) != 0) return false;
    }
    for (int32_t v = 0; v < a.NumberOfVolumes; ++v) {
        if (labels_of(*a.Volumes[v]) != labels_of(*b.Volumes[v])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 16)) return 0;
    zel::ObjectMapParse result;
    ZEL_ObjectMap *map = zel::parse_object_map(std::span<const uint8_t>(data, size), &result);
    if (!map) {
        if (result.error != ZEL_IMAGE_READ_FAILED && result.error != ZEL_MALLOC_FAILED)
            std::abort();
        return 0;
    }
    std::vector<uint8_t> written;
    const int32_t error = zel::write_object_map(*map, [&](std::span<const uint8_t> piece) {
        written.insert(written.end(), piece.begin(), piece.end());
        return true;
    });
    if (error != 0) std::abort();
    ZEL_ObjectMap *again = zel::parse_object_map(written, &result);
    if (!again || again->Version != ZEL_OBJECT_MAP_VERSION || !same(*map, *again)) std::abort();
    ZEL_DestroyObjectMap(again);
    ZEL_DestroyObjectMap(map);
    return 0;
}
