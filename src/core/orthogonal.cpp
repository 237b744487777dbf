// Orthogonal planes of a volume: transverse (x, y at one z), coronal (x, z at
// one y) and sagittal (y, z at one x).  Image pixel (c, r) is voxel (c, r,
// slice), (c, slice, r) and (slice, c, r) respectively; nothing is flipped.
#include <algorithm>
#include <cstring>

#include "core/error.hpp"
#include "core/finish.hpp"
#include "core/image.hpp"
#include "core/info_string.hpp"
#include "core/interlace.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// The shape of one plane of a volume, in bytes and elements.
struct Plane {
    int32_t orientation;
    int64_t slice;
    int64_t width, height, depth;  // of the volume
    int64_t element;               // bytes of one band of one voxel
    int64_t bands;
    int32_t image_width, image_height;
};

// The plane's shape; false for an orientation other than the three or a
// slice outside that orientation's range.
bool plane_of(const ZEL_Volume *volume, int32_t orientation, int32_t slice, Plane *plane) {
    plane->orientation = orientation;
    plane->slice = slice;
    plane->width = volume->Width;
    plane->height = volume->Height;
    plane->depth = volume->Depth;
    plane->element = ZEL_DataTypeToBytes(volume->DataType);
    plane->bands = ZEL_DataTypeToBands(volume->DataType);
    int32_t slices = 0;
    switch (orientation) {
        case ZEL_TRANSVERSE:
            slices = volume->Depth;
            plane->image_width = volume->Width;
            plane->image_height = volume->Height;
            break;
        case ZEL_CORONAL:
            slices = volume->Height;
            plane->image_width = volume->Width;
            plane->image_height = volume->Depth;
            break;
        case ZEL_SAGITTAL:
            slices = volume->Width;
            plane->image_width = volume->Height;
            plane->image_height = volume->Depth;
            break;
        default:
            return false;
    }
    return slice >= 0 && slice < slices;
}

// Direction of a plane copy.
enum class Direction { kToImage, kToVolume };

void copy_block(Direction direction, uint8_t *volume_side, uint8_t *image_side, int64_t bytes) {
    if (bytes <= 0) return;
    if (direction == Direction::kToImage) {
        std::memcpy(image_side, volume_side, static_cast<size_t>(bytes));
    } else {
        std::memcpy(volume_side, image_side, static_cast<size_t>(bytes));
    }
}

// Transverse and coronal planes are whole rows of the volume: one block per
// band (transverse) or one row per slice and band (coronal).
void copy_rows(const Plane &p, Direction direction, void *volume_mem, void *image_mem) {
    auto *volume_bytes = static_cast<uint8_t *>(volume_mem);
    auto *image_bytes = static_cast<uint8_t *>(image_mem);
    const int64_t line = p.element * p.width;
    const int64_t slice_bytes = line * p.height;
    const int64_t volume_band = slice_bytes * p.depth;
    const int64_t image_band = line * p.image_height;
    for (int64_t b = 0; b < p.bands; ++b) {
        uint8_t *volume_plane = volume_bytes + b * volume_band;
        uint8_t *image_plane = image_bytes + b * image_band;
        if (p.orientation == ZEL_TRANSVERSE) {
            copy_block(direction, volume_plane + p.slice * slice_bytes, image_plane, slice_bytes);
            continue;
        }
        for (int64_t z = 0; z < p.depth; ++z) {
            copy_block(direction, volume_plane + z * slice_bytes + p.slice * line,
                       image_plane + z * line, line);
        }
    }
}

// A sagittal plane takes one voxel of every row.  The rows of all slices
// follow each other with the same stride, so image pixel i (row z, column y,
// i = z * Height + y) is element `slice` + i * Width of its band: one strided
// run of Height * Depth elements.  Each element lies on a cache line of its
// own, so the loop prefetches the lines a few dozen rows ahead (the hardware
// prefetchers stop at page boundaries, which this stride crosses every few
// rows).
constexpr int64_t kPrefetchRows = 64;

template <class T>
void copy_column(Direction direction, T *volume_column, T *image_run, int64_t count,
                 int64_t stride) {
    const int64_t ahead = std::max<int64_t>(count - kPrefetchRows, 0);
    int64_t i = 0;
    if (direction == Direction::kToImage) {
        for (; i < ahead; ++i) {
            __builtin_prefetch(volume_column + (i + kPrefetchRows) * stride, 0);
            image_run[i] = volume_column[i * stride];
        }
        for (; i < count; ++i)
            image_run[i] = volume_column[i * stride];
    } else {
        for (; i < ahead; ++i) {
            __builtin_prefetch(volume_column + (i + kPrefetchRows) * stride, 1);
            volume_column[i * stride] = image_run[i];
        }
        for (; i < count; ++i)
            volume_column[i * stride] = image_run[i];
    }
}

template <class Tag>
void copy_sagittal(const Plane &p, Direction direction, void *volume_mem, void *image_mem) {
    const int64_t voxels = p.width * p.height * p.depth;
    const int64_t pixels = p.height * p.depth;
    for (int64_t b = 0; b < Tag::bands; ++b) {
        copy_column(direction, elements<Tag>(volume_mem) + b * voxels + p.slice,
                    elements<Tag>(image_mem) + b * pixels, pixels, p.width);
    }
}

void copy_plane(const Plane &p, Direction direction, int32_t type, void *volume_mem,
                void *image_mem) {
    if (p.orientation != ZEL_SAGITTAL) {
        copy_rows(p, direction, volume_mem, image_mem);
        return;
    }
    dispatch(type,
             [&](auto tag) { copy_sagittal<decltype(tag)>(p, direction, volume_mem, image_mem); });
}

