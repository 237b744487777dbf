/*
 * zel.h - the chief public header of the zel medical image library.
 *
 * Common rules, stated once for every function of the library:
 *
 *  - Failure: a failing function sets the process-wide last error (a number
 *    and a message, see ZEL_GetErrorNumber) and returns a null pointer or 0.
 *    Success returns the object or 1.  Functions whose result can be a
 *    legitimate 0 (numeric info look-ups, pixel reads) reset the last error
 *    to 0 first, so callers test ZEL_GetErrorNumber afterwards.
 *
 *  - Output objects: operations that produce an image, volume, matrix or
 *    colormap take the output as their last argument.  A null pointer makes
 *    a new one; one of the right size and data type is overwritten; any other
 *    is destroyed and replaced.  The result is returned; always continue with
 *    the returned pointer.  On failure the output passed in has been
 *    destroyed and the result is a null pointer.
 *
 *  - Ownership: records, buffers, info strings and copied texts handed to
 *    the caller come from the library heap (ZEL_Malloc); release texts with
 *    ZEL_Free and records with their destroy function.  Destroy functions
 *    accept a null pointer.
 *
 *  - Info strings: a heap text of entries " key=value".  Every function that
 *    changes an info string may return a different pointer and releases the
 *    old one:  info = ZEL_PutNumericInfo("Key", 1.0, info);
 *
 *  - Stored values: a double stored into an integer element by the fills and
 *    pixel writes is truncated toward zero and only the low 8, 16 or 32 bits
 *    are kept (300.7 stored as unsigned char gives 44, -1 gives 255).  A
 *    colour given as one number is packed red * 65536 + green * 256 + blue.
 *
 *  - Threads: entry points run in the caller's thread.  Process-wide state
 *    (progress callbacks, allocation hooks, the history switch) is not
 *    locked; set it up before starting threads that call the library.  The
 *    last error and the samplers are safe to use from several threads.
 */
#ifndef ZEL_ZEL_H
#define ZEL_ZEL_H

#include <stdint.h>

#if defined(_WIN32)
#define ZEL_API __declspec(dllexport)
#elif defined(__GNUC__)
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
#define ZEL_TRANSVERSE 0
#define ZEL_CORONAL 1
#define ZEL_SAGITTAL 2
#define ZEL_OBLIQUE 3 /* refused by the plane functions */

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

/* An info string: one heap text of entries " key=value". */
typedef char *ZEL_Info;

typedef struct ZEL_Colormap {
    int32_t Size;   /* number of entries */
    uint8_t *Red;   /* Size entries each */
    uint8_t *Green;
    uint8_t *Blue;
} ZEL_Colormap;

typedef struct ZEL_List {
    int32_t NumberOfItems;
    char **Items; /* NumberOfItems heap texts; a slot may be null */
} ZEL_List;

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

typedef struct ZEL_FPoint2 {
    float X, Y;
} ZEL_FPoint2;

typedef struct ZEL_FPoint3 {
    float X, Y, Z;
} ZEL_FPoint3;

/* Point lists: BlockSize is the initial capacity and the growth step. */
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

/* One plane.  Pixel (x, y) of band b is element YTable[y] + x + b * PixelsPerImage. */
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
 * ZTable[z] + YTable[y] + x + b * VoxelsPerVolume. */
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
/* Errors and the library heap                                              */
/* ------------------------------------------------------------------------ */

/* Stores the last error; the message is kept by pointer, not copied. */
ZEL_API const char *ZEL_SetError(int32_t number, const char *message);
ZEL_API int32_t ZEL_GetErrorNumber(void);
ZEL_API const char *ZEL_GetErrorMessage(void);
/* Prints "prefix:message" (or the message alone) to stderr. */
ZEL_API int32_t ZEL_Error(const char *prefix);

ZEL_API void *ZEL_Malloc(uint32_t bytes);
ZEL_API void *ZEL_Calloc(uint32_t count, uint32_t bytes);
ZEL_API void *ZEL_Realloc(void *pointer, uint32_t bytes);
ZEL_API void ZEL_Free(void *pointer);

