/*
 * imageops.h - image operations of the zel library: data-type conversion,
 * flips, padding, intensity windows, thresholds, inversion, dithering,
 * resizing, the FFT, image arithmetic, connected components and mask
 * painting.
 *
 * Included by zel.h; a host includes zel.h only.  Every function follows the
 * common rules stated at the top of zel.h: the output record comes last (a
 * null pointer makes a new one, one of the right size and data type is
 * reused, any other is destroyed and replaced), the result is returned, and
 * on failure the last error is set, the output passed in has been destroyed
 * and the result is a null pointer.  When the output passed in is also the
 * input and has to be replaced, the input is destroyed once the result is
 * complete; always continue with the returned pointer.
 *
 * A double stored into an integer element is truncated toward zero and only
 * the low 8, 16 or 32 bits are kept (NaN stores 0).  Operations that change
 * values remove the value-range keys "MaximumDataValue" and
 * "MinimumDataValue" from the output's info unless stated otherwise.
 */
#ifndef ZEL_IMAGEOPS_H
#define ZEL_IMAGEOPS_H

#include "zel/zel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Data-type conversion and flips                                           */
/* ------------------------------------------------------------------------ */

/* Flip axis bits. */
#define ZEL_FLIPX 1 /* left-right: column x goes to Width-1-x */
#define ZEL_FLIPY 2 /* top-bottom: row y goes to Height-1-y */
#define ZEL_FLIPZ 4 /* of the same set; ZEL_FlipImage looks only at bits 1 and 2 */

/* Converts in_image to data type `datatype` by plain numeric casts (integers
 * keep their low bits, floating values are truncated toward zero, a complex
 * output has imaginary part 0).  A grey image converted to ZEL_COLOR takes
 * red, green and blue from its colormap at the pixel value (black outside
 * the colormap), or the low byte on all three planes without a colormap;
 * the output then has no colormap.  A ZEL_COLOR image converted to another
 * type is dithered to 256 colours first (ZEL_DitherImage) and carries the
 * dither colormap.  Converting to the input's own type copies it (the copy
 * carries the input's value-range keys, a reused output's own ones removed);
 * with the input as output it is returned untouched.  out_image may be in_image.  Errors: 5 for a
 * null input, 4 for an invalid `datatype` or a complex input converted to another type, 1 when
 * memory runs out. */
ZEL_API ZEL_Image *ZEL_ConvertImage(ZEL_Image *in_image, int32_t datatype, ZEL_Image *out_image);

/* Mirrors in_image along the axes named by `axis` (ZEL_FLIPX, ZEL_FLIPY or
 * both), band by band, into out_image, which may be in_image (flipped in
 * place).  With neither bit set out_image is returned exactly as passed and
 * nothing is reported.  The output gets a copy of the input's colormap and
 * its info merged in, the input's value-range keys included (a reused
 * output's own keys are removed first).  Errors: 5 for a null input, 4 for
 * an invalid data type, 1 when memory runs out. */
ZEL_API ZEL_Image *ZEL_FlipImage(ZEL_Image *in_image, int32_t axis, ZEL_Image *out_image);

/* ------------------------------------------------------------------------ */
/* Intensity windows, thresholds and inversion                              */
/* ------------------------------------------------------------------------ */

/* A ZEL_UNSIGNED_CHAR mask of in_image: 1 where lower <= value <= upper,
 * else 0 (NaN gives 0).  The bounds are first brought into the input's data
 * type (integers truncated toward zero and cut to the type's width, so they
 * wrap; single precision for ZEL_FLOAT).  An unsigned-char input can be its
 * own output.  The mask has no colormap; its info says "MaximumDataValue" 1
 * and "MinimumDataValue" 0.  Errors: 5 for a null input, 4 for complex,
 * colour or invalid inputs, 1 when memory runs out. */
ZEL_API ZEL_Image *ZEL_ThresholdImage(ZEL_Image *in_image, double upper, double lower,
                                      ZEL_Image *out_image);

