/*
 * zel.h - the chief public header of the zel medical image library.
 *
 * Common rules, stated once for every function of the library:
 *
 *  - Failure: a failing function sets the process-wide last error (a number
 *    and a message, see ZEL_GetErrorNumber) and returns a null pointer, 0 or
 *    0.0; success returns the object or 1.  Exceptions are told per
 *    function (the info changers, for one, return the info unchanged when
 *    they refuse).  A successful call leaves the last error as it was unless
 *    its comment says that it resets it to 0.  Functions whose result can be
 *    a legitimate 0 (numeric info look-ups, pixel and voxel reads, samplers)
 *    end with the last error 0 on success, so callers test
 *    ZEL_GetErrorNumber afterwards.  Null record or pointer arguments are
 *    refused with 5 "Illegal Parameter" unless told otherwise.
 *
 *  - Output objects: operations that produce an image, volume, matrix or
 *    colormap take the output as their last argument.  A null pointer makes
 *    a new one; one of the right size and data type is overwritten; any other
 *    is destroyed and replaced.  The result is returned; always continue with
 *    the returned pointer.  On failure the output passed in has been
 *    destroyed and the result is null.
 *
 *  - Ownership: records, buffers, info strings and copied texts handed to
 *    the caller come from the library heap (ZEL_Malloc); release texts with
 *    ZEL_Free and records with their destroy function.  Destroy functions
 *    accept a null pointer and do nothing.  Texts returned as const char *
 *    (error messages, type names) are not the caller's to free.
 *
 *  - Sizes: widths, heights, depths and counts must not be negative, and
 *    the whole buffer of an image or volume (all bands) or of a matrix must
 *    fit a signed 32-bit byte count, 2 GiB less one byte; anything larger is
 *    refused with 5 "Illegal Parameter".  Positions are ZEL_Point2 and
 *    ZEL_Point3, whose members are 16-bit: pixels and voxels past 32767 on
 *    an axis cannot be reached by the functions that take them (use Mem,
 *    YTable and ZTable directly).
 *
 *  - Info strings: a heap text of entries " key=value" (an empty info is
 *    " ").  Every function that changes an info string may return a
 *    different pointer and then has released the old one:
 *    info = ZEL_PutNumericInfo("Key", 1.0, info);
 *    A put or merge that runs out of memory releases the old text and
 *    returns null.
 *
 *  - Value range: "MaximumDataValue" and "MinimumDataValue" in a record's
 *    info cache its value range.  The fills and the range scans write them;
 *    ZEL_PutSubImage and ZEL_GetOrthogonal remove them from the image they
 *    write; pixel and voxel writes, edge fills, ZEL_PutOrthogonal and writes
 *    through Mem leave them as they were, so a cached range may be stale.
 *
 *  - Stored values: a double stored into an integer element by the fills and
 *    pixel writes is truncated toward zero and only the low 8, 16 or 32 bits
 *    are kept (300.7 stored as unsigned char gives 44, -1 gives 255; NaN
 *    gives 0).  ZEL_FLOAT stores the value rounded to single precision,
 *    ZEL_DOUBLE_FLOAT stores it unchanged.  A colour given as one number is
 *    packed red * 65536 + green * 256 + blue.
 *
 *  - Threads: entry points run in the caller's thread.  Process-wide state
 *    (progress, display and counter callbacks, allocation hooks, the history
 *    switch, the worker list) is not locked; set it up before starting
 *    threads that call the library.  The last error, the heap and the
 *    samplers are safe to use from several threads; a record must not be
 *    changed while another thread uses it.
 */
#ifndef ZEL_ZEL_H
#define ZEL_ZEL_H

#include <stdint.h>

#if defined(__GNUC__)
#define ZEL_API __attribute__((visibility("default")))
#else
#define ZEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Error numbers                                                            */
/* ------------------------------------------------------------------------ */

#define ZEL_NO_ERROR 0
#define ZEL_MALLOC_FAILED 1
#define ZEL_ILLEGAL_DATATYPE 4
#define ZEL_ILLEGAL_PARAMETER 5
#define ZEL_CONFLICTING_INPUT_OUTPUT 6
#define ZEL_UNSUPPORTED_OPERATION 7
#define ZEL_NO_MATCHING_INFO 10
#define ZEL_BAD_MATCHING_INFO 11
#define ZEL_ILLEGAL_MATRIX 18
#define ZEL_USER_INTERRUPT 950
#define ZEL_IMAGE_FILE_CREATE_FAILED 1002
#define ZEL_UNKNOWN_FORMAT 1003
#define ZEL_IMAGE_READ_FAILED 1004
#define ZEL_IMAGE_WRITE_FAILED 1005
#define ZEL_INCOMPATIBLE_IMAGE 1006
#define ZEL_INCOMPATIBLE_VOLUME 1007
#define ZEL_BAD_VOLUME_NUMBER 1008
#define ZEL_BAD_SLICE_NUMBER 1009
#define ZEL_FILE_OPEN_ERROR 1010
#define ZEL_CORRUPT_FILE 1013
#define ZEL_FILE_DOESNT_EXIST 1014
#define ZEL_FILE_PERMISSION_ERROR 1015
#define ZEL_NO_SPACE_ON_DEVICE 1016
#define ZEL_READ_ONLY_FILE_SYSTEM 1017
#define ZEL_FORMAT_DOES_NOT_SUPPORT_READ 1018
#define ZEL_INCOMPATIBLE_FILE 1020
#define ZEL_FORMAT_DOES_NOT_SUPPORT_4D 1023
#define ZEL_DIRECTORY_DOESNT_EXIST 1024
#define ZEL_BAD_INPUT_SPECTRUM 1600
#define ZEL_COLORMAP_OPEN_ERROR 2200
#define ZEL_COLORMAP_CREATE_ERROR 2201
#define ZEL_BAD_COLORMAP_VALUE 2202
#define ZEL_BAD_COLORMAP_FORMAT 2203
#define ZEL_COLORMAP_READ_ERROR 2204
#define ZEL_COLORMAP_WRITE_ERROR 2205

