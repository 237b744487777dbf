// The object-map and object records: creation, destruction, selection of
// the current label volume, deep copies, and appending and deleting objects.
#include "objectmaps/object_map.hpp"

#include <cstdio>
#include <cstring>

#include "core/error.hpp"
#include "core/output.hpp"
#include "core/size.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// The end colour of appended object n: a cycle of seven colours whose dark
// components rise by 7 every seven objects.
void set_cycle_colour(ZEL_Object &object, int32_t n) {
    // Objects 1 .. 7 get c = 0 and 8 .. 14 get c = 7. Object 8 therefore takes row 1 with the end
    // colour 255, 7, 7, while object 14 takes row 0, a grey of 248. At n = 255 c is 252, so the
    // components still lie in 0 .. 255.
    const int32_t c = 7 * ((n - 1) / 7);
    const int32_t ramp[7][3] = {{255 - c, 255 - c, 255 - c},
                                {255, c, c},
                                {c, 255, c},
                                {255, 255, c},
                                {c, c, 255},
                                {255, c, 255},
                                {c, 255, 255}};
    const int32_t *end = ramp[n % 7];
    object.EndRed = end[0];
    object.EndGreen = end[1];
    object.EndBlue = end[2];
    // The start colour is a tenth of the end colour, truncated: 255 gives 25 and 7 gives 0.
    object.StartRed = static_cast<int32_t>(end[0] * 0.1);
    object.StartGreen = static_cast<int32_t>(end[1] * 0.1);
    object.StartBlue = static_cast<int32_t>(end[2] * 0.1);
}

// The comparison is bounded by the size of the Name field, so a name that fills it without a
// terminator is not read past its end.
bool name_in_use(const ZEL_ObjectMap &map, const char *name) {
    for (int32_t i = 0; i < map.NumberOfObjects; ++i) {
        if (std::strncmp(map.Object[i]->Name, name, sizeof map.Object[i]->Name) == 0) return true;
    }
    return false;
}

// "Object_k" for the first k above n that no object of the map is named.
void set_free_name(ZEL_Object &object, const ZEL_ObjectMap &map, int32_t n) {
    // The search starts at the count plus one, but deletions can leave that name taken. With
    // Original, Object_2, Object_3 and Object_4, deleting Object_2 leaves three objects; the next
    // append tries Object_4, finds it in use and settles on Object_5.
    for (int64_t k = int64_t{n} + 1;; ++k) {
        std::snprintf(object.Name, sizeof object.Name, "Object_%lld", static_cast<long long>(k));
        if (!name_in_use(map, object.Name)) return;
    }
}

// The record is zeroed, so fields that callers do not set start as 0. Null means the heap failed;
// setting the error is left to the caller.
ZEL_Object *new_object() {
    return static_cast<ZEL_Object *>(ZEL_Calloc(1, sizeof(ZEL_Object)));
}

void set_common_defaults(ZEL_Object &object, const ZEL_Volume &labels) {
    set_whole_box(object, labels);
    object.Opacity = 0.5f;
    object.OpacityThickness = 1;
    object.ColorWeight = 0.5f;
}

// A new zeroed label volume of the map's sizes; null with the error set.
ZEL_Volume *new_label_volume(int32_t width, int32_t height, int32_t depth) {
    ZEL_Volume *v = ZEL_CreateVolume(nullptr, width, height, depth, ZEL_UNSIGNED_CHAR);
    // The fill with 0 gives every voxel to object 0, the first object of a new map.
    if (v && !ZEL_SetVolume(v, 0.0)) {
        ZEL_DestroyVolume(v);
        return nullptr;
    }
    return v;
}

// Index of the current label volume among Volumes (0 when it is not listed).
int32_t current_index(const ZEL_ObjectMap &map) {
    for (int32_t v = 0; v < map.NumberOfVolumes; ++v) {
        if (map.Volumes[v] == map.Volume) return v;
    }
    return 0;
}

