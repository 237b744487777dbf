/*
 * imagefiles.h - image files of the zel library.
 *
 * Included by zel.h; a host includes zel.h only.
 */
#ifndef ZEL_IMAGEFILES_H
#define ZEL_IMAGEFILES_H

#include "zel/zel.h"

#ifdef __cplusplus
extern "C" {
#endif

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
 * levels, a padded plane that does not fit, or a step too small for the
 * image's values (a quantised value beyond the codes' 14-bit magnitude);
 * 950 when the progress callback stops it; 1 when memory runs out.  On
 * failure null with *size 0; the image is never changed. */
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

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEL_IMAGEFILES_H */