/* ------------------------------------------------------------------------ */
/* Data types (one bit each; also the format registry's support bits)       */
/* ------------------------------------------------------------------------ */

#define ZEL_UNSIGNED_CHAR 1
#define ZEL_SIGNED_CHAR 2
#define ZEL_UNSIGNED_SHORT 4
#define ZEL_SIGNED_SHORT 8
#define ZEL_UNSIGNED_INT 16
#define ZEL_SIGNED_INT 32
#define ZEL_FLOAT 64
#define ZEL_COMPLEX 128 /* two floats: real, then imaginary */
#define ZEL_COLOR 256   /* three one-byte planes: red, green, blue */
#define ZEL_DOUBLE_FLOAT 16384

/* Plane orientations of a volume. */
#define ZEL_TRANSVERSE 0 /* x, y at one z */
#define ZEL_CORONAL 1    /* x, z at one y */
#define ZEL_SAGITTAL 2   /* y, z at one x */
#define ZEL_OBLIQUE 3    /* refused by the plane functions */

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

/* An info string: one heap text of entries " key=value". */
typedef char *ZEL_Info;

/* A colormap owns its three arrays. */
typedef struct ZEL_Colormap {
    int32_t Size; /* number of entries */
    uint8_t *Red; /* Size entries each */
    uint8_t *Green;
    uint8_t *Blue;
} ZEL_Colormap;

/* A string list owns its texts and its array. */
typedef struct ZEL_List {
    int32_t NumberOfItems;
    char **Items; /* NumberOfItems heap texts; a slot may be null */
} ZEL_List;

/* Pixel and voxel positions: 16-bit, so at most 32767 on an axis. */
typedef struct ZEL_Point2 {
    int16_t X, Y;
} ZEL_Point2;

typedef struct ZEL_Point3 {
    int16_t X, Y, Z;
    int16_t Reserved; /* never read or written by the library */
} ZEL_Point3;

typedef struct ZEL_IPoint2 {
    int32_t X, Y;
} ZEL_IPoint2;

typedef struct ZEL_IPoint3 {
    int32_t X, Y, Z;
} ZEL_IPoint3;

/* Fractional positions, as the samplers take them. */
typedef struct ZEL_FPoint2 {
    float X, Y;
} ZEL_FPoint2;

typedef struct ZEL_FPoint3 {
    float X, Y, Z;
} ZEL_FPoint3;

/* Point lists: BlockSize is the initial capacity and the growth step.  The
 * list owns Points, which moves whenever the list grows. */
#define ZEL_DECLARE_POINT_LIST(ListType, PointType) \
    typedef struct ListType {                       \
        int32_t NumberOfPoints;                     \
        int32_t MaximumPoints;                      \
        int32_t BlockSize;                          \
        PointType *Points;                          \
    } ListType
ZEL_DECLARE_POINT_LIST(ZEL_PointList2, ZEL_Point2);
ZEL_DECLARE_POINT_LIST(ZEL_PointList3, ZEL_Point3);
ZEL_DECLARE_POINT_LIST(ZEL_IPointList2, ZEL_IPoint2);
ZEL_DECLARE_POINT_LIST(ZEL_IPointList3, ZEL_IPoint3);
ZEL_DECLARE_POINT_LIST(ZEL_FPointList2, ZEL_FPoint2);
ZEL_DECLARE_POINT_LIST(ZEL_FPointList3, ZEL_FPoint3);
#undef ZEL_DECLARE_POINT_LIST

typedef struct ZEL_PointValueList {
    int32_t NumberOfPoints;
    int32_t MaximumPoints;
    int32_t BlockSize;
    ZEL_Point2 *Points;
    double *Values; /* value i belongs to point i */
} ZEL_PointValueList;

/* Owns its lists and its array; the library makes none, it only destroys. */
typedef struct ZEL_MultiList2 {
    int32_t NumberOfLists;
    ZEL_PointList2 **Lists; /* each may be null */
} ZEL_MultiList2;

/* A matrix of Rows row pointers to Columns doubles; geometric transforms are
 * 4x4, act on column vectors and keep the translation in column 3. */
typedef struct ZEL_Matrix {
    int32_t Rows;
    int32_t Columns;
    double **Matrix;
} ZEL_Matrix;

/* Who releases an image's or volume's buffer. */
#define ZEL_MEM_CALLER 0     /* the caller's buffer, never released */
#define ZEL_MEM_LIBRARY 1    /* the library heap */
#define ZEL_MEM_ALTERNATE -1 /* the alternate free hook */
#define ZEL_MEM_MAPPED 2     /* volumes only: a view of a file mapped by the host */

/* One plane.  Pixel (x, y) of band b is element YTable[y] + x + b * PixelsPerImage.
 * The caller may replace Mem, Colormap and Info; ZEL_DestroyImage releases
 * what they hold at that time. */
typedef struct ZEL_Image {
    void *Mem;
    int32_t DataType;
    int32_t Width;
    int32_t Height;
    int32_t BytesPerPixel; /* per band */
    int32_t BytesPerLine;
    int32_t BytesPerImage; /* one plane */
    int32_t PixelsPerImage;
    ZEL_Colormap *Colormap;
    char *Info;
    int32_t *YTable;
    int32_t MemOwnership;
} ZEL_Image;

/* A stack of planes.  Voxel (x, y, z) of band b is element
 * ZTable[z] + YTable[y] + x + b * VoxelsPerVolume.  A mapped view
 * (MemOwnership 2) is set up by the host: Mem is the first voxel, and the
 * info holds ".MMAP_OFFSET" (bytes from the view's start to Mem) and the
 * file descriptors ".MMAP_HANDLE" and ".MMAP_HANDLE2". */
