/*
 * objectmaps.h - object maps: label volumes of up to 256 objects, each with
 * display, colour, opacity and transform attributes.  Included by zel.h.
 *
 * Rules shared by the functions below (besides those stated in zel.h):
 *
 *  - A map owns its label volumes (Volumes, one ZEL_UNSIGNED_CHAR volume
 *    per time point, all of one size), the array Volumes and its object
 *    records; Volume is the current one of Volumes.  Release a map with
 *    ZEL_DestroyObjectMap only.
 *  - A voxel labelled i belongs to Object[i] when i is below
 *    NumberOfObjects; any other label belongs to no object.
 *  - A map whose members do not hold together (no label volume, a label
 *    volume of another data type or size, a null object record below
 *    NumberOfObjects, a count outside 0..256) is refused with 5
 *    "Illegal Parameter", like a null map.
 *  - Progress: the functions that say so call ZEL_Progress once per slice;
 *    an answer of 0 stops them with 950 "User Interrupt".
 */
#ifndef ZEL_OBJECTMAPS_H
#define ZEL_OBJECTMAPS_H

#include "zel/zel.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef ZEL_TRUE
#define ZEL_TRUE 1
#endif
#ifndef ZEL_FALSE
#define ZEL_FALSE 0
#endif

/* The layout version of every map the library makes. */
#define ZEL_OBJECT_MAP_VERSION 20050829
/* Most objects a map holds. */
#define ZEL_MAX_OBJECTS 256

/* One object: 152 bytes, stored in this order in the object-map file. */
typedef struct ZEL_Object {
    char Name[32]; /* ends in a zero byte */
    int32_t DisplayFlag;
    uint8_t TransformFlag; /* 1: moved by ZEL_RegenerateObjectMap, other nonzero: copied */
    uint8_t MirrorFlag;    /* mirror bits: 1 x, 2 y, 4 z */
    uint8_t StatusFlag;
    uint8_t NeighborsUsedFlag;
    int32_t Shades;
    int32_t StartRed;
    int32_t StartGreen;
    int32_t StartBlue;
    int32_t EndRed;
    int32_t EndGreen;
    int32_t EndBlue;
    int32_t XRotation; /* degrees */
    int32_t YRotation;
    int32_t ZRotation;
    int32_t XTranslation; /* voxels */
    int32_t YTranslation;
    int32_t ZTranslation;
    int32_t XCenter; /* of the bounding box, from the volume's centre */
    int32_t YCenter;
    int32_t ZCenter;
    int32_t XRotationIncrement;
    int32_t YRotationIncrement;
    int32_t ZRotationIncrement;
    int32_t XTranslationIncrement;
    int32_t YTranslationIncrement;
    int32_t ZTranslationIncrement;
    int16_t MinimumXValue; /* bounding box, both ends included */
    int16_t MinimumYValue;
    int16_t MinimumZValue;
    int16_t MaximumXValue;
    int16_t MaximumYValue;
    int16_t MaximumZValue;
    float Opacity;
    int32_t OpacityThickness;
    float ColorWeight;
} ZEL_Object;

/* A label volume per time point and up to 256 objects. */
typedef struct ZEL_ObjectMap {
    int32_t Version;
    int32_t NumberOfObjects;
    ZEL_Volume *Volume; /* the current label volume, one of Volumes */
    ZEL_Object *Object[ZEL_MAX_OBJECTS];
    uint8_t ShowObject[ZEL_MAX_OBJECTS];
    uint8_t MinimumPixelValue[ZEL_MAX_OBJECTS];
    uint8_t MaximumPixelValue[ZEL_MAX_OBJECTS];
    int32_t NeedsSaving;            /* ZEL_TRUE or ZEL_FALSE */
    int32_t NeedsRegionsCalculated; /* ZEL_TRUE or ZEL_FALSE */
    int32_t NumberOfVolumes;
    ZEL_Volume **Volumes;
} ZEL_ObjectMap;

/* ------------------------------------------------------------------------ */
/* Maps and objects                                                         */
/* ------------------------------------------------------------------------ */

/* A new map of one zeroed label volume and one object ("Original",
 * displayed, 64 shades, black to white, box the whole volume); Version
 * 20050829, both flags and the three byte tables 0.  Release with
 * ZEL_DestroyObjectMap.  Negative sizes or a buffer over 2 GiB: null with
 * 5; heap: null with 1; nothing is left allocated. */
