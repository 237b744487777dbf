// Volumes: a stack of planes with its slice and row tables, colormap, info
// and the record of who owns the voxel buffer.
#include <cstring>
#include <optional>

#include "core/buffer.hpp"
#include "core/element.hpp"
#include "core/error.hpp"
#include "core/finish.hpp"
#include "core/info_string.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/progress.hpp"
#include "core/record.hpp"
#include "core/value_range.hpp"
#include "core/view.hpp"
#include "core/volume.hpp"
#include "platform/mapped_view.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// Bytes of all bands of the buffer.
int64_t buffer_bytes(const ZEL_Volume *volume) {
    return int64_t{ZEL_DataTypeToBands(volume->DataType)} * volume->BytesPerVolume;
}

// A numeric key of a mapped view truncated to an integer, or nothing.
std::optional<int64_t> view_key(const char *key, const char *info) {
    const std::optional<double> value = numeric_info(key, info);
    if (!value) return std::nullopt;
    return saturate_to_int64(*value);
}

// The view is described by the keys the host wrote: without a numeric
// ".MMAP_OFFSET" nothing is released; a missing handle key means no handle.
void release_view(const ZEL_Volume *volume) {
    const std::optional<int64_t> offset = view_key(".MMAP_OFFSET", volume->Info);
    if (!offset) return;
    release_mapped_view(volume->Mem, buffer_bytes(volume), *offset,
                        view_key(".MMAP_HANDLE2", volume->Info).value_or(0),
                        view_key(".MMAP_HANDLE", volume->Info).value_or(0));
}

void release_voxels(ZEL_Volume *volume) {
    if (volume->MemOwnership == ZEL_MEM_MAPPED) {
        release_view(volume);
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
    // Sets no error: destroying leaves the last error as it was.
    if (!volume) return;
    zel::release_voxels(volume);
    ZEL_DestroyColormap(volume->Colormap);
    ZEL_Free(volume->ZTable);
    ZEL_Free(volume->YTable);
    ZEL_Free(volume->Info);
    ZEL_Free(volume);
}

ZEL_API ZEL_Volume *ZEL_CopyVolume(const ZEL_Volume *source, ZEL_Volume *destination) {
    if (source && source == destination) return destination;
    zel::Output<zel::VolumeRecord> out(destination, {source});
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

    // A reused destination's value range described its old elements; the
    // merge brings the source's range when it has one.
    zel::remove_value_range(copy->Info);
    if (const int32_t error = zel::finish_from(source, copy)) return out.fail(error);
    return out.release();
}

ZEL_API double ZEL_GetVoxel(const ZEL_Volume *volume, const ZEL_Point3 *point) {
    if (!volume || !point) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::get_element(zel::view_of(*volume), point->X, point->Y, point->Z);
}

ZEL_API int32_t ZEL_PutVoxel(ZEL_Volume *volume, const ZEL_Point3 *point, double value) {
    if (!volume || !point) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::put_element(zel::view_of(*volume), point->X, point->Y, point->Z, value);
}

ZEL_API int32_t ZEL_SetVolume(ZEL_Volume *volume, double value) {
    if (!volume) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::set_record<zel::kAllTypes>(zel::view_of(*volume), volume->Info, value);
}

ZEL_API int32_t ZEL_SetVolumeEdges(ZEL_Volume *volume, double value, int32_t x_edge, int32_t y_edge,
                                   int32_t z_edge) {
    if (!volume) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::set_record_edges<zel::kRealTypes>(zel::view_of(*volume), value, x_edge, y_edge,
                                                  z_edge);
}

ZEL_API int32_t ZEL_FindVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum) {
    if (!volume) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::find_value_range(zel::view_of(*volume), volume->Info, maximum, minimum);
}

ZEL_API int32_t ZEL_QuickVolumeMaxMin(ZEL_Volume *volume, double *maximum, double *minimum) {
    if (!volume) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::quick_value_range(zel::view_of(*volume), volume->Info, maximum, minimum);
}

}  // extern "C"
