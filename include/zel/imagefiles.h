/*
 * imagefiles.h - image files of the zel library: the format registry, the
 * image-file record and its front ends, whole-volume reads and slice-file
 * lists, and the wavelet codec.
 *
 * Included by zel.h; a host includes zel.h only.  Every function follows the
 * common rules stated at the top of zel.h.
 *
 * Formats: every image file belongs to one format of the process-wide
 * registry, a table of ZEL_ImageFormat records in registration order; a
 * format's index in it is the DataFormat number of its files.  The registry
 * initialises itself on its first use.  Once it is built (any registry
 * function has been called) it may be queried from several threads at once;
 * registering, enabling and disabling formats while other threads open
 * files is safe too, but a host normally does it before starting them.
 *
 * Records made by a host's format driver: the open operation returns a
 * ZEL_ImageFile from ZEL_Malloc (or ZEL_Calloc) whose FileName, FileModes
 * and Info are heap texts and whose Colormap is a ZEL_Colormap or null;
 * ZEL_CloseImageFile releases them and the record after the driver's close
 * operation, which releases FormatData.
 */
#ifndef ZEL_IMAGEFILES_H
#define ZEL_IMAGEFILES_H

#include <stdint.h>
#include <stdio.h>

#include "zel/zel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Format support bits (the data-type bits equal the data-type codes)       */
/* ------------------------------------------------------------------------ */

#define ZEL_SUPPORT_UNSIGNED_CHAR 0x1
#define ZEL_SUPPORT_SIGNED_CHAR 0x2
#define ZEL_SUPPORT_UNSIGNED_SHORT 0x4
#define ZEL_SUPPORT_SIGNED_SHORT 0x8
#define ZEL_SUPPORT_UNSIGNED_INT 0x10
#define ZEL_SUPPORT_SIGNED_INT 0x20
#define ZEL_SUPPORT_FLOAT 0x40
#define ZEL_SUPPORT_COMPLEX 0x80
#define ZEL_SUPPORT_COLOR 0x100
#define ZEL_SUPPORT_2D 0x200
#define ZEL_SUPPORT_3D 0x400 /* needed to create files of more than one slice */
#define ZEL_SUPPORT_4D 0x800
#define ZEL_SUPPORT_READ 0x1000  /* probed by ZEL_OpenImageFile, read */
#define ZEL_SUPPORT_WRITE 0x2000 /* created and written */
#define ZEL_SUPPORT_DOUBLE_FLOAT 0x4000
#define ZEL_SUPPORT_APPEND 0x8000

/* ------------------------------------------------------------------------ */
/* Records                                                                  */
/* ------------------------------------------------------------------------ */

/* An open image file: NumVols volumes of Depth slices of Width x Height
 * pixels of DataType.  Byte counts are per band.  The position
 * (CurrentVolume, CurrentSlice) is the slice the next read or write
 * handles.  FormatData is the format driver's own state. */
typedef struct ZEL_ImageFile {
    char *FileName;
    char *FileModes;
    int32_t DataFormat; /* index of the file's format in the registry */
    int32_t DataType;
    int32_t Width;
    int32_t Height;
    int32_t Depth;
    int32_t NumVols;
    int32_t BitsPerPixel;
    int32_t BytesPerPixel;
    int32_t BytesPerLine;
    int32_t BytesPerImage;
    int32_t BytesPerVolume;
    int32_t BytesPerFile; /* -1 when the format does not compute it */
    int32_t PixelsPerImage;
    int32_t VoxelsPerVolume;
    int32_t VoxelsPerFile;
    int32_t CurrentSlice;
    int32_t CurrentVolume;
    ZEL_Colormap *Colormap;
    void *FormatData;
    char *Info;
} ZEL_ImageFile;

/* The seven operations of a format.  Each sets the last error when it fails.
 *  open:   a new record with every member filled, or null;
 *  seek:   sets CurrentVolume and CurrentSlice, nonzero, or 0;
 *  read:   fills image with the current slice and advances, returning it,
 *          or destroys image and returns null;
 *  write:  writes image as the current slice and advances; 1, or 0;
 *  close:  finishes the file and releases FormatData; 1 when everything
 *          was written, else 0 (the record is released by the caller);
 *  create: creates the file for the prefilled record and returns it, or
 *          null (the record is released by the caller);
 *  query:  nonzero when the file, whose stream stands at offset 0 and whose
 *          first bytes (at most 4095, zero-filled to 4096) are in header,
 *          is of this format. */