/* Maps the window in_min .. in_max of in_image linearly onto
 * out_min .. out_max in data type `datatype`: values at or above in_max give
 * out_max, values below in_min give out_min.  Integer outputs use the scale
 * (out_max - out_min + 1) / (in_max - in_min), so every output level gets an
 * equal share of the window; an empty window has scale 0.  Every pair of the
 * eight scalar types is handled, and colour to colour (each plane windowed
 * as unsigned char).  When the window is the whole range of `datatype` on
 * both sides and the type does not change, the result is a copy (as in
 * ZEL_ConvertImage to the same type).  out_image may be in_image.  Errors: 5
 * for a null input, 4 for an invalid `datatype`, 7 for any other pair
 * (complex, colour with a scalar type, an input type that is no data type),
 * 1 when memory runs out. */
ZEL_API ZEL_Image *ZEL_IntensityScaleImage(ZEL_Image *in_image, double in_max, double in_min,
                                           double out_max, double out_min, int32_t datatype,
                                           ZEL_Image *out_image);

/* Each value v becomes in_max + in_min - v in the input's data type (integer
 * types wrap to their width; colour inverts each plane).  out_image may be
 * in_image (inverted in place).  Errors: 5 for a null input, 7 for complex
 * or invalid inputs, 1 when memory runs out. */
ZEL_API ZEL_Image *ZEL_InvertImage(ZEL_Image *in_image, double in_max, double in_min,
                                   ZEL_Image *out_image);

/* ZEL_InvertImage for a volume, slice by slice.  Before each slice z it
 * reports 100 * (z + 1) / Depth through ZEL_Progress; an answer of 0 stops
 * with 950 "User Interrupt" and the output (the input, when it was passed
 * as the output) destroyed.  Other errors as for ZEL_InvertImage. */
ZEL_API ZEL_Volume *ZEL_InvertVolume(ZEL_Volume *volume, double in_max, double in_min,
                                     ZEL_Volume *out_volume);

/* ------------------------------------------------------------------------ */
/* Padding                                                                  */
/* ------------------------------------------------------------------------ */

/* Border modes of ZEL_PadImage. */
#define ZEL_PAD_ZERO 0  /* the border holds 0 */
#define ZEL_PAD_VALUE 1 /* the nearest edge pixel of the placed image */
#define ZEL_PAD_MAX 2   /* ZEL_MaximumDataValue of the data type */
#define ZEL_PAD_MIN 3   /* ZEL_MinimumDataValue of the data type */

/* Places in_image in a new `width` x `height` image of the same data type,
 * its top-left pixel at `offset` (null: centred, an odd surplus going right
 * and down), and fills the border by `mode`.  When out_image is in_image a
 * new image is always made and in_image is destroyed once the result is
 * complete.  The output gets a copy of the input's colormap and the input's
 * info; the value-range keys are kept only for ZEL_PAD_VALUE, whose border
 * repeats input values.  Errors: 5 for a null input, negative sizes, a mode
 * outside the four, an input that does not lie wholly inside the output at
 * the offset, a size that would not fit, or ZEL_PAD_VALUE around an empty
 * input; 4 for complex or invalid inputs; 1 when memory runs out. */
ZEL_API ZEL_Image *ZEL_PadImage(ZEL_Image *in_image, int32_t width, int32_t height,
                                const ZEL_Point2 *offset, int32_t mode, ZEL_Image *out_image);

/* ------------------------------------------------------------------------ */
/* Dithering                                                                */
/* ------------------------------------------------------------------------ */

/* A ZEL_UNSIGNED_CHAR index image of a ZEL_COLOR image: each plane is
 * error-diffused (Floyd-Steinberg) onto a regular cube of levels sized from
 * `ncolors`, and the level numbers are combined into an index of the
 * output's colormap of `ncolors` entries (256 colours give 6 levels per
 * channel, indices 0 .. 239).  The input's info is merged in, with
 * "MaximumDataValue" ncolors - 1 and "MinimumDataValue" 0.  The colour
 * tables are built once per count and shared by every thread.  Errors: 5
 * for a null input or `ncolors` outside 8 .. 256 (fewer than 8 colours give
 * one level per channel; an 8-bit index names at most 256); 4 for a
 * non-colour input; 1 when memory runs out. */
ZEL_API ZEL_Image *ZEL_DitherImage(ZEL_Image *in_image, int32_t ncolors, ZEL_Image *out_image);

/* ZEL_DitherImage for a volume: every slice is dithered on its own (no
 * error passes between slices) into a ZEL_UNSIGNED_CHAR volume with the
 * colormap; the output's info is not merged or given a value range (a
 * reused output loses its old "MaximumDataValue" and "MinimumDataValue").
 * Errors as ZEL_DitherImage. */
