// Resizing an image by one of seven methods on two roads: the input-driven
// methods spread every input pixel over the output through cached per-axis
// weight tables; the output-driven methods give every output pixel the
// value of a pixel sampler at its position.
#include <algorithm>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/finish.hpp"
#include "core/image.hpp"
#include "core/info_string.hpp"
#include "core/output.hpp"
#include "core/parallel.hpp"
#include "core/pixel.hpp"
#include "core/sampler.hpp"
#include "core/value_range.hpp"
#include "core/view.hpp"
#include "imageops/resize_input.hpp"
#include "imageops/resize_output.hpp"
#include "imageops/resize_tables.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// The bands of a view as the resize loops address them.
template <class Tag, class Mem>
auto planes_of(const BasicRecordView<Mem> &view) {
    const View<Tag, Mem> typed(view);
    Planes<Tag, typename View<Tag, Mem>::Element> p{};
    for (int b = 0; b < Tag::bands; ++b)
        p.band[b] = {typed.band(b), view.ytable};
    return p;
}

// Output pixels per block of rows, by the cost of a pixel: below that,
// starting a thread costs more than it saves.  (A nearest-neighbour copy is
// bound by memory and gains nothing from threads at the usual sizes.)
constexpr int64_t kCopyBlock = int64_t{1} << 21;
constexpr int64_t kLinearBlock = int64_t{1} << 16;
constexpr int64_t kCubicBlock = int64_t{1} << 15;
constexpr int64_t kSincBlock = int64_t{1} << 11;

// body(first, last) over all output rows, in blocks of about `block`
// pixels, on up to one thread per block (none started for small images).  The blocks depend only on
// the output's size and write only their own rows, so the result does not depend on the thread
// count. 0, or the error number of a block that failed.
template <class Body>
int32_t for_rows(int32_t height, int32_t width, int64_t block, Body &&body) {
    const int64_t blocks =
        std::clamp<int64_t>(int64_t{width} * height / block, 1, std::max(height, 1));
    ParallelOptions options;
    options.report_progress = false;
    options.threads =
        blocks > 1 ? static_cast<int32_t>(std::min<int64_t>(blocks, ZEL_NumberOfThreads(-1))) : 1;
    const auto row = [&](int64_t block) { return static_cast<int32_t>(block * height / blocks); };
    return parallel_for(
        blocks, [&](int64_t first, int64_t last) { body(row(first), row(last)); }, options);
}

// Output rows from their sampler values.
template <class Tag, class Value>
void sample_rows(const Planes<Tag, typename Tag::Element> &out, int32_t width, int32_t first,
                 int32_t last, Value &&value) {
    for (int32_t oy = first; oy < last; ++oy) {
        for (int32_t ox = 0; ox < width; ++ox)
            store_sample<Tag>(out, oy, ox, value(ox, oy));
    }
}