// Copies every label volume of the source into the copy; false with the
// error of the volume copy set (the failed slot is then empty).
bool copy_label_volumes(const ZEL_ObjectMap &source, ZEL_ObjectMap &copy) {
    for (int32_t v = 0; v < source.NumberOfVolumes; ++v) {
        // The copy's existing volume is offered as the destination, and the slot takes whatever
        // the call returns.
        copy.Volumes[v] = ZEL_CopyVolume(label_volume(source, v), copy.Volumes[v]);
        if (!copy.Volumes[v]) return false;
    }
    // The selection is carried over by index, because the source's pointer would make the copy
    // refer to the source's volume. If the source has Volumes[2] selected, so does the copy.
    copy.Volume = copy.Volumes[source.NumberOfVolumes > 1 ? current_index(source) : 0];
    return true;
}

// Gives the copy a record for each object slot of the source and empties
// the slots the source does not use; false when the heap failed.
bool copy_objects(const ZEL_ObjectMap &source, ZEL_ObjectMap &copy) {
    // Walks all slots, not just those below NumberOfObjects, so records left from a destination
    // that had more objects are freed.
    for (int32_t i = 0; i < kMaxObjects; ++i) {
        if (!source.Object[i]) {
            ZEL_Free(copy.Object[i]);
            copy.Object[i] = nullptr;
            continue;
        }
        // A record the destination already has is reused and overwritten; only an empty slot
        // allocates.
        if (!copy.Object[i] && !(copy.Object[i] = new_object())) return false;
        *copy.Object[i] = *source.Object[i];
    }
    std::memcpy(copy.ShowObject, source.ShowObject, sizeof copy.ShowObject);
    std::memcpy(copy.MinimumPixelValue, source.MinimumPixelValue, sizeof copy.MinimumPixelValue);
    std::memcpy(copy.MaximumPixelValue, source.MaximumPixelValue, sizeof copy.MaximumPixelValue);
    return true;
}

}  // namespace

// The entry points run this before they follow the map's pointers. It guarantees at least one
// volume, 8-bit labels of matching size and a record in each slot below NumberOfObjects. A map
// with no objects passes, and slots past the count are not looked at.
bool map_is_well_formed(const ZEL_ObjectMap *map) {
    if (!map || !map->Volume || map->Volume->DataType != ZEL_UNSIGNED_CHAR) return false;
    if (map->NumberOfVolumes < 1 || !map->Volumes) return false;
    if (map->NumberOfObjects < 0 || map->NumberOfObjects > kMaxObjects) return false;
    for (int32_t v = 0; v < map->NumberOfVolumes; ++v) {
        const ZEL_Volume *labels = map->Volumes[v];
        if (!labels || labels->DataType != ZEL_UNSIGNED_CHAR || !matches_map_size(*labels, *map))
            return false;
    }
    for (int32_t i = 0; i < map->NumberOfObjects; ++i) {
        if (!map->Object[i]) return false;
    }
    return true;
}

// Both ends of the box are inclusive: a width of 256 gives 0 .. 255. The bounds are stored in 16
// bits, so a size up to 32768 fits.
void set_whole_box(ZEL_Object &object, const ZEL_Volume &labels) {
    object.MinimumXValue = object.MinimumYValue = object.MinimumZValue = 0;
    object.MaximumXValue = static_cast<int16_t>(labels.Width - 1);
    object.MaximumYValue = static_cast<int16_t>(labels.Height - 1);
    object.MaximumZValue = static_cast<int16_t>(labels.Depth - 1);
}

// The start colour stays at the record's zeros, so this object's ramp runs from black to white.
// The caller owns the record and sets the error when it is null.
ZEL_Object *new_original_object(const ZEL_Volume &labels) {
    ZEL_Object *object = new_object();
    if (!object) return nullptr;
    std::strcpy(object->Name, "Original");
    object->DisplayFlag = 1;
    object->Shades = 64;
    object->EndRed = object->EndGreen = object->EndBlue = 255;
    set_common_defaults(*object, labels);
    return object;
}

