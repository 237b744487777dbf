// The fast roads of the intensity window and of floating-to-integer
// conversion against a literal per-pixel transcription of their arithmetic,
// bit for bit: every source/destination pair of scalar types, random values
// mixed with NaN, infinities, zeros of both signs, the bounds and their
// neighbours, the types' extremes and the 32-bit edges; small images (the
// computed road, with short tails) and images large enough for the tables
// of two-byte sources; in place where the types allow.  The AVX2 kernels
// (where the processor has them) are compared with the baseline kernels.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "held.hpp"
#include "imageops/elementwise.hpp"
#include "imageops/value_map_kernels.hpp"
#include "zel/zel.h"

namespace {

using Image = zel_test::Held<ZEL_Image>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <class T>
constexpr int32_t code_of() {
    if constexpr (std::is_same_v<T, uint8_t>) return ZEL_UNSIGNED_CHAR;
    if constexpr (std::is_same_v<T, int8_t>) return ZEL_SIGNED_CHAR;
    if constexpr (std::is_same_v<T, uint16_t>) return ZEL_UNSIGNED_SHORT;
    if constexpr (std::is_same_v<T, int16_t>) return ZEL_SIGNED_SHORT;
    if constexpr (std::is_same_v<T, uint32_t>) return ZEL_UNSIGNED_INT;
    if constexpr (std::is_same_v<T, int32_t>) return ZEL_SIGNED_INT;
    if constexpr (std::is_same_v<T, float>) return ZEL_FLOAT;
    return ZEL_DOUBLE_FLOAT;
}

// A double truncated toward zero to a 64-bit integer (NaN 0, beyond the
// range the nearest end) and cut to T's width; float rounds, double stays.
template <class T>
T stored(double v) {
    if constexpr (std::is_floating_point_v<T>) {
        volatile T r = static_cast<T>(v);
        return r;
    } else {
        int64_t t = 0;
        if (std::isnan(v)) {
            t = 0;
        } else if (v >= 9223372036854775808.0) {
            t = std::numeric_limits<int64_t>::max();
        } else if (v < -9223372036854775808.0) {
            t = std::numeric_limits<int64_t>::min();
        } else {
            t = static_cast<int64_t>(std::trunc(v));
        }
        return static_cast<T>(static_cast<uint64_t>(t));
    }
}

struct WindowCase {
    double in_max, in_min, out_max, out_min;
};

// The window of one pixel, step by step as it is defined.
template <class D, class S>
D window_reference(S v, const WindowCase &c) {
    const S upper = stored<S>(c.in_max);
    const S lower = stored<S>(c.in_min);
    const double d = c.in_max - c.in_min;
    const double levels =
        std::is_floating_point_v<D> ? c.out_max - c.out_min : c.out_max - c.out_min + 1;
    const double scale = d == 0 ? 0.0 : levels / d;
    if (v >= upper) return stored<D>(c.out_max);
    if (v < lower) return stored<D>(c.out_min);
    const double m =
        std::is_same_v<S, double> ? double(static_cast<float>(c.in_min)) : double(lower);
    const double x = static_cast<double>(v);
    return stored<D>((x - m) * scale + c.out_min);
}

template <class T>
bool same_bits(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    } else {
        return a == b;
    }
}

// Values of S that matter for the window `c` (or for conversion when `c`
// is null): the extremes, zero, the bounds and their neighbours, and for
// floating types NaN, infinities, negative zero and the 32- and 64-bit
// edges; then random values over the whole range.
template <class S>
std::vector<S> source_values(size_t count, const WindowCase *c, uint32_t seed) {
    std::vector<double> special = {0,
                                   1,
                                   -1,
                                   2.5,
                                   -2.7,
                                   127,
                                   128,
                                   255,
                                   256,
                                   -128,
                                   -129,
                                   32767,
                                   32768,
                                   65535,
                                   65536,
                                   -32768,
                                   -32769,
                                   2147483647,
                                   2147483648.0,
                                   -2147483648.0,
                                   -2147483649.0,
                                   4294967295.0,
                                   4294967296.0};
    if (c) {
        for (double b : {c->in_max, c->in_min})
            for (double e : {-1.0, -0.5, 0.0, 0.5, 1.0})
                special.push_back(b + e);
    }
    std::vector<S> values;
    for (double s : special)
        values.push_back(stored<S>(s));
    values.push_back(std::numeric_limits<S>::lowest());
    values.push_back(std::numeric_limits<S>::max());
    if constexpr (std::is_floating_point_v<S>) {
        for (double s : {kNaN, -kNaN, kInf, -kInf, -0.0, 9223372036854775808.0,
                         -9223372036854775808.0, 1e300, -1e300, 2147483520.0, 2147483904.0})
            values.push_back(static_cast<S>(s));
        values.push_back(std::numeric_limits<S>::denorm_min());
    }
    std::mt19937_64 random(seed);
    while (values.size() < count) {
        const uint64_t bits = random();
        if constexpr (std::is_floating_point_v<S>) {
            // Half spread over a range around the window and the edges, half
            // random bit patterns (NaNs and infinities among them).
            if (bits & 1) {
                const double span = (bits >> 8 & 1) ? 5000.0 : 5e9;
                values.push_back(static_cast<S>(
                    std::ldexp(static_cast<double>(bits >> 11), -53) * 2 * span - span));
            } else {
                using Bits = std::conditional_t<sizeof(S) == 4, uint32_t, uint64_t>;
                values.push_back(std::bit_cast<S>(static_cast<Bits>(bits >> 1)));
            }
        } else {
            values.push_back(static_cast<S>(bits));
        }
    }
    values.resize(count);
    // The specials land everywhere in the vector blocks, not only first.
    std::shuffle(values.begin(), values.end(), random);
    return values;
}