typedef struct ZEL_Volume {
    void *Mem;
    int32_t DataType;
    int32_t Width;
    int32_t Height;
    int32_t Depth;
    int32_t BytesPerPixel;
    int32_t BytesPerLine;
    int32_t BytesPerImage;
    int32_t PixelsPerImage;
    int32_t BytesPerVolume; /* also the distance between colour planes */
    int32_t VoxelsPerVolume;
    ZEL_Colormap *Colormap;
    char *Info;
    int32_t *ZTable;
    int32_t *YTable;
    int32_t MemOwnership;
} ZEL_Volume;

/* ------------------------------------------------------------------------ */
/* The last error                                                           */
/* ------------------------------------------------------------------------ */

/* Stores the last error and returns message.  The message is kept by
 * pointer, not copied: pass a text that lives as long as it may be read.
 * The number and message are stored as one pair, so a reader never sees a
 * number with another call's message; each distinct pair a host sets is
 * remembered (a few bytes) for the life of the process. */
ZEL_API const char *ZEL_SetError(int32_t number, const char *message);
/* The last error's number (0 before any error) and message ("" before any). */
ZEL_API int32_t ZEL_GetErrorNumber(void);
ZEL_API const char *ZEL_GetErrorMessage(void);
/* Prints "prefix:message" and a line feed (the message alone for a null or
 * empty prefix) to stderr; with no message stored, prints and stores "NULL".
 * Returns 0, or EOF when stderr cannot be flushed. */
ZEL_API int32_t ZEL_Error(const char *prefix);

/* ------------------------------------------------------------------------ */
/* The library heap                                                         */
/* ------------------------------------------------------------------------ */

/* malloc, calloc, realloc and free of the heap the library allocates from
 * and releases to; use them for anything the library will free.  They set
 * no error: a null result means the heap failed.  ZEL_Realloc with 0 bytes
 * frees the block and returns null.  A new block is not cleared (except by
 * ZEL_Calloc). */
ZEL_API void *ZEL_Malloc(uint32_t bytes);
ZEL_API void *ZEL_Calloc(uint32_t count, uint32_t bytes);
ZEL_API void *ZEL_Realloc(void *pointer, uint32_t bytes);
ZEL_API void ZEL_Free(void *pointer);

/* ------------------------------------------------------------------------ */
/* Data types                                                               */
/* ------------------------------------------------------------------------ */

/* Bytes of one band of one element (complex 8, colour 1), and the number of
 * bands (colour 3, others 1).  An invalid code: 0 with 4 "Illegal DataType". */
ZEL_API int32_t ZEL_DataTypeToBytes(int32_t type);
ZEL_API int32_t ZEL_DataTypeToBands(int32_t type);
/* 1 for one of the ten codes; else 0 with 4 "Illegal DataType". */
ZEL_API int32_t ZEL_VerifyDataType(int32_t type);
/* The type's value range; reset the last error to 0 first.  ZEL_SIGNED_CHAR
 * gives -127 (not -128); ZEL_FLOAT and ZEL_DOUBLE_FLOAT both give
 * +-3.402823466e38; colour 0 to 255.  Complex or an invalid code: 0.0 with
 * 7 "Unsupported Operation". */
ZEL_API double ZEL_MaximumDataValue(int32_t type);
ZEL_API double ZEL_MinimumDataValue(int32_t type);
/* The constant's name ("ZEL_FLOAT"), or "ZEL_UNKNOWN"; a static text. */
ZEL_API const char *zel_DataTypeNameFromInt(int32_t type);
/* The code of an exact, case-sensitive constant name; 0 for any other text
 * or null.  Neither name function sets an error. */
ZEL_API int32_t zel_DataTypeFromName(const char *name);

/* ------------------------------------------------------------------------ */
/* Byte and bit order                                                       */
/* ------------------------------------------------------------------------ */

/* Reverse the bytes of one value in place: 2 bytes (Short), 4 (Int, Float)
 * or 8 (Long, Double).  A null pointer is left alone. */
ZEL_API void ZEL_SwapShort(void *pointer);
ZEL_API void ZEL_SwapInt(void *pointer);
ZEL_API void ZEL_SwapFloat(void *pointer);
ZEL_API void ZEL_SwapLong(void *pointer);
ZEL_API void ZEL_SwapDouble(void *pointer);
/* Swaps each pair of bytes of the buffer; an odd last byte stays.  A null
 * buffer or fewer than 2 bytes: nothing happens. */
ZEL_API void ZEL_SwapBlock(void *buffer, int32_t bytes);
/* Reverses the bytes of each of the PixelsPerImage elements of one plane
 * (complex: each float).  One-byte and colour images, invalid types and a
 * null image are left as they are; no error is set. */
ZEL_API void ZEL_SwapImage(ZEL_Image *image);
/* out[i] = in[i] with its bit order reversed, for count bytes (in and out
 * may be the same buffer).  Null buffers: nothing happens. */
ZEL_API void ZEL_ReverseBits(const uint8_t *in, uint8_t *out, int32_t count);

/* ------------------------------------------------------------------------ */
/* Info strings                                                             */
/* ------------------------------------------------------------------------ */

/* Keys are non-empty and hold no blank and no "=" outside double quotes;
 * an invalid key is error 10 "No Matching Info".  A key is found at the
 * first " key=" in the text.  Keys beginning with "." are private: a merge
 * does not carry them into an existing destination. */

/* The value of key without its quotes, as a new heap text (release with
 * ZEL_Free).  Null info, invalid or missing key: null with 10; heap: 1. */
ZEL_API char *ZEL_GetStringInfo(const char *key, const char *info);
/* The value of key as a number, read as "%lf" reads it (C locale).  Null
 * or empty info, missing or invalid key: 0.0 with 10.  Found: the last error is reset to 0; a value
 * that is not a number (a quoted one included): 0.0 with 11. */
ZEL_API double ZEL_GetNumericInfo(const char *key, const char *info);
/* A new list of the entries as "key=value" texts (quotes kept), sorted by
 * byte-wise comparison of the whole text; release with ZEL_DestroyList.
 * Null info: null with 5; heap: null with 1. */
ZEL_API ZEL_List *ZEL_ListInfo(const char *info);

