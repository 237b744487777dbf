// The input-driven resize of one band: every input pixel v at (x, y) adds
// v * wy * wx to each output pixel it feeds, through the pairs of the x and
// y tables.
//
// The loops run over output rows: for output row oy, the input rows that
// feed it are visited in increasing order, and for each of them every
// output pixel adds its inputs' terms in increasing column order.  Since an
// output pixel receives at most one term per input pixel, it so adds
// exactly the terms of the input walk, in the walk's order, each rounded as
// (v * wy) * wx; the result is the same to the last bit, with one row of
// accumulators instead of a whole image.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/pixel.hpp"
#include "imageops/resize_tables.hpp"

namespace zel {

// One band of an image as the resize loops read or write it: row r starts
// `row_stride` elements after row r - 1.
template <class T>
struct BandView {
    T *mem;
    int64_t row_stride;
    T *row(int64_t r) const { return mem + r * row_stride; }
};

// The taps of every output of an axis, each output padded to `taps` pairs
// with weight-0 pairs on its own first input: for integer data a padded
// term adds +0 or -0 to a finite sum, which changes nothing.
struct PaddedPlan {
    int32_t taps;
    std::vector<int32_t> source;
    std::vector<double> weight;
};

inline PaddedPlan padded_plan(const ResizePlan &plan, int32_t taps) {
    const size_t outputs = plan.start.size() - 1;
    PaddedPlan padded{taps, std::vector<int32_t>(outputs * taps),
                      std::vector<double>(outputs * taps)};
    for (size_t o = 0; o < outputs; ++o) {
        const int32_t first = plan.start[o];
        const int32_t count = plan.start[o + 1] - first;
        for (int32_t t = 0; t < taps; ++t) {
            // An output without pairs (the area mean drops overlaps of
            // 0.00001 or less) reads input 0 with weight 0.
            padded.source[o * taps + t] = count > 0 ? plan.source[first + (t < count ? t : 0)] : 0;
            padded.weight[o * taps + t] = t < count ? plan.weight[first + t] : 0.0;
        }
    }
    return padded;
}

// Output row `acc` += the terms of input row `terms` (v * wy, per column).
inline void add_row_terms(const ResizePlan &x, const double *terms, double *acc, int32_t width) {
    for (int32_t ox = 0; ox < width; ++ox) {
        double s = acc[ox];
        for (int32_t k = x.start[ox]; k < x.start[ox + 1]; ++k)
            s += terms[x.source[k]] * x.weight[k];
        acc[ox] = s;
    }
}

template <int Taps>
inline void add_row_terms(const PaddedPlan &x, const double *terms, double *acc, int32_t width) {
    const int32_t *src = x.source.data();
    const double *w = x.weight.data();
    for (int32_t ox = 0; ox < width; ++ox) {
        double s = acc[ox];
        for (int t = 0; t < Taps; ++t)
            s += terms[src[ox * Taps + t]] * w[ox * Taps + t];
        acc[ox] = s;
    }
}

// Every output reads one input with weight 1: for integer data the value
// itself (0 + v * 1 * 1 rounds back to v).
template <class T>
void copy_unit(BandView<const T> in, BandView<T> out, const ResizePlan &x, const ResizePlan &y,
               int32_t width, int32_t height) {
    const int32_t *sx = x.source.data();
    for (int32_t oy = 0; oy < height; ++oy) {
        const T *from = in.row(y.source[oy]);
        T *to = out.row(oy);
        for (int32_t ox = 0; ox < width; ++ox)
            to[ox] = from[sx[ox]];
    }
}

// Rows [first, last) of the output.  `in_width` is the input's row length.
template <class T, class AddTerms>
void resize_rows(BandView<const T> in, BandView<T> out, const ResizePlan &y, int32_t in_width,
                 int32_t width, int32_t first, int32_t last, AddTerms &&add_terms) {
    std::vector<double> terms(static_cast<size_t>(in_width));
    std::vector<double> acc(static_cast<size_t>(width));
    for (int32_t oy = first; oy < last; ++oy) {
        std::fill(acc.begin(), acc.end(), 0.0);
        for (int32_t k = y.start[oy]; k < y.start[oy + 1]; ++k) {
            const T *row = in.row(y.source[k]);
            const double wy = y.weight[k];
            for (int32_t x = 0; x < in_width; ++x)
                terms[x] = load(row[x]) * wy;
            add_terms(terms.data(), acc.data());
        }
        T *to = out.row(oy);
        for (int32_t ox = 0; ox < width; ++ox)
            to[ox] = store_round<T>(acc[ox]);
    }
}

// The whole band.
template <class T>
void resize_band_input(BandView<const T> in, BandView<T> out, const ResizeAxis &x,
                       const ResizeAxis &y) {
    const int32_t in_width = x.weights.inputs();
    const int32_t width = x.weights.outputs();
    const int32_t height = y.weights.outputs();
    constexpr bool kInteger = std::is_integral_v<T>;
    if (kInteger && x.plan.unit && y.plan.unit) {
        copy_unit(in, out, x.plan, y.plan, width, height);
        return;
    }
    const auto run = [&](auto &&add) {
        resize_rows(in, out, y.plan, in_width, width, 0, height, add);
    };
    if (kInteger && x.plan.most_taps <= 2) {
        const PaddedPlan p = padded_plan(x.plan, 2);
        run([&](const double *t, double *a) { add_row_terms<2>(p, t, a, width); });
    } else if (kInteger && x.plan.most_taps <= 4) {
        const PaddedPlan p = padded_plan(x.plan, 4);
        run([&](const double *t, double *a) { add_row_terms<4>(p, t, a, width); });
    } else {
        run([&](const double *t, double *a) { add_row_terms(x.plan, t, a, width); });
    }
}

}  // namespace zel