template <class T>
Image image_of(const std::vector<T> &values, int32_t width) {
    const int32_t height = static_cast<int32_t>(values.size() / width);
    Image image(ZEL_CreateImage(nullptr, width, height, code_of<T>()));
    if (image) std::memcpy(image->Mem, values.data(), values.size() * sizeof(T));
    return image;
}

template <class T>
const T *pixels_of(const ZEL_Image *image) {
    return static_cast<const T *>(image->Mem);
}

const WindowCase kWindows[] = {
    {4095, 0, 255, 0},                                       // the common window
    {100.5, -100.25, 1000, -1000},                           // fractional bounds, negative output
    {100, -100, 1e10, -1e10},                                // results beyond 32 bits
    {50, 50, 200, 10},                                       // an empty window: scale 0
    {-10, 10, 255, 0},                                       // in_max below in_min
    {70000, -5, 255, 0},                                     // bounds that wrap in small types
    {1000, 0, kNaN, 0},                                      // a NaN output bound
    {1000, 0, kInf, 0},                                      // an infinite output bound
    {4294967295.0, 0, 4294967295.0, 0},                      // the unsigned 32-bit range
    {2147483647, -2147483648.0, 2147483647, -2147483648.0},  // the signed one
    {3000, 0.1, 2147483648.0, -2147483648.0},                // results at +-2^31
    {65535, 0, 65535, 0},                                    // the whole 16-bit range
    {1e12, -1e12, 255, 0},                                   // bounds beyond 32 bits
};

template <class S, class D>
void check_window(const WindowCase &c, size_t index, int32_t width, int32_t height, bool in_place) {
    const size_t count = static_cast<size_t>(width) * height;
    const std::vector<S> values = source_values<S>(count, &c, static_cast<uint32_t>(index * 97));
    Image in = image_of(values, width);
    ASSERT_NE(in, nullptr);
    ZEL_Image *result = ZEL_IntensityScaleImage(in.get(), c.in_max, c.in_min, c.out_max, c.out_min,
                                                code_of<D>(), in_place ? in.get() : nullptr);
    ASSERT_NE(result, nullptr);
    Image out(in_place ? nullptr : result);
    const D *got = pixels_of<D>(result);
    // Bounds that are the destination's whole range, mapped onto themselves
    // in the source's own type, copy the image.
    const int32_t type = code_of<D>();
    const bool copy = std::is_same_v<S, D> && c.out_max == c.in_max && c.out_min == c.in_min &&
                      ZEL_MaximumDataValue(type) == c.in_max &&
                      ZEL_MinimumDataValue(type) == c.in_min;
    for (size_t i = 0; i < count; ++i) {
        const D want = copy ? static_cast<D>(values[i]) : window_reference<D>(values[i], c);
        if (!same_bits(got[i], want)) {
            ADD_FAILURE() << "window " << index << " " << width << "x" << height
                          << (in_place ? " in place" : "") << ", source type " << code_of<S>()
                          << " to " << code_of<D>() << ", pixel " << i << " value "
                          << double(values[i]) << ": got " << double(got[i]) << ", want "
                          << double(want);
            return;
        }
    }
}

template <class S, class D>
void check_window_pair() {
    for (size_t w = 0; w < std::size(kWindows); ++w) {
        for (const auto &[width, height] : {std::pair{7, 5}, std::pair{257, 3}, std::pair{1, 1}}) {
            check_window<S, D>(kWindows[w], w, width, height, false);
            if constexpr (std::is_same_v<S, D>)
                check_window<S, D>(kWindows[w], w, width, height, true);
        }
        // Two-byte sources use a table of all their values from this size.
        if constexpr (sizeof(S) == 2) {
            check_window<S, D>(kWindows[w], w, 512, 300, false);
            if constexpr (std::is_same_v<S, D>) check_window<S, D>(kWindows[w], w, 512, 300, true);
        }
    }
}

using Scalars = std::tuple<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, float, double>;

template <class S, class... D>
void check_window_source(std::tuple<D...>) {
    (check_window_pair<S, D>(), ...);
}