typedef ZEL_ImageFile *(*ZEL_ImageFileOpenFunction)(const char *name, const char *modes);
typedef int32_t (*ZEL_ImageFileSeekFunction)(ZEL_ImageFile *file, int32_t volume, int32_t slice);
typedef ZEL_Image *(*ZEL_ImageFileReadFunction)(ZEL_ImageFile *file, ZEL_Image *image);
typedef int32_t (*ZEL_ImageFileWriteFunction)(ZEL_ImageFile *file, const ZEL_Image *image);
typedef int32_t (*ZEL_ImageFileCloseFunction)(ZEL_ImageFile *file);
typedef ZEL_ImageFile *(*ZEL_ImageFileCreateFunction)(const char *name, ZEL_ImageFile *file);
typedef int32_t (*ZEL_ImageFileQueryFunction)(const char *name, FILE *stream, const char *header);

/* One registered format.  Name is the registry key (compared exactly). */
typedef struct ZEL_ImageFormat {
    char *Extension;
    char *Name;
    int32_t Reserved; /* copied on registration, never read */
    uint32_t SupportFlags;
    ZEL_ImageFileOpenFunction OpenFunction;
    ZEL_ImageFileSeekFunction SeekFunction;
    ZEL_ImageFileReadFunction ReadFunction;
    ZEL_ImageFileWriteFunction WriteFunction;
    ZEL_ImageFileCloseFunction CloseFunction;
    ZEL_ImageFileCreateFunction CreateFunction;
    ZEL_ImageFileQueryFunction QueryFunction;
} ZEL_ImageFormat;

/* ------------------------------------------------------------------------ */
/* The format registry                                                      */
/* ------------------------------------------------------------------------ */

/* The number of registered formats; the first registry call of the process
 * registers the built-in formats. */
ZEL_API int32_t ZEL_GetNumberOfSupportedFormats(void);
/* Sets the number of visible formats and returns the number now in effect:
 * -1 (or less) marks the registry as not initialised, so that its next use
 * registers the built-in formats again into a fresh table; 0 to the number
 * of stored records hides the records past it (later registrations take
 * their places); a larger n is cut to the records stored.  No error. */
ZEL_API int32_t ZEL_SetNumberOfSupportedFormats(int32_t n);
/* The table of format records, ZEL_GetNumberOfSupportedFormats() entries,
 * owned by the library and valid until the process ends (a later
 * registration may publish a longer table).  Null while no format was ever
 * registered.  No error. */
ZEL_API ZEL_ImageFormat **ZEL_GetSupportedFormats(void);
/* Registers a copy of format (its texts copied; the caller keeps its record)
 * and returns the new count.  Null record or Name, or a Name already
 * registered: 0 with 5; heap: 0 with 1.  The registry is unchanged on
 * failure. */
ZEL_API int32_t ZEL_ExtendImageFile(const ZEL_ImageFormat *format);
/* Sets the SupportFlags of the format called name to 0 and returns the old
 * flags; 0 when no format has that name.  No error. */
ZEL_API int32_t ZEL_DisableImageFileFormat(const char *name);
/* Sets the SupportFlags of the format called name to flags (as given) and
 * returns the old flags; -1 when no format has that name.  No error. */
ZEL_API int32_t ZEL_EnableImageFileFormat(const char *name, uint32_t flags);
/* 1 when the format (its index as decimal text, or its name) has every bit
 * of mask, else 0.  Unknown format or index: 0 with 1003. */
ZEL_API int32_t ZEL_FormatSupports(const char *format, uint32_t mask);
/* Registers the built-in formats; returns 1. */
ZEL_API int32_t ZEL_ExtendExternalLibs(void);
/* Initialises the registry when it holds no format, registering the
 * built-in formats, and returns the count. */
ZEL_API int32_t zel_InitializeFormatTable(void);
/* The index of the format called name, -1 when absent. */
ZEL_API int32_t zel_GetFormatIndex(const char *name);
/* The Extension of the format called name (the library's text, not a copy),
 * null when absent. */