/* Removes key in place and returns the same pointer.  A key holding "*",
 * "?" or "[...]" is a pattern and removes every matching key.  A missing
 * key is no error; an invalid key: 10, nothing removed; a null or empty key
 * or info: nothing happens. */
ZEL_API char *ZEL_RemoveInfo(const char *key, char *info);
/* Removes key (every match of a pattern) and writes ' key="value"' in front
 * of the rest; a null or empty info starts from " ".  Refused, with the
 * info returned unchanged: an invalid key (10), a null value or one holding
 * a double quote (5).  Heap: the old info released, null with 1. */
ZEL_API char *ZEL_PutStringInfo(const char *key, const char *value, char *info);
/* As ZEL_PutStringInfo, unquoted: a whole 32-bit value as "%d", anything
 * else as "%lf" without its trailing zeros (2.5, "4294967295."). */
ZEL_API char *ZEL_PutNumericInfo(const char *key, double value, char *info);
/* As ZEL_PutNumericInfo with the caller's format, which must hold exactly
 * one double conversion (flags, width and precision up to 4096, optional
 * "l", one of f F e E g G a A; "%%" allowed).  Padding blanks are dropped and
 * fraction zeros trimmed.  A bad format, or a text that still holds white
 * space or a quote: 5, info returned unchanged. */
ZEL_API char *ZEL_PutFormattedInfo(const char *key, const char *format, double value, char *info);
/* "On" and "Off" switch history recording (on at start) and return the info
 * unchanged; any other text is appended to the "History" entry (after a
 * ":") while recording is on.  The first entry leaves 10 as the last error
 * although it succeeds.  Null text: 5, info unchanged. */
ZEL_API char *ZEL_PutHistoryInfo(const char *text, char *info);
/* Merges source into destination (entries in key order; the source wins
 * except on private keys) and returns it; a null destination gives a copy of
 * the whole source.  A null source (or an unlistable text): null with 5 and
 * the destination left as it was, so info = ZEL_MergeInfo(src, info) must
 * keep the old pointer until the result is checked.  Heap: the destination
 * released, null with 1. */
ZEL_API char *ZEL_MergeInfo(const char *source, char *destination);

/* A new list of count null slots (release with ZEL_DestroyList).
 * Negative count: null with 5; heap: null with 1. */
ZEL_API ZEL_List *ZEL_CreateList(int32_t count);
/* Releases every text (null slots skipped), the array and the list. */
ZEL_API void ZEL_DestroyList(ZEL_List *list);

/* ------------------------------------------------------------------------ */
/* Colormaps                                                                */
/* ------------------------------------------------------------------------ */

/* A new grey ramp of size entries from 0 to 255 (release with
 * ZEL_DestroyColormap).  Size below 2: null with 5; heap: null with 1. */
ZEL_API ZEL_Colormap *ZEL_CreateColormap(int32_t size);
/* Releases the three arrays and the record. */
ZEL_API void ZEL_DestroyColormap(ZEL_Colormap *colormap);
/* Copies source into destination, which is made (null) or resized as
 * needed, and returns it: colormap = ZEL_CopyColormap(source, colormap).
 * A null source destroys the destination and returns null without an
 * error.  A malformed source (5) or a heap failure (1) destroys the
 * destination too. */
ZEL_API ZEL_Colormap *ZEL_CopyColormap(const ZEL_Colormap *source, ZEL_Colormap *destination);
/* Writes one "red green blue" line per entry.  An existing file is replaced
 * only once everything was written (a failure leaves it as it was).  Null
 * or malformed colormap: 5; cannot create (or may not write) the file:
 * 2201; a write failure: 2205. */
ZEL_API int32_t ZEL_SaveColormap(const char *file_name, const ZEL_Colormap *colormap);
/* Reads a file of decimal triples 0..255 separated by any white space (up to
 * the first text that is not an integer) into a new colormap.  Cannot open:
 * 2200; a value outside 0..255: 2202; no number or a count that is not a
 * multiple of 3: 2203; one triple: 5; unreadable: 2204; heap: 1. */
ZEL_API ZEL_Colormap *ZEL_LoadColormap(const char *file_name);

/* ------------------------------------------------------------------------ */
/* Images                                                                   */
/* ------------------------------------------------------------------------ */

/* The alternate allocation hooks (see ZEL_AlternateAllocateFunction). */
typedef void *(*ZEL_AllocateHook)(int32_t bytes);
typedef void (*ZEL_FreeHook)(void *pointer);

/* A new image.  Given pixels are borrowed (MemOwnership 0: never freed, and
 * they must hold bands x width x height elements); else a new buffer from
 * the allocate hook (-1) or the heap (1), which is NOT cleared.  Info is " ",
 * no colormap.  Invalid type: 4; negative size or a buffer over 2 GiB: 5;
 * heap: 1 (nothing left allocated). */
ZEL_API ZEL_Image *ZEL_CreateImage(void *pixels, int32_t width, int32_t height, int32_t type);
/* Releases the colormap, the info, the row table, the buffer by its
 * MemOwnership (0 untouched, -1 through the free hook) and the record. */
ZEL_API void ZEL_DestroyImage(ZEL_Image *image);
/* Copies the pixels, colormap and info into destination by the output rule
 * (a reused destination keeps its own entries and private keys, except its
 * value range, which described its old pixels; the source's entries win).
 * source == destination is returned untouched.  Null source: 5; a failed
 * creation: its error. */
ZEL_API ZEL_Image *ZEL_CopyImage(const ZEL_Image *source, ZEL_Image *destination);
/* The pixel's value (unsigned int as unsigned, colour packed).  Resets the
 * last error to 0 first.  Outside the image or a null argument: 0.0 with 5;
 * complex or invalid type: 0.0 with 4. */
ZEL_API double ZEL_GetPixel(const ZEL_Image *image, const ZEL_Point2 *point);
/* Stores value by the stored-value rules (colour into the three planes).
 * Outside or null: 5; complex or invalid type: 4; the image unchanged.  The
 * value-range keys are not updated. */
