// Images: one plane of pixels with its row table, colormap and info.
#include <cstring>

#include "core/error.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/record.hpp"
#include "core/value_range.hpp"
#include "core/voxel_buffer.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

bool inside(const ZEL_Image *image, const ZEL_Point2 *point) {
    return point->X >= 0 && point->X < image->Width && point->Y >= 0 && point->Y < image->Height;
}

int64_t pixel_index(const ZEL_Image *image, const ZEL_Point2 *point) {
    return int64_t{image->YTable[point->Y]} + point->X;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_CreateImage(void *pixels, int32_t width, int32_t height, int32_t type) {
    return zel::create_record<ZEL_Image>(pixels, width, height, 1, type);
}

ZEL_API void ZEL_DestroyImage(ZEL_Image *image) {
    if (!image) return;
    ZEL_DestroyColormap(image->Colormap);
    ZEL_Free(image->Info);
    ZEL_Free(image->YTable);
    zel::release_buffer(image->Mem, image->MemOwnership);
    ZEL_Free(image);
}

ZEL_API ZEL_Image *ZEL_CopyImage(const ZEL_Image *source, ZEL_Image *destination) {
    if (source && source == destination) return destination;
    zel::Output<zel::ImageRecord> out(destination, source);
    if (!source) return out.fail(ZEL_ILLEGAL_PARAMETER);
    ZEL_Image *copy = out.acquire(source->Width, source->Height, source->DataType);
    if (!copy) return nullptr;
    const int64_t bytes = int64_t{ZEL_DataTypeToBands(source->DataType)} * source->BytesPerImage;
    if (bytes > 0) std::memcpy(copy->Mem, source->Mem, static_cast<size_t>(bytes));
    if (!zel::copy_colormap_and_info(source, copy)) return out.abandon();
    return out.release();
}

ZEL_API double ZEL_GetPixel(const ZEL_Image *image, const ZEL_Point2 *point) {
    zel::clear_error();
    if (!image || !point || !zel::inside(image, point)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    double value = 0.0;
    const bool done = zel::dispatch<zel::kRealTypes>(image->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        value = zel::read_element<Tag>(image->Mem, zel::pixel_index(image, point),
                                       image->PixelsPerImage);
    });
    return done ? value : zel::fail(ZEL_ILLEGAL_DATATYPE);
}

ZEL_API int32_t ZEL_PutPixel(ZEL_Image *image, const ZEL_Point2 *point, double value) {
    if (!image || !point || !zel::inside(image, point)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    const bool done = zel::dispatch<zel::kRealTypes>(image->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        zel::write_element<Tag>(image->Mem, zel::pixel_index(image, point), image->PixelsPerImage,
                                zel::band_values<Tag>(value));
    });
    return done ? 1 : zel::fail(ZEL_ILLEGAL_DATATYPE);
}

ZEL_API int32_t ZEL_SetImage(ZEL_Image *image, double value) {
    return zel::set_record<zel::kAllTypes>(image, value);
}

ZEL_API int32_t ZEL_SetImageEdges(ZEL_Image *image, double value, int32_t x_edge, int32_t y_edge) {
    return zel::set_record_edges<zel::kScalarTypes>(image, value, x_edge, y_edge, 0);
}

ZEL_API int32_t ZEL_PutSubImage(const ZEL_Image *source, ZEL_Image *destination,
                                const ZEL_Point2 *offset) {
    if (!source || !destination || !offset) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    if (source->DataType != destination->DataType || !ZEL_VerifyDataType(source->DataType)) {
        return zel::fail(ZEL_ILLEGAL_DATATYPE);
    }
    if (offset->X < 0 || offset->Y < 0 || int64_t{offset->X} + source->Width > destination->Width ||
        int64_t{offset->Y} + source->Height > destination->Height) {
        return zel::fail(ZEL_ILLEGAL_PARAMETER);
    }
    const int64_t element = ZEL_DataTypeToBytes(source->DataType);
    const int64_t bands = ZEL_DataTypeToBands(source->DataType);
    const int64_t row_bytes = element * source->Width;
    const int64_t source_plane = row_bytes * source->Height;
    const int64_t destination_line = element * destination->Width;
    const int64_t destination_plane = destination_line * destination->Height;
    if (row_bytes > 0) {
        const auto *from = static_cast<const uint8_t *>(source->Mem);
        auto *to = static_cast<uint8_t *>(destination->Mem) + offset->Y * destination_line +
                   offset->X * element;
        for (int64_t b = 0; b < bands; ++b) {
            for (int64_t y = 0; y < source->Height; ++y) {
                std::memcpy(to + b * destination_plane + y * destination_line,
                            from + b * source_plane + y * row_bytes,
                            static_cast<size_t>(row_bytes));
            }
        }
    }
    zel::remove_value_range(destination->Info);
    return 1;
}

ZEL_API int32_t ZEL_FindImageMaxMin(ZEL_Image *image, double *maximum, double *minimum) {
    return zel::find_record_range(image, maximum, minimum);
}

ZEL_API int32_t ZEL_QuickImageMaxMin(ZEL_Image *image, double *maximum, double *minimum) {
    return zel::quick_record_range(image, maximum, minimum);
}

}  // extern "C"
