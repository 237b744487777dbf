// Object maps as the operations, the output helper and the file reader see
// them: the well-formedness check, the label volumes in the order the
// operations visit them, object defaults, and row loops over labels.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

// Label counts kept in four interleaved tables, so that a run of one label
// does not wait on one counter from voxel to voxel; `total` sums them.
struct LabelCounts {
    uint32_t part[4][256] = {};

    // Adds n labels; at most 2^32 - 1 of them between two resets.
    void add(const uint8_t *labels, int64_t n) {
        int64_t i = 0;
        for (; i + 4 <= n; i += 4) {
            ++part[0][labels[i]];
            ++part[1][labels[i + 1]];
            ++part[2][labels[i + 2]];
            ++part[3][labels[i + 3]];
        }
        for (; i < n; ++i)
            ++part[0][labels[i]];
    }
    uint64_t total(int32_t label) const {
        return uint64_t{part[0][label]} + part[1][label] + part[2][label] + part[3][label];
    }
};

// True when the rows of slice z follow each other without gaps, so that the
// slice can be passed over as one run of labels.
inline bool slice_is_packed(const ConstRecordView &view, int32_t z) {
    if (view.height() == 0) return false;
    const int64_t first = view.row(0, z);
    for (int32_t y = 1; y < view.height(); ++y) {
        if (view.row(y, z) != first + int64_t{y} * view.width()) return false;
    }
    return true;
}

// The end of the run of equal labels that starts at x (x < width): the
// first index past it.  Compares eight labels at a time.
inline int32_t run_end(const uint8_t *row, int32_t x, int32_t width) {
    const uint8_t label = row[x];
    const uint64_t pattern = 0x0101010101010101ull * label;
    int32_t end = x + 1;
    while (end + 8 <= width) {
        uint64_t word;
        std::memcpy(&word, row + end, 8);
        const uint64_t differs = word ^ pattern;
        if (differs != 0) {
            const int bits = std::endian::native == std::endian::little ? std::countr_zero(differs)
                                                                        : std::countl_zero(differs);
            return end + (bits >> 3);
        }
        end += 8;
    }
    while (end < width && row[end] == label)
        ++end;
    return end;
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