ZEL_API const char *zel_GetFormatExtension(const char *name);
/* The Name of file's format (the library's text), null when the file or
 * its DataFormat is not valid. */
ZEL_API const char *zel_DataFormatName(const ZEL_ImageFile *file);
/* The operations of the format at index; null outside the table.
 * zel_ReadFunction gives the read operation. */
ZEL_API ZEL_ImageFileOpenFunction zel_OpenFunction(int32_t index);
ZEL_API ZEL_ImageFileSeekFunction zel_SeekFunction(int32_t index);
ZEL_API ZEL_ImageFileReadFunction zel_ReadFunction(int32_t index);
ZEL_API ZEL_ImageFileWriteFunction zel_WriteFunction(int32_t index);
ZEL_API ZEL_ImageFileCloseFunction zel_CloseFunction(int32_t index);
ZEL_API ZEL_ImageFileCreateFunction zel_CreateFunction(int32_t index);
ZEL_API ZEL_ImageFileQueryFunction zel_QueryFunction(int32_t index);
/* Writes text unchanged to the standard error stream and flushes it;
 * returns the flush result (0, or EOF).  Null text: nothing written. */
ZEL_API int32_t zel_DebugMessage(const char *text);

/* ------------------------------------------------------------------------ */
/* Image files                                                              */
/* ------------------------------------------------------------------------ */

/* Opens an existing file (release it with ZEL_CloseImageFile).  modes
 * is a format name (that format's open is tried first, with "r"), "r" or
 * "rb" (read), "r+" (update), "UNKNOWN" or "RAWBITS" (the format named
 * "UNKNOWN"); otherwise every readable format is asked in index order
 * whether the file is its own.  A name of several lines is a list of slice
 * files (ZEL_OpenImageFileList).  The record's info holds ".DataFormat",
 * the name of the format that opened it.  Resets the last error.  Errors:
 * 5 null name or modes, or a modes text that would create or truncate
 * ("w", "w+", "a", ...); 1014 no such file; 1015 no read permission; 1010 a
 * folder or a modes text the stream refuses; 1013 shorter than 10 bytes;
 * 1003 no format took the file (a format's own error stays). */
ZEL_API ZEL_ImageFile *ZEL_OpenImageFile(const char *name, const char *modes);
/* Creates a file of one volume of depth slices in the format called format
 * ("ZEL_ImageFile" also names the native format), positioned at volume 0,
 * slice 0; its info holds "DataFormat" with format as given.  Resets the
 * last error.  Errors: 5 null texts or negative or too large sizes; 1024 the
 * folder does not exist; 1003 unknown format; 1002 the format cannot write,
 * or its create failed; 4 a data type the format does not take (or no
 * type code); 1007 depth above 1 for a format without ZEL_SUPPORT_3D; 1015,
 * 1016, 1017 from the system.  Nothing is left behind on failure. */
ZEL_API ZEL_ImageFile *ZEL_CreateImageFile(const char *name, const char *format, int32_t width,
                                           int32_t height, int32_t depth, int32_t type);
/* Reads the current slice into image (null, or one that does not fit the
 * file, gives a new image; always continue with the result) and advances.
 * The image gets the file's info and colormap, "VolumeNumber" and
 * "SliceNumber" of the slice when the file has more than one, and the rows
 * of foreign formats turned top side up.  Errors: 5 null file; 1003 a file
 * of no registered format; 1018 the format cannot read (the image is then
 * left alone); 1 heap; otherwise the format's error, the image destroyed. */
ZEL_API ZEL_Image *ZEL_ReadImageFile(ZEL_ImageFile *file, ZEL_Image *image);
/* Writes image as the current slice and advances; image is never changed.
 * Resets the last error.  Returns 1, or 0: 5 null arguments; 7 the format
 * cannot write; 1006 image of another size or type; 1016 no space; 1005
 * any other failure (a format's own error stays). */
ZEL_API int32_t ZEL_WriteImageFile(ZEL_ImageFile *file, const ZEL_Image *image);
/* Moves to slice `slice` of volume `volume`.  Returns the format's nonzero
 * result, or 0: 1008 volume outside the file, 1009 slice outside the
 * volume, else the format's own error (7 when it cannot seek). */