/* ------------------------------------------------------------------------ */
/* Data types and byte order                                                */
/* ------------------------------------------------------------------------ */

ZEL_API int32_t ZEL_DataTypeToBytes(int32_t type);
ZEL_API int32_t ZEL_DataTypeToBands(int32_t type);
ZEL_API int32_t ZEL_VerifyDataType(int32_t type);
ZEL_API double ZEL_MaximumDataValue(int32_t type);
ZEL_API double ZEL_MinimumDataValue(int32_t type);
ZEL_API const char *zel_DataTypeNameFromInt(int32_t type);
ZEL_API int32_t zel_DataTypeFromName(const char *name);

ZEL_API void ZEL_SwapShort(void *pointer);
ZEL_API void ZEL_SwapInt(void *pointer);
ZEL_API void ZEL_SwapFloat(void *pointer);
ZEL_API void ZEL_SwapLong(void *pointer);
ZEL_API void ZEL_SwapDouble(void *pointer);
ZEL_API void ZEL_SwapBlock(void *buffer, int32_t bytes);
ZEL_API void ZEL_SwapImage(ZEL_Image *image);
ZEL_API void ZEL_ReverseBits(const uint8_t *in, uint8_t *out, int32_t count);

/* ------------------------------------------------------------------------ */
/* Info strings and string lists                                            */
/* ------------------------------------------------------------------------ */

/* Look-ups: the value as a new heap text (release with ZEL_Free), or a number. */
ZEL_API char *ZEL_GetStringInfo(const char *key, const char *info);
ZEL_API double ZEL_GetNumericInfo(const char *key, const char *info);
ZEL_API ZEL_List *ZEL_ListInfo(const char *info);

/* Changes: each returns the info text to use from then on. */
ZEL_API char *ZEL_RemoveInfo(const char *key, char *info);
ZEL_API char *ZEL_PutStringInfo(const char *key, const char *value, char *info);
ZEL_API char *ZEL_PutNumericInfo(const char *key, double value, char *info);
ZEL_API char *ZEL_PutFormattedInfo(const char *key, const char *format, double value, char *info);
ZEL_API char *ZEL_PutHistoryInfo(const char *text, char *info);
ZEL_API char *ZEL_MergeInfo(const char *source, char *destination);

ZEL_API ZEL_List *ZEL_CreateList(int32_t count);
ZEL_API void ZEL_DestroyList(ZEL_List *list);

/* ------------------------------------------------------------------------ */
/* Colormaps                                                                */
/* ------------------------------------------------------------------------ */

ZEL_API ZEL_Colormap *ZEL_CreateColormap(int32_t size);
ZEL_API void ZEL_DestroyColormap(ZEL_Colormap *colormap);
ZEL_API ZEL_Colormap *ZEL_CopyColormap(const ZEL_Colormap *source, ZEL_Colormap *destination);
ZEL_API int32_t ZEL_SaveColormap(const char *file_name, const ZEL_Colormap *colormap);
ZEL_API ZEL_Colormap *ZEL_LoadColormap(const char *file_name);

/* ------------------------------------------------------------------------ */
/* Images                                                                   */
/* ------------------------------------------------------------------------ */

typedef void *(*ZEL_AllocateHook)(int32_t bytes);
typedef void (*ZEL_FreeHook)(void *pointer);

ZEL_API ZEL_Image *ZEL_CreateImage(void *pixels, int32_t width, int32_t height, int32_t type);
ZEL_API void ZEL_DestroyImage(ZEL_Image *image);
ZEL_API ZEL_Image *ZEL_CopyImage(const ZEL_Image *source, ZEL_Image *destination);
ZEL_API double ZEL_GetPixel(const ZEL_Image *image, const ZEL_Point2 *point);
ZEL_API int32_t ZEL_PutPixel(ZEL_Image *image, const ZEL_Point2 *point, double value);
ZEL_API int32_t ZEL_SetImage(ZEL_Image *image, double value);
ZEL_API int32_t ZEL_SetImageEdges(ZEL_Image *image, double value, int32_t x_edge, int32_t y_edge);
ZEL_API int32_t ZEL_PutSubImage(const ZEL_Image *source, ZEL_Image *destination,
                                const ZEL_Point2 *offset);
