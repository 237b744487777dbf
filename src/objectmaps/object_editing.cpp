// Changing which voxels belong to which object: painting a mask, extracting
// one object, adding a label volume as new objects, relabelling one object
// as another, and dropping objects without voxels.
#include <algorithm>
#include <cstdint>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/output.hpp"
#include "core/progress.hpp"
#include "core/volume.hpp"
#include "objectmaps/object_map.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// The 5, 4, 6 checks of an 8-bit volume passed with a map: 0 when it fits.
int32_t check_label_input(const ZEL_Volume *volume, const ZEL_ObjectMap *map) {
    // The null tests come first because the later checks read through both pointers. Type is
    // settled before size, so a volume that is wrong in both ways reports the data type.
    if (!volume || !map_is_well_formed(map)) return ZEL_ILLEGAL_PARAMETER;
    if (volume->DataType != ZEL_UNSIGNED_CHAR) return ZEL_ILLEGAL_DATATYPE;
    if (!matches_map_size(*volume, *map)) return ZEL_CONFLICTING_INPUT_OUTPUT;
    return 0;
}

// The largest value of an 8-bit volume, by a scan of its voxels (0 for an
// empty volume).
int32_t largest_label(const ZEL_Volume &labels) {
    // The maximum is kept as a byte and widened on return, so the result lies in 0 .. 255.
    uint8_t largest = 0;
    const int32_t width = labels.Width;
    for_each_label_row<const uint8_t>(labels, [&](const uint8_t *row, int32_t, int32_t) {
        for (int32_t x = 0; x < width; ++x)
            largest = std::max(largest, row[x]);
    });
    return largest;
}

// Compares record addresses, not contents. The selected volume is tested apart from the list
// because map_is_well_formed does not require Volume to be one of Volumes. A null volume matches
// nothing in a well-formed map.
bool is_label_volume_of(const ZEL_ObjectMap &map, const ZEL_Volume *volume) {
    if (volume == map.Volume) return true;
    for (int32_t v = 0; v < map.NumberOfVolumes; ++v) {
        if (map.Volumes[v] == volume) return true;
    }
    return false;
}

// out[x] = (labels[x] == i) for every row of a slice; the two volumes have
// one size.
void extract_slice(const ZEL_Volume &labels, ZEL_Volume &out, int32_t z, uint8_t i) {
    const ConstRecordView in = view_of(labels);
    const RecordView to = view_of(out);
    for (int32_t y = 0; y < in.height(); ++y) {
        // Each side's offset comes from its own view, so neither volume's layout is assumed for
        // the other.
        const uint8_t *src = static_cast<const uint8_t *>(in.mem) + in.row(y, z);
        uint8_t *dst = static_cast<uint8_t *>(to.mem) + to.row(y, z);
        for (int32_t x = 0; x < in.width(); ++x)
            dst[x] = src[x] == i ? 1 : 0;
    }
}

// The table that ZEL_RemoveUnusedObjects rewrites labels through, from the
// voxel counts of every label; the number of unused objects.
int32_t unused_object_table(const uint64_t (&counts)[256], int32_t n, uint8_t (&table)[256]) {
    // Used labels are renumbered without gaps in their old order. With n = 4 and counts of 9, 0, 5
    // and 2, label 0 stays 0, 2 becomes 1 and 3 becomes 2; next ends at 3, so the result is 4 - 3
    // = 1.
    int32_t next = 0;
    for (int32_t label = 0; label < 256; ++label) {
        if (label >= n) {
            table[label] = static_cast<uint8_t>(label - 1);
        } else if (counts[label] > 0) {
            table[label] = static_cast<uint8_t>(next++);
        } else {
            // No voxel carries this label, so relabelling does not look the entry up; it is filled
            // to leave no table value undefined.
            table[label] = static_cast<uint8_t>(label);
        }
    }
    return n - next;
}