ZEL_API int32_t ZEL_SeekImageFile(ZEL_ImageFile *file, int32_t volume, int32_t slice);
/* Closes the file through its format and releases the record, whatever the
 * result.  Resets the last error.  1 when everything was written, else 0
 * with 1016 no space or 1005 (a format's own error stays); null: 0 with
 * 1005. */
ZEL_API int32_t ZEL_CloseImageFile(ZEL_ImageFile *file);
/* 1 when image can take or give a slice of file (same width, height and
 * type; any unsigned-char or colour image for the format "TelvoraScreen"),
 * else 0.  No error. */
ZEL_API int32_t zel_CompatibleImage(const ZEL_ImageFile *file, const ZEL_Image *image);
/* The whole file as a new heap buffer (release with ZEL_Free) and its
 * length in *size.  Null with *size 0 when it cannot be read, is empty, is
 * larger than 2 GiB less one byte, or memory runs out.  No error. */
ZEL_API void *zel_ReadFile(const char *name, int32_t *size);
/* Writes size bytes of buffer as the whole file; an existing file is
 * replaced only once everything was written.  1, or 0 (nothing changed).
 * No error. */
ZEL_API int32_t zel_WriteFile(const char *name, int32_t size, const void *buffer);

/* Reads volume `volume` of file whole into a volume in transverse
 * orientation by the output rule (null makes one; one of the right size and
 * type is refilled).  Coronal and sagittal files ("Orientation") are turned
 * and their voxel sizes permuted; the volume gets the file's info and
 * colormap, ".FileName", ".VolumeNumber", ".FileOrientation" (the file's
 * "Orientation") and "Orientation" "Transverse".  Progress once a slice.
 * Errors: 1008 volume outside the file (output left alone); 5 null file;
 * 1 heap; 1004 a slice could not be read; 950 stopped by the progress
 * callback; a plane that cannot be placed: its error.  On these failures
 * but 1008 and 5 the output has been destroyed. */
ZEL_API ZEL_Volume *ZEL_ReadVolume(ZEL_ImageFile *file, int32_t volume, ZEL_Volume *output);

/* ------------------------------------------------------------------------ */
/* Slice-file lists                                                         */
/* ------------------------------------------------------------------------ */

/* Opens a list of single-slice files as one volume of the format called
 * "ZEL_VolumeFile" (or else "VolumeFile"), registered by the host; the
 * record's FormatData is a ZEL_List of the member names in slice order,
 * which that format's close releases.  Each member is opened with "r" and
 * must hold one slice of the first member's size and type.  Slice
 * locations or patient positions decide spacing, orientation and order (a
 * modes text beginning with "R" allows sorting by location; "NOVERIFY" reads
 * only the first two members).  Errors: 5 null or empty list or null modes;
 * a member's open error; 1023 a member of more than one slice; 1020 a member
 * of another size or type; 950 stopped by the progress callback; 1003 no
 * volume-file format; 1 heap.  Every member is closed on every path. */
ZEL_API ZEL_ImageFile *ZEL_OpenImageFileList(const ZEL_List *names, const char *modes);
/* A new array (release with ZEL_Free) of the indices 0 to n-1 ordered so
 * that the values they select ascend, equal values keeping their order.
 * Errors: 5 null values or n below 1; 1 heap. */
ZEL_API int32_t *zel_SortIndices(const double *values, int32_t n);
/* Reads n positions "x\y\z" and sets *regular (1 when the distances between
 * neighbours agree within 0.001) and *axis (2, 1 or 0 when the x, y or z
 * extent is strictly the largest, else 3).  Returns 1; 0 with 5 for null
 * arguments, n below 1 or a position that is not three numbers (then
 * *regular is 0 and *axis 3). */
ZEL_API int32_t zel_SliceSpacingFromPositions(const char *const *positions, int32_t n,
                                              int32_t *regular, int32_t *axis);

/* ------------------------------------------------------------------------ */
/* Wavelet codec                                                            */
/* ------------------------------------------------------------------------ */
/* One image compressed lossily into a byte buffer: the image is padded with
 * zeros to multiples of 2^(levels+1), transformed by a 9/7 biorthogonal
 * wavelet over `levels` levels, quantised with a base step (coarser for finer
 * bands when the visual-weighting flag's low byte is not 0), zero-run and
 * Huffman coded.  The buffer holds its own sizes, type and byte order.
 * Codable types: unsigned and signed char, short and int, and float. */

