// The weighted-row kernels of the linear resize: the kernel chosen for this
// processor (AVX2 where it has it) against the baseline kernel, bit for bit,
// for every integer type and tap count, over row widths that leave every
// remainder of the vector steps, with taps read by column and as runs,
// weights of 0 included; the row conversions likewise; and the rows read as
// runs against the same rows gathered by tap.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "imageops/resize_input.hpp"
#include "imageops/resize_kernel.hpp"

namespace {

// Random inputs of one row for YT x XT taps over `width` pixels, reading
// columns of an input row of `in_width` values (padded with XT - 1 zeros).
template <class T>
struct RowCase {
    int yt, xt;
    int32_t width, in_width;
    std::vector<std::vector<double>> rows;     // yt converted input rows
    std::vector<std::vector<double>> columns;  // yt * xt columns gathered by tap
    std::vector<std::vector<double>> weights;  // xt
    std::vector<int32_t> first;
    double wy[4] = {};

    RowCase(std::mt19937 &rng, int yt_, int xt_, int32_t width_)
        : yt(yt_), xt(xt_), width(width_), in_width(2 * width_ + 1) {
        std::uniform_real_distribution<double> value(std::numeric_limits<T>::min(),
                                                     std::numeric_limits<T>::max());
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        for (int ky = 0; ky < yt; ++ky) {
            std::vector<double> row(in_width + xt - 1, 0.0);
            for (int32_t i = 0; i < in_width; ++i)
                row[i] = std::trunc(value(rng));
            rows.push_back(row);
            wy[ky] = rng() % 5 == 0 ? 0.0 : unit(rng) / yt;
        }
        first.resize(width);
        for (int32_t ox = 0; ox < width; ++ox)
            first[ox] = static_cast<int32_t>(rng() % in_width);
        for (int kx = 0; kx < xt; ++kx) {
            std::vector<double> w(width);
            for (double &x : w)
                x = rng() % 7 == 0 ? 0.0 : unit(rng) / xt;
            weights.push_back(w);
        }
        for (int ky = 0; ky < yt; ++ky) {
            for (int kx = 0; kx < xt; ++kx) {
                std::vector<double> c(width);
                for (int32_t ox = 0; ox < width; ++ox)
                    c[ox] = rows[ky][first[ox] + kx];
                columns.push_back(c);
            }
        }
    }