ZEL_API ZEL_Volume *ZEL_DitherVolume(ZEL_Volume *volume, int32_t ncolors, ZEL_Volume *out_volume);

/* ------------------------------------------------------------------------ */
/* Resizing                                                                 */
/* ------------------------------------------------------------------------ */

/* Methods of ZEL_ResizeImage.  The first two walk the input and spread each
 * pixel over the output through per-axis weight tables; the others sample
 * the input at every output pixel. */
#define ZEL_RESIZE_NN_ID 0                     /* nearest neighbour */
#define ZEL_RESIZE_LINEAR_ID 1                 /* linear growing, area mean shrinking */
#define ZEL_RESIZE_NN_OD 2                     /* ZEL_NearestNeighborPixel */
#define ZEL_RESIZE_LINEAR_OD 3                 /* ZEL_InterpolatedPixel */
#define ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE 4  /* ZEL_CubicSplineInterpolatedPixel */
#define ZEL_RESIZE_WINDOWED_SINC_INTERPOLATE 5 /* ZEL_SincInterpolatedPixel */
#define ZEL_RESIZE_SHAPE_BASED 6               /* ZEL_NearestNeighborPixel */

/* Resizes in_image to width x height by the method interp_flag (any other
 * method above 1 samples as ZEL_RESIZE_NN_OD, any below 0 works as
 * ZEL_RESIZE_LINEAR_ID).  Integer results are rounded half away from zero
 * and keep the low bits of their type; colour images are resized band by
 * band.  The result has the input's data type and a copy of its colormap;
 * "VoxelWidth" and "VoxelHeight" follow the new pixel size, no other entry
 * of the input's info is carried over (a reused output keeps its own), and
 * the value range keys are removed.  out_image follows the output rule:
 * null makes a new image, one of that size and type is overwritten
 * (in_image itself included), any other is destroyed and replaced
 * (in_image only after the result is complete).  The caller owns the
 * result.  Calls from several threads may overlap; large outputs are
 * shared out over up to ZEL_NumberOfThreads threads, joined before the
 * call returns.  Returns null with 5 "Illegal Parameter" for a null input,
 * a size below 1 (given or of the input) or an output too large for an
 * image, 4 "Illegal DataType" for an unknown type, 7 "Unsupported
 * Operation" for complex images, 1 "Malloc Failed" when memory runs out;
 * on failure out_image has been destroyed (in_image too when it was
 * out_image), otherwise in_image is unchanged. */
ZEL_API ZEL_Image *ZEL_ResizeImage(const ZEL_Image *in_image, int32_t width, int32_t height,
                                   int32_t interp_flag, ZEL_Image *out_image);

/* ------------------------------------------------------------------------ */
/* Two-dimensional FFT and viewing complex images                           */
/* ------------------------------------------------------------------------ */

/* Directions of ZEL_FFT2D. */
#define ZEL_FORWARD 1
#define ZEL_BACKWARD -1

/* The two-dimensional discrete Fourier transform of an image.
 * ZEL_FORWARD: the image (any type but complex; colour is dithered to colour
 * indices) is padded with zeros to powers of two W x H (the content centred,
 * an odd margin's extra column or row on the right or at the bottom) and
 * converted to float; the result is its half spectrum, a ZEL_COMPLEX image
 * of (W/2+1) x H holding F(u, v) = sum f(x, y) exp(+2 pi i (ux/W + vy/H)),
 * unscaled, rows in natural order (rows above H/2 are the negative vertical
 * frequencies).  ZEL_BACKWARD: a half spectrum (ZEL_COMPLEX, width 1, 2 or
 * 2^k+1, height a power of two) gives the ZEL_FLOAT image of W x H, scaled by
 * 1/(W H).  Sizes are at most 32768 on each axis; an axis of length 1 is
 * transformed as the identity.  The result is new (the caller destroys it);
 * it carries the image's colormap and info without the value-range keys.
 * The output argument is never reused: one other than the image is
 * destroyed at once; the image passed as its own output is destroyed before
 * the call returns, on success and on failure.  Errors: 5 for a null image,
 * a direction other than the two or a size above 32768; 4 for a complex or
 * invalid forward input; 1600 "Bad Input Spectrum" for a backward input that
 * is no half spectrum; 1 when memory runs out. */