ZEL_API int32_t ZEL_FindImageMaxMin(ZEL_Image *image, double *maximum, double *minimum);
ZEL_API int32_t ZEL_QuickImageMaxMin(ZEL_Image *image, double *maximum, double *minimum);
ZEL_API ZEL_AllocateHook ZEL_AlternateAllocateFunction(ZEL_AllocateHook hook);
ZEL_API ZEL_FreeHook ZEL_AlternateFreeFunction(ZEL_FreeHook hook);

/* ------------------------------------------------------------------------ */
/* Volumes                                                                  */
/* ------------------------------------------------------------------------ */

ZEL_API ZEL_Volume *ZEL_CreateVolume(void *voxels, int32_t width, int32_t height, int32_t depth,
                                     int32_t type);
ZEL_API void ZEL_DestroyVolume(ZEL_Volume *volume);
ZEL_API ZEL_Volume *ZEL_CopyVolume(const ZEL_Volume *source, ZEL_Volume *destination);
ZEL_API double ZEL_GetVoxel(const ZEL_Volume *volume, const ZEL_Point3 *point);
ZEL_API int32_t ZEL_PutVoxel(ZEL_Volume *volume, const ZEL_Point3 *point, double value);
ZEL_API int32_t ZEL_SetVolume(ZEL_Volume *volume, double value);
ZEL_API int32_t ZEL_SetVolumeEdges(ZEL_Volume *volume, double value, int32_t x_edge,
                                   int32_t y_edge, int32_t z_edge);
ZEL_API ZEL_Image *ZEL_GetOrthogonal(const ZEL_Volume *volume, int32_t orientation, int32_t slice,
                                     ZEL_Image *output);
ZEL_API int32_t ZEL_PutOrthogonal(const ZEL_Image *image, ZEL_Volume *volume,
                                  int32_t orientation, int32_t slice);
ZEL_API int32_t ZEL_FindVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum);
ZEL_API int32_t ZEL_QuickVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum);

/* ------------------------------------------------------------------------ */
/* Progress, display and counter callbacks, worker threads, file names      */
/* ------------------------------------------------------------------------ */

/* Answers 0 to ask the running operation to stop. */
typedef int32_t (*ZEL_ProgressCallback)(int32_t percent);
/* Receives the text the host passed to ZEL_DisplayProgress, formatted once,
 * as ("%s", text). */
typedef int32_t (*ZEL_DisplayCallback)(const char *format, ...);
typedef int32_t (*ZEL_CounterCallback)(int32_t count);
typedef void (*ZEL_ThreadFunction)(void *argument);

ZEL_API int32_t ZEL_Progress(int32_t percent);
ZEL_API ZEL_ProgressCallback ZEL_ProgressFunction(ZEL_ProgressCallback callback);
ZEL_API void ZEL_DisableProgress(void);
ZEL_API void ZEL_EnableProgress(void);

ZEL_API int32_t ZEL_DisplayProgress(const char *format, ...);
ZEL_API int32_t ZEL_DisplayVProgress(const char *format, ...);
ZEL_API ZEL_DisplayCallback ZEL_DisplayProgressFunction(ZEL_DisplayCallback callback);
ZEL_API ZEL_DisplayCallback ZEL_DisplayVProgressFunction(ZEL_DisplayCallback callback);
ZEL_API int32_t ZEL_Counter(int32_t count);
ZEL_API ZEL_CounterCallback ZEL_CounterFunction(ZEL_CounterCallback callback);

ZEL_API int32_t ZEL_NumberOfThreads(int32_t n);
ZEL_API int32_t zel_CreateThread(ZEL_ThreadFunction function, void *argument);
ZEL_API void zel_ExitThread(void);
ZEL_API void zel_WaitForThreads(void);

ZEL_API void zel_FixPathSeparators(char *name);

/* ------------------------------------------------------------------------ */
/* Point lists                                                              */
/* ------------------------------------------------------------------------ */