template <class S>
class WindowExactness : public testing::Test {};
using Sources =
    testing::Types<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, float, double>;
TYPED_TEST_SUITE(WindowExactness, Sources);

TYPED_TEST(WindowExactness, EveryDestinationMatchesTheFormulaPixelByPixel) {
    check_window_source<TypeParam>(Scalars{});
}

// The baseline and AVX2 window kernels directly, on runs of every length
// from 0 to 300 at unaligned starts.
template <class S, class D>
void compare_window_kernels() {
    for (size_t w = 0; w < std::size(kWindows); ++w) {
        const WindowCase &c = kWindows[w];
        const std::vector<S> values = source_values<S>(301, &c, static_cast<uint32_t>(w));
        const S upper = stored<S>(c.in_max), lower = stored<S>(c.in_min);
        const double d = c.in_max - c.in_min;
        const double levels =
            std::is_floating_point_v<D> ? c.out_max - c.out_min : c.out_max - c.out_min + 1;
        const zel::WindowTerms terms{
            double(upper),
            double(lower),
            std::is_same_v<S, double> ? double(static_cast<float>(c.in_min)) : double(lower),
            d == 0 ? 0.0 : levels / d,
            c.out_max,
            c.out_min};
        for (int64_t n = 0; n <= 300; n += (n < 40 ? 1 : 37)) {
            std::vector<D> base(n + 1), wide(n + 1);
            zel::window_values_baseline(values.data() + 1, base.data() + 1, n, terms);
            zel::window_values_avx2(values.data() + 1, wide.data() + 1, n, terms);
            for (int64_t i = 0; i < n; ++i) {
                const D want = window_reference<D>(values[i + 1], c);
                ASSERT_TRUE(same_bits(base[i + 1], want)) << "baseline, window " << w << " n " << n;
                ASSERT_TRUE(same_bits(wide[i + 1], want))
                    << "avx2, window " << w << " n " << n << " i " << i << " start " << terms.start
                    << " up " << terms.upper << " next " << double(values[i + 2]) << " to "
                    << code_of<D>() << " value " << double(values[i + 1]) << ": got "
                    << double(wide[i + 1]) << ", want " << double(want);
            }
        }
    }
}

template <class S, class... D>
void compare_window_kernels_of(std::tuple<D...>) {
    (compare_window_kernels<S, D>(), ...);
}

TYPED_TEST(WindowExactness, TheAvx2KernelMatchesTheBaseline) {
    if (!zel::cpu_has_avx2()) GTEST_SKIP() << "the processor has no AVX2";
    compare_window_kernels_of<TypeParam>(Scalars{});
}

// ---------------------------------------------------------------------------
// Floating sources converted to integers: truncated toward zero, low bits.

template <class S, class D>
void check_conversion(int32_t width, int32_t height) {
    const size_t count = static_cast<size_t>(width) * height;
    const std::vector<S> values = source_values<S>(count, nullptr, 12345u + width);
    Image in = image_of(values, width);
    ASSERT_NE(in, nullptr);
    Image out(ZEL_ConvertImage(in.get(), code_of<D>(), nullptr));
    ASSERT_NE(out, nullptr);
    const D *got = pixels_of<D>(out.get());
    for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(got[i], stored<D>(static_cast<double>(values[i])))
            << "type " << code_of<S>() << " to " << code_of<D>() << ", pixel " << i << " value "
            << double(values[i]);
    }
}

template <class S, class D>
void compare_truncate_kernels() {
    const std::vector<S> values = source_values<S>(301, nullptr, 7u);
    for (int64_t n = 0; n <= 300; n += (n < 40 ? 1 : 37)) {
        std::vector<D> base(n + 1), wide(n + 1);
        zel::truncate_run(values.data() + 1, base.data() + 1, n);
        zel::truncate_values_avx2(values.data() + 1, wide.data() + 1, n);
        ASSERT_EQ(base, wide) << "type " << code_of<S>() << " to " << code_of<D>() << " n " << n;
    }
}

template <class S>
class ConversionExactness : public testing::Test {};
using Floating = testing::Types<float, double>;
TYPED_TEST_SUITE(ConversionExactness, Floating);

using Integers = std::tuple<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t>;

template <class S, class... D>
void check_conversions(std::tuple<D...>) {
    (check_conversion<S, D>(7, 5), ...);
    (check_conversion<S, D>(512, 37), ...);
}

template <class S, class... D>
void compare_truncate_kernels_of(std::tuple<D...>) {
    (compare_truncate_kernels<S, D>(), ...);
}

TYPED_TEST(ConversionExactness, EveryIntegerDestinationMatchesTheTruncation) {
    check_conversions<TypeParam>(Integers{});
}

TYPED_TEST(ConversionExactness, TheAvx2KernelMatchesTheBaseline) {
    if (!zel::cpu_has_avx2()) GTEST_SKIP() << "the processor has no AVX2";
    compare_truncate_kernels_of<TypeParam>(Integers{});
}

}  // namespace