ZEL_API ZEL_ObjectMap *ZEL_CreateObjectMap(int32_t width, int32_t height, int32_t depth);
/* As ZEL_CreateObjectMap with `volumes` zeroed label volumes (Volume is
 * the first).  A count below 1: null with 1. */
ZEL_API ZEL_ObjectMap *ZEL_Create4DObjectMap(int32_t width, int32_t height, int32_t depth,
                                             int32_t volumes);
/* Releases every label volume, every object record, Volumes and the map.
 * A null map is ignored. */
ZEL_API void ZEL_DestroyObjectMap(ZEL_ObjectMap *map);
/* Makes Volumes[n] the current Volume; returns 1.  A map older than
 * version 20050829 has only volume 0.  n out of range or a bad map: 0 with
 * 5, Volume unchanged. */
ZEL_API int32_t ZEL_SelectObjectMap(ZEL_ObjectMap *map, int32_t n);
/* A deep copy of source in destination by the output rule (reused when its
 * label volumes have the source's sizes and number); the copy's current
 * volume is its copy of the source's.  Source == destination returns it
 * unchanged.  Reports progress while copying label volumes; a stop: null
 * with 950.  A bad source: null with 5; heap: null with 1.  On failure the
 * destination passed in has been destroyed; the source is never changed. */
ZEL_API ZEL_ObjectMap *ZEL_CopyObjectMap(const ZEL_ObjectMap *source, ZEL_ObjectMap *destination);
/* Appends an object (the new Object[NumberOfObjects - 1]): named
 * "Object_k" with the first k above its index not in use, not displayed,
 * 16 shades, colour from a seven-colour cycle, box the whole volume; sets
 * NeedsSaving.  Returns 1; 0 without an error for a null map or one of 256
 * objects; heap: 0 with 1.  No voxel is relabelled; unchanged on failure. */
ZEL_API int32_t ZEL_AddObject(ZEL_ObjectMap *map);
/* Removes object i: its voxels (in every label volume) become 255, labels
 * above i go down by one, later objects move down a slot; sets NeedsSaving.
 * Returns 1; 0 without an error for i out of range or a map of fewer than
 * 2 objects (nothing changed); a bad map: 0 with 5. */
ZEL_API int32_t ZEL_DeleteObject(ZEL_ObjectMap *map, int32_t i);

/* ------------------------------------------------------------------------ */
/* Editing and measures (the current label volume unless told otherwise)    */
/* ------------------------------------------------------------------------ */

/* Labels i every voxel where the 8-bit mask (the map's size) is nonzero;
 * sets both flags.  Returns 1.  Progress per slice; a stop leaves the
 * slices done so far painted (0 with 950).  Bad map or i: 5; mask not
 * ZEL_UNSIGNED_CHAR: 4; other sizes: 6 (checked in that order; nothing
 * changed). */
ZEL_API int32_t ZEL_PutObject(const ZEL_Volume *mask, ZEL_ObjectMap *map, int32_t i);
/* An 8-bit volume holding 1 where the label is i and 0 elsewhere, in the
 * output by the output rule (its info and colormap kept when reused).
 * Progress per slice; a stop destroys the output: null with 950.  A bad
 * map or i, or an output that is one of the map's label volumes: null with
 * 5 and the output left as it was. */
ZEL_API ZEL_Volume *ZEL_GetObject(const ZEL_ObjectMap *map, int32_t i, ZEL_Volume *output);
/* Appends M displayed objects, M the largest value of the 8-bit label
 * volume (found by scanning it; a cached value range is not trusted), and
 * labels each voxel of value v > 0 as object NumberOfObjects - 1 + v (as
 * counted before the call); sets both flags.  Returns 1.  Bad map: 5; not
 * ZEL_UNSIGNED_CHAR: 4; other sizes: 6; more than 256 objects in all: 5;
 * nothing changed.  An append that fails: 0 with 1, the objects appended so
 * far kept and no voxel relabelled. */