// Sums over all volumes of the map, so an object with voxels in just one of them still counts as
// used.
void count_all_labels(const ZEL_ObjectMap &map, uint64_t (&counts)[256]) {
    // The caller hands in an uninitialised array, and the totals below are added to what it holds.
    std::fill(std::begin(counts), std::end(counts), 0);
    for (int32_t v = 0; v < map.NumberOfVolumes; ++v) {
        const ZEL_Volume &labels = *label_volume(map, v);
        const int32_t width = labels.Width;
        // One volume holds fewer than 2^31 labels: the tables cannot wrap.
        LabelCounts volume;
        for_each_label_row<const uint8_t>(
            labels, [&](const uint8_t *row, int32_t, int32_t) { volume.add(row, width); });
        for (int32_t label = 0; label < 256; ++label)
            counts[label] += volume.total(label);
    }
}

// Needs 0 <= i < NumberOfObjects. It changes the object list alone: a voxel's label is the index
// of its object's slot, so the caller has to rewrite the labels to match the shift.
void remove_object_slot(ZEL_ObjectMap &map, int32_t i) {
    ZEL_Free(map.Object[i]);
    for (int32_t k = i; k + 1 < map.NumberOfObjects; ++k)
        map.Object[k] = map.Object[k + 1];
    // After the shift the last record would stand in two slots, and ZEL_DestroyObjectMap frees
    // every slot. Clearing this one keeps a single owner for each record.
    map.Object[map.NumberOfObjects - 1] = nullptr;
    --map.NumberOfObjects;
}

void set_volume_box(ZEL_Object &object, const ZEL_Volume &labels) {
    object.MinimumXValue = object.MinimumYValue = object.MinimumZValue = 0;
    object.MaximumXValue = static_cast<int16_t>(labels.Width);
    object.MaximumYValue = static_cast<int16_t>(labels.Height);
    object.MaximumZValue = static_cast<int16_t>(labels.Depth);
}

}  // namespace
}  // namespace zel