ZEL_API int32_t ZEL_PutPixel(ZEL_Image *image, const ZEL_Point2 *point, double value);
/* Sets every pixel (complex: real part value, imaginary 0; colour packed)
 * and, except for complex and colour, writes both value-range keys as the
 * value passed, not as stored (300.7 on unsigned char stores 44, caches
 * 300.7).  Invalid type: 4. */
ZEL_API int32_t ZEL_SetImage(ZEL_Image *image, double value);
/* Sets y_edge rows at the top and bottom, then x_edge columns at both sides
 * of the other rows; an edge of half the size or more covers the axis, a
 * negative edge is 0.  The eight single-band types only; complex, colour and
 * invalid types: 4.  The value-range keys are not touched. */
ZEL_API int32_t ZEL_SetImageEdges(ZEL_Image *image, double value, int32_t x_edge, int32_t y_edge);
/* Pastes every band of source into destination with its top-left pixel at
 * offset, then removes the destination's value-range keys.  Types differ or
 * invalid: 4; a negative offset or a source that does not fit: 5; the
 * destination unchanged on failure.  Colormap and info are not copied. */
ZEL_API int32_t ZEL_PutSubImage(const ZEL_Image *source, ZEL_Image *destination,
                                const ZEL_Point2 *offset);
/* Find scans every pixel of every band (colour: one range over the three
 * planes), stores the range, writes both value-range keys and resets the
 * last error.  Quick returns the cached keys when both are numbers and
 * minimum < maximum (a constant image is always rescanned), else does what
 * Find does.  Complex or invalid type: 7, outputs untouched; empty image: 5. */
ZEL_API int32_t ZEL_FindImageMaxMin(ZEL_Image *image, double *maximum, double *minimum);
ZEL_API int32_t ZEL_QuickImageMaxMin(ZEL_Image *image, double *maximum, double *minimum);
/* Install the hooks (null removes one) and return the hook passed.  When an
 * allocate hook is set, ZEL_CreateImage and ZEL_CreateVolume take new
 * buffers from it (MemOwnership -1); such a buffer is released through the
 * free hook installed when it is destroyed, or not at all when none is. */
ZEL_API ZEL_AllocateHook ZEL_AlternateAllocateFunction(ZEL_AllocateHook hook);
ZEL_API ZEL_FreeHook ZEL_AlternateFreeFunction(ZEL_FreeHook hook);

/* ------------------------------------------------------------------------ */
/* Volumes                                                                  */
/* ------------------------------------------------------------------------ */

/* A new volume, as ZEL_CreateImage with the depth: borrowed voxels or a new
 * buffer that is NOT cleared.  Invalid type: 4; negative size or a buffer
 * over 2 GiB: 5; heap: 1. */
ZEL_API ZEL_Volume *ZEL_CreateVolume(void *voxels, int32_t width, int32_t height, int32_t depth,
                                     int32_t type);
/* Releases the buffer by its MemOwnership, the colormap, the tables, the
 * info and the record; leaves the last error as it was.  A mapped view (2)
 * is unmapped from Mem - ".MMAP_OFFSET" to the buffer's end and both handles
 * closed; without ".MMAP_OFFSET" nothing is unmapped or closed, and a
 * missing handle key closes nothing.  A view start that is not on a page
 * boundary is not unmapped.  Failures are printed to stdout and otherwise
 * ignored. */
ZEL_API void ZEL_DestroyVolume(ZEL_Volume *volume);
/* As ZEL_CopyImage, copying slice by slice with ZEL_Progress before each; a
 * stop request destroys the destination and fails with 950. */
ZEL_API ZEL_Volume *ZEL_CopyVolume(const ZEL_Volume *source, ZEL_Volume *destination);
/* The twins of ZEL_GetPixel and ZEL_PutPixel: the same values, rules and
 * errors (5 outside, 4 complex or invalid); Get resets the last error first,
 * Put leaves the value-range keys as they were. */
ZEL_API double ZEL_GetVoxel(const ZEL_Volume *volume, const ZEL_Point3 *point);
ZEL_API int32_t ZEL_PutVoxel(ZEL_Volume *volume, const ZEL_Point3 *point, double value);
/* The twin of ZEL_SetImage over every voxel: the range keys are written as
 * the value passed, except for complex and colour.  Invalid type: 4. */
ZEL_API int32_t ZEL_SetVolume(ZEL_Volume *volume, double value);
/* Sets z_edge slices at both ends, then y_edge rows at the top and bottom
 * of the other slices, then x_edge columns at both sides of the other rows
 * (each clipped to the volume).  Colour is handled (unlike images);
 * complex and invalid types: 4.  The value-range keys are not touched. */
ZEL_API int32_t ZEL_SetVolumeEdges(ZEL_Volume *volume, double value, int32_t x_edge, int32_t y_edge,
                                   int32_t z_edge);
/* Plane slice of the given orientation as an image by the output rule:
 * transverse W x H (pixel (c, r) = voxel (c, r, slice)), coronal W x D
 * (c, slice, r), sagittal H x D (slice, c, r).  The image gets the volume's
 * colormap and info, "Orientation", "SliceNumber" and voxel sizes renamed to
 * its axes; its range keys are removed.  On success the last error is that
 * of the last key it looked up (".InterlaceType" of a colour volume, then
 * the volume's voxel sizes for coronal and sagittal planes): 10 when that
 * key is missing, 0 when found, unchanged when it looked none up.
 * Orientation or slice out of range: 5; a colour volume with
 * ".InterlaceType" 1 outside transverse: 4. */
ZEL_API ZEL_Image *ZEL_GetOrthogonal(const ZEL_Volume *volume, int32_t orientation, int32_t slice,
                                     ZEL_Image *output);
/* Writes image into plane slice of the volume (the layout of
 * ZEL_GetOrthogonal); the volume's info, range keys included, is not
 * changed.  A colour volume's ".InterlaceType" look-up leaves its outcome
 * as the last error on success (10 missing, 0 found).  Types differ: 6;
 * invalid type or an interlaced colour volume: 4; orientation or slice out
 * of range: 5; wrong image size: 6; the volume unchanged on failure. */
