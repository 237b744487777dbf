// Volumes: a stack of planes with its slice and row tables, colormap, info
// and the record of who owns the voxel buffer.
#include <algorithm>
#include <cstring>

#include "core/error.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/progress.hpp"
#include "core/size.hpp"
#include "core/value_range.hpp"
#include "core/voxel_buffer.hpp"
#include "platform/mapped_view.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

bool inside(const ZEL_Volume *volume, const ZEL_Point3 *point) {
    return point->X >= 0 && point->X < volume->Width && point->Y >= 0 &&
           point->Y < volume->Height && point->Z >= 0 && point->Z < volume->Depth;
}

int64_t voxel_index(const ZEL_Volume *volume, const ZEL_Point3 *point) {
    return int64_t{volume->ZTable[point->Z]} + volume->YTable[point->Y] + point->X;
}

// Bytes of all bands of the buffer.
int64_t buffer_bytes(const ZEL_Volume *volume) {
    return int64_t{ZEL_DataTypeToBands(volume->DataType)} * volume->BytesPerVolume;
}

void release_voxels(ZEL_Volume *volume) {
    if (volume->MemOwnership == ZEL_MEM_MAPPED) {
        release_mapped_view(volume->Mem, buffer_bytes(volume), volume->Info);
    } else {
        release_buffer(volume->Mem, volume->MemOwnership);
    }
    volume->Mem = nullptr;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Volume *ZEL_CreateVolume(void *voxels, int32_t width, int32_t height, int32_t depth,
                                     int32_t type) {
    if (!ZEL_VerifyDataType(type)) return nullptr;
    const int32_t bytes = ZEL_DataTypeToBytes(type);
    const int32_t bands = ZEL_DataTypeToBands(type);
    if (!zel::record_sizes_fit(bands, bytes, width, height, depth)) {
        return zel::fail(ZEL_ILLEGAL_PARAMETER);
    }

    auto *volume = static_cast<ZEL_Volume *>(ZEL_Calloc(1, sizeof(ZEL_Volume)));
    if (!volume) return zel::fail(ZEL_MALLOC_FAILED);
    if (voxels) {
        volume->Mem = voxels;
        volume->MemOwnership = ZEL_MEM_CALLER;
    } else {
        volume->Mem = zel::allocate_buffer(zel::checked_size(bands, bytes, width, height, depth),
                                           &volume->MemOwnership);
    }
    volume->Info = zel::new_empty_info();
    volume->ZTable = zel::new_offset_table(depth, width * height);
    volume->YTable = zel::new_offset_table(height, width);
    if (!volume->Mem || !volume->Info || !volume->ZTable || !volume->YTable) {
        if (volume->Mem && !voxels) zel::release_buffer(volume->Mem, volume->MemOwnership);
        ZEL_Free(volume->Info);
        ZEL_Free(volume->ZTable);
        ZEL_Free(volume->YTable);
        ZEL_Free(volume);
        return zel::fail(ZEL_MALLOC_FAILED);
    }

    volume->DataType = type;
    volume->Width = width;
    volume->Height = height;
    volume->Depth = depth;
    volume->BytesPerPixel = bytes;
    volume->BytesPerLine = bytes * width;
    volume->BytesPerImage = bytes * width * height;
    volume->PixelsPerImage = width * height;
    volume->BytesPerVolume = bytes * width * height * depth;
    volume->VoxelsPerVolume = width * height * depth;
    volume->Colormap = nullptr;
    return volume;
}

ZEL_API void ZEL_DestroyVolume(ZEL_Volume *volume) {
    if (!volume) return;
    zel::ErrorKeeper keep_last_error;
    zel::release_voxels(volume);
    ZEL_DestroyColormap(volume->Colormap);
    ZEL_Free(volume->ZTable);
    ZEL_Free(volume->YTable);
    ZEL_Free(volume->Info);
    ZEL_Free(volume);
}

ZEL_API ZEL_Volume *ZEL_CopyVolume(const ZEL_Volume *source, ZEL_Volume *destination) {
    if (source && source == destination) return destination;
    zel::Output<zel::VolumeRecord> out(destination, source);
    if (!source) return out.fail(ZEL_ILLEGAL_PARAMETER);
    ZEL_Volume *copy = out.acquire(source->Width, source->Height, source->Depth, source->DataType);
    if (!copy) return nullptr;

    // The buffer in Depth equal pieces, so that progress is reported per slice.
    const int64_t depth = source->Depth;
    const int64_t piece = depth > 0 ? zel::buffer_bytes(source) / depth : 0;
    const auto *from = static_cast<const uint8_t *>(source->Mem);
    auto *to = static_cast<uint8_t *>(copy->Mem);
    for (int64_t k = 0; k < depth; ++k) {
        if (!zel::report_progress(k + 1, depth)) return out.abandon();
        if (piece > 0) std::memcpy(to + k * piece, from + k * piece, static_cast<size_t>(piece));
    }

    if (!zel::copy_colormap_and_info(source, copy)) return out.abandon();
    return out.release();
}

ZEL_API double ZEL_GetVoxel(const ZEL_Volume *volume, const ZEL_Point3 *point) {
    zel::clear_error();
    if (!volume || !point || !zel::inside(volume, point)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    double value = 0.0;
    const bool done = zel::dispatch<zel::kRealTypes>(volume->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        value = zel::read_element<Tag>(volume->Mem, zel::voxel_index(volume, point),
                                       volume->VoxelsPerVolume);
    });
    return done ? value : zel::fail(ZEL_ILLEGAL_DATATYPE);
}

ZEL_API int32_t ZEL_PutVoxel(ZEL_Volume *volume, const ZEL_Point3 *point, double value) {
    if (!volume || !point || !zel::inside(volume, point)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    const bool done = zel::dispatch<zel::kRealTypes>(volume->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        zel::write_element<Tag>(volume->Mem, zel::voxel_index(volume, point),
                                volume->VoxelsPerVolume, zel::band_values<Tag>(value));
    });
    return done ? 1 : zel::fail(ZEL_ILLEGAL_DATATYPE);
}

ZEL_API int32_t ZEL_SetVolume(ZEL_Volume *volume, double value) {
    if (!volume) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    const int64_t voxels = int64_t{volume->Width} * volume->Height * volume->Depth;
    const bool done = zel::dispatch(volume->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        zel::fill_bands<Tag>(volume->Mem, 0, voxels, voxels, zel::band_values<Tag>(value));
    });
    if (!done) return zel::fail(ZEL_ILLEGAL_DATATYPE);
    if (volume->DataType == ZEL_COMPLEX || volume->DataType == ZEL_COLOR) return 1;
    return zel::put_value_range(volume->Info, value, value) ? 1 : 0;
}

