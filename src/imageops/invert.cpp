// Inversion: each value v becomes in_max + in_min - v in its own type, for
// images and, slice by slice with progress, for volumes.
#include <type_traits>

#include "core/error.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/progress.hpp"
#include "core/value_range.hpp"
#include "core/voxel_buffer.hpp"
#include "imageops/refuse.hpp"
#include "zel/imageops.h"

namespace zel {
namespace {

// The constants of one inversion, with m = in_min and d = in_max - in_min.
struct Inversion {
    uint64_t sum;  // 2 trunc(m) + trunc(d), modulo 2^64, for the integer types
    double m;
    double d;
    float m_single;
    float d_single;
};

Inversion make_inversion(double in_max, double in_min) {
    const double d = in_max - in_min;
    const auto tm = static_cast<uint64_t>(saturate_to_int64(in_min));
    const auto td = static_cast<uint64_t>(saturate_to_int64(d));
    return {2 * tm + td, in_min, d, static_cast<float>(in_min), static_cast<float>(d)};
}

// Integers wrap to their width: the unsigned difference keeps the low bits.
template <class T>
void invert_run(T *out, const T *in, int64_t count, const Inversion &k) {
    if constexpr (std::is_integral_v<T>) {
        using U = std::make_unsigned_t<T>;
        const auto sum = static_cast<U>(k.sum);
        for (int64_t i = 0; i < count; ++i)
            out[i] = static_cast<T>(static_cast<U>(sum - static_cast<U>(in[i])));
    } else if constexpr (std::is_same_v<T, float>) {
        const double d = k.d_single;
        const double m = k.m_single;
        for (int64_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(d - (double(in[i]) - m) + m);
    } else {
        for (int64_t i = 0; i < count; ++i)
            out[i] = k.d - (in[i] - k.m) + k.m;
    }
}

// Inverts `count` elements of each band; bands lie `band_stride` elements
// apart.  False for a type that has no inversion.
bool invert_elements(int32_t type, const void *in, void *out, int64_t offset, int64_t count,
                     int64_t band_stride, const Inversion &k) {
    return dispatch<kRealTypes>(type, [&](auto tag) {
        using Tag = decltype(tag);
        for (int b = 0; b < Tag::bands; ++b) {
            const int64_t start = offset + b * band_stride;
            invert_run(elements<Tag>(out) + start, elements<Tag>(in) + start, count, k);
        }
    });
}

// The tail every inversion shares: the input's colormap and info, the value
// range dropped.  False when memory ran out.
template <class Record>
bool finish_inversion(const Record *in, Record *out) {
    if (in != out && !copy_colormap_and_info(in, out)) return false;
    remove_value_range(out->Info);
    return true;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_InvertImage(ZEL_Image *in_image, double in_max, double in_min,
                                   ZEL_Image *out_image) {
    if (!in_image) return zel::refuse(out_image, ZEL_ILLEGAL_PARAMETER);
    if ((zel::kRealTypes & uint32_t(in_image->DataType)) == 0 ||
        !ZEL_VerifyDataType(in_image->DataType)) {
        return zel::refuse(out_image, ZEL_UNSUPPORTED_OPERATION);
    }
    zel::Output<zel::ImageRecord> out(out_image, in_image);
    ZEL_Image *result = out.acquire(in_image->Width, in_image->Height, in_image->DataType);
    if (!result) return nullptr;
    if (!zel::finish_inversion(in_image, result)) return out.abandon();
    zel::invert_elements(in_image->DataType, in_image->Mem, result->Mem, 0,
                         in_image->PixelsPerImage, in_image->PixelsPerImage,
                         zel::make_inversion(in_max, in_min));
    return out.release();
}

ZEL_API ZEL_Volume *ZEL_InvertVolume(ZEL_Volume *volume, double in_max, double in_min,
                                     ZEL_Volume *out_volume) {
    if (!volume) return zel::refuse(out_volume, ZEL_ILLEGAL_PARAMETER);
    if ((zel::kRealTypes & uint32_t(volume->DataType)) == 0 ||
        !ZEL_VerifyDataType(volume->DataType)) {
        return zel::refuse(out_volume, ZEL_UNSUPPORTED_OPERATION);
    }
    zel::Output<zel::VolumeRecord> out(out_volume, volume);
    ZEL_Volume *result =
        out.acquire(volume->Width, volume->Height, volume->Depth, volume->DataType);
    if (!result) return nullptr;
    if (!zel::finish_inversion(volume, result)) return out.abandon();
    const zel::Inversion k = zel::make_inversion(in_max, in_min);
    const int64_t plane = volume->PixelsPerImage;
    for (int64_t z = 0; z < volume->Depth; ++z) {
        if (!zel::report_progress(z + 1, volume->Depth)) return out.abandon();
        zel::invert_elements(volume->DataType, volume->Mem, result->Mem, z * plane, plane,
                             volume->VoxelsPerVolume, k);
    }
    return out.release();
}

}  // extern "C"
