// The output-driven resize of one image: every output pixel takes the value
// that a pixel sampler gives at its position.
//
// Positions are separable: every row samples the same x positions and
// every pixel of a row the same y, each accumulated in single precision as
// the point's coordinates are.  The samplers' per-axis work (indices,
// range tests, weights, the border test of the cubic and sinc samplers)
// therefore depends on the column or on the row alone and is done once per
// column and once per row; the per-pixel sums then add the same terms in
// the same order as the sampler, so every result equals the sampler's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/pixel.hpp"
#include "core/sampler.hpp"
#include "imageops/resize_input.hpp"

namespace zel {

// The positions of one axis: 0, then each one the previous plus the step,
// added in double precision and kept as a float.
inline std::vector<double> sample_positions(int32_t in_size, int32_t out_size) {
    const double step = out_size > 1 ? static_cast<double>(in_size - 1) / (out_size - 1) : 0.0;
    std::vector<double> positions(static_cast<size_t>(out_size));
    float p = 0.0f;
    for (double &q : positions) {
        q = p;
        p = static_cast<float>(p + step);
    }
    return positions;
}

// Nearest neighbour along one axis: index trunc(p + 0.5), inside when that
// lies on the axis.
struct NearestAxis {
    std::vector<int32_t> index;
    std::vector<uint8_t> inside;
};

inline NearestAxis nearest_axis(const std::vector<double> &positions, int32_t size) {
    NearestAxis a{std::vector<int32_t>(positions.size(), 0),
                  std::vector<uint8_t>(positions.size(), 0)};
    for (size_t o = 0; o < positions.size(); ++o) {
        const double t = positions[o] + 0.5;
        if (t > -1.0 && t < size) {
            a.index[o] = static_cast<int32_t>(t);
            a.inside[o] = a.index[o] < size;
        }
    }
    return a;
}

// Bilinear along one axis: the lower neighbour i0 = floor(p) with weight
// (i0 + 1) - p, the upper one with p - i0, each read only when it lies on
// the axis.  A position outside [-1, size) reads neither.
struct LinearAxis {
    std::vector<int32_t> first;
    std::vector<double> w0, w1;
    std::vector<uint8_t> read0, read1;
};

inline LinearAxis linear_axis(const std::vector<double> &positions, int32_t size) {
    const size_t n = positions.size();
    LinearAxis a{std::vector<int32_t>(n, 0), std::vector<double>(n, 0.0),
                 std::vector<double>(n, 0.0), std::vector<uint8_t>(n, 0),
                 std::vector<uint8_t>(n, 0)};
    for (size_t o = 0; o < n; ++o) {
        const double p = positions[o];
        if (!(p >= -1.0 && p < size)) continue;
        auto i = static_cast<int32_t>(p);
        if (i > p) --i;
        const double f = i;
        a.first[o] = i;
        a.w0[o] = (f + 1.0) - p;
        a.w1[o] = p - f;
        a.read0[o] = i >= 0 && i < size;
        a.read1[o] = i + 1 >= 0 && i + 1 < size;
    }
    return a;
}

// The main region of the cubic and sinc samplers along one axis.
inline std::vector<uint8_t> main_region(const std::vector<double> &positions, int32_t size) {
    std::vector<uint8_t> main(positions.size());
    for (size_t o = 0; o < positions.size(); ++o)
        main[o] = positions[o] >= 1.0 && positions[o] < size - 1.0;
    return main;
}

// Cubic along one axis (main region only): taps i - 1 .. i + 2, the last
// one kept on the axis, and the table weights of the step of p - i.
struct CubicAxis {
    std::vector<int32_t> tap;  // 4 per output
    std::vector<double> w;     // 4 per output
};

inline CubicAxis cubic_axis(const std::vector<double> &positions, int32_t size) {
    const CubicTables &tables = cubic_tables();
    CubicAxis a{std::vector<int32_t>(positions.size() * 4, 0),
                std::vector<double>(positions.size() * 4, 0.0)};
    for (size_t o = 0; o < positions.size(); ++o) {
        const double p = positions[o];
        if (!(p >= 1.0 && p < size - 1.0)) continue;
        const auto i = static_cast<int32_t>(p);
        const int s = std::min(static_cast<int>((p - i) * kCubicSteps), kCubicSteps - 1);
        const int32_t taps[4] = {i - 1, i, i + 1, std::min(i + 2, size - 1)};
        for (int n = 0; n < 4; ++n) {
            a.tap[o * 4 + n] = taps[n];
            a.w[o * 4 + n] = tables.w[n][s];
        }
    }
    return a;
}

// Windowed sinc along one axis (main region only): the taps floor(p) - L +
// 1 .. floor(p) + L cut to the axis, and their weights.
struct SincAxis {
    int32_t stride;
    std::vector<int32_t> first, count;
    std::vector<double> w;  // `stride` per output
};

inline SincAxis sinc_axis(const std::vector<double> &positions, int32_t size, const double *table,
                          int32_t limit) {
    const size_t n = positions.size();
    SincAxis a{2 * limit, std::vector<int32_t>(n, 0), std::vector<int32_t>(n, 0),
               std::vector<double>(n * 2 * limit, 0.0)};
    for (size_t o = 0; o < n; ++o) {
        const double p = positions[o];
        if (!(p >= 1.0 && p < size - 1.0)) continue;
        const auto base = static_cast<int32_t>(p);
        a.first[o] = std::max(base - limit + 1, 0);
        a.count[o] = std::min(base + limit, size - 1) - a.first[o] + 1;
        for (int32_t k = 0; k < a.count[o]; ++k)
            a.w[o * a.stride + k] = sinc_weight(table, limit, (a.first[o] + k) - p);
    }
    return a;
}

// The planes of an image as the output-driven loops read or write them.
template <class Tag, class T>
struct Planes {
    BandView<T> band[Tag::bands];
};

// Output pixel (ox, oy) of row `to` set from a sampler result: integers
// rounded half away from zero, floats as stored, colour unpacked.
template <class Tag>
inline void store_sample(const Planes<Tag, typename Tag::Element> &out, int32_t oy, int32_t ox,
                         double value) {
    using T = typename Tag::Element;
    if constexpr (Tag::is_color) {
        const Rgb c = unpack_color(value);
        out.band[0].row(oy)[ox] = c.r;
        out.band[1].row(oy)[ox] = c.g;
        out.band[2].row(oy)[ox] = c.b;
    } else {
        out.band[0].row(oy)[ox] = store_round<T>(value);
    }
}

// The bilinear sampler's value at (column ox, row oy).
template <class Tag>
inline double bilinear_value(const Planes<Tag, const typename Tag::Element> &in,
                             const LinearAxis &x, const LinearAxis &y, int32_t ox, int32_t oy) {
    double sum[Tag::bands] = {};
    const int32_t i = x.first[ox];
    const int32_t j = y.first[oy];
    const bool rows[2] = {y.read0[oy] != 0, y.read1[oy] != 0};
    const double wy[2] = {y.w0[oy], y.w1[oy]};
    for (int dj = 0; dj < 2; ++dj) {
        if (!rows[dj]) continue;
        for (int b = 0; b < Tag::bands; ++b) {
            const auto *r = in.band[b].row(j + dj);
            if (x.read0[ox]) sum[b] += load(r[i]) * wy[dj] * x.w0[ox];
            if (x.read1[ox]) sum[b] += load(r[i + 1]) * wy[dj] * x.w1[ox];
        }
    }
    if constexpr (Tag::is_color) {
        return pack_band_sums(sum);
    } else {
        return sum[0];
    }
}

// The cubic sampler's value at a pixel of the main region.
template <class Tag>
inline double cubic_value(const Planes<Tag, const typename Tag::Element> &in, const CubicAxis &x,
                          const CubicAxis &y, int32_t ox, int32_t oy) {
    double total[Tag::bands] = {};
    const int32_t *tx = &x.tap[int64_t{ox} * 4];
    const double *wx = &x.w[int64_t{ox} * 4];
    for (int jj = 0; jj < 4; ++jj) {
        const int32_t row = y.tap[int64_t{oy} * 4 + jj];
        const double wy = y.w[int64_t{oy} * 4 + jj];
        for (int b = 0; b < Tag::bands; ++b) {
            const auto *r = in.band[b].row(row);
            const double row_sum = wx[0] * load(r[tx[0]]) + wx[1] * load(r[tx[1]]) +
                                   wx[2] * load(r[tx[2]]) + wx[3] * load(r[tx[3]]);
            total[b] += wy * row_sum;
        }
    }
    return clamp_to_range<Tag>(total);
}

// The sinc sampler's value at a pixel of the main region.
template <class Tag>
inline double sinc_value(const Planes<Tag, const typename Tag::Element> &in, const SincAxis &x,
                         const SincAxis &y, int32_t ox, int32_t oy) {
    double sum[Tag::bands] = {};
    const double *wx = &x.w[int64_t{ox} * x.stride];
    const int32_t columns = x.count[ox];
    for (int32_t jn = 0; jn < y.count[oy]; ++jn) {
        const double r = y.w[int64_t{oy} * y.stride + jn];
        for (int b = 0; b < Tag::bands; ++b) {
            const auto *v = in.band[b].row(y.first[oy] + jn) + x.first[ox];
            double s = sum[b];
            for (int32_t k = 0; k < columns; ++k)
                s += load(v[k]) * r * wx[k];
            sum[b] = s;
        }
    }
    return clamp_to_range<Tag>(sum);
}

// sinc_value of the four pixels ox .. ox + 3 of a row, which all have
// `x.count[ox]` taps: the four running sums advance together, each adding
// its own terms in its own order, so that they do not wait on each other.
template <class Tag>
inline void sinc_values4(const Planes<Tag, const typename Tag::Element> &in, const SincAxis &x,
                         const SincAxis &y, int32_t ox, int32_t oy, double *result) {
    constexpr int kBands = Tag::bands;
    double sum[4][kBands] = {};
    const int32_t columns = x.count[ox];
    const double *wx[4];
    for (int q = 0; q < 4; ++q)
        wx[q] = &x.w[int64_t{ox + q} * x.stride];
    for (int32_t jn = 0; jn < y.count[oy]; ++jn) {
        const double r = y.w[int64_t{oy} * y.stride + jn];
        for (int b = 0; b < kBands; ++b) {
            const auto *row = in.band[b].row(y.first[oy] + jn);
            const auto *v0 = row + x.first[ox];
            const auto *v1 = row + x.first[ox + 1];
            const auto *v2 = row + x.first[ox + 2];
            const auto *v3 = row + x.first[ox + 3];
            double s0 = sum[0][b], s1 = sum[1][b], s2 = sum[2][b], s3 = sum[3][b];
            for (int32_t k = 0; k < columns; ++k) {
                s0 += load(v0[k]) * r * wx[0][k];
                s1 += load(v1[k]) * r * wx[1][k];
                s2 += load(v2[k]) * r * wx[2][k];
                s3 += load(v3[k]) * r * wx[3][k];
            }
            sum[0][b] = s0;
            sum[1][b] = s1;
            sum[2][b] = s2;
            sum[3][b] = s3;
        }
    }
    for (int q = 0; q < 4; ++q)
        result[q] = clamp_to_range<Tag>(sum[q]);
}

}  // namespace zel

