// ZEL_FFT2D: a real image to its half spectrum and back.  The forward
// transform pads the image to powers of two, converts it to float and
// transforms it in place inside the rows of the complex output (each row of
// W floats sits at the start of a row of W/2+1 complex elements); the
// backward transform packs a copy of the half spectrum the same way and
// copies the W floats of each row into a float image.
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/finish.hpp"
#include "core/image.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"
#include "imageops/fft_kernel.hpp"
#include "zel/imageops.h"
#include "zel/zel.h"

namespace zel {

namespace {

constexpr int32_t kMaxTransformSize = 32768;

struct DestroyImage {
    void operator()(ZEL_Image *image) const { ZEL_DestroyImage(image); }
};
using ImageHolder = std::unique_ptr<ZEL_Image, DestroyImage>;

// The allowed transform size for n: n itself when it is a power of two, the
// next larger one otherwise (1 for every n below 1), -1 above the largest.
int32_t transform_size(int32_t n) {
    int32_t size = 1;
    while (size < n) {
        if (size == kMaxTransformSize) return -1;
        size *= 2;
    }
    return size;
}

// True for the widths W/2+1 of the half spectra of the allowed widths W.
bool is_half_spectrum_width(int32_t width) {
    if (width == 1 || width == 2) return true;
    const int32_t full = 2 * (width - 1);
    return width > 2 && full <= kMaxTransformSize && transform_size(full) == full;
}

// A colour image is dithered to colour indices by the float conversion, so
// it is padded before it is converted; every other type converts pixel by
// pixel and is padded while its floats are copied.
ImageHolder padded_colour(ZEL_Image *image, int32_t width, int32_t height) {
    ImageHolder padded(ZEL_CreateImage(nullptr, width, height, image->DataType));
    if (!padded || !ZEL_SetImage(padded.get(), 0.0)) return nullptr;
    const ZEL_Point2 offset{
        static_cast<int16_t>(static_cast<uint32_t>(width - image->Width) >> 1),
        static_cast<int16_t>(static_cast<uint32_t>(height - image->Height) >> 1)};
    if (!ZEL_PutSubImage(image, padded.get(), &offset)) return nullptr;
    return padded;
}

// The floats of the image, converted (plain casts) when they are not floats
// already.  A float image is read as it is (`holder` stays empty).
const ZEL_Image *float_source(ZEL_Image *image, int32_t width, int32_t height,
                              ImageHolder &holder) {
    if (image->DataType == ZEL_FLOAT) return image;
    if (image->Width == 0 || image->Height == 0) return image;  // nothing to read
    ZEL_Image *source = image;
    ImageHolder padded;
    if (image->DataType == ZEL_COLOR && (width != image->Width || height != image->Height)) {
        padded = padded_colour(image, width, height);
        if (!padded) return nullptr;
        source = padded.get();
    }
    holder.reset(ZEL_ConvertImage(source, ZEL_FLOAT, nullptr));
    return holder.get();
}

// Row y of the plane: the source row centred in W floats, zeros around it,
// the rest of the complex row zero as well.
void place_rows(const ZEL_Image &source, float *plane, int64_t stride, int32_t width,
                int32_t height) {
    const int32_t x0 = static_cast<int32_t>(static_cast<uint32_t>(width - source.Width) >> 1);
    const int32_t y0 = static_cast<int32_t>(static_cast<uint32_t>(height - source.Height) >> 1);
    const bool floats = source.DataType == ZEL_FLOAT;
    const ConstRecordView view = view_of(source);
    for (int32_t y = 0; y < height; ++y) {
        float *row = plane + y * stride;
        std::memset(row, 0, sizeof(float) * stride);
        const int32_t sy = y - y0;
        if (!floats || sy < 0 || sy >= source.Height) continue;
        const float *from = static_cast<const float *>(view.mem) + view.row(sy, 0);
        std::memcpy(row + x0, from, sizeof(float) * source.Width);
    }
}

ZEL_Image *forward(ZEL_Image *image, Output<ImageRecord> &out) {
    const int32_t type = image->DataType;
    if (!ZEL_VerifyDataType(type) || type == ZEL_COMPLEX) return out.fail(ZEL_ILLEGAL_DATATYPE);
    const int32_t width = transform_size(image->Width);
    const int32_t height = transform_size(image->Height);
    if (width < 0 || height < 0) return out.fail(ZEL_ILLEGAL_PARAMETER);

    ImageHolder converted;
    const ZEL_Image *source = float_source(image, width, height, converted);
    if (!source) return out.abandon();
    ZEL_Image *result = out.acquire(width / 2 + 1, height, ZEL_COMPLEX);
    if (!result) return nullptr;
    const int64_t stride = 2 * (int64_t{width} / 2 + 1);
    auto *plane = static_cast<float *>(result->Mem);
    place_rows(*source, plane, stride, width, height);
    converted.reset();
    if (const int32_t error = fft::transform_plane(plane, stride, width, height, fft::kForward)) {
        return out.fail(error);
    }
    fft::unpack_columns(plane, stride, width, height);
    if (const int32_t error = finish_from(image, result, kRemoveRange)) return out.fail(error);
    return out.release();
}

ZEL_Image *backward(ZEL_Image *image, Output<ImageRecord> &out) {
    if (image->DataType != ZEL_COMPLEX || !is_half_spectrum_width(image->Width) ||
        transform_size(image->Height) != image->Height) {
        return out.fail(ZEL_BAD_INPUT_SPECTRUM);
    }
    const int32_t width = image->Width <= 2 ? image->Width : 2 * (image->Width - 1);
    const int32_t height = image->Height;
    ZEL_Image *result = out.acquire(width, height, ZEL_FLOAT);
    if (!result) return nullptr;
    // The spectrum's rows follow each other in a record the library made;
    // rows placed otherwise by their row table are gathered first.
    const ConstRecordView in = view_of(std::as_const(*image));
    auto *plane = static_cast<float *>(result->Mem);
    const auto *spectrum = static_cast<const float *>(in.mem);
    const int64_t spectrum_stride = 2 * int64_t{image->Width};
    bool contiguous = true;
    for (int32_t y = 0; y < height; ++y) {
        contiguous = contiguous && in.row(y, 0) == int64_t{y} * image->Width;
    }
    std::vector<float> rows;
    if (!contiguous) {
        rows.resize(spectrum_stride * height);
        for (int32_t y = 0; y < height; ++y) {
            std::memcpy(rows.data() + y * spectrum_stride, spectrum + 2 * in.row(y, 0),
                        sizeof(float) * spectrum_stride);
        }
        spectrum = rows.data();
    }
    fft::pack_spectrum(spectrum, spectrum_stride, plane, width, width, height);
    if (const int32_t error = fft::transform_plane(plane, width, width, height, fft::kBackward)) {
        return out.fail(error);
    }
    if (const int32_t error = finish_from(image, result, kRemoveRange)) return out.fail(error);
    return out.release();
}

ZEL_Image *fft_2d(ZEL_Image *image, int32_t direction, ZEL_Image *output) {
    // The output is never reused: one other than the image goes at once, the
    // image itself once the result is made (or on failure).
    if (output && output != image) {
        ZEL_DestroyImage(output);
        output = nullptr;
    }
    Output<ImageRecord> out(output, image, kNeverReuse);
    if (!image) return out.refuse(ZEL_ILLEGAL_PARAMETER);
    if (direction == ZEL_FORWARD) return forward(image, out);
    if (direction == ZEL_BACKWARD) return backward(image, out);
    return out.refuse(ZEL_ILLEGAL_PARAMETER);
}

}  // namespace
}  // namespace zel

ZEL_API ZEL_Image *ZEL_FFT2D(ZEL_Image *image, int32_t direction, ZEL_Image *output) {
    return zel::boundary([&] { return zel::fft_2d(image, direction, output); });
}