ZEL_API ZEL_Image *ZEL_FFT2D(ZEL_Image *image, int32_t direction, ZEL_Image *output);

/* Exchanges the diagonal quadrants of the image in place: with hw = Width/2
 * and hh = Height/2, pixel (x, y) with (x + hw, y + hh) and (x + hw, y) with
 * (x, y + hh) for every x < hw, y < hh, which moves the zero frequency of a
 * spectrum display from the corner to (hw, hh).  With an odd width the last
 * column stays in place, with an odd height the last row.  Takes the
 * unsigned and signed char, short and int types and ZEL_FLOAT.  Returns 1;
 * 0 with error 7 for any other data type and 5 for a null image, the image
 * unchanged. */
ZEL_API int32_t ZEL_QuadSwapImage(ZEL_Image *image);

/* Display modes of ZEL_MakeComplexImageViewable. */
#define ZEL_SPECTRUM_LOG_MAGNITUDE 1 /* ZEL_UNSIGNED_CHAR */
#define ZEL_SPECTRUM_MAGNITUDE 2     /* ZEL_UNSIGNED_CHAR */
#define ZEL_SPECTRUM_REAL 3          /* ZEL_UNSIGNED_CHAR */
#define ZEL_SPECTRUM_IMAGINARY 4     /* ZEL_UNSIGNED_CHAR */
#define ZEL_SPECTRUM_LOG_COLOR 5     /* ZEL_UNSIGNED_CHAR with a 255-entry colormap */
#define ZEL_SPECTRUM_PHASE_COLOR 6   /* ZEL_COLOR */
#define ZEL_SPECTRUM_LOG_PHASE 7     /* ZEL_COLOR */

/* A picture of a ZEL_COMPLEX image (normally a half spectrum from
 * ZEL_FFT2D), scaled by the magnitude s of its pixel (0, 0) (1 when that is
 * 0): with a = re/s, b = im/s, mode 1 and 5 show 10 log10(a^2 + b^2 + 1e-12)
 * + 255, mode 2 255 (a^2 + b^2), mode 3 255 a, mode 4 255 b; modes 6 and 7
 * are colour pictures whose hue follows the phase and whose brightness
 * follows the magnitude (6: divided by s; 7: on a log scale).  Levels below
 * 0 show 0, above 255 show 255.  With `full` nonzero the width becomes
 * 2 Width - 2 and each value is also written to its mirror (grey: the point
 * reflection, colour: the same row), giving the whole spectrum.  Grey
 * displays are quadrant-swapped (ZEL_QuadSwapImage) so that the zero
 * frequency is at the centre; colour displays stay in natural order.  The
 * output follows the output rule, except that the input passed as the
 * output is not reused: a new image is returned and the input destroyed.  A
 * reused output keeps its info and, except in mode 5, its colormap.
 * Errors: 4 for an input that is not complex, 5 for a null or empty input,
 * a mode outside 1 .. 7 or `full` with an input width of 1 (the output
 * argument untouched for all of these); 1 when memory runs out (the output
 * destroyed). */
ZEL_API ZEL_Image *ZEL_MakeComplexImageViewable(ZEL_Image *image, int32_t mode, int32_t full,
                                                ZEL_Image *output);

/* ------------------------------------------------------------------------ */
/* Image arithmetic and its result data type                                */
/* ------------------------------------------------------------------------ */

/* Operators of ZEL_ImageOpImage and ZEL_BestOpDataType; a is the pixel of the
 * first image, b the pixel of the second one, both read as doubles. */
#define ZEL_OP_ADD 43 /* a + b */
#define ZEL_OP_SUB 45 /* a - b */
#define ZEL_OP_MUL 42 /* a * b */
#define ZEL_OP_DIV 47 /* a / b; 0 when b is 0 */
#define ZEL_OP_MOD                                                             \
    37 /* remainder of a by b, both truncated toward zero, with the sign of a; \
          0 when the truncated b is 0 */
#define ZEL_OP_AND                                                                        \
    38                /* bitwise and of the low 32 bits of a and b truncated toward zero, \
                         read as an unsigned 32-bit number */