ZEL_API int32_t ZEL_PutOrthogonal(const ZEL_Image *image, ZEL_Volume *volume, int32_t orientation,
                                  int32_t slice);
/* The twins of ZEL_FindImageMaxMin and ZEL_QuickImageMaxMin over every voxel
 * (no progress is reported). */
ZEL_API int32_t ZEL_FindVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum);
ZEL_API int32_t ZEL_QuickVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum);

/* ------------------------------------------------------------------------ */
/* Progress, display and counter callbacks                                  */
/* ------------------------------------------------------------------------ */

/* Answers 0 to ask the running operation to stop. */
typedef int32_t (*ZEL_ProgressCallback)(int32_t percent);
/* Receives the text the host passed to ZEL_DisplayProgress, formatted once,
 * as ("%s", text). */
typedef int32_t (*ZEL_DisplayCallback)(const char *format, ...);
typedef int32_t (*ZEL_CounterCallback)(int32_t count);
typedef void (*ZEL_ThreadFunction)(void *argument);

/* Long operations call this once per slice or piece.  A percent equal to
 * the last one returns 1 without a call; otherwise it is recorded and the
 * callback's answer returned (1 when none is installed). */
ZEL_API int32_t ZEL_Progress(int32_t percent);
/* Installs the progress callback (null removes it), ends any disabling and
 * returns the callback passed. */
ZEL_API ZEL_ProgressCallback ZEL_ProgressFunction(ZEL_ProgressCallback callback);
/* Disable parks the callback; calls nest, and the matching last Enable puts
 * it back. */
ZEL_API void ZEL_DisableProgress(void);
ZEL_API void ZEL_EnableProgress(void);

/* Format the arguments once (printf rules) and hand the text to the display
 * (Display) or second display (DisplayV) callback, returning its answer; 1
 * when none is installed.  A null format is refused with 5 and the callback
 * is not called; a format that cannot be formatted: 5; heap: 1.  The library
 * itself never calls them. */
ZEL_API int32_t ZEL_DisplayProgress(const char *format, ...);
ZEL_API int32_t ZEL_DisplayVProgress(const char *format, ...);
/* Install a display callback (null removes it) and return the one passed. */
ZEL_API ZEL_DisplayCallback ZEL_DisplayProgressFunction(ZEL_DisplayCallback callback);
ZEL_API ZEL_DisplayCallback ZEL_DisplayVProgressFunction(ZEL_DisplayCallback callback);
/* Calls the counter callback only when count moved by more than 1% of
 * itself since the last reported count (exactly 1% is not reported); count
 * 0 resets the last count.  Returns the callback's answer, else 1. */
ZEL_API int32_t ZEL_Counter(int32_t count);
/* Installs the counter callback (null removes it); returns the one passed. */
ZEL_API ZEL_CounterCallback ZEL_CounterFunction(ZEL_CounterCallback callback);

/* ------------------------------------------------------------------------ */
/* Worker threads and file names                                            */
/* ------------------------------------------------------------------------ */

/* The worker count to use, 1 to 128.  n >= 0 stores n (0: look again);
 * n < 0 only reads.  A stored count above 0 is used (above 128: 128);
 * otherwise NUMBER_OF_THREADS, then NUMBER_OF_PROCESSORS (when it is unset,
 * the number of processors this process may run on), else 1.  A count
 * found there is stored. */
ZEL_API int32_t ZEL_NumberOfThreads(int32_t n);
/* Starts a thread running function(argument) and adds it to the one
 * process-wide worker list.  Returns 1, or 0 when 128 are listed or the
 * start failed (no error set; with DEBUG set a line goes to stdout).  A null
 * function: 0 with 5. */
ZEL_API int32_t zel_CreateThread(ZEL_ThreadFunction function, void *argument);
/* Ends the calling worker thread; does not return. */
ZEL_API void zel_ExitThread(void);
/* Waits for every listed thread, last started first, and empties the list. */
ZEL_API void zel_WaitForThreads(void);

/* Rewrites, in place, a name of 3 or more characters that begins with "//"
 * with every "/" turned into "\"; other names (and null) are left as they
 * are.  The library's own file functions do not call it. */
ZEL_API void zel_FixPathSeparators(char *name);

/* ------------------------------------------------------------------------ */
/* Point lists                                                              */
/* ------------------------------------------------------------------------ */

/* A new empty list of capacity block_size (<= 0 means 256), which is also
 * the growth step; Points (and Values) are NOT cleared.  Release with the
 * matching destroy function.  Heap: null with 1. */
ZEL_API ZEL_PointList2 *ZEL_CreatePointList2(int32_t block_size);
ZEL_API ZEL_PointList3 *ZEL_CreatePointList3(int32_t block_size);
ZEL_API ZEL_IPointList2 *ZEL_CreateIPointList2(int32_t block_size);
ZEL_API ZEL_IPointList3 *ZEL_CreateIPointList3(int32_t block_size);
ZEL_API ZEL_FPointList2 *ZEL_CreateFPointList2(int32_t block_size);
ZEL_API ZEL_FPointList3 *ZEL_CreateFPointList3(int32_t block_size);
ZEL_API ZEL_PointValueList *ZEL_CreatePointValueList(int32_t block_size);

/* Release Points (and Values) and the list.  The six point-list kinds share
 * one layout, so any of the first six accepts a list of any of those kinds.
 * ZEL_DestroyMultiList2 releases each listed list, the array and the record. */
ZEL_API void ZEL_DestroyPointList2(ZEL_PointList2 *list);
ZEL_API void ZEL_DestroyPointList3(ZEL_PointList3 *list);
ZEL_API void ZEL_DestroyIPointList2(ZEL_IPointList2 *list);
ZEL_API void ZEL_DestroyIPointList3(ZEL_IPointList3 *list);
ZEL_API void ZEL_DestroyFPointList2(ZEL_FPointList2 *list);
ZEL_API void ZEL_DestroyFPointList3(ZEL_FPointList3 *list);
ZEL_API void ZEL_DestroyPointValueList(ZEL_PointValueList *list);
ZEL_API void ZEL_DestroyMultiList2(ZEL_MultiList2 *list);