ZEL_ObjectMap *create_object_map(int32_t width, int32_t height, int32_t depth, int32_t volumes) {
    if (volumes < 1) return fail(ZEL_MALLOC_FAILED);
    // The array size is checked before the count is cast for ZEL_Calloc.
    if (heap_size(volumes, sizeof(ZEL_Volume *)) < 0) return fail(ZEL_MALLOC_FAILED);
    auto *map = static_cast<ZEL_ObjectMap *>(ZEL_Calloc(1, sizeof(ZEL_ObjectMap)));
    if (!map) return fail(ZEL_MALLOC_FAILED);
    map->Version = kMapVersion;
    map->Volumes = static_cast<ZEL_Volume **>(
        ZEL_Calloc(static_cast<uint32_t>(volumes), sizeof(ZEL_Volume *)));
    if (!map->Volumes) {
        ZEL_DestroyObjectMap(map);
        return fail(ZEL_MALLOC_FAILED);
    }
    // Set once the array exists. Its slots start out null, so destroying a partly built map finds
    // null, not a stray pointer, in each slot not yet filled.
    map->NumberOfVolumes = volumes;
    for (int32_t v = 0; v < volumes; ++v) {
        if (!(map->Volumes[v] = new_label_volume(width, height, depth))) {
            ZEL_DestroyObjectMap(map);  // keeps the volume's error
            return nullptr;
        }
    }
    // The selection must be in place before the first object is made, because that object's box is
    // taken from this volume.
    map->Volume = map->Volumes[0];
    if (!(map->Object[0] = new_original_object(*map->Volume))) {
        ZEL_DestroyObjectMap(map);
        return fail(ZEL_MALLOC_FAILED);
    }
    map->NumberOfObjects = 1;
    return map;
}

// Each voxel goes through the table exactly once, so chained entries do not run together. With 2
// to 255 and 3 to 2, a voxel of 3 ends as 2 and is not carried on to 255.
void relabel_all(ZEL_ObjectMap &map, const uint8_t (&table)[256]) {
    for (int32_t v = 0; v < map.NumberOfVolumes; ++v) {
        ZEL_Volume &labels = *label_volume(map, v);
        const int32_t width = labels.Width;
        for_each_label_row<uint8_t>(labels, [&](uint8_t *row, int32_t, int32_t) {
            for (int32_t x = 0; x < width; ++x)
                row[x] = table[row[x]];
        });
    }
}

// Touches the selected volume only, unlike relabel_all; the other volumes keep `from`.
void relabel_current(ZEL_ObjectMap &map, uint8_t from, uint8_t to) {
    const int32_t width = map.Volume->Width;
    for_each_label_row<uint8_t>(*map.Volume, [&](uint8_t *row, int32_t, int32_t) {
        for (int32_t x = 0; x < width; ++x)
            row[x] = row[x] == from ? to : row[x];
    });
}

}  // namespace zel

