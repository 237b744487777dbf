// Images: one plane of pixels with its row table, colormap and info.
#include <cstring>

#include "core/buffer.hpp"
#include "core/element.hpp"
#include "core/error.hpp"
#include "core/finish.hpp"
#include "core/image.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/record.hpp"
#include "core/value_range.hpp"
#include "core/view.hpp"
#include "zel/zel.h"

extern "C" {

ZEL_API ZEL_Image *ZEL_CreateImage(void *pixels, int32_t width, int32_t height, int32_t type) {
    return zel::create_record<ZEL_Image>(pixels, width, height, 1, type);
}

// The record owns its colormap, info and row table, so each is freed here, while the pixel buffer
// is released according to MemOwnership. The record goes last because its fields are read until
// then. A null image is accepted and does nothing.
ZEL_API void ZEL_DestroyImage(ZEL_Image *image) {
    if (!image) return;
    ZEL_DestroyColormap(image->Colormap);
    ZEL_Free(image->Info);
    ZEL_Free(image->YTable);
    zel::release_buffer(image->Mem, image->MemOwnership);
    ZEL_Free(image);
}

ZEL_API ZEL_Image *ZEL_CopyImage(const ZEL_Image *source, ZEL_Image *destination) {
    // Copying an image onto itself must end here: the steps below would strip the value-range keys
    // from the source's own info. The test on source keeps two null arguments from passing as a
    // successful copy.
    if (source && source == destination) return destination;
    zel::Output<zel::ImageRecord> out(destination, {source});
    if (!source) return out.fail(ZEL_ILLEGAL_PARAMETER);
    ZEL_Image *copy = out.acquire(source->Width, source->Height, source->DataType);
    if (!copy) return nullptr;
    // BytesPerImage covers one band, so it is multiplied by the band count, in 64 bits: 3 bands of
    // 1,000,000,000 bytes would not fit in 32.
    const int64_t bytes = int64_t{ZEL_DataTypeToBands(source->DataType)} * source->BytesPerImage;
    if (bytes > 0) std::memcpy(copy->Mem, source->Mem, static_cast<size_t>(bytes));
    // A reused destination's value range described its old elements; the
    // merge brings the source's range when it has one.
    zel::remove_value_range(copy->Info);
    // A reused destination keeps the info entries whose keys the source lacks.
    if (const int32_t error = zel::finish_from(source, copy)) return out.fail(error);
    return out.release();
}

ZEL_API double ZEL_GetPixel(const ZEL_Image *image, const ZEL_Point2 *point) {
    if (!image || !point) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::get_element(zel::view_of(*image), point->X, point->Y, 0);
}

ZEL_API int32_t ZEL_PutPixel(ZEL_Image *image, const ZEL_Point2 *point, double value) {
    if (!image || !point) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::put_element(zel::view_of(*image), point->X, point->Y, 0, value);
}

ZEL_API int32_t ZEL_SetImage(ZEL_Image *image, double value) {
    if (!image) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::set_record<zel::kAllTypes>(zel::view_of(*image), image->Info, value);
}

ZEL_API int32_t ZEL_SetImageEdges(ZEL_Image *image, double value, int32_t x_edge, int32_t y_edge) {
    if (!image) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::set_record_edges<zel::kScalarTypes>(zel::view_of(*image), value, x_edge, y_edge, 0);
}

ZEL_API int32_t ZEL_PutSubImage(const ZEL_Image *source, ZEL_Image *destination,
                                const ZEL_Point2 *offset) {
    if (!source || !destination || !offset) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    // Once the two types are known to be equal, verifying the source's type covers both.
    if (source->DataType != destination->DataType || !ZEL_VerifyDataType(source->DataType)) {
        return zel::fail(ZEL_ILLEGAL_DATATYPE);
    }
    // The sums are made in 64 bits so that a huge offset cannot wrap around and pass. With a
    // source 4 wide and a destination 7 wide, offset 3 fits (7) and offset 4 is refused (8). A
    // refused call leaves the destination untouched.
    if (offset->X < 0 || offset->Y < 0 || int64_t{offset->X} + source->Width > destination->Width ||
        int64_t{offset->Y} + source->Height > destination->Height) {
        return zel::fail(ZEL_ILLEGAL_PARAMETER);
    }
    zel::dispatch(source->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        const zel::View<Tag, const void> from(zel::view_of(*source));
        const zel::View<Tag> to(zel::view_of(*destination));
        // Rows are copied one at a time because the two images may differ in width.
        for (int32_t y = 0; y < source->Height; ++y)
            zel::copy_run(from, 0, y, 0, to, offset->X, offset->Y + y, 0, source->Width);
    });
    // The pasted pixels can change the extremes: with a recorded maximum of 9, pasting a 20 would
    // make that entry wrong.
    zel::remove_value_range(destination->Info);
    return 1;
}

// The image is not const because its info, where the value-range keys live, goes along with the
// pixels.
ZEL_API int32_t ZEL_FindImageMaxMin(ZEL_Image *image, double *maximum, double *minimum) {
    if (!image) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::find_value_range(zel::view_of(*image), image->Info, maximum, minimum);
}

ZEL_API int32_t ZEL_QuickImageMaxMin(ZEL_Image *image, double *maximum, double *minimum) {
    if (!image) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::quick_value_range(zel::view_of(*image), image->Info, maximum, minimum);
}

}  // extern "C"
