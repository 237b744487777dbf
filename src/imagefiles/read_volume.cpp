// Reading one whole volume of an image file, always in transverse
// orientation: coronal and sagittal slices are placed as planes of their
// own orientation and the voxel sizes follow the axes.
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/info_string.hpp"
#include "core/output.hpp"
#include "core/progress.hpp"
#include "core/volume.hpp"
#include "imagefiles/image_file.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// How a file's slices lie in the transverse volume made of them.
struct Layout {
    int32_t plane;
    int32_t size[3];   // output width, height, depth
    double voxel[3];   // output "VoxelWidth", "VoxelHeight", "VoxelDepth"
    const char *text;  // the file's "Orientation", or null
};

double voxel_size(const char *key, const char *info) {
    return numeric_info(key, info).value_or(0);
}

Layout layout_of(const ZEL_ImageFile &file, const char *orientation) {
    const double w = voxel_size("VoxelWidth", file.Info);
    const double h = voxel_size("VoxelHeight", file.Info);
    const double d = voxel_size("VoxelDepth", file.Info);
    if (orientation && std::strcmp(orientation, "Coronal") == 0) {
        return {ZEL_CORONAL, {file.Width, file.Depth, file.Height}, {w, d, h}, orientation};
    }
    if (orientation && std::strcmp(orientation, "Sagittal") == 0) {
        return {ZEL_SAGITTAL, {file.Depth, file.Width, file.Height}, {d, w, h}, orientation};
    }
    return {ZEL_TRANSVERSE, {file.Width, file.Height, file.Depth}, {w, h, d}, orientation};
}

// Reads every slice of the volume into its plane.  The error number, 0 on
// success; the work image is released either way.
int32_t read_planes(ZEL_ImageFile *file, int32_t volume, const Layout &layout, ZEL_Volume *out) {
    if (!ZEL_SeekImageFile(file, volume, 0)) return ZEL_IMAGE_READ_FAILED;
    ZEL_Image *image = nullptr;
    int32_t error = ZEL_NO_ERROR;
    for (int32_t i = 0; i < file->Depth && !error; ++i) {
        if (file->Depth > 1 && !report_progress(i, file->Depth - 1)) {
            error = ZEL_USER_INTERRUPT;
        } else if (!ZEL_SeekImageFile(file, volume, i) || !(image = read_slice(file, image))) {
            error = ZEL_IMAGE_READ_FAILED;
        } else {
            const ThreadErrors placing;
            if (!ZEL_PutOrthogonal(image, out, layout.plane, i)) {
                error = placing.last() ? placing.last() : ZEL_ILLEGAL_PARAMETER;
            }
        }
    }
    ZEL_DestroyImage(image);
    return error;
}

struct Range {
    std::optional<double> maximum, minimum;
};

// The volume's info: the file's, its name and volume number, the voxel
// sizes of the new axes and the orientation it now has.
bool label_volume(const ZEL_ImageFile &file, int32_t volume, const Layout &layout,
                  const Range &range, ZEL_Volume *out) {
    if (file.Info) {
        const InfoEdit merged = merge_info(file.Info, out->Info);
        out->Info = merged.info;
        if (merged.error == ZEL_MALLOC_FAILED) return false;
    }
    char *info = out->Info;
    info = ZEL_PutStringInfo(".FileName", file.FileName ? file.FileName : "", info);
    if (info) info = ZEL_PutNumericInfo(".VolumeNumber", volume, info);
    for (const char *key :
         {"VoxelWidth", "VoxelHeight", "VoxelDepth", "Orientation", "TelvoraOrient"}) {
        if (info) info = ZEL_RemoveInfo(key, info);
    }
    const char *keys[3] = {"VoxelWidth", "VoxelHeight", "VoxelDepth"};
    for (int k = 0; k < 3 && info; ++k) {
        if (layout.voxel[k] != 0) info = ZEL_PutNumericInfo(keys[k], layout.voxel[k], info);
    }
    if (info && range.maximum && range.minimum) {
        info = ZEL_PutNumericInfo("MaximumDataValue", *range.maximum, info);
        if (info) info = ZEL_PutNumericInfo("MinimumDataValue", *range.minimum, info);
    }
    if (info && layout.text) info = ZEL_PutStringInfo(".FileOrientation", layout.text, info);
    if (info) info = ZEL_PutStringInfo("Orientation", "Transverse", info);
    out->Info = info;
    return info != nullptr;
}

ZEL_Volume *read_volume(ZEL_ImageFile *file, int32_t volume, ZEL_Volume *output) {
    const Range range{numeric_info("MaximumDataValue", file->Info),
                      numeric_info("MinimumDataValue", file->Info)};
    if (static_cast<uint32_t>(volume) >= static_cast<uint32_t>(file->NumVols)) {
        return fail(ZEL_BAD_VOLUME_NUMBER);
    }
    const std::optional<std::string_view> found = string_info("Orientation", file->Info);
    const std::string orientation = found ? std::string(*found) : std::string();
    const Layout layout = layout_of(*file, found ? orientation.c_str() : nullptr);
    Output<VolumeRecord> out(output, {});
    ZEL_Volume *result =
        out.acquire(layout.size[0], layout.size[1], layout.size[2], file->DataType);
    int32_t error = result ? read_planes(file, volume, layout, result) : ZEL_MALLOC_FAILED;
    if (!error && file->Colormap) {
        result->Colormap = ZEL_CopyColormap(file->Colormap, result->Colormap);
        if (!result->Colormap) error = ZEL_MALLOC_FAILED;
    }
    if (!error && !label_volume(*file, volume, layout, range, result)) error = ZEL_MALLOC_FAILED;
    if (error) return out.fail(error);
    return out.release();
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Volume *ZEL_ReadVolume(ZEL_ImageFile *file, int32_t volume, ZEL_Volume *output) {
    // A refused argument leaves the caller's output as it was.
    if (!file) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::boundary([&] { return zel::read_volume(file, volume, output); });
}

}  // extern "C"