/* Compresses `image` into a new buffer from the library heap (the caller
 * releases it with ZEL_Free) and sets *size to its length.  levels >= 0,
 * step > 0 (used as a float); progress is reported unless the image's info
 * holds "WAVELET_PROGRESS" as "NO".  Errors: 4 for a type that cannot be
 * coded; 5 for a null image, a non-positive or non-float step, negative
 * levels, a width or height above 1000000 (a reader would take the buffer
 * as byte-swapped), a padded plane that does not fit, or a step too small
 * for the image's values (a quantised value beyond the codes' 14-bit
 * magnitude); 950 when the progress callback stops it; 1 when memory runs
 * out.  On failure null with *size 0; the image is never changed. */
ZEL_API uint8_t *ZEL_WaveletCompressImage(ZEL_Image *image, int32_t levels, int32_t flag,
                                          double step, int32_t *size);

/* Decodes the `length` bytes of a compressed buffer into a new image of the
 * buffer's size and type (the caller destroys it); every field, count and
 * the tree are checked against those bytes before anything is allocated or
 * read.  The buffer is not released or changed.  Errors: 5 for a null
 * buffer, a negative length, a wrong magic, a bad tree, or fields that are
 * inconsistent or run past `length`; 1 when memory runs out.  Null on
 * failure. */
ZEL_API ZEL_Image *ZEL_DecompressWaveletBuffer(const uint8_t *buffer, int32_t length);

/* Compresses `image` as ZEL_WaveletCompressImage and, when that succeeds,
 * destroys out_image (when not null), decodes the buffer into a new image,
 * releases the buffer and returns the new image (the caller destroys it);
 * *size receives the buffer's length.  A failed compression returns null
 * with its error and leaves out_image untouched; a failed decoding returns
 * null with its error. */
ZEL_API ZEL_Image *ZEL_WaveletCompressAndDecompressImage(ZEL_Image *image, int32_t levels,
                                                         int32_t flag, double step, int32_t *size,
                                                         ZEL_Image *out_image);

/* ------------------------------------------------------------------------ */
/* The native volume file format ("TelvoraZEL", files ".zel")               */
/* ------------------------------------------------------------------------ */
/* A text header (geometry, byte order, colormap, info entries, slice table)
 * padded to a multiple of 4096 bytes, then the slices: raw, wavelet (kind
 * 1), zlib (kind 2) or run-length (kind 3) coded.  Written slices are
 * compressed as the file's info asks: "WAVELET_COMPRESS" (with
 * "WAVELET_LEVELS", "WAVELET_MB", "WAVELET_HVSFlag"), else "Z_COMPRESS" or
 * ".Z_COMPRESS", else "RL_COMPRESS" or ".RL_COMPRESS"; while the info holds
 * ".CONTIG" (new files do) every slice is written raw.  Compressed slices
 * are appended in slice order starting with volume 0, slice 0.  A file
 * grows by whole volumes (raise NumVols) or by slices (raise Depth, raw
 * files only) followed by a seek; the header is rewritten and stored slices
 * move behind it as needed.  An open file is used by one thread at a time;
 * different files may be used from different threads at once. */

/* One slice's place in a native file. */
typedef struct ZEL_SliceTableEntry {
    int32_t Vol;          /* volume number */
    int32_t Slc;          /* slice within the volume */
    int32_t Offset;       /* byte offset of the slice's data */
    int32_t Length;       /* stored length in bytes */
    int32_t StoredOffset; /* where the data was found or last stored; 0: none */
    int32_t Compression;  /* 0 raw, 1 wavelet, 2 zlib, 3 run-length */
} ZEL_SliceTableEntry;

/* The native driver's state of one open file, at FormatData (read only for
 * hosts; owned by the driver). */
typedef struct ZEL_NativeFileData {
    FILE *File;
    ZEL_SliceTableEntry *SliceTable; /* NumVols x Depth entries, then 2 spare */
    int32_t Entries;                 /* entries in use */
    int32_t numVols;                 /* volumes the table covers */
    int32_t HeaderBytes;             /* size of the header area */
    int32_t Contiguous;              /* 1: the computed contiguous layout */
    int32_t LittleEndian;            /* 1: multi-byte values little-endian */
} ZEL_NativeFileData;