#define ZEL_OP_OR 124 /* as ZEL_OP_AND with bitwise or */
#define ZEL_OP_LT 60  /* 1 when a < b, else 0 */
#define ZEL_OP_GT 62  /* 1 when a > b, else 0 */
#define ZEL_OP_LE 1   /* 1 when a <= b, else 0 */
#define ZEL_OP_GE 2   /* 1 when a >= b, else 0 */
#define ZEL_OP_EQ 3   /* 1 when a == b, else 0 */
#define ZEL_OP_NE 4   /* 1 when a != b or either is not a number, else 0 */

/* The data type that holds `op` applied to two operands with the value
 * ranges minimum1 .. maximum1 and minimum2 .. maximum2: ZEL_COLOR when either
 * type is colour, else ZEL_COMPLEX when either is complex; ZEL_UNSIGNED_CHAR
 * for a comparison; for + - * / ZEL_DOUBLE_FLOAT when either type is
 * ZEL_DOUBLE_FLOAT, else ZEL_FLOAT when either is ZEL_FLOAT; otherwise the
 * operator is applied to the four pairs of range ends, and the smallest of
 * unsigned char, signed char (-128 .. 127), unsigned short, signed short,
 * unsigned int and signed int that holds the smallest and the largest
 * result, or ZEL_FLOAT when either of those is not a whole number in the
 * signed 32-bit range.  A type of 0 stands for a constant operand (pass its
 * value as maximum and minimum): it counts as ZEL_FLOAT when the maximum is
 * not a whole number in the signed 32-bit range.  Any other code counts as
 * an integer type.  An operator outside the set gives ZEL_UNSIGNED_CHAR when
 * no type is colour or complex.  Never fails; sets no error. */
ZEL_API int32_t ZEL_BestOpDataType(int32_t type1, double maximum1, double minimum1, int32_t op,
                                   int32_t type2, double maximum2, double minimum2);

/* Combines image1 and image2 (of the same width and height) pixel by pixel
 * with `op` into out_image.  The output follows the output rule with one
 * exception: an output of image1's width and height is written whatever its
 * data type.  A new output takes the type ZEL_BestOpDataType gives for the
 * two images' types and value ranges (taken by ZEL_QuickImageMaxMin, which
 * stores them in the inputs' info).  Results are rounded half away from zero
 * and clamped to an integer output's range (NaN stores 0), converted to
 * float for ZEL_FLOAT and kept for ZEL_DOUBLE_FLOAT.  A ZEL_COLOR output is
 * computed band by band (a grey input gives each band the same value); a
 * ZEL_COMPLEX input is combined as a complex number (+ - * only), and a
 * ZEL_COMPLEX output of real inputs gets imaginary part 0.  Either input may
 * be passed as the output.  The output's info is image1's info merged with
 * image2's (image2's entries win), without the value-range keys; its
 * colormap is a copy of image1's, else image2's, else none.  Errors (the
 * output passed in destroyed, null returned): 5 for a null image; 6 when
 * the images' sizes differ; 4 for an input that is no data type, a colour
 * input without a colour output, a colour output without a colour input, a
 * complex input without a complex output, or an output that is no data
 * type; 7 for an operator outside the set or a complex input with an
 * operator other than + - *; 1 when memory runs out.  The last error is not
 * reset on success. */
ZEL_API ZEL_Image *ZEL_ImageOpImage(ZEL_Image *image1, int32_t op, ZEL_Image *image2,
                                    ZEL_Image *out_image);

/* ------------------------------------------------------------------------ */
/* Connected components                                                     */
/* ------------------------------------------------------------------------ */

/* Label modes of ZEL_FindImageComponents (any other value labels as
 * ZEL_LABEL). */
#define ZEL_NO_LABEL 0               /* 1 on every kept region, 0 elsewhere */
#define ZEL_LABEL 1                  /* labels in the order a row-by-row scan meets the regions */
#define ZEL_SORT_AND_LABEL 2         /* labels by decreasing region size */
#define ZEL_INVERSE_SORT_AND_LABEL 3 /* labels by increasing region size */

/* Connectivity (any value but ZEL_4_CONNECTED adds the diagonals). */
#define ZEL_4_CONNECTED 0
#define ZEL_8_CONNECTED 1