// Nearest neighbour: the input pixel's value, or 0 outside.  Integer values
// and colour bytes come back from the sampler's double unchanged, so they
// are copied.
template <class Tag>
void nearest_rows(const Planes<Tag, const typename Tag::Element> &in,
                  const Planes<Tag, typename Tag::Element> &out, const NearestAxis &x,
                  const NearestAxis &y, int32_t width, int32_t first, int32_t last) {
    using T = typename Tag::Element;
    for (int32_t oy = first; oy < last; ++oy) {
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

// One output-driven resize: the input and output planes and the sample
// positions of every column and row.
template <class Tag>
struct Sampling {
    using T = typename Tag::Element;
    Planes<Tag, const T> in;
    Planes<Tag, T> out;
    int32_t w, h;  // input sizes
    int32_t width, height;
    std::vector<double> xs, ys;

    Sampling(const ConstRecordView &source, const RecordView &result)
        : in(planes_of<Tag>(source)),
          out(planes_of<Tag>(result)),
          w(source.width()),
          h(source.height()),
          width(result.width()),
          height(result.height()),
          xs(sample_positions(w, width)),
          ys(sample_positions(h, height)) {}
};

// Bilinear and cubic sampling of integer and colour images, band by band.
template <class Tag>
int32_t sample_integer_bands(const Sampling<Tag> &s, int32_t method) {
    using BandTag = std::conditional_t<Tag::is_color, UCharTag, Tag>;
    const ClampedLinearAxis lx = clamped_axis(linear_axis(s.xs, s.w), s.w);
    const ClampedLinearAxis ly = clamped_axis(linear_axis(s.ys, s.h), s.h);
    if (method == ZEL_RESIZE_LINEAR_OD) {
        const TapColumns px = tap_columns(two_taps(lx));
        const PaddedPlan py = two_taps(ly);
        return for_rows(s.height, s.width, kLinearBlock, [&](int32_t first, int32_t last) {
            for (int b = 0; b < Tag::bands; ++b)
                bilinear_band(s.in.band[b], s.w, s.out.band[b], px, py, first, last);
        });
    }
    const CubicAxis cx = cubic_axis(s.xs, s.w);
    const CubicAxis cy = cubic_axis(s.ys, s.h);
    const std::vector<uint8_t> mx = main_region(s.xs, s.w);
    const std::vector<uint8_t> my = main_region(s.ys, s.h);
    return for_rows(s.height, s.width, kCubicBlock, [&](int32_t first, int32_t last) {
        for (int b = 0; b < Tag::bands; ++b) {
            cubic_band<BandTag>(s.in.band[b], s.out.band[b], cx, cy, lx, ly, mx, my, s.width, first,
                                last);
        }
    });
}

// Bilinear, cubic and sinc sampling of any real type, pixel by pixel with
// the samplers' own tests.
template <class Tag>
int32_t sample_any(const Sampling<Tag> &s, int32_t method) {
    const LinearAxis lx = linear_axis(s.xs, s.w);
    const LinearAxis ly = linear_axis(s.ys, s.h);
    const auto rows = [&](auto &&value, int64_t block) {
        return for_rows(s.height, s.width, block, [&](int32_t first, int32_t last) {
            sample_rows<Tag>(s.out, s.width, first, last, value);
        });
    };
    const auto linear = [&](int32_t ox, int32_t oy) {
        return bilinear_value<Tag>(s.in, lx, ly, ox, oy);
    };
    if (method == ZEL_RESIZE_LINEAR_OD) return rows(linear, kLinearBlock);
    const std::vector<uint8_t> mx = main_region(s.xs, s.w);
    const std::vector<uint8_t> my = main_region(s.ys, s.h);
    if (method == ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE) {
        const CubicAxis cx = cubic_axis(s.xs, s.w);
        const CubicAxis cy = cubic_axis(s.ys, s.h);
        return rows(
            [&](int32_t ox, int32_t oy) {
                return mx[ox] && my[oy] ? cubic_value<Tag>(s.in, cx, cy, ox, oy) : linear(ox, oy);
            },
            kCubicBlock);
    }
    const int32_t limit = sinc_window_limit();
    const double *table = sinc_table(limit);
    if (!table) return ZEL_MALLOC_FAILED;
    const SincAxis sx = sinc_axis(s.xs, s.w, table, limit);
    const SincAxis sy = sinc_axis(s.ys, s.h, table, limit);
    return for_rows(s.height, s.width, kSincBlock, [&](int32_t first, int32_t last) {
        for (int32_t oy = first; oy < last; ++oy) {
            int32_t ox = 0;
            while (ox < s.width) {
                // The main region is one run of columns.
                const bool four = my[oy] && ox + 3 < s.width && mx[ox] && mx[ox + 3] &&
                                  sx.count[ox] == sx.count[ox + 1] &&
                                  sx.count[ox] == sx.count[ox + 2] &&
                                  sx.count[ox] == sx.count[ox + 3];
                if (four) {
                    double v[4];
                    sinc_values4<Tag>(s.in, sx, sy, ox, oy, v);
                    for (int q = 0; q < 4; ++q)
                        store_sample<Tag>(s.out, oy, ox + q, v[q]);
                    ox += 4;
                    continue;
                }
                store_sample<Tag>(
                    s.out, oy, ox,
                    mx[ox] && my[oy] ? sinc_value<Tag>(s.in, sx, sy, ox, oy) : linear(ox, oy));
                ++ox;
            }
        }
    });
}

// The output-driven road: 0 or an error number.
template <class Tag>
int32_t resize_sampled(const ConstRecordView &source, const RecordView &result, int32_t method) {
    const Sampling<Tag> s(source, result);
    const bool linear_or_cubic =
        method == ZEL_RESIZE_LINEAR_OD || method == ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE;
    if constexpr (!Tag::is_floating) {
        if (linear_or_cubic) return sample_integer_bands(s, method);
    }
    if (linear_or_cubic || method == ZEL_RESIZE_WINDOWED_SINC_INTERPOLATE) {
        return sample_any(s, method);
    }
    const NearestAxis x = nearest_axis(s.xs, s.w);
    const NearestAxis y = nearest_axis(s.ys, s.h);
    return for_rows(s.height, s.width, kCopyBlock, [&](int32_t first, int32_t last) {
        nearest_rows<Tag>(s.in, s.out, x, y, s.width, first, last);
    });
}

// The input-driven road, band by band (colour as three unsigned-char
// planes sharing the tables): 0 or an error number.
template <class Tag>
int32_t resize_weighted(const ConstRecordView &source, const RecordView &result,
                        const ResizeTables &tables) {
    using T = typename Tag::Element;
    const auto in = planes_of<Tag>(source);
    const auto out = planes_of<Tag>(result);
    const WeightedRows<T> rows(*tables.x, *tables.y);
    return for_rows(result.height(), result.width(), rows.cost(), [&](int32_t first, int32_t last) {
        for (int b = 0; b < Tag::bands; ++b)
            rows.run(in.band[b], out.band[b], first, last);
    });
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
        const std::optional<double> size = numeric_info(a.key, in.Info);
        if (!size) continue;
        out.Info = ZEL_PutNumericInfo(a.key, *size * a.from / a.to, out.Info);
        if (!out.Info) return false;
    }
    return true;
}

// The pixels, from the input's buffer or, when the output is the input
// itself, from a copy of it: 0 or an error number.
int32_t resize_pixels(const ZEL_Image &in, ZEL_Image &out, int32_t method) {
    ConstRecordView source = view_of(in);
    const RecordView result = view_of(out);
    std::vector<unsigned char> snapshot;
    if (&in == &out) {
        const auto *mem = static_cast<const unsigned char *>(in.Mem);
        snapshot.assign(mem, mem + int64_t{source.bands()} * in.BytesPerImage);
        source.mem = snapshot.data();
    }
    int32_t error = 0;
    if (method > ZEL_RESIZE_LINEAR_ID) {
        dispatch<kRealTypes>(in.DataType, [&](auto tag) {
            error = resize_sampled<decltype(tag)>(source, result, method);
        });
        return error;
    }
    const ResizeTables tables = resize_tables(in.Width, out.Width, in.Height, out.Height, method);
    dispatch<kRealTypes>(in.DataType, [&](auto tag) {
        error = resize_weighted<decltype(tag)>(source, result, tables);
    });
    return error;
}

ZEL_Image *resize_image(const ZEL_Image *in, int32_t width, int32_t height, int32_t method,
                        ZEL_Image *out_image) {
    Output<ImageRecord> out(out_image, in);
    if (!in) return out.refuse(ZEL_ILLEGAL_PARAMETER);
    if (!ZEL_VerifyDataType(in->DataType)) return out.refuse(ZEL_ILLEGAL_DATATYPE);
    if (in->DataType == ZEL_COMPLEX) return out.refuse(ZEL_UNSUPPORTED_OPERATION);
    // Every size at least 1: the tables divide by the input sizes and the
    // voxel sizes by the output sizes.
    if (width < 1 || height < 1 || in->Width < 1 || in->Height < 1) {
        return out.refuse(ZEL_ILLEGAL_PARAMETER);
    }
    ZEL_Image *dst = out.acquire(width, height, in->DataType);
    if (!dst) return nullptr;
    // The input's colormap; none of its info but the voxel sizes below; a
    // reused output keeps its own entries but its stale value range.
    if (const int32_t error = finish(dst, in->Colormap, {}, kRemoveRange)) return out.fail(error);
    if (!scale_voxel_sizes(*in, *dst)) return out.fail(ZEL_MALLOC_FAILED);
    if (const int32_t error = resize_pixels(*in, *dst, method)) return out.fail(error);
    clear_error();
    return out.release();
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_ResizeImage(const ZEL_Image *in_image, int32_t width, int32_t height,
                                   int32_t interp_flag, ZEL_Image *out_image) {
    // When memory runs out for a table or a work buffer, the output rule
    // has already destroyed what it must.
    return zel::boundary(
        [&] { return zel::resize_image(in_image, width, height, interp_flag, out_image); });
}

}  // extern "C"