ZEL_API int32_t ZEL_PutMultipleObjects(const ZEL_Volume *labels, ZEL_ObjectMap *map);
/* to >= 0: relabels every voxel of object `from` as `to`, sets both flags
 * and sets the boxes of both objects to 0 .. Width, Height, Depth.
 * to < 0: each voxel of `from` takes the most frequent displayed object
 * among its 26 neighbours (ties: the one met first, z, then y, then x
 * outermost to innermost), in passes that see only the labels from before
 * the pass, until every voxel found a neighbour or a pass changed nothing;
 * sets NeedsSaving only.  Returns 1; 0 without an error when from or to is
 * out of range, from == to, or (neighbours) the map has fewer than 2
 * objects.  A bad map: 0 with 5; heap: 0 with 1 (the neighbour passes
 * completed before it stay). */
ZEL_API int32_t ZEL_ReassignObject(ZEL_ObjectMap *map, int32_t from, int32_t to);
/* Removes the objects without a voxel in any label volume, keeping the
 * order of the others and relabelling the voxels (labels at or above the
 * old count go down by one); sets NeedsSaving when it removed any.
 * Returns the number removed (0 when none; the map can end with no
 * object).  A bad map: 0 with 5. */
ZEL_API int32_t ZEL_RemoveUnusedObjects(ZEL_ObjectMap *map);
/* Recomputes the bounding box and centre of every object (all != 0) or of
 * every displayed object over every label volume; an axis without voxels
 * spans the whole volume.  Clears NeedsRegionsCalculated, sets
 * NeedsSaving; returns 1.  Progress per slice of each volume; a stop: 0
 * with 950, boxes half computed and flags unchanged.  A bad map: 0 with 5. */
ZEL_API int32_t ZEL_CalculateObjectRegions(ZEL_ObjectMap *map, int32_t all);
/* counts[i] = the number of voxels of object i, for i below
 * NumberOfObjects (counts must have room for them).  Returns 1.  Progress
 * per slice; a stop: 0 with 950 and partial counts.  A bad map or null
 * counts: 0 with 5, counts unchanged. */
ZEL_API int32_t ZEL_ComputeObjectVolumes(const ZEL_ObjectMap *map, double *counts);

/* ------------------------------------------------------------------------ */
/* Moving objects by their transforms                                       */
/* ------------------------------------------------------------------------ */

/* Applies every object's pending transform (TransformFlag 1: moved, other
 * nonzero: copied) to the labels of a three-dimensional map and, in the
 * same places, to the grey volume of the same size: a moved object's old
 * voxels take the label and value to their left (else above), then the
 * voxels inside each flagged object's box are placed by its matrix
 * (mirror, then translation, then rotation about the moved centre).
 * Flagged objects then have their transform members cleared and the whole
 * volume as their box; both flags are set.  Returns 1.  Progress per slice;
 * a stop restores both volumes and the transforms and returns 1 without an
 * error.  Null or four-dimensional map: 0 with 5; other sizes: 6; a grey
 * volume of ZEL_COMPLEX, ZEL_COLOR or an invalid type: 4; a stop or heap
 * failure while making the working copies: 0 with 950 or 1.  Nothing is
 * changed on failure. */
ZEL_API int32_t ZEL_RegenerateObjectMap(ZEL_ObjectMap *map, ZEL_Volume *volume);

/* ------------------------------------------------------------------------ */
/* The object-map file (".obj", big-endian)                                 */
/* ------------------------------------------------------------------------ */

/* File names: a name that does not contain ".obj" gets ".obj" appended;
 * the name is used as given otherwise (never rewritten).  A name of 1024
 * bytes or more, with the extension and its zero byte: 1010. */

/* Saves the map in the current layout (version 20050829: the header, every
 * object record, then every slice of every label volume as run-length
 * pairs).  Sets Version to 20050829 once the file is open and, on success,
 * NeedsSaving to 0; returns 1.  The file is written beside the target and
 * renamed over it only when complete, so a failure leaves an existing file
 * as it was.  Progress per slice when the map has several; a stop: 0 with
 * 950.  A null name or a bad map: 0 with 5; the file cannot be created:
 * 1010; a write failure: 1005. */
