// Object maps as the operations, the output helper and the file reader see
// them: the well-formedness check, the label volumes in the order the
// operations visit them, object defaults, and row loops over labels.
#pragma once

#include <cstdint>

#include "core/view.hpp"
#include "zel/zel.h"

namespace zel {

inline constexpr int32_t kMaxObjects = ZEL_MAX_OBJECTS;
inline constexpr int32_t kMapVersion = ZEL_OBJECT_MAP_VERSION;

// True when the map's members hold together: a current label volume, at
// least one label volume, all of them ZEL_UNSIGNED_CHAR of the current
// one's size, NumberOfObjects in 0..256 with a record for each.
bool map_is_well_formed(const ZEL_ObjectMap *map);

// Label volume v as the operations that visit every label volume take it:
// Volumes[v] when the map has several, else Volume.
inline ZEL_Volume *label_volume(const ZEL_ObjectMap &map, int32_t v) {
    return map.NumberOfVolumes > 1 ? map.Volumes[v] : map.Volume;
}

// True when the volume has the width, height and depth of the map's current
// label volume.
inline bool matches_map_size(const ZEL_Volume &volume, const ZEL_ObjectMap &map) {
    return volume.Width == map.Volume->Width && volume.Height == map.Volume->Height &&
           volume.Depth == map.Volume->Depth;
}

// Sets the box of an object to the whole label volume (0 .. size - 1 on
// every axis, kept to the box's 16 bits).
void set_whole_box(ZEL_Object &object, const ZEL_Volume &labels);

// A new object record with the defaults of object 0 of a new map; null when
// the heap failed (no error set).
ZEL_Object *new_original_object(const ZEL_Volume &labels);

// The map of ZEL_Create4DObjectMap; null with the error set.
ZEL_ObjectMap *create_object_map(int32_t width, int32_t height, int32_t depth, int32_t volumes);

// Calls f(row, y, z) with a pointer to each row of a label volume, in buffer
// order.  `Labels` is uint8_t or const uint8_t.
template <class Labels, class Volume, class F>
void for_each_label_row(Volume &volume, F &&f) {
    const auto view = view_of(volume);
    auto *base = static_cast<Labels *>(view.mem);
    for (int32_t z = 0; z < view.depth(); ++z) {
        for (int32_t y = 0; y < view.height(); ++y)
            f(base + view.row(y, z), y, z);
    }
}

// Rewrites every voxel of every label volume through a table of 256 labels.
void relabel_all(ZEL_ObjectMap &map, const uint8_t (&table)[256]);

// Relabels every voxel of the current label volume whose label is `from` as
// `to`.
void relabel_current(ZEL_ObjectMap &map, uint8_t from, uint8_t to);

// The object map record kind of Output<>: shape (width, height, depth,
// number of label volumes), compared with the current label volume.
struct ObjectMapRecord {
    using Type = ZEL_ObjectMap;
    static bool matches(const ZEL_ObjectMap *r, int32_t width, int32_t height, int32_t depth,
                        int32_t volumes) {
        return map_is_well_formed(r) && r->Volume->Width == width && r->Volume->Height == height &&
               r->Volume->Depth == depth && r->NumberOfVolumes == volumes;
    }
    static ZEL_ObjectMap *create(int32_t width, int32_t height, int32_t depth, int32_t volumes) {
        return ZEL_Create4DObjectMap(width, height, depth, volumes);
    }
    static void destroy(ZEL_ObjectMap *r) { ZEL_DestroyObjectMap(r); }
};

}  // namespace zel

// Each voxel of object `from` in the current label volume takes the most
// frequent displayed object among its neighbours, pass after pass (the
// neighbour form of ZEL_ReassignObject).  Returns 1; 0 without an error for
// a bad `from` or a map of fewer than 2 objects.  Throws std::bad_alloc when
// the pending list cannot grow (the passes completed before stay).  Sets no
// error; the map has been checked by the caller.
int32_t zel_ReassignObjectToNeighbors(ZEL_ObjectMap *map, int32_t from);
