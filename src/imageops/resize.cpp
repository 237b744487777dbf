// Resizing an image by one of seven methods on two roads: the input-driven
// methods spread every input pixel over the output through cached per-axis
// weight tables; the output-driven methods give every output pixel the
// value of a pixel sampler at its position.
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/error.hpp"
#include "core/info_string.hpp"
#include "core/output.hpp"
#include "core/pixel.hpp"
#include "core/sampler.hpp"
#include "core/value_range.hpp"
#include "imageops/resize_input.hpp"
#include "imageops/resize_output.hpp"
#include "imageops/resize_tables.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

template <class Tag, class T>
Planes<Tag, T> planes_of(T *mem, const ZEL_Image &image) {
    Planes<Tag, T> p{};
    for (int b = 0; b < Tag::bands; ++b)
        p.band[b] = {mem + int64_t{b} * image.PixelsPerImage, image.Width};
    return p;
}

// Every output pixel from its sampler value.
template <class Tag, class Value>
void sample_all(const Planes<Tag, typename Tag::Element> &out, int32_t width, int32_t height,
                Value &&value) {
    for (int32_t oy = 0; oy < height; ++oy) {
        for (int32_t ox = 0; ox < width; ++ox)
            store_sample<Tag>(out, oy, ox, value(ox, oy));
    }
}

// Nearest neighbour: the input pixel's value, or 0 outside.  Integer values
// and colour bytes come back from the sampler's double unchanged, so they
// are copied.
template <class Tag>
void resize_nearest(const Planes<Tag, const typename Tag::Element> &in,
                    const Planes<Tag, typename Tag::Element> &out, const NearestAxis &x,
                    const NearestAxis &y, int32_t width, int32_t height) {
    using T = typename Tag::Element;
    for (int32_t oy = 0; oy < height; ++oy) {
        for (int b = 0; b < Tag::bands; ++b) {
            T *to = out.band[b].row(oy);
            if (!y.inside[oy]) {
                std::fill(to, to + width, T{});
                continue;
            }
            const T *from = in.band[b].row(y.index[oy]);
            for (int32_t ox = 0; ox < width; ++ox) {
                const T v = from[x.index[ox]];
                if constexpr (std::is_integral_v<T>) {
                    to[ox] = x.inside[ox] ? v : T{};
                } else {
                    to[ox] = store_round<T>(x.inside[ox] ? load(v) : 0.0);
                }
            }
        }
    }
}

// Bilinear and cubic sampling of integer and colour images, band by band.
template <class Tag>
void resize_sampled_bands(const Planes<Tag, const typename Tag::Element> &in,
                          const Planes<Tag, typename Tag::Element> &out, int32_t w, int32_t h,
                          const std::vector<double> &xs, const std::vector<double> &ys,
                          int32_t method) {
    using BandTag = std::conditional_t<Tag::is_color, UCharTag, Tag>;
    const int32_t width = static_cast<int32_t>(xs.size());
    const int32_t height = static_cast<int32_t>(ys.size());
    const ClampedLinearAxis lx = clamped_axis(linear_axis(xs, w), w);
    const ClampedLinearAxis ly = clamped_axis(linear_axis(ys, h), h);
    if (method == ZEL_RESIZE_LINEAR_OD) {
        for (int b = 0; b < Tag::bands; ++b)
            bilinear_band(in.band[b], w, out.band[b], lx, ly, width, height);
        return;
    }
    const CubicAxis cx = cubic_axis(xs, w);
    const CubicAxis cy = cubic_axis(ys, h);
    const std::vector<uint8_t> mx = main_region(xs, w);
    const std::vector<uint8_t> my = main_region(ys, h);
    for (int b = 0; b < Tag::bands; ++b)
        cubic_band<BandTag>(in.band[b], out.band[b], cx, cy, lx, ly, mx, my, width, height);
}

// The output-driven road.  False when the sinc table could not be made.
template <class Tag>
bool resize_sampled(const ZEL_Image &in_record, const void *in_mem, ZEL_Image &out_record,
                    int32_t method) {
    using T = typename Tag::Element;
    const auto in = planes_of<Tag>(static_cast<const T *>(in_mem), in_record);
    const auto out = planes_of<Tag>(static_cast<T *>(out_record.Mem), out_record);
    const int32_t width = out_record.Width;
    const int32_t height = out_record.Height;
    const std::vector<double> xs = sample_positions(in_record.Width, width);
    const std::vector<double> ys = sample_positions(in_record.Height, height);
    const int32_t w = in_record.Width;
    const int32_t h = in_record.Height;
    const bool linear_or_cubic =
        method == ZEL_RESIZE_LINEAR_OD || method == ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE;
    if (linear_or_cubic && !Tag::is_floating) {
        resize_sampled_bands<Tag>(in, out, w, h, xs, ys, method);
        return true;
    }
    if (linear_or_cubic || method == ZEL_RESIZE_WINDOWED_SINC_INTERPOLATE) {
        const LinearAxis lx = linear_axis(xs, w);
        const LinearAxis ly = linear_axis(ys, h);
        if (method == ZEL_RESIZE_LINEAR_OD) {
            sample_all<Tag>(out, width, height, [&](int32_t ox, int32_t oy) {
                return bilinear_value<Tag>(in, lx, ly, ox, oy);
            });
            return true;
        }
        const std::vector<uint8_t> mx = main_region(xs, w);
        const std::vector<uint8_t> my = main_region(ys, h);
        if (method == ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE) {
            const CubicAxis cx = cubic_axis(xs, w);
            const CubicAxis cy = cubic_axis(ys, h);
            sample_all<Tag>(out, width, height, [&](int32_t ox, int32_t oy) {
                return mx[ox] && my[oy] ? cubic_value<Tag>(in, cx, cy, ox, oy)
                                        : bilinear_value<Tag>(in, lx, ly, ox, oy);
            });
            return true;
        }
        const int32_t limit = sinc_window_limit();
        const double *table = sinc_table(limit);
        if (!table) return false;
        const SincAxis sx = sinc_axis(xs, w, table, limit);
        const SincAxis sy = sinc_axis(ys, h, table, limit);
        sample_all<Tag>(out, width, height, [&](int32_t ox, int32_t oy) {
            return mx[ox] && my[oy] ? sinc_value<Tag>(in, sx, sy, ox, oy)
                                    : bilinear_value<Tag>(in, lx, ly, ox, oy);
        });
        return true;
    }
    resize_nearest<Tag>(in, out, nearest_axis(xs, w), nearest_axis(ys, h), width, height);
    return true;
}

