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
#include "core/view.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// One plane of a volume: its orientation, slice and image size.
struct Plane {
    int32_t orientation;
    int32_t slice;
    int32_t image_width, image_height;
};

// The plane's shape; false for an orientation other than the three or a
// slice outside that orientation's range.
bool plane_of(const ZEL_Volume *volume, int32_t orientation, int32_t slice, Plane *plane) {
    plane->orientation = orientation;
    plane->slice = slice;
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

// Row r of a transverse or coronal plane is the volume's row (y, z).
struct VolumeRow {
    int32_t y, z;
};
VolumeRow volume_row(const Plane &p, int32_t r) {
    return p.orientation == ZEL_TRANSVERSE ? VolumeRow{r, p.slice} : VolumeRow{p.slice, r};
}

// Transverse and coronal planes are whole rows of the volume.  The rows of
// a transverse plane follow each other in both records, so it is one run.
int32_t runs_of(const Plane &p) {
    if (p.image_height == 0) return 0;  // no row to start a run at
    return p.orientation == ZEL_TRANSVERSE ? 1 : p.image_height;
}
int64_t run_length(const Plane &p) {
    return p.orientation == ZEL_TRANSVERSE ? int64_t{p.image_width} * p.image_height
                                           : p.image_width;
}

template <class Tag>
void rows_to_image(const Plane &p, const ConstRecordView &volume, const RecordView &image) {
    const View<Tag, const void> from(volume);
    const View<Tag> to(image);
    for (int32_t r = 0; r < runs_of(p); ++r) {
        const VolumeRow v = volume_row(p, r);
        copy_run(from, 0, v.y, v.z, to, 0, r, 0, run_length(p));
    }
}

template <class Tag>
void rows_to_volume(const Plane &p, const ConstRecordView &image, const RecordView &volume) {
    const View<Tag, const void> from(image);
    const View<Tag> to(volume);
    for (int32_t r = 0; r < runs_of(p); ++r) {
        const VolumeRow v = volume_row(p, r);
        copy_run(from, 0, r, 0, to, 0, v.y, v.z, run_length(p));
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
void column_to_run(const T *column, int64_t stride, T *run, int64_t count) {
    const int64_t ahead = std::max<int64_t>(count - kPrefetchRows, 0);
    int64_t i = 0;
    for (; i < ahead; ++i) {
        __builtin_prefetch(column + (i + kPrefetchRows) * stride, 0);
        run[i] = column[i * stride];
    }
    for (; i < count; ++i)
        run[i] = column[i * stride];
}

template <class T>
void run_to_column(const T *run, T *column, int64_t stride, int64_t count) {
    const int64_t ahead = std::max<int64_t>(count - kPrefetchRows, 0);
    int64_t i = 0;
    for (; i < ahead; ++i) {
        __builtin_prefetch(column + (i + kPrefetchRows) * stride, 1);
        column[i * stride] = run[i];
    }
    for (; i < count; ++i)
        column[i * stride] = run[i];
}

template <class Tag>
void sagittal_to_image(const Plane &p, const ConstRecordView &volume, const RecordView &image) {
    const View<Tag, const void> from(volume);
    const View<Tag> to(image);
    for (int b = 0; b < Tag::bands; ++b) {
        column_to_run(from.band(b) + p.slice, volume.row_stride(), to.band(b),
                      image.elements_per_band());
    }
}

template <class Tag>
void sagittal_to_volume(const Plane &p, const ConstRecordView &image, const RecordView &volume) {
    const View<Tag, const void> from(image);
    const View<Tag> to(volume);
    for (int b = 0; b < Tag::bands; ++b) {
        run_to_column(from.band(b), to.band(b) + p.slice, volume.row_stride(),
                      image.elements_per_band());
    }
}

void plane_to_image(const Plane &p, const ConstRecordView &volume, const RecordView &image) {
    dispatch(volume.type, [&](auto tag) {
        using Tag = decltype(tag);
        if (p.orientation == ZEL_SAGITTAL) {
            sagittal_to_image<Tag>(p, volume, image);
        } else {
            rows_to_image<Tag>(p, volume, image);
        }
    });
}

void plane_to_volume(const Plane &p, const ConstRecordView &image, const RecordView &volume) {
    dispatch(volume.type, [&](auto tag) {
        using Tag = decltype(tag);
        if (p.orientation == ZEL_SAGITTAL) {
            sagittal_to_volume<Tag>(p, image, volume);
        } else {
            rows_to_volume<Tag>(p, image, volume);
        }
    });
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
        const int64_t block = 3 * int64_t{volume->BytesPerImage};
        std::memcpy(image->Mem, static_cast<const uint8_t *>(volume->Mem) + slice * block,
                    static_cast<size_t>(block));
    } else {
        zel::plane_to_image(plane, zel::view_of(*volume), zel::view_of(*image));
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
    zel::plane_to_volume(plane, zel::view_of(*image), zel::view_of(*volume));
    last.report();
    return 1;
}

}  // extern "C"