extern "C" {

ZEL_API ZEL_ObjectMap *ZEL_CreateObjectMap(int32_t width, int32_t height, int32_t depth) {
    return zel::create_object_map(width, height, depth, 1);
}

ZEL_API ZEL_ObjectMap *ZEL_Create4DObjectMap(int32_t width, int32_t height, int32_t depth,
                                             int32_t volumes) {
    return zel::create_object_map(width, height, depth, volumes);
}

ZEL_API void ZEL_DestroyObjectMap(ZEL_ObjectMap *map) {
    if (!map) return;
    // Volumes is null when creation failed at that allocation. Volume gets no destroy call of its
    // own, because creation and selection point it at an entry of this list.
    if (map->Volumes) {
        for (int32_t v = 0; v < map->NumberOfVolumes; ++v)
            ZEL_DestroyVolume(map->Volumes[v]);
        ZEL_Free(map->Volumes);
    }
    // Frees all slots whatever NumberOfObjects says, so a record stored before the count was
    // raised is released too.
    for (ZEL_Object *object : map->Object)
        ZEL_Free(object);
    ZEL_Free(map);
}

ZEL_API int32_t ZEL_SelectObjectMap(ZEL_ObjectMap *map, int32_t n) {
    if (!zel::map_is_well_formed(map)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    // A map of an older version offers volume 0 alone, however many its list holds.
    const int32_t count = map->Version < zel::kMapVersion ? 1 : map->NumberOfVolumes;
    if (n < 0 || n >= count) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    map->Volume = map->Volumes[n];
    return 1;
}

ZEL_API ZEL_ObjectMap *ZEL_CopyObjectMap(const ZEL_ObjectMap *source, ZEL_ObjectMap *destination) {
    // Copying a map onto itself returns it untouched. Two null pointers do not take this exit;
    // they reach the check below and fail there.
    if (source && source == destination) return destination;
    zel::Output<zel::ObjectMapRecord> out(destination, {source});
    if (!zel::map_is_well_formed(source)) return out.fail(ZEL_ILLEGAL_PARAMETER);
    const ZEL_Volume &shape = *source->Volume;
    ZEL_ObjectMap *copy =
        out.acquire(shape.Width, shape.Height, shape.Depth, source->NumberOfVolumes);
    if (!copy) return nullptr;
    copy->Version = source->Version;
    copy->NumberOfObjects = source->NumberOfObjects;
    // A failed volume copy has already set its error, so the output is only abandoned here. A
    // failed object copy reports nothing itself, hence the explicit error further down.
    if (!zel::copy_label_volumes(*source, *copy)) return out.abandon();
    copy->NeedsSaving = source->NeedsSaving;
    copy->NeedsRegionsCalculated = source->NeedsRegionsCalculated;
    if (!zel::copy_objects(*source, *copy)) return out.fail(ZEL_MALLOC_FAILED);
    return out.release();
}

ZEL_API int32_t ZEL_AddObject(ZEL_ObjectMap *map) {
    if (!map) return 0;
    if (!zel::map_is_well_formed(map)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    const int32_t n = map->NumberOfObjects;
    // A full map returns 0 without setting an error, as a null map does.
    if (n >= zel::kMaxObjects) return 0;
    ZEL_Object *object = zel::new_object();
    if (!object) return zel::fail(ZEL_MALLOC_FAILED);
    // The name is chosen while the record is still outside the map, so the search does not compare
    // it with itself.
    zel::set_free_name(*object, *map, n);
    // Beside the 64 shades of Original, twelve appended objects of 16 come to 64 + 12 * 16 = 256,
    // the most build_bands can lay out.
    object->Shades = 16;
    zel::set_cycle_colour(*object, n);
    zel::set_common_defaults(*object, *map->Volume);
    // Appending at index n leaves existing labels valid. The record is stored before the count
    // rises, so the count does not cover an empty slot.
    map->Object[n] = object;
    map->NumberOfObjects = n + 1;
    map->NeedsSaving = ZEL_TRUE;
    return 1;
}

ZEL_API int32_t ZEL_DeleteObject(ZEL_ObjectMap *map, int32_t i) {
    if (!zel::map_is_well_formed(map)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    const int32_t n = map->NumberOfObjects;
    // The last remaining object cannot be deleted; this and an index out of range return 0 without
    // an error.
    if (i < 0 || i >= n || n < 2) return 0;
    ZEL_Free(map->Object[i]);
    for (int32_t k = i; k + 1 < n; ++k)
        map->Object[k] = map->Object[k + 1];
    map->Object[n - 1] = nullptr;
    map->NumberOfObjects = n - 1;

    // Labels have to follow the shifted slots in every volume. Deleting object 2 keeps 0 and 1,
    // turns 2 into 255 and lowers each higher label by one, so 3 becomes 2 and 255 becomes 254.
    uint8_t table[256];
    for (int32_t label = 0; label < 256; ++label) {
        table[label] = static_cast<uint8_t>(label == i ? 255 : label > i ? label - 1 : label);
    }
    zel::relabel_all(*map, table);
    map->NeedsSaving = ZEL_TRUE;
    return 1;
}

}  // extern "C"