ZEL_API ZEL_PointList2 *ZEL_CreatePointList2(int32_t block_size);
ZEL_API ZEL_PointList3 *ZEL_CreatePointList3(int32_t block_size);
ZEL_API ZEL_IPointList2 *ZEL_CreateIPointList2(int32_t block_size);
ZEL_API ZEL_IPointList3 *ZEL_CreateIPointList3(int32_t block_size);
ZEL_API ZEL_FPointList2 *ZEL_CreateFPointList2(int32_t block_size);
ZEL_API ZEL_FPointList3 *ZEL_CreateFPointList3(int32_t block_size);
ZEL_API ZEL_PointValueList *ZEL_CreatePointValueList(int32_t block_size);

ZEL_API void ZEL_DestroyPointList2(ZEL_PointList2 *list);
ZEL_API void ZEL_DestroyPointList3(ZEL_PointList3 *list);
ZEL_API void ZEL_DestroyIPointList2(ZEL_IPointList2 *list);
ZEL_API void ZEL_DestroyIPointList3(ZEL_IPointList3 *list);
ZEL_API void ZEL_DestroyFPointList2(ZEL_FPointList2 *list);
ZEL_API void ZEL_DestroyFPointList3(ZEL_FPointList3 *list);
ZEL_API void ZEL_DestroyPointValueList(ZEL_PointValueList *list);
ZEL_API void ZEL_DestroyMultiList2(ZEL_MultiList2 *list);

ZEL_API int32_t ZEL_AddPoint2(ZEL_PointList2 *list, const ZEL_Point2 *point);
ZEL_API int32_t ZEL_AddPoint3(ZEL_PointList3 *list, const ZEL_Point3 *point);
ZEL_API int32_t ZEL_AddIPoint2(ZEL_IPointList2 *list, const ZEL_IPoint2 *point);
ZEL_API int32_t ZEL_AddIPoint3(ZEL_IPointList3 *list, const ZEL_IPoint3 *point);
ZEL_API int32_t ZEL_AddFPoint2(ZEL_FPointList2 *list, const ZEL_FPoint2 *point);
ZEL_API int32_t ZEL_AddFPoint3(ZEL_FPointList3 *list, const ZEL_FPoint3 *point);
ZEL_API int32_t ZEL_AddPointValue(ZEL_PointValueList *list, const ZEL_Point2 *point, double value);

ZEL_API int32_t ZEL_InsertPoint2(ZEL_PointList2 *list, int32_t index, const ZEL_Point2 *point);
ZEL_API int32_t ZEL_InsertPoint3(ZEL_PointList3 *list, int32_t index, const ZEL_Point3 *point);
ZEL_API int32_t ZEL_InsertIPoint2(ZEL_IPointList2 *list, int32_t index, const ZEL_IPoint2 *point);
ZEL_API int32_t ZEL_InsertIPoint3(ZEL_IPointList3 *list, int32_t index, const ZEL_IPoint3 *point);
ZEL_API int32_t ZEL_InsertFPoint2(ZEL_FPointList2 *list, int32_t index, const ZEL_FPoint2 *point);
ZEL_API int32_t ZEL_InsertFPoint3(ZEL_FPointList3 *list, int32_t index, const ZEL_FPoint3 *point);
ZEL_API int32_t ZEL_InsertPointValue(ZEL_PointValueList *list, int32_t index,
                                     const ZEL_Point2 *point, double value);

/* ------------------------------------------------------------------------ */
/* Samplers, matrices and point transforms                                  */
/* ------------------------------------------------------------------------ */

/* Samplers: the value of an image or volume at a fractional position, in
 * pixel (voxel) units; sample (i, j, k) lies exactly at (i, j, k).  Each
 * stores 1 in *inside when the position lies inside and 0 when it does not
 * (a non-finite coordinate is outside), and returns the value as a double;
 * a colour value is packed red * 65536 + green * 256 + blue.  They only
 * read the record, so any number of threads may sample at once. */