extern "C" {

// Paints the selected volume only. A nonzero mask voxel takes label i whatever label it had, and a
// zero one keeps its label, so painting with i = 0 hands voxels back to object 0.
ZEL_API int32_t ZEL_PutObject(const ZEL_Volume *mask, ZEL_ObjectMap *map, int32_t i) {
    if (!zel::map_is_well_formed(map) || i < 0 || i >= map->NumberOfObjects)
        return zel::fail(ZEL_ILLEGAL_PARAMETER);
    if (const int32_t error = zel::check_label_input(mask, map)) return zel::fail(error);
    const zel::ConstRecordView in = zel::view_of(*mask);
    const zel::RecordView labels = zel::view_of(*map->Volume);
    const auto label = static_cast<uint8_t>(i);
    for (int32_t z = 0; z < in.depth(); ++z) {
        if (!zel::report_progress(z + 1, in.depth())) return 0;
        for (int32_t y = 0; y < in.height(); ++y) {
            const uint8_t *src = static_cast<const uint8_t *>(in.mem) + in.row(y, z);
            uint8_t *dst = static_cast<uint8_t *>(labels.mem) + labels.row(y, z);
            for (int32_t x = 0; x < in.width(); ++x)
                dst[x] = src[x] != 0 ? label : dst[x];
        }
    }
    map->NeedsSaving = map->NeedsRegionsCalculated = ZEL_TRUE;
    return 1;
}

ZEL_API ZEL_Volume *ZEL_GetObject(const ZEL_ObjectMap *map, int32_t i, ZEL_Volume *output) {
    zel::Output<zel::VolumeRecord> out(output, nullptr, zel::kKeepOnRefusal);
    // The map is checked before is_label_volume_of walks its volume list. An output that belongs
    // to the map is refused because the zeros and ones written to it would replace labels.
    if (!zel::map_is_well_formed(map) || i < 0 || i >= map->NumberOfObjects ||
        zel::is_label_volume_of(*map, output)) {
        return out.refuse(ZEL_ILLEGAL_PARAMETER);
    }
    const ZEL_Volume &labels = *map->Volume;
    ZEL_Volume *result = out.acquire(labels.Width, labels.Height, labels.Depth, ZEL_UNSIGNED_CHAR);
    if (!result) return nullptr;
    for (int32_t z = 0; z < labels.Depth; ++z) {
        if (!zel::report_progress(z + 1, labels.Depth)) return out.abandon();
        zel::extract_slice(labels, *result, z, static_cast<uint8_t>(i));
    }
    return out.release();
}

ZEL_API int32_t ZEL_PutMultipleObjects(const ZEL_Volume *labels, ZEL_ObjectMap *map) {
    if (const int32_t error = zel::check_label_input(labels, map)) return zel::fail(error);
    // The cached range of the label volume's info is not trusted: labels are
    // usually written straight into Mem, which leaves the cache stale.
    const int32_t largest = zel::largest_label(*labels);
    // Label 1 has to land on the first free slot, index NumberOfObjects, hence the minus one. With
    // 3 objects base is 2, and labels 1 .. 4 become 3 .. 6.
    const int32_t base = map->NumberOfObjects - 1;
    // Tested before any object is added, so labels that do not fit leave the map as it was. Gaps
    // count too: a largest label of 4 needs four slots even if 2 and 3 do not occur.
    if (base + largest >= zel::kMaxObjects) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    for (int32_t k = 0; k < largest; ++k) {
        if (!ZEL_AddObject(map)) return 0;
        // ZEL_AddObject leaves this flag at the zero of its newly allocated record.
        map->Object[map->NumberOfObjects - 1]->DisplayFlag = 1;
    }
    const zel::ConstRecordView in = zel::view_of(*labels);
    const zel::RecordView out = zel::view_of(*map->Volume);
    for (int32_t z = 0; z < in.depth(); ++z) {
        for (int32_t y = 0; y < in.height(); ++y) {
            const uint8_t *src = static_cast<const uint8_t *>(in.mem) + in.row(y, z);
            uint8_t *dst = static_cast<uint8_t *>(out.mem) + out.row(y, z);
            for (int32_t x = 0; x < in.width(); ++x)
                dst[x] = src[x] != 0 ? static_cast<uint8_t>(src[x] + base) : dst[x];
        }
    }
    map->NeedsSaving = map->NeedsRegionsCalculated = ZEL_TRUE;
    return 1;
}

ZEL_API int32_t ZEL_ReassignObject(ZEL_ObjectMap *map, int32_t from, int32_t to) {
    if (!zel::map_is_well_formed(map)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    const int32_t n = map->NumberOfObjects;
    // These cases return 0 without setting an error. A negative `to` passes, since it selects the
    // reassignment to neighbours below.
    if (from < 0 || from >= n || to >= n || from == to) return 0;
    if (to < 0) {
        return zel::boundary([&] { return zel_ReassignObjectToNeighbors(map, from); });
    }
    // Only the selected volume is rewritten. Object `from` keeps its record and slot even when no
    // voxel is left to it, so the other labels keep their meaning.
    zel::relabel_current(*map, static_cast<uint8_t>(from), static_cast<uint8_t>(to));
    map->NeedsSaving = map->NeedsRegionsCalculated = ZEL_TRUE;
    zel::set_volume_box(*map->Object[to], *map->Volume);
    zel::set_volume_box(*map->Object[from], *map->Volume);
    return 1;
}

ZEL_API int32_t ZEL_RemoveUnusedObjects(ZEL_ObjectMap *map) {
    if (!zel::map_is_well_formed(map)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    uint64_t counts[256];
    zel::count_all_labels(*map, counts);
    const int32_t n = map->NumberOfObjects;
    uint8_t table[256];
    const int32_t unused = zel::unused_object_table(counts, n, table);
    if (unused == 0) return 0;
    zel::relabel_all(*map, table);
    // Runs from the top because a removal shifts the slots above i, while counts still uses the
    // old numbers. Going upward with counts 9, 0, 0, 2, removing slot 1 would move object 3 into
    // slot 2, and the next step would free it instead of object 2.
    for (int32_t i = n - 1; i >= 0; --i) {
        if (counts[i] == 0) zel::remove_object_slot(*map, i);
    }
    map->NeedsSaving = ZEL_TRUE;
    return unused;
}

}  // extern "C"