ZEL_API int32_t ZEL_SetVolumeEdges(ZEL_Volume *volume, double value, int32_t x_edge, int32_t y_edge,
                                   int32_t z_edge) {
    if (!volume) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    // Edges of half the volume or more along an axis cover that whole axis;
    // every band is clipped to the volume.
    const int64_t width = volume->Width;
    const int64_t height = volume->Height;
    const int64_t depth = volume->Depth;
    const int64_t slices = std::clamp<int64_t>(z_edge, 0, depth);
    const int64_t rows = std::clamp<int64_t>(y_edge, 0, height);
    const int64_t columns = std::clamp<int64_t>(x_edge, 0, width);
    const bool done = zel::dispatch<zel::kRealTypes>(volume->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        const auto v = zel::band_values<Tag>(value);
        const int64_t plane = width * height;
        const int64_t voxels = plane * depth;
        zel::fill_bands<Tag>(volume->Mem, 0, slices * plane, voxels, v);
        zel::fill_bands<Tag>(volume->Mem, (depth - slices) * plane, slices * plane, voxels, v);
        for (int64_t z = slices; z < depth - slices; ++z) {
            const int64_t slice = z * plane;
            zel::fill_bands<Tag>(volume->Mem, slice, rows * width, voxels, v);
            zel::fill_bands<Tag>(volume->Mem, slice + (height - rows) * width, rows * width, voxels,
                                 v);
            for (int64_t y = rows; y < height - rows; ++y) {
                const int64_t row = slice + y * width;
                zel::fill_bands<Tag>(volume->Mem, row, columns, voxels, v);
                zel::fill_bands<Tag>(volume->Mem, row + width - columns, columns, voxels, v);
            }
        }
    });
    return done ? 1 : zel::fail(ZEL_ILLEGAL_DATATYPE);
}

ZEL_API int32_t ZEL_FindVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum) {
    if (!volume || !maximum || !minimum) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    if (!zel::dispatch<zel::kRealTypes>(volume->DataType, [](auto) {})) {
        return zel::fail(ZEL_UNSUPPORTED_OPERATION);
    }
    const int64_t count = int64_t{ZEL_DataTypeToBands(volume->DataType)} * volume->Width *
                          volume->Height * volume->Depth;
    if (count <= 0) return zel::fail(ZEL_ILLEGAL_PARAMETER);  // no voxel to start from
    zel::ValueRange range{};
    zel::dispatch<zel::kRealTypes>(volume->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        range = zel::scan_value_range(zel::elements<Tag>(volume->Mem), count);
    });
    *maximum = range.maximum;
    *minimum = range.minimum;
    if (!zel::put_value_range(volume->Info, range.maximum, range.minimum)) return 0;
    zel::clear_error();
    return 1;
}

ZEL_API int32_t ZEL_QuickVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum) {
    if (!volume || !maximum || !minimum) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    if (zel::cached_value_range(volume->Info, maximum, minimum)) return 1;
    return ZEL_FindVolumeMaxMin(volume, maximum, minimum);
}

}  // extern "C"
