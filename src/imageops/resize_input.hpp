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

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/pixel.hpp"
#include "imageops/resize_kernel.hpp"
#include "imageops/resize_tables.hpp"

namespace zel {

// One band of an image as the resize loops read or write it: row r starts
// at element ytable[r] of the band.
template <class T>
struct BandView {
    T *mem;
    const int32_t *ytable;
    T *row(int64_t r) const { return mem + ytable[r]; }
};

// store_round for a value known to be finite and well inside the 64-bit
// range, as every resize sum of integer data is (non-negative weights that
// add up to about 1, or a result clamped to the type's range): the same
// rounding and low bits, without the tests for NaN and saturation.
template <class T>
inline T store_round_bounded(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(v);
    } else if constexpr (sizeof(T) <= 2) {
        return static_cast<T>(static_cast<int32_t>(v > 0 ? v + 0.5 : v - 0.5));
    } else {
        return static_cast<T>(static_cast<int64_t>(v > 0 ? v + 0.5 : v - 0.5));
    }
}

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

// Every output reads one input with weight 1: for integer data the value
// itself (0 + v * 1 * 1 rounds back to v).
template <class T>
void copy_unit(BandView<const T> in, BandView<T> out, const ResizePlan &x, const ResizePlan &y,
               int32_t width, int32_t first, int32_t last) {
    const int32_t *sx = x.source.data();
    for (int32_t oy = first; oy < last; ++oy) {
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
            const T *__restrict row = in.row(y.source[k]);
            const double wy = y.weight[k];
            double *__restrict t = terms.data();
            for (int32_t x = 0; x < in_width; ++x)
                t[x] = load(row[x]) * wy;
            add_terms(terms.data(), acc.data());
        }
        T *to = out.row(oy);
        const double *a = acc.data();
        for (int32_t ox = 0; ox < width; ++ox) {
            if constexpr (std::is_integral_v<T>) {
                to[ox] = store_round_bounded<T>(a[ox]);
            } else {
                to[ox] = store_round<T>(a[ox]);
            }
        }
    }
}

// The column taps of a padded axis laid out tap by tap: pair kx of output
// ox reads input source[kx * width + ox] with weight[kx * width + ox].
// `runs` when every output's taps read consecutive inputs from its first
// one, a tap of weight 0 counting as consecutive: for integer data such a
// tap adds +0 or -0 whichever finite value it reads.
struct TapColumns {
    int32_t taps = 0;
    int32_t width = 0;
    bool runs = false;
    std::vector<int32_t> source;
    std::vector<double> weight;
};

inline TapColumns tap_columns(const PaddedPlan &x) {
    const int32_t taps = x.taps;
    const auto width = static_cast<int32_t>(x.source.size() / taps);
    TapColumns c{taps, width, true, std::vector<int32_t>(x.source.size()),
                 std::vector<double>(x.weight.size())};
    for (int32_t ox = 0; ox < width; ++ox) {
        const int32_t first = x.source[int64_t{ox} * taps];
        for (int32_t kx = 0; kx < taps; ++kx) {
            const int32_t source = x.source[int64_t{ox} * taps + kx];
            const double weight = x.weight[int64_t{ox} * taps + kx];
            c.source[int64_t{kx} * width + ox] = source;
            c.weight[int64_t{kx} * width + ox] = weight;
            c.runs = c.runs && (source == first + kx || weight == 0.0);
        }
    }
    return c;
}

// The input rows that the output rows of a block read, each prepared once
// (converted, or gathered by column tap) into one of 2 * YT slots and kept
// there until a later output row needs the slot.
template <int YT>
class RowSlots {
  public:
    explicit RowSlots(size_t slot_size) : size_(slot_size), values_(kSlots * slot_size) {
        std::fill(held_, held_ + kSlots, -1);
    }

    // The slot of input row r; `busy` holds the slots that the current
    // output row still reads and gains the one returned; `fill(slot)`
    // prepares the row when the slot does not already hold it.
    template <class Fill>
    const double *get(int32_t r, unsigned &busy, Fill &&fill) {
        for (int s = 0; s < kSlots; ++s) {
            if (held_[s] == r) {
                busy |= 1u << s;
                return slot(s);
            }
        }
        int s = r % kSlots;
        while (busy & (1u << s))
            s = (s + 1) % kSlots;
        busy |= 1u << s;
        held_[s] = r;
        fill(slot(s));
        return slot(s);
    }

  private:
    static constexpr int kSlots = 2 * YT;
    double *slot(int s) { return values_.data() + static_cast<size_t>(s) * size_; }

    size_t size_;
    std::vector<double> values_;
    int32_t held_[kSlots];
};