constexpr const char *kOrientationNames[] = {"Transverse", "Coronal", "Sagittal"};

// Which of the volume's voxel sizes each of the plane's own sizes takes.
struct VoxelSizeMove {
    const char *image_key;
    const char *volume_key;
};
constexpr VoxelSizeMove kCoronalSizes[] = {{"VoxelDepth", "VoxelHeight"},
                                           {"VoxelHeight", "VoxelDepth"}};
constexpr VoxelSizeMove kSagittalSizes[] = {
    {"VoxelDepth", "VoxelWidth"}, {"VoxelWidth", "VoxelHeight"}, {"VoxelHeight", "VoxelDepth"}};

// The outcome of the last numeric look-up of a plane function (-1 before the
// first one).  The exported functions leave it as their last error on
// success, as the reads of the keys with ZEL_GetNumericInfo would.
struct LastLookup {
    int32_t error = -1;

    void report() const {
        if (error > 0) {
            set_error(error);
        } else if (error == 0) {
            clear_error();
        }
    }
};

// Puts each size the volume has into the image's info; a size it lacks
// leaves the merged value.  0 or 1 when memory ran out.
template <size_t N>
int32_t move_voxel_sizes(const VoxelSizeMove (&moves)[N], const char *volume_info, ZEL_Image *image,
                         LastLookup &last) {
    for (const VoxelSizeMove &m : moves) {
        const NumericLookup size = lookup_numeric(m.volume_key, volume_info);
        last.error = size.error;
        if (size.error != ZEL_NO_ERROR) continue;
        image->Info = ZEL_PutNumericInfo(m.image_key, size.value, image->Info);
        if (!image->Info) return ZEL_MALLOC_FAILED;
    }
    return ZEL_NO_ERROR;
}

// The plane's colormap and info: the volume's, with its orientation, slice
// number and voxel sizes, and without the volume's value range.  0 or the
// error number.
int32_t describe_plane(const ZEL_Volume *volume, int32_t orientation, int32_t slice,
                       ZEL_Image *image, LastLookup &last) {
    if (const int32_t error = finish_from(volume, image, kRemoveRange)) return error;
    image->Info = ZEL_PutStringInfo("Orientation", kOrientationNames[orientation], image->Info);
    if (!image->Info) return ZEL_MALLOC_FAILED;
    image->Info = ZEL_PutNumericInfo("SliceNumber", slice, image->Info);
    if (!image->Info) return ZEL_MALLOC_FAILED;
    if (orientation == ZEL_CORONAL) {
        return move_voxel_sizes(kCoronalSizes, volume->Info, image, last);
    }
    if (orientation == ZEL_SAGITTAL) {
        return move_voxel_sizes(kSagittalSizes, volume->Info, image, last);
    }
    return ZEL_NO_ERROR;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_GetOrthogonal(const ZEL_Volume *volume, int32_t orientation, int32_t slice,
                                     ZEL_Image *output) {
    zel::Output<zel::ImageRecord> out(output, nullptr);
    if (!volume) return out.fail(ZEL_ILLEGAL_PARAMETER);
    zel::LastLookup last;
    const int32_t interlace =
        volume->DataType == ZEL_COLOR ? zel::interlace_type(volume->Info, &last.error) : 0;
    if (orientation != ZEL_TRANSVERSE && interlace == 1) return out.fail(ZEL_ILLEGAL_DATATYPE);
    zel::Plane plane{};
    if (!zel::plane_of(volume, orientation, slice, &plane)) {
        return out.fail(ZEL_ILLEGAL_PARAMETER);
    }
    ZEL_Image *image = out.acquire(plane.image_width, plane.image_height, volume->DataType);
    if (!image) return nullptr;

    if (orientation == ZEL_TRANSVERSE && interlace != 0) {
        // Interlaced colour keeps a slice's three planes together.
        const int64_t block = 3 * plane.width * plane.height;
        std::memcpy(image->Mem, static_cast<const uint8_t *>(volume->Mem) + slice * block,
                    static_cast<size_t>(block));
    } else {
        zel::copy_plane(plane, zel::Direction::kToImage, volume->DataType, volume->Mem, image->Mem);
    }
    if (const int32_t error = zel::describe_plane(volume, orientation, slice, image, last)) {
        return out.fail(error);
    }
    last.report();
    return out.release();
}

ZEL_API int32_t ZEL_PutOrthogonal(const ZEL_Image *image, ZEL_Volume *volume, int32_t orientation,
                                  int32_t slice) {
    if (!image || !volume) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    if (image->DataType != volume->DataType) return zel::fail(ZEL_CONFLICTING_INPUT_OUTPUT);
    if (!ZEL_VerifyDataType(volume->DataType)) return 0;
    zel::LastLookup last;
    if (volume->DataType == ZEL_COLOR && zel::interlace_type(volume->Info, &last.error) != 0) {
        return zel::fail(ZEL_ILLEGAL_DATATYPE);
    }
    zel::Plane plane{};
    if (!zel::plane_of(volume, orientation, slice, &plane)) {
        return zel::fail(ZEL_ILLEGAL_PARAMETER);
    }
    if (image->Width != plane.image_width || image->Height != plane.image_height) {
        return zel::fail(ZEL_CONFLICTING_INPUT_OUTPUT);
    }
    zel::copy_plane(plane, zel::Direction::kToVolume, volume->DataType, volume->Mem, image->Mem);
    last.report();
    return 1;
}

}  // extern "C"