/* Labels the connected regions of non-zero pixels of a ZEL_UNSIGNED_CHAR
 * image: labels 1, 2, ... in the order a scan from the top row down, each
 * row from the left, meets the regions (mode ZEL_LABEL), or in the order of
 * decreasing or increasing region size (the order of equal sizes is that of
 * an exchange sort that swaps entries i < j when size i < size j, resp.
 * size j < size i).  Regions of fewer than `smallest` or more than `largest`
 * pixels are dropped (background) and the kept ones numbered on without a
 * gap; ZEL_NO_LABEL gives 1 on every kept region.  Background is 0.  The
 * output is ZEL_UNSIGNED_CHAR while at most 255 labels are kept, else
 * ZEL_UNSIGNED_SHORT; its info says "MaximumDataValue" the number of kept
 * regions (1 for ZEL_NO_LABEL) and "MinimumDataValue" 0.  The input's info
 * and colormap are not copied; a ZEL_NO_LABEL output has no colormap.  out_image: null makes a new
 * image, one of the input's size and of the output's type is reused, any other is destroyed and
 * replaced; the input passed as out_image is not reused: a new image is returned and the input
 * destroyed, on success and failure. The last error is not reset on success.  Errors: 5 for a null
 * input, 4 for an input that is not ZEL_UNSIGNED_CHAR, 7 when more than 65535 labels would be
 * written, 1 when memory runs out; on failure the output passed in has been destroyed and the
 * result is null. */
ZEL_API ZEL_Image *ZEL_FindImageComponents(ZEL_Image *in_image, int32_t mode, int32_t connectivity,
                                           int32_t largest, int32_t smallest, ZEL_Image *out_image);

/* ------------------------------------------------------------------------ */
/* Mask painting                                                            */
/* ------------------------------------------------------------------------ */

/* Operations of ZEL_UpdateImageMask on each pixel whose mask value is not 0
 * (v is the value brought into the image's type). */
#define ZEL_REPLACE_MASK_VALUE 0  /* becomes v */
#define ZEL_MAINTAIN_MASK_VALUE 1 /* becomes v when it is 0 */
#define ZEL_NEW_MASK_VALUE 2      /* as 1, then covered pieces of other objects get new labels */
#define ZEL_OR_MASK_VALUE 3       /* becomes itself bitwise-or v */
#define ZEL_AND_MASK_VALUE 4      /* becomes itself bitwise-and v */
#define ZEL_BLEND_MASK_VALUE 5    /* blended with v by the mask's opacity */

/* Paints `value` into `image`, in place, wherever the ZEL_UNSIGNED_CHAR
 * `mask` (of the image's width and height) is not 0, by `operation`.  v is
 * the value truncated toward zero with the low bits of an integer type
 * kept, as float for ZEL_FLOAT, and for ZEL_COLOR read as a packed colour
 * (red bits 16-23, green 8-15, blue 0-7).  Integer types take all six
 * operations, floating types 0, 1, 2 and 5, colour 0 and 5.
 * ZEL_NEW_MASK_VALUE fills covered zeros with v, then gives every
 * four-connected piece of another object (a value neither 0 nor v) under the
 * mask a new label, counting up from the image's maximum plus one (objects
 * in the order of their first covered pixel, the pieces of one object in
 * scan order), and clears those pieces from the mask.  ZEL_BLEND_MASK_VALUE
 * makes each pixel p (1 - a) + v a (integers: plus 0.5, rounded down) with
 * a = "MaskOpacity" of the mask's info (missing: 0, leaving 10 as the last
 * error; outside 0 .. 1: 1); for colour a "MaskOpacity" above 1 and at most
 * 255 instead names n labels, each label i of the mask blending with its
 * own "MaskOpacity%d" and "MaskColor%d".  The image's range keys are cached
 * first (ZEL_QuickImageMaxMin) and then widened to hold what was painted:
 * "MaximumDataValue" is raised, "MinimumDataValue" lowered only when a
 * painted value lies below it; colour images' info is not changed.
 * Returns 1; the last error is not reset on success.  Errors (result 0):
 * 5 for a null image or mask, an operation outside 0 .. 5, or new labels
 * beyond the largest value the image's type holds (nothing changed); 6 for
 * a mask of another size; 4 for a mask that is not ZEL_UNSIGNED_CHAR, a
 * complex image or an operation the type does not take; 5 also for an
 * empty non-colour image, which has no range; 1 when memory runs out.  On
 * failure the pixels and the mask are unchanged. */
ZEL_API int32_t ZEL_UpdateImageMask(ZEL_Image *image, ZEL_Image *mask, int32_t operation,
                                    double value);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* ZEL_IMAGEOPS_H */