namespace zel {

// ---------------------------------------------------------------------------
// Integer bands.  A sample of integer data is a finite sum, so a neighbour
// that the sampler passes over can instead be read on the axis with weight
// 0: its term is +0 or -0 and leaves the sum as it is.  Colour images are
// sampled as three such bands of unsigned char: the sampler's per-band
// rounding, clamping and packing and the resizer's unpacking give exactly
// the band's own rounded value.

// Bilinear along one axis with every neighbour on the axis and weight 0
// for those the sampler does not read.
struct ClampedLinearAxis {
    std::vector<int32_t> i0, i1;
    std::vector<double> w0, w1;
};

inline ClampedLinearAxis clamped_axis(const LinearAxis &a, int32_t size) {
    const size_t n = a.first.size();
    ClampedLinearAxis c{std::vector<int32_t>(n), std::vector<int32_t>(n), std::vector<double>(n),
                        std::vector<double>(n)};
    for (size_t o = 0; o < n; ++o) {
        c.i0[o] = std::clamp(a.first[o], 0, size - 1);
        c.i1[o] = std::clamp(a.first[o] + 1, 0, size - 1);
        c.w0[o] = a.read0[o] ? a.w0[o] : 0.0;
        c.w1[o] = a.read1[o] ? a.w1[o] : 0.0;
    }
    return c;
}

// One output row of bilinear samples over the columns [first, last): the
// terms (v * wy) * wx added in the sampler's order, row j0 first.
template <class T>
void bilinear_row(const T *__restrict r0, const T *__restrict r1, double wy0, double wy1,
                  const ClampedLinearAxis &x, int32_t first, int32_t last, T *__restrict to) {
    const int32_t *__restrict i0 = x.i0.data();
    const int32_t *__restrict i1 = x.i1.data();
    const double *__restrict w0 = x.w0.data();
    const double *__restrict w1 = x.w1.data();
    for (int32_t ox = first; ox < last; ++ox) {
        double s = load(r0[i0[ox]]) * wy0 * w0[ox];
        s += load(r0[i1[ox]]) * wy0 * w1[ox];
        s += load(r1[i0[ox]]) * wy1 * w0[ox];
        s += load(r1[i1[ox]]) * wy1 * w1[ox];
        to[ox] = store_round_bounded<T>(s);
    }
}

// The axis as two taps per output, lower neighbour first.
inline PaddedPlan two_taps(const ClampedLinearAxis &a) {
    const size_t n = a.i0.size();
    PaddedPlan p{2, std::vector<int32_t>(2 * n), std::vector<double>(2 * n)};
    for (size_t o = 0; o < n; ++o) {
        p.source[2 * o] = a.i0[o];
        p.source[2 * o + 1] = a.i1[o];
        p.weight[2 * o] = a.w0[o];
        p.weight[2 * o + 1] = a.w1[o];
    }
    return p;
}

// A bilinear term is (v * wy) * wx, added row j0 first: the order of the
// fixed-tap loops of the input-driven road.
template <class T>
void bilinear_band(BandView<const T> in, int32_t in_width, BandView<T> out, const TapColumns &x,
                   const PaddedPlan &y, int32_t first, int32_t last) {
    resize_rows_fixed<T, 2, 2>(in, out, x, y, in_width, first, last);
}

// The first and one past the last output whose position lies in the main
// region (positions never decrease, so the region is one run).
inline std::pair<int32_t, int32_t> main_run(const std::vector<uint8_t> &main) {
    const auto first = std::find(main.begin(), main.end(), 1);
    const auto last = std::find(first, main.end(), 0);
    return {static_cast<int32_t>(first - main.begin()), static_cast<int32_t>(last - main.begin())};
}

// Cubic: a pixel's total is the sum over its four tap rows of wy times the
// row sum, and a row sum depends only on the input row and the output
// column; so each input row's row sums are computed once, for all output
// rows that tap it, and kept in one of four slots (the taps of an output
// row are four consecutive rows, or repeat the last one).
template <class Tag>
void cubic_band(BandView<const typename Tag::Element> in, BandView<typename Tag::Element> out,
                const CubicAxis &cx, const CubicAxis &cy, const ClampedLinearAxis &lx,
                const ClampedLinearAxis &ly, const std::vector<uint8_t> &mx,
                const std::vector<uint8_t> &my, int32_t width, int32_t first_row,
                int32_t last_row) {
    using T = typename Tag::Element;
    // Plain variables, not a structured binding: the lambda below captures them.
    const std::pair<int32_t, int32_t> run = main_run(mx);
    const int32_t first = run.first, last = run.second;
    std::vector<double> sums(static_cast<size_t>(4) * width);
    int32_t held[4] = {-1, -1, -1, -1};
    const auto row_sums = [&](int32_t r) -> const double * {
        double *s = &sums[static_cast<size_t>(r % 4) * width];
        if (held[r % 4] == r) return s;
        held[r % 4] = r;
        const T *__restrict v = in.row(r);
        const int32_t *__restrict t = cx.tap.data();
        const double *__restrict w = cx.w.data();
        for (int32_t ox = first; ox < last; ++ox) {
            const int32_t *tx = t + 4 * int64_t{ox};
            const double *wx = w + 4 * int64_t{ox};
            s[ox] = wx[0] * load(v[tx[0]]) + wx[1] * load(v[tx[1]]) + wx[2] * load(v[tx[2]]) +
                    wx[3] * load(v[tx[3]]);
        }
        return s;
    };
    for (int32_t oy = first_row; oy < last_row; ++oy) {
        const T *r0 = in.row(ly.i0[oy]);
        const T *r1 = in.row(ly.i1[oy]);
        T *__restrict to = out.row(oy);
        if (!my[oy]) {
            bilinear_row(r0, r1, ly.w0[oy], ly.w1[oy], lx, 0, width, to);
            continue;
        }
        bilinear_row(r0, r1, ly.w0[oy], ly.w1[oy], lx, 0, first, to);
        bilinear_row(r0, r1, ly.w0[oy], ly.w1[oy], lx, last, width, to);
        const int32_t *ty = &cy.tap[4 * static_cast<size_t>(oy)];
        const double *wy = &cy.w[4 * static_cast<size_t>(oy)];
        // In row order, so that a repeated last row is still in its slot.
        const double *__restrict h0 = row_sums(ty[0]);
        const double *__restrict h1 = row_sums(ty[1]);
        const double *__restrict h2 = row_sums(ty[2]);
        const double *__restrict h3 = row_sums(ty[3]);
        for (int32_t ox = first; ox < last; ++ox) {
            double total = wy[0] * h0[ox];
            total += wy[1] * h1[ox];
            total += wy[2] * h2[ox];
            total += wy[3] * h3[ox];
            to[ox] = store_round_bounded<T>(clamp_to_range<Tag>(&total));
        }
    }
}

}  // namespace zel
