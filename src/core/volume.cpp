// Volumes: a stack of planes with its slice and row tables, colormap, info
// and the record of who owns the voxel buffer.
#include <cstring>

#include "core/error.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/progress.hpp"
#include "core/record.hpp"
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
    return zel::create_record<ZEL_Volume>(voxels, width, height, depth, type);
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
    return zel::set_record<zel::kAllTypes>(volume, value);
}

ZEL_API int32_t ZEL_SetVolumeEdges(ZEL_Volume *volume, double value, int32_t x_edge, int32_t y_edge,
                                   int32_t z_edge) {
    return zel::set_record_edges<zel::kRealTypes>(volume, value, x_edge, y_edge, z_edge);
}

ZEL_API int32_t ZEL_FindVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum) {
    return zel::find_record_range(volume, maximum, minimum);
}

ZEL_API int32_t ZEL_QuickVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum) {
    return zel::quick_record_range(volume, maximum, minimum);
}

}  // extern "C"