// The input-driven road, band by band (colour as three unsigned-char
// planes sharing the tables).
template <class Tag>
void resize_weighted(const ZEL_Image &in_record, const void *in_mem, ZEL_Image &out_record,
                     const ResizeTables &tables) {
    using T = typename Tag::Element;
    const auto in = planes_of<Tag>(static_cast<const T *>(in_mem), in_record);
    const auto out = planes_of<Tag>(static_cast<T *>(out_record.Mem), out_record);
    for (int b = 0; b < Tag::bands; ++b)
        resize_band_input<T>(in.band[b], out.band[b], *tables.x, *tables.y);
}

// "VoxelWidth" and "VoxelHeight" scaled by the change of pixel size, when
// the input has them.  False when the output's info could not grow.
bool scale_voxel_sizes(const ZEL_Image &in, ZEL_Image &out) {
    struct Axis {
        const char *key;
        int32_t from, to;
    };
    const Axis axes[] = {{"VoxelWidth", in.Width, out.Width},
                         {"VoxelHeight", in.Height, out.Height}};
    for (const Axis &a : axes) {
        double size = 0.0;
        if (!in.Info || !numeric_info(a.key, in.Info, &size)) continue;
        out.Info = ZEL_PutNumericInfo(a.key, size * a.from / a.to, out.Info);
        if (!out.Info) return false;
    }
    return true;
}

// The pixels, from the input's buffer or, when the output is the input
// itself, from a copy of it.
bool resize_pixels(const ZEL_Image &in, ZEL_Image &out, int32_t method) {
    const void *source = in.Mem;
    std::vector<unsigned char> snapshot;
    if (&in == &out) {
        const size_t bytes =
            static_cast<size_t>(int64_t{ZEL_DataTypeToBands(in.DataType)} * in.BytesPerImage);
        snapshot.assign(static_cast<const unsigned char *>(in.Mem),
                        static_cast<const unsigned char *>(in.Mem) + bytes);
        source = snapshot.data();
    }
    bool done = true;
    if (method > ZEL_RESIZE_LINEAR_ID) {
        dispatch<kRealTypes>(in.DataType, [&](auto tag) {
            done = resize_sampled<decltype(tag)>(in, source, out, method);
        });
        return done;
    }
    const ResizeTables tables = resize_tables(in.Width, out.Width, in.Height, out.Height, method);
    dispatch<kRealTypes>(
        in.DataType, [&](auto tag) { resize_weighted<decltype(tag)>(in, source, out, tables); });
    return true;
}

ZEL_Image *resize_image(const ZEL_Image *in, int32_t width, int32_t height, int32_t method,
                        ZEL_Image *out_image) {
    Output<ImageRecord> out(out_image, in);
    if (!in) return out.fail(ZEL_ILLEGAL_PARAMETER);
    if (!ZEL_VerifyDataType(in->DataType)) return out.fail(ZEL_ILLEGAL_DATATYPE);
    if (in->DataType == ZEL_COMPLEX) return out.fail(ZEL_UNSUPPORTED_OPERATION);
    // Every size at least 1: the tables divide by the input sizes and the
    // voxel sizes by the output sizes.
    if (width < 1 || height < 1 || in->Width < 1 || in->Height < 1) {
        return out.fail(ZEL_ILLEGAL_PARAMETER);
    }
    ZEL_Image *dst = out.acquire(width, height, in->DataType);
    if (!dst) return nullptr;
    dst->Colormap = ZEL_CopyColormap(in->Colormap, dst->Colormap);
    if (in->Colormap && !dst->Colormap) return out.abandon();
    if (!scale_voxel_sizes(*in, *dst)) return out.abandon();
    if (dst->Info) remove_value_range(dst->Info);
    if (!resize_pixels(*in, *dst, method)) return out.fail(ZEL_MALLOC_FAILED);
    clear_error();
    return out.release();
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_ResizeImage(const ZEL_Image *in_image, int32_t width, int32_t height,
                                   int32_t interp_flag, ZEL_Image *out_image) {
    try {
        return zel::resize_image(in_image, width, height, interp_flag, out_image);
    } catch (const std::exception &) {
        // Memory ran out for a table or a work buffer; the output rule has
        // already destroyed what it must.
        return zel::fail(ZEL_MALLOC_FAILED);
    }
}

}  // extern "C"