/* Registers the native format (registry use does this itself); 0 when it
 * was registered, 1 when not (a name already taken: 5; heap: 1). */
ZEL_API int32_t Zeltelvorazel_Init(void);

/* The native format's seven operations, as its registry record holds them;
 * hosts use the front ends (ZEL_OpenImageFile ...) instead.
 *  query:  nonzero when header begins with "ZEL_ImageFil" (the first 12
 *          characters of "ZEL_ImageFile");
 *  open:   modes "r"/"rb" read, "r+"/"r+b" update; a modes text that would
 *          create or truncate is refused (1010).  1010 no such file, no
 *          magic or a header that does not parse; 1013 a header whose
 *          sizes, counts, offsets or lengths are impossible for the file;
 *          1 heap.  Info gets ".MMAP_FILENO" and ".MMAP_OFFSET" for a
 *          contiguous file in host order that holds a whole volume;
 *  create: adds ".zel" to a name holding neither ".zel"/".ZEL" nor
 *          ".mmap"/".MMAP" unless DISABLE_AUTO_ZEL_FILE_EXTENSION is set to
 *          anything but "FALSE"; writes the header.  1010 cannot open, 1005
 *          or 1016 cannot write, 5 a layout beyond 2 GiB, 1 heap;
 *  seek:   grows the table first when NumVols or Depth was raised; 1008,
 *          1009, 5 (a growth beyond 2 GiB or a depth growth of a compressed
 *          file), 1 heap, 1005/1016 a failed rewrite;
 *  read:   1004 for a short read, a slice past the file's end, a payload
 *          that does not decode to exactly one slice, kinds 4 and 5 (the
 *          image is destroyed, the position kept);
 *  write:  1005 (1016 no space) for a failed write, a compressed slice
 *          whose predecessor was never written, or a raw slice without a
 *          place; a wavelet failure keeps the codec's error; the table and
 *          position are kept on failure;
 *  close:  rewrites the header when the modes allow writing; 1, or 0 with
 *          1005/1016 when the rewrite or the close failed (the state is
 *          released either way). */
ZEL_API int32_t zel_query_ZEL_image(const char *name, FILE *stream, const char *header);
ZEL_API ZEL_ImageFile *zel_open_ZEL_image(const char *name, const char *modes);
ZEL_API ZEL_ImageFile *zel_create_ZEL_image(const char *name, ZEL_ImageFile *file);
ZEL_API int32_t zel_seek_ZEL_image(ZEL_ImageFile *file, int32_t volume, int32_t slice);
ZEL_API ZEL_Image *zel_read_ZEL_image(ZEL_ImageFile *file, ZEL_Image *image);
ZEL_API int32_t zel_write_ZEL_image(ZEL_ImageFile *file, const ZEL_Image *image);
ZEL_API int32_t zel_close_ZEL_image(ZEL_ImageFile *file);

/* Rewrites the header of an open native file, moving stored slices behind
 * a header that outgrew its area.  old_count and new_count are the table's
 * entry counts before and after a growth, growth 0 none, 1 Depth grew, 2
 * NumVols grew (a host passes NumVols x Depth twice and 0).  1, or 0: 5 a
 * file that is not an open native file or bad counts; 1 heap (nothing
 * changed); 1005/1016 a failed write. */
ZEL_API int32_t zel_FlushImageFileHeader(ZEL_ImageFile *file, int32_t old_count, int32_t new_count,
                                         int32_t growth);

/* Copies the first volume of the image file `input` into a new native file
 * `output` (".zel" added as by create) of wavelet-coded slices with the
 * given levels and quantiser step (flag has no effect: visual weighting is
 * always on), adding the input's info and its value range.  1, or 0 with
 * the failing call's error: 4 colour or complex input, 950 stopped by the
 * progress callback; the output file is removed on failure. */
ZEL_API int32_t ZEL_WaveletCompressImageFile(const char *input, int32_t levels, int32_t flag,
                                             double step, const char *output);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEL_IMAGEFILES_H */
