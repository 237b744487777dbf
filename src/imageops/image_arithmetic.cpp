// Image arithmetic: two images combined pixel by pixel with one of thirteen
// operators, and the data type that holds the result of an operator over
// two value ranges.
#include "imageops/image_arithmetic.hpp"

#include <cmath>
#include <string>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/finish.hpp"
#include "core/image.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "zel/imageops.h"

namespace zel {
namespace {

// ---------------------------------------------------------------------------
// The result data type

bool whole_int32(double v) {
    return v >= -2147483648.0 && v <= 2147483647.0 && v == std::trunc(v);
}

enum class OperandKind { kInteger, kFloat, kDouble };

// A constant operand (type 0) is floating unless its value is a whole
// 32-bit number; every other code but the two floating ones is an integer.
OperandKind operand_kind(int32_t type, double maximum) {
    if (type == ZEL_DOUBLE_FLOAT) return OperandKind::kDouble;
    if (type == ZEL_FLOAT) return OperandKind::kFloat;
    if (type == 0 && !whole_int32(maximum)) return OperandKind::kFloat;
    return OperandKind::kInteger;
}

bool is_arithmetic(int32_t op) {
    return takes_complex(op) || op == ZEL_OP_DIV;
}

// The smallest integer type that holds lo .. hi (whole 32-bit numbers).
int32_t integer_type_holding(double lo, double hi) {
    if (lo >= 0 && hi <= 255) return ZEL_UNSIGNED_CHAR;
    if (lo >= -128 && hi <= 127) return ZEL_SIGNED_CHAR;
    if (lo >= 0 && hi <= 65535) return ZEL_UNSIGNED_SHORT;
    if (lo >= -32768 && hi <= 32767) return ZEL_SIGNED_SHORT;
    if (lo >= 0) return ZEL_UNSIGNED_INT;
    return ZEL_SIGNED_INT;
}

// The operator at the four pairs of range ends; a NaN at any corner makes
// both ends NaN, so that the range counts as not whole.
int32_t corner_type(int32_t op, double max1, double min1, double max2, double min2) {
    const double corners[4] = {apply_operator(op, max1, max2), apply_operator(op, max1, min2),
                               apply_operator(op, min1, max2), apply_operator(op, min1, min2)};
    double lo = corners[0];
    double hi = corners[0];
    for (const double c : corners) {
        if (std::isnan(c)) return ZEL_FLOAT;
        lo = std::fmin(lo, c);
        hi = std::fmax(hi, c);
    }
    if (!whole_int32(lo) || !whole_int32(hi)) return ZEL_FLOAT;
    return integer_type_holding(lo, hi);
}

int32_t best_op_data_type(int32_t type1, double max1, double min1, int32_t op, int32_t type2,
                          double max2, double min2) {
    if (type1 == ZEL_COLOR || type2 == ZEL_COLOR) return ZEL_COLOR;
    if (type1 == ZEL_COMPLEX || type2 == ZEL_COMPLEX) return ZEL_COMPLEX;
    if (is_comparison(op)) return ZEL_UNSIGNED_CHAR;
    if (is_arithmetic(op)) {
        const OperandKind k1 = operand_kind(type1, max1);
        const OperandKind k2 = operand_kind(type2, max2);
        if (k1 == OperandKind::kDouble || k2 == OperandKind::kDouble) return ZEL_DOUBLE_FLOAT;
        if (k1 == OperandKind::kFloat || k2 == OperandKind::kFloat) return ZEL_FLOAT;
    }
    return corner_type(op, max1, min1, max2, min2);
}

// ---------------------------------------------------------------------------
// Combining two images

bool is_data_type(int32_t type) {
    return dispatch(type, [](auto) {});
}

// The value range that decides a new output's type.  Complex has none (its
// result type does not depend on it), and an empty image has no pixel to
// scan.  False when the scan could not store the range (its error set).
bool operand_range(ZEL_Image &image, double &maximum, double &minimum) {
    maximum = minimum = 0.0;
    if (image.DataType == ZEL_COMPLEX || int64_t{image.Width} * image.Height == 0) return true;
    return ZEL_QuickImageMaxMin(&image, &maximum, &minimum) != 0;
}

// The output's data type: a passed output of the first image's size keeps
// its own; any other is replaced by one of the best type.  False when a
// range scan failed (its error set).
bool output_type(ZEL_Image &a, int32_t op, ZEL_Image &b, const ZEL_Image *passed, int32_t &type) {
    if (passed && passed->Width == a.Width && passed->Height == a.Height) {
        type = passed->DataType;
        return true;
    }
    double max1, min1, max2, min2;
    if (!operand_range(a, max1, min1) || !operand_range(b, max2, min2)) return false;
    type = best_op_data_type(a.DataType, max1, min1, op, b.DataType, max2, min2);
    return true;
}

// Colour and complex inputs need an output of their kind, and a colour
// output needs a colour input.
bool types_agree(int32_t a, int32_t b, int32_t out) {
    if (!is_data_type(out)) return false;
    const bool color_in = a == ZEL_COLOR || b == ZEL_COLOR;
    const bool complex_in = a == ZEL_COMPLEX || b == ZEL_COMPLEX;
    return color_in == (out == ZEL_COLOR) && (!complex_in || out == ZEL_COMPLEX);
}

// The result's colormap and info: the first image's colormap (else the
// second's), the first image's info and then the second's merged in (the
// second one's entries winning), without the value-range keys.  The result
// may be either input: its own text is not merged into itself, and when it
// is the second image, that image's text is kept aside before the first
// one's entries change it.
int32_t finish_combined(const ZEL_Image &a, const ZEL_Image &b, ZEL_Image &result) {
    const char *first = a.Info == result.Info ? nullptr : a.Info;
    const char *second = b.Info == result.Info ? nullptr : b.Info;
    std::string kept;
    if (!second && first && b.Info) {
        kept = b.Info;
        second = kept.c_str();
    }
    return finish(&result, a.Colormap ? a.Colormap : b.Colormap, {first, second}, kRemoveRange);
}

// Band `band` of an input as an operand run: a colour input gives its band,
// any other input its only band.
ConstRun operand_run(const ZEL_Image &image, int band) {
    if (image.DataType != ZEL_COLOR) return {image.DataType, image.Mem};
    const auto *planes = static_cast<const uint8_t *>(image.Mem);
    return {ZEL_UNSIGNED_CHAR, planes + int64_t{band} * image.PixelsPerImage};
}

void combine_pixels(const ZEL_Image &a, int32_t op, const ZEL_Image &b, ZEL_Image &out) {
    const int64_t count = int64_t{a.Width} * a.Height;
    if (out.DataType == ZEL_COMPLEX) {
        combine_complex_runs(op, operand_run(a, 0), operand_run(b, 0),
                             elements<ComplexTag>(out.Mem), count);
        return;
    }
    if (out.DataType != ZEL_COLOR) {
        combine_runs(op, operand_run(a, 0), operand_run(b, 0), {out.DataType, out.Mem}, count);
        return;
    }
    auto *planes = static_cast<uint8_t *>(out.Mem);
    for (int band = 0; band < 3; ++band) {
        combine_runs(op, operand_run(a, band), operand_run(b, band),
                     {ZEL_UNSIGNED_CHAR, planes + int64_t{band} * out.PixelsPerImage}, count);
    }
}

ZEL_Image *image_op_image(ZEL_Image *a, int32_t op, ZEL_Image *b, ZEL_Image *passed) {
    Output<ImageRecord> out(passed, {a, b});
    if (!a || !b) return out.refuse(ZEL_ILLEGAL_PARAMETER);
    if (a->Width != b->Width || a->Height != b->Height)
        return out.refuse(ZEL_CONFLICTING_INPUT_OUTPUT);
    if (!is_data_type(a->DataType) || !is_data_type(b->DataType)) {
        return out.refuse(ZEL_ILLEGAL_DATATYPE);
    }
    int32_t type = 0;
    if (!output_type(*a, op, *b, passed, type)) return out.abandon();
    ZEL_Image *result = out.acquire(a->Width, a->Height, type);
    if (!result) return nullptr;
    if (!types_agree(a->DataType, b->DataType, result->DataType)) {
        return out.fail(ZEL_ILLEGAL_DATATYPE);
    }
    if (const int32_t error = finish_combined(*a, *b, *result)) return out.fail(error);
    const bool complex_in = a->DataType == ZEL_COMPLEX || b->DataType == ZEL_COMPLEX;
    if (!is_image_operator(op) || (complex_in && !takes_complex(op))) {
        return out.fail(ZEL_UNSUPPORTED_OPERATION);
    }
    combine_pixels(*a, op, *b, *result);
    return out.release();
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_BestOpDataType(int32_t type1, double maximum1, double minimum1, int32_t op,
                                   int32_t type2, double maximum2, double minimum2) {
    return zel::best_op_data_type(type1, maximum1, minimum1, op, type2, maximum2, minimum2);
}

ZEL_API ZEL_Image *ZEL_ImageOpImage(ZEL_Image *image1, int32_t op, ZEL_Image *image2,
                                    ZEL_Image *out_image) {
    return zel::boundary([&] { return zel::image_op_image(image1, op, image2, out_image); });
}

}  // extern "C"
