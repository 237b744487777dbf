// Inversion: each value v becomes in_max + in_min - v in its own type, for
// images and, slice by slice with progress, for volumes.
#include <type_traits>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/progress.hpp"
#include "core/view.hpp"
#include "imageops/operation.hpp"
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

// Inverts slice z of every band of a view into the same place of another.
void invert_slice(const ConstRecordView &from, const RecordView &to, int32_t z,
                  const Inversion &k) {
    dispatch<kRealTypes>(from.type, [&](auto tag) {
        using Tag = decltype(tag);
        const View<Tag, const void> source(from);
        const View<Tag> target(to);
        const int64_t count = int64_t{from.width()} * from.height();
        for (int b = 0; b < Tag::bands; ++b)
            invert_run(target.row(0, z, b), source.row(0, z, b), count, k);
    });
}

// Types that have an inversion: all but complex.
bool invertible(int32_t type) {
    return (kRealTypes & uint32_t(type)) != 0 && ZEL_VerifyDataType(type);
}

// The inversion of an image or a volume; a volume reports progress before
// each slice.
template <class Record>
Record *invert_record(Record *in, double in_max, double in_min, Record *out_record) {
    if (!in) return refuse(out_record, in, ZEL_ILLEGAL_PARAMETER);
    if (!invertible(in->DataType)) return refuse(out_record, in, ZEL_UNSUPPORTED_OPERATION);
    Output<RecordKind<Record>> out(out_record, in);
    Record *result;
    if constexpr (std::is_same_v<Record, ZEL_Volume>) {
        result = out.acquire(in->Width, in->Height, in->Depth, in->DataType);
    } else {
        result = out.acquire(in->Width, in->Height, in->DataType);
    }
    if (!result) return nullptr;
    if (const int32_t error = finish_single(in, result, in->Colormap, kRemoveRange)) {
        return out.fail(error);
    }
    const Inversion k = make_inversion(in_max, in_min);
    const ConstRecordView from = view_of(*in);
    const RecordView to = view_of(*result);
    // Every slice is reported, empty ones too; only slices with voxels are read.
    const bool has_voxels = from.elements_per_band() > 0;
    for (int32_t z = 0; z < from.depth(); ++z) {
        if constexpr (std::is_same_v<Record, ZEL_Volume>) {
            if (!report_progress(z + 1, from.depth())) return out.abandon();
        }
        if (has_voxels) invert_slice(from, to, z, k);
    }
    return out.release();
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_InvertImage(ZEL_Image *in_image, double in_max, double in_min,
                                   ZEL_Image *out_image) {
    return zel::invert_record(in_image, in_max, in_min, out_image);
}

ZEL_API ZEL_Volume *ZEL_InvertVolume(ZEL_Volume *volume, double in_max, double in_min,
                                     ZEL_Volume *out_volume) {
    return zel::invert_record(volume, in_max, in_min, out_volume);
}

}  // extern "C"