ZEL_API double ZEL_NearestNeighborVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                        int32_t *inside);
ZEL_API double ZEL_NearestNeighborPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                        int32_t *inside);
ZEL_API double ZEL_InterpolatedVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                     int32_t *inside);
ZEL_API double ZEL_InterpolatedPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                     int32_t *inside);
/* Cubic convolution (Catmull-Rom) over 4 samples per axis; positions below 1
 * or at or beyond the last sample of an axis are sampled linearly. */
ZEL_API double ZEL_CubicSplineInterpolatedVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                                int32_t *inside);
ZEL_API double ZEL_CubicSplineInterpolatedPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                                int32_t *inside);
/* Windowed sinc over 2L samples per axis, L the window limit; positions below
 * 1 or at or beyond the last sample of an axis are sampled linearly. */
ZEL_API double ZEL_SincInterpolatedVoxel(const ZEL_Volume *volume, const ZEL_FPoint3 *point,
                                         int32_t *inside);
ZEL_API double ZEL_SincInterpolatedPixel(const ZEL_Image *image, const ZEL_FPoint2 *point,
                                         int32_t *inside);
/* The window limit L (1 to 12, initially 6): n = 0 restores 6, n < 0 only
 * reads it, n > 0 sets min(n, 12).  Returns the limit after the call. */
ZEL_API int32_t ZEL_SincWindowLimit(int32_t n);

/* Matrices.  Any shape can be created, copied and set to identity; the
 * geometric operations need 4x4 matrices (18 "Illegal Matrix" otherwise)
 * and apply their elementary transform on the left of the matrix passed in.
 * The output may be one of the inputs. */
#define ZEL_XAXIS 1
#define ZEL_YAXIS 2
#define ZEL_ZAXIS 4

ZEL_API ZEL_Matrix *ZEL_CreateMatrix(int32_t rows, int32_t columns);
ZEL_API void ZEL_DestroyMatrix(ZEL_Matrix *matrix);
ZEL_API ZEL_Matrix *ZEL_CopyMatrix(const ZEL_Matrix *source, ZEL_Matrix *output);
ZEL_API void ZEL_SetIdentityMatrix(ZEL_Matrix *matrix);
/* output = a x b (b acts first on a column vector). */
ZEL_API ZEL_Matrix *ZEL_MultiplyMatrix(const ZEL_Matrix *a, const ZEL_Matrix *b,
                                       ZEL_Matrix *output);
/* output = Rz x Ry x Rx x m, angles in degrees; an angle of 0 is left out. */
ZEL_API ZEL_Matrix *ZEL_RotateMatrix(const ZEL_Matrix *m, double x, double y, double z,
                                     ZEL_Matrix *output);
ZEL_API ZEL_Matrix *ZEL_TranslateMatrix(const ZEL_Matrix *m, double tx, double ty, double tz,
                                        ZEL_Matrix *output);
ZEL_API ZEL_Matrix *ZEL_ScaleMatrix(const ZEL_Matrix *m, double sx, double sy, double sz,
                                    ZEL_Matrix *output);
/* Negates the axes named in the mask (ZEL_XAXIS | ZEL_YAXIS | ZEL_ZAXIS). */
ZEL_API ZEL_Matrix *ZEL_MirrorMatrix(const ZEL_Matrix *m, int32_t axes, ZEL_Matrix *output);
/* Gauss-Jordan elimination with full pivoting; a singular matrix is not
 * detected (its inverse holds non-finite elements). */
ZEL_API ZEL_Matrix *ZEL_InvertMatrix(const ZEL_Matrix *m, ZEL_Matrix *output);

/* Point transforms, in place: the point is taken relative to the centre of
 * the input grid ((Width - 1) / 2, ...; the origin for null), multiplied by
 * the 4x4 matrix (row 3 unused) and placed relative to the centre of the
 * output grid.  Integer points are rounded half away from zero and keep the
 * low 16 or 32 bits; float points are not rounded.  Returns 1, or 0 with 18
 * "Illegal Matrix" for a matrix that is not 4x4 and 5 "Illegal Parameter"
 * for a null point or list. */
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

#endif /* ZEL_ZEL_H */