ZEL_API int32_t ZEL_SaveObjectMap(const char *file_name, ZEL_ObjectMap *map);
/* Loads a map from a file of any layout (the current one and every older
 * one); returns a new map (release with ZEL_DestroyObjectMap) whose Version
 * is the file's (880102 for files without a version word), Volume its first
 * label volume, both flags 0.  Progress per slice when it has several; a
 * stop: null with 950.  A null name: 5; the file cannot be opened: 1010; a
 * header no map can hold, a short or corrupt file, runs that do not cover
 * each slice exactly: 1004; heap: 1.  Nothing is left allocated on
 * failure. */
ZEL_API ZEL_ObjectMap *ZEL_LoadObjectMap(const char *file_name);
/* Reads only the header of an object-map file: its version (880102 when it
 * has none), the label volumes' width, height and depth, the number of
 * label volumes (1 when not stored) and of objects (8 when not stored; note
 * the order).  Returns 1.  A null argument: 0 with 5; cannot be opened:
 * 1010; a header cut short or that no map can hold: 1004.  The outputs are
 * unchanged on failure. */
ZEL_API int32_t ZEL_GetObjectMapInfo(const char *file_name, int32_t *version, int32_t *width,
                                     int32_t *height, int32_t *depth, int32_t *volumes,
                                     int32_t *objects);

/* ------------------------------------------------------------------------ */
/* Colouring an image by object                                             */
/* ------------------------------------------------------------------------ */

/* Display modes of ZEL_ObjectScaleImage. */
#define ZEL_OBJECT_COLOR 0          /* the object's ramp, placed by the window */
#define ZEL_ENHANCED_OBJECT_COLOR 1 /* the ramp over the object's own values */
#define ZEL_OBJECT_COLOR_ONLY 2     /* the object's end colour */
#define ZEL_OBJECT_COLOR_EDGES 3    /* end colour on outlines, grey elsewhere */
#define ZEL_OBJECT_EDGES_ONLY 4     /* end colour on outlines, black elsewhere */
/* Object filters, added to the mode: how modes 0 to 2 draw the pixels of an
 * object whose DisplayFlag is 0.  The filters are ranges, not bits: a flag
 * of 32 .. 63 is ZEL_ENABLED_OBJECTS_ONLY, 64 and above
 * ZEL_COLOR_ENABLED_OBJECTS, and the rest of the flag is the mode. */
#define ZEL_SHOW_ALL_OBJECTS 0       /* like any other object */
#define ZEL_ENABLED_OBJECTS_ONLY 32  /* black (index 0) */
#define ZEL_COLOR_ENABLED_OBJECTS 64 /* grey by the window */

/* Colours in_image (one of the eight scalar types) by the objects that
 * obj_image (one byte per pixel, the same width and height) labels: label
 * l is object l when l is below NumberOfObjects.  A pixel of value v is
 * placed on its object's ramp from the start to the end colour by the
 * window in_min .. in_max (v at or above in_max: the end, at or below
 * in_min: the start), or as enhance_flag's mode says (see the constants
 * above); a label of no object is black, and grey is the window over a
 * grey scale.
 * When the Shades of all objects sum to T <= 256 the result is a
 * ZEL_UNSIGNED_CHAR image whose colormap holds one band of Shades entries
 * per object in object order; each object's first and last index are
 * written to the map's MinimumPixelValue and MaximumPixelValue, and the
 * info gets "MaximumDataValue" T - 1 and "MinimumDataValue" 0.  Otherwise
 * it is a ZEL_COLOR image without colormap or those keys.  The input's
 * info is merged into the output's.  The output rule holds; an output of
 * the right size and type is written in place, also when it is in_image
 * or obj_image (the renderer passes its picture as both).  The map is
 * otherwise only read; calls that share a map may run at the same time.
 * Errors (the output passed in destroyed, null returned): 5 for a null
 * argument, a malformed map or one without objects, an object whose
 * Shades is below 1, sizes that differ, a mode outside 0 .. 4, a complex
 * or colour input, or a label image of another data type than
 * ZEL_UNSIGNED_CHAR or ZEL_SIGNED_CHAR; 1 when memory runs out.  Success
 * leaves the last error as it was. */
ZEL_API ZEL_Image *ZEL_ObjectScaleImage(ZEL_Image *in_image, double in_max, double in_min,
                                        ZEL_Image *obj_image, ZEL_ObjectMap *object_map,
                                        int32_t enhance_flag, ZEL_Image *out_image);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEL_OBJECTMAPS_H */