/* Append a copy of the point (and value), growing a full list by BlockSize
 * points, which may move Points.  Returns 1; a null argument or an
 * inconsistent list header: 0 with 5; heap: 0 with 1, the list unchanged. */
ZEL_API int32_t ZEL_AddPoint2(ZEL_PointList2 *list, const ZEL_Point2 *point);
ZEL_API int32_t ZEL_AddPoint3(ZEL_PointList3 *list, const ZEL_Point3 *point);
ZEL_API int32_t ZEL_AddIPoint2(ZEL_IPointList2 *list, const ZEL_IPoint2 *point);
ZEL_API int32_t ZEL_AddIPoint3(ZEL_IPointList3 *list, const ZEL_IPoint3 *point);
ZEL_API int32_t ZEL_AddFPoint2(ZEL_FPointList2 *list, const ZEL_FPoint2 *point);
ZEL_API int32_t ZEL_AddFPoint3(ZEL_FPointList3 *list, const ZEL_FPoint3 *point);
ZEL_API int32_t ZEL_AddPointValue(ZEL_PointValueList *list, const ZEL_Point2 *point, double value);

/* As the Add functions, storing the point (and value) at index after moving
 * the points from there up by one; index NumberOfPoints appends.  An index
 * outside 0 .. NumberOfPoints: 0 with 5, the list unchanged. */
ZEL_API int32_t ZEL_InsertPoint2(ZEL_PointList2 *list, int32_t index, const ZEL_Point2 *point);
ZEL_API int32_t ZEL_InsertPoint3(ZEL_PointList3 *list, int32_t index, const ZEL_Point3 *point);
ZEL_API int32_t ZEL_InsertIPoint2(ZEL_IPointList2 *list, int32_t index, const ZEL_IPoint2 *point);
ZEL_API int32_t ZEL_InsertIPoint3(ZEL_IPointList3 *list, int32_t index, const ZEL_IPoint3 *point);
ZEL_API int32_t ZEL_InsertFPoint2(ZEL_FPointList2 *list, int32_t index, const ZEL_FPoint2 *point);
ZEL_API int32_t ZEL_InsertFPoint3(ZEL_FPointList3 *list, int32_t index, const ZEL_FPoint3 *point);
ZEL_API int32_t ZEL_InsertPointValue(ZEL_PointValueList *list, int32_t index,
                                     const ZEL_Point2 *point, double value);

/* ------------------------------------------------------------------------ */
/* Samplers                                                                 */
/* ------------------------------------------------------------------------ */

/* The value of an image or volume at a fractional position, in pixel
 * (voxel) units; sample (i, j, k) lies exactly at (i, j, k).  Each stores 1
 * in *inside when the position lies inside and 0 when it does not (a
 * non-finite coordinate is outside), and writes *inside on every path, a
 * refused record included (the flag then tells where the position lies, as
 * each sampler says below).  The result is a double; a colour value is packed red *
 * 65536 + green * 256 + blue.  The last error is 0 after a call that
 * reports no failure; null arguments: 0.0 with 5 (flag 0).  They only read the
 * record, so any number of threads may sample at once. */

/* Nearest neighbour: the sample at trunc(coordinate + 0.5) on each axis, so
 * -1.5 < x < Width - 0.5 is inside; outside gives 0.0.  Complex or invalid
 * type: 0.0 with 4 "Illegal DataType" and the flag of the position. */
ZEL_API double ZEL_NearestNeighborVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                        int32_t *inside);
ZEL_API double ZEL_NearestNeighborPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                        int32_t *inside);
/* Trilinear (voxel) and bilinear (pixel); neighbours outside add nothing and
 * the rest is not rescaled (one voxel or more outside gives 0.0).  Voxel:
 * inside when 0 <= x <= Width - 1 on each axis.  Pixel: inside only when
 * 0 <= x < Width - 1 and 0 <= y < Height - 1 (the last row and column report
 * 0).  Complex or invalid type: 0.0 with 4 when a sample would be read (with
 * every neighbour outside none is: 0.0, no error); the flag is the
 * position's. */
ZEL_API double ZEL_InterpolatedVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                     int32_t *inside);
ZEL_API double ZEL_InterpolatedPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                     int32_t *inside);
/* Cubic convolution (Catmull-Rom), 4 samples per axis.  In the main region
 * (each coordinate in [1, size - 1)) the flag is 1 and the result is clamped
 * to ZEL_MinimumDataValue .. ZEL_MaximumDataValue (colour bands to 0..255);
 * elsewhere result, flag and error are the linear sampler's.  Complex or
 * invalid type: 0.0 with 7 "Unsupported Operation" and flag 1 in the main
 * region, the linear sampler's result near the border. */
ZEL_API double ZEL_CubicSplineInterpolatedVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                                int32_t *inside);
ZEL_API double ZEL_CubicSplineInterpolatedPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                                int32_t *inside);
/* Windowed sinc over the 2L samples per axis around the position, L the
 * window limit; taps outside the record are dropped without rescaling.  The
 * main region, clamping, border hand-off and errors are the cubic
 * samplers'; a kernel table that cannot be made: 0.0 with 1. */
ZEL_API double ZEL_SincInterpolatedVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                         int32_t *inside);
ZEL_API double ZEL_SincInterpolatedPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                         int32_t *inside);
/* The window limit L (1 to 12, initially 6): n = 0 restores 6, n < 0 only
 * reads it, n > 0 sets min(n, 12).  Returns the limit after the call.  Each
 * sample reads the limit once, so it may change while others sample. */
ZEL_API int32_t ZEL_SincWindowLimit(int32_t n);

/* ------------------------------------------------------------------------ */
/* Matrices                                                                 */
/* ------------------------------------------------------------------------ */

/* Any shape can be created, copied and set to identity; the geometric
 * operations need 4x4 matrices (18 "Illegal Matrix" otherwise) and apply
 * their elementary transform on the left of the matrix passed in.  Outputs
 * follow the output rule, and the output may be one of the inputs. */