    zel::TapRows taps(bool runs) const {
        zel::TapRows t{};
        t.width = width;
        t.first = runs ? first.data() : nullptr;
        for (int ky = 0; ky < yt; ++ky) {
            t.wy[ky] = wy[ky];
            for (int kx = 0; kx < xt; ++kx)
                t.value[ky][kx] = runs ? rows[ky].data() : columns[ky * xt + kx].data();
        }
        for (int kx = 0; kx < xt; ++kx)
            t.wx[kx] = weights[kx].data();
        return t;
    }
};

template <class T, int YT, int XT>
void expect_kernels_agree(std::mt19937 &rng) {
    for (int32_t width = 1; width <= 41; ++width) {
        const RowCase<T> c(rng, YT, XT, width);
        for (const bool runs : {false, true}) {
            std::vector<T> chosen(width), baseline(width);
            zel::weighted_row<T, YT, XT>(c.taps(runs), chosen.data());
            zel::weighted_row_baseline<T, YT, XT>(c.taps(runs), baseline.data());
            ASSERT_EQ(chosen, baseline) << "width " << width << " runs " << runs;
            // Both ways of reading the taps give the same pixels.
            std::vector<T> other(width);
            zel::weighted_row_baseline<T, YT, XT>(c.taps(!runs), other.data());
            ASSERT_EQ(baseline, other) << "width " << width;
        }
    }
}

template <class T>
void expect_all_tap_counts_agree() {
    std::mt19937 rng(sizeof(T) * 7 + std::is_signed_v<T>);
    expect_kernels_agree<T, 2, 2>(rng);
    expect_kernels_agree<T, 2, 4>(rng);
    expect_kernels_agree<T, 4, 2>(rng);
    expect_kernels_agree<T, 4, 4>(rng);
}

template <class T>
void expect_conversions_agree() {
    std::mt19937 rng(sizeof(T) + 3 * std::is_signed_v<T>);
    for (int32_t count = 0; count <= 37; ++count) {
        std::vector<T> from(count);
        for (T &v : from)
            v = static_cast<T>(rng());
        std::vector<double> chosen(count + 3, -1.0), baseline(count + 3, -1.0);
        zel::convert_row(from.data(), count, 3, chosen.data());
        zel::convert_row_baseline(from.data(), count, 3, baseline.data());
        ASSERT_EQ(chosen, baseline);
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(baseline[i], static_cast<double>(from[i]));
        for (int32_t i = count; i < count + 3; ++i)
            ASSERT_EQ(baseline[i], 0.0);
    }
}

template <class T>
class WeightedRowKernel : public testing::Test {};

using IntegerTypes = testing::Types<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t>;
TYPED_TEST_SUITE(WeightedRowKernel, IntegerTypes);

TYPED_TEST(WeightedRowKernel, ChosenKernelEqualsTheBaseline) {
    if (!zel::cpu_has_avx2()) {
        GTEST_LOG_(INFO) << "no AVX2 here: the chosen kernel is the baseline";
    }
    expect_all_tap_counts_agree<TypeParam>();
}

TYPED_TEST(WeightedRowKernel, ChosenConversionEqualsTheBaseline) {
    expect_conversions_agree<TypeParam>();
}

// The fixed-tap rows of a band read as runs of taps and gathered by tap.
TEST(ResizeRowsFixed, RunsAndGatheredTapsGiveTheSameRows) {
    std::mt19937 rng(5);
    for (const auto &[in_width, width] : {std::pair{9, 4}, {13, 5}, {7, 13}, {5, 5}, {40, 17}}) {
        const int32_t in_height = 6, height = 4;
        // Two taps per output on consecutive inputs (the second of weight
        // 0 on the last input), as the linear and area tables give.
        zel::PaddedPlan x{2, {}, {}};
        for (int32_t ox = 0; ox < width; ++ox) {
            const int32_t j = static_cast<int32_t>(int64_t{ox} * in_width / width);
            const double w = j + 1 < in_width ? (ox % 3) / 3.0 : 0.0;
            x.source.insert(x.source.end(), {j, j + 1 < in_width ? j + 1 : j});
            x.weight.insert(x.weight.end(), {1.0 - w, w});
        }
        zel::PaddedPlan y{2, {}, {}};
        for (int32_t oy = 0; oy < height; ++oy) {
            y.source.insert(y.source.end(), {oy, oy + 1});
            y.weight.insert(y.weight.end(), {0.75, 0.25});
        }
        std::vector<uint16_t> in(in_width * in_height);
        for (uint16_t &v : in)
            v = static_cast<uint16_t>(rng());
        std::vector<int32_t> in_rows(in_height), out_rows(height);
        for (int32_t r = 0; r < in_height; ++r)
            in_rows[r] = r * in_width;
        for (int32_t r = 0; r < height; ++r)
            out_rows[r] = r * width;
        zel::TapColumns runs = zel::tap_columns(x);
        ASSERT_TRUE(runs.runs);
        zel::TapColumns gathered = runs;
        gathered.runs = false;
        std::vector<uint16_t> a(width * height), b(width * height);
        const zel::BandView<const uint16_t> from{in.data(), in_rows.data()};
        zel::resize_rows_fixed<uint16_t, 2, 2>(from, {a.data(), out_rows.data()}, runs, y, in_width,
                                               0, height);
        zel::resize_rows_fixed<uint16_t, 2, 2>(from, {b.data(), out_rows.data()}, gathered, y,
                                               in_width, 0, height);
        EXPECT_EQ(a, b) << in_width << " -> " << width;
    }
}

}  // namespace