// Integer data, with YT inputs per output row and XT per output column
// (padded): every output pixel's sum over its input rows, in order, of
// (v * wy) * wx over its columns, in order.  The same terms in the same
// order as the walk of the input, without an accumulator row.  With runs
// of column taps the kernel reads each output's taps from the converted
// input row (padded with XT - 1 zeros for the weight-0 taps past its end),
// otherwise from rows gathered by tap.
template <class T, int YT, int XT>
void resize_rows_fixed(BandView<const T> in, BandView<T> out, const TapColumns &x,
                       const PaddedPlan &y, int32_t in_width, int32_t first, int32_t last) {
    const int32_t width = x.width;
    const size_t slot_size =
        x.runs ? static_cast<size_t>(in_width) + XT - 1 : static_cast<size_t>(XT) * width;
    RowSlots<YT> slots(slot_size);
    TapRows taps{};
    taps.width = width;
    taps.first = x.runs ? x.source.data() : nullptr;
    for (int kx = 0; kx < XT; ++kx)
        taps.wx[kx] = x.weight.data() + int64_t{kx} * width;
    for (int32_t oy = first; oy < last; ++oy) {
        unsigned busy = 0;
        for (int ky = 0; ky < YT; ++ky) {
            const int64_t k = int64_t{oy} * YT + ky;
            const T *__restrict row = in.row(y.source[k]);
            const double *g = slots.get(y.source[k], busy, [&](double *__restrict to) {
                if (x.runs) {
                    convert_row(row, in_width, XT - 1, to);
                    return;
                }
                for (int kx = 0; kx < XT; ++kx) {
                    const int32_t *__restrict src = x.source.data() + int64_t{kx} * width;
                    double *__restrict g = to + int64_t{kx} * width;
                    for (int32_t ox = 0; ox < width; ++ox)
                        g[ox] = load(row[src[ox]]);
                }
            });
            for (int kx = 0; kx < XT; ++kx)
                taps.value[ky][kx] = x.runs ? g : g + int64_t{kx} * width;
            taps.wy[ky] = y.weight[k];
        }
        weighted_row<T, YT, XT>(taps, out.row(oy));
    }
}

// The fixed-tap loops for the tap counts that need at most four pairs.
template <class T>
bool resize_band_fixed(BandView<const T> in, BandView<T> out, const TapColumns &x,
                       const PaddedPlan &y, int32_t in_width, int32_t first, int32_t last) {
    const auto run = [&](auto yt, auto xt) {
        resize_rows_fixed<T, decltype(yt)::value, decltype(xt)::value>(in, out, x, y, in_width,
                                                                       first, last);
        return true;
    };
    using Two = std::integral_constant<int, 2>;
    using Four = std::integral_constant<int, 4>;
    if (y.taps == 2 && x.taps == 2) return run(Two{}, Two{});
    if (y.taps == 2 && x.taps == 4) return run(Two{}, Four{});
    if (y.taps == 4 && x.taps == 2) return run(Four{}, Two{});
    if (y.taps == 4 && x.taps == 4) return run(Four{}, Four{});
    return false;
}

inline int32_t padded_taps(const ResizePlan &plan) {
    return plan.most_taps <= 2 ? 2 : plan.most_taps <= 4 ? 4 : 0;
}

// The input-driven loops of one call: the form chosen and its padded taps
// made once, then run over any rows of any band.
template <class T>
class WeightedRows {
  public:
    WeightedRows(const ResizeAxis &x, const ResizeAxis &y) : x_(x), y_(y) {
        if constexpr (std::is_integral_v<T>) {
            unit_ = x.plan.unit && y.plan.unit;
            const int32_t xt = padded_taps(x.plan);
            const int32_t yt = padded_taps(y.plan);
            if (!unit_ && xt > 0 && yt > 0) {
                px_ = tap_columns(padded_plan(x.plan, xt));
                py_ = padded_plan(y.plan, yt);
                fixed_ = true;
            }
        }
    }

    // Output pixels per block of rows worth a thread of their own.
    int64_t cost() const { return unit_ ? int64_t{1} << 21 : int64_t{1} << 16; }

    // Output rows [first, last) of one band.
    void run(BandView<const T> in, BandView<T> out, int32_t first, int32_t last) const {
        const int32_t in_width = x_.weights.inputs();
        const int32_t width = x_.weights.outputs();
        if (unit_) {
            copy_unit(in, out, x_.plan, y_.plan, width, first, last);
            return;
        }
        if constexpr (std::is_integral_v<T>) {
            if (fixed_) {
                resize_band_fixed(in, out, px_, py_, in_width, first, last);
                return;
            }
        }
        const auto add = [&](const double *t, double *a) { add_row_terms(x_.plan, t, a, width); };
        resize_rows(in, out, y_.plan, in_width, width, first, last, add);
    }

  private:
    const ResizeAxis &x_;
    const ResizeAxis &y_;
    bool unit_ = false;
    bool fixed_ = false;
    TapColumns px_{};
    PaddedPlan py_{};
};

}  // namespace zel