#define ZEL_XAXIS 1
#define ZEL_YAXIS 2
#define ZEL_ZAXIS 4

/* A new identity matrix (1.0 where row equals column), each row its own
 * allocation; 0 rows gives a matrix with none.  Release with
 * ZEL_DestroyMatrix.  A negative size or more than 2 GiB in all: null with
 * 5; heap: null with 1. */
ZEL_API ZEL_Matrix *ZEL_CreateMatrix(int32_t rows, int32_t columns);
/* Releases the rows, the row table and the record. */
ZEL_API void ZEL_DestroyMatrix(ZEL_Matrix *matrix);
/* A copy of source in output (output == source is returned as it is).  A
 * null or malformed source: null with 18, the output destroyed. */
ZEL_API ZEL_Matrix *ZEL_CopyMatrix(const ZEL_Matrix *source, ZEL_Matrix *output);
/* Sets a matrix of any shape to identity; a null matrix is ignored. */
ZEL_API void ZEL_SetIdentityMatrix(ZEL_Matrix *matrix);
/* output = a x b (b acts first on a column vector). */
ZEL_API ZEL_Matrix *ZEL_MultiplyMatrix(const ZEL_Matrix *a, const ZEL_Matrix *b,
                                       ZEL_Matrix *output);
/* output = Rz x Ry x Rx x m, angles in degrees; an angle of 0 is left out. */
ZEL_API ZEL_Matrix *ZEL_RotateMatrix(const ZEL_Matrix *m, double x, double y, double z,
                                     ZEL_Matrix *output);
/* output = T x m, T the translation by (tx, ty, tz). */
ZEL_API ZEL_Matrix *ZEL_TranslateMatrix(const ZEL_Matrix *m, double tx, double ty, double tz,
                                        ZEL_Matrix *output);
/* output = S x m, S the scaling by (sx, sy, sz). */
ZEL_API ZEL_Matrix *ZEL_ScaleMatrix(const ZEL_Matrix *m, double sx, double sy, double sz,
                                    ZEL_Matrix *output);
/* Negates the axes named in the mask (ZEL_XAXIS | ZEL_YAXIS | ZEL_ZAXIS):
 * output = D x m; a mask naming none gives a copy of m. */
ZEL_API ZEL_Matrix *ZEL_MirrorMatrix(const ZEL_Matrix *m, int32_t axes, ZEL_Matrix *output);
/* Gauss-Jordan elimination with full pivoting; a singular matrix is not
 * detected (its inverse holds non-finite elements and no error is set). */
ZEL_API ZEL_Matrix *ZEL_InvertMatrix(const ZEL_Matrix *m, ZEL_Matrix *output);

/* ------------------------------------------------------------------------ */
/* Point transforms                                                         */
/* ------------------------------------------------------------------------ */

/* In place: the point (every point of a list) is taken relative to the
 * centre of the input grid ((Width - 1) / 2, ...; the origin for null),
 * multiplied by the 4x4 matrix (row 3 unused; the 2-D forms also ignore
 * row and column 2) and placed relative to the centre of the output grid.
 * Integer points are rounded half away from zero and keep the low 16 or 32
 * bits; float points are not rounded.  Returns 1, or 0 with 18 for a matrix
 * that is not 4x4 (tested first) and 5 for a null point or list. */
ZEL_API int32_t ZEL_TransformPoint3(ZEL_Point3 *point, const ZEL_Matrix *matrix,
                                    const ZEL_Volume *input, const ZEL_Volume *output);
ZEL_API int32_t ZEL_TransformIPoint3(ZEL_IPoint3 *point, const ZEL_Matrix *matrix,
                                     const ZEL_Volume *input, const ZEL_Volume *output);
ZEL_API int32_t ZEL_TransformFPoint3(ZEL_FPoint3 *point, const ZEL_Matrix *matrix,
                                     const ZEL_Volume *input, const ZEL_Volume *output);
ZEL_API int32_t ZEL_TransformPoint2(ZEL_Point2 *point, const ZEL_Matrix *matrix,
                                    const ZEL_Image *input, const ZEL_Image *output);
ZEL_API int32_t ZEL_TransformIPoint2(ZEL_IPoint2 *point, const ZEL_Matrix *matrix,
                                     const ZEL_Image *input, const ZEL_Image *output);
ZEL_API int32_t ZEL_TransformFPoint2(ZEL_FPoint2 *point, const ZEL_Matrix *matrix,
                                     const ZEL_Image *input, const ZEL_Image *output);
ZEL_API int32_t ZEL_TransformPointList3(ZEL_PointList3 *list, const ZEL_Matrix *matrix,
                                        const ZEL_Volume *input, const ZEL_Volume *output);
ZEL_API int32_t ZEL_TransformIPointList3(ZEL_IPointList3 *list, const ZEL_Matrix *matrix,
                                         const ZEL_Volume *input, const ZEL_Volume *output);
ZEL_API int32_t ZEL_TransformFPointList3(ZEL_FPointList3 *list, const ZEL_Matrix *matrix,
                                         const ZEL_Volume *input, const ZEL_Volume *output);
ZEL_API int32_t ZEL_TransformPointList2(ZEL_PointList2 *list, const ZEL_Matrix *matrix,
                                        const ZEL_Image *input, const ZEL_Image *output);
ZEL_API int32_t ZEL_TransformIPointList2(ZEL_IPointList2 *list, const ZEL_Matrix *matrix,
                                         const ZEL_Image *input, const ZEL_Image *output);
ZEL_API int32_t ZEL_TransformFPointList2(ZEL_FPointList2 *list, const ZEL_Matrix *matrix,
                                         const ZEL_Image *input, const ZEL_Image *output);

#ifdef __cplusplus
} /* extern "C" */
#endif

#include "zel/imagefiles.h"
#include "zel/imageops.h"
#include "zel/objectmaps.h"
#endif /* ZEL_ZEL_H */
