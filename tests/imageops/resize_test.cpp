// Resizing: the worked values of each method, the weight tables at extreme
// ratios, the output rule and the info, bad input, and the fast loops
// against a slow step-by-step reference on random images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/pixel.hpp"
#include "held.hpp"
#include "imageops/resize_tables.hpp"
#include "resize_reference.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

// A width x height image of `type` whose band-major elements are `values`
// (stored by the truncating store).
Held<ZEL_Image> image_of(int32_t width, int32_t height, int32_t type,
                         const std::vector<double> &values) {
    // The Held owner destroys the image when it goes out of scope, so a test that returns early
    // through a failed ASSERT still leaves nothing behind.
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, width, height, type));
    EXPECT_NE(image, nullptr);
    // The run-time type code picks the tag, whose Element type sets the width of each write to
    // Mem. The type must therefore be the one the image was created with.
    zel::dispatch<zel::kRealTypes>(type, [&](auto tag) {
        using T = typename decltype(tag)::Element;
        auto *e = static_cast<T *>(image->Mem);
        // Only as many elements as `values` holds are written: an empty vector leaves the pixels
        // as ZEL_CreateImage made them, and a vector longer than bands * width * height would run
        // past Mem.
        for (size_t i = 0; i < values.size(); ++i)
            e[i] = zel::store_truncate<T>(values[i]);
    });
    return image;
}

// The band-major elements of an image as doubles.
std::vector<double> values_of(const ZEL_Image *image) {
    std::vector<double> v;
    zel::dispatch<zel::kRealTypes>(image->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        const auto *e = static_cast<const typename Tag::Element *>(image->Mem);
        // Colour images count once per band, so the result holds the whole first band, then the
        // second, then the third. The product is formed in 64 bits.
        const int64_t count = int64_t{Tag::bands} * image->PixelsPerImage;
        for (int64_t i = 0; i < count; ++i)
            v.push_back(static_cast<double>(e[i]));
    });
    return v;
}

// The first element where two images of one shape and type differ in their
// bits (any two NaNs count as equal: which NaN an operation gives is not
// fixed by the source), or -1.
int64_t first_difference(const ZEL_Image *a, const ZEL_Image *b) {
    int64_t at = -1;
    // The type and element count come from `a` alone, so `b` must have the same type and at least
    // as many elements; callers compare only images that should have one shape.
    zel::dispatch<zel::kRealTypes>(a->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        using T = typename Tag::Element;
        const auto *x = static_cast<const T *>(a->Mem);
        const auto *y = static_cast<const T *>(b->Mem);
        const int64_t count = int64_t{Tag::bands} * a->PixelsPerImage;
        for (int64_t i = 0; i < count && at < 0; ++i) {
            // Comparing bytes is stricter than ==, under which -0.0 equals 0.0. Equal bits pass
            // here at once, so only elements that differ reach the NaN test.
            if (std::memcmp(&x[i], &y[i], sizeof(T)) == 0) continue;
            // The branch exists only for floating element types; for integers a difference in bits
            // is a difference in value.
            if constexpr (std::is_floating_point_v<T>) {
                if (std::isnan(x[i]) && std::isnan(y[i])) continue;
            }
            at = i;
        }
    });
    return at;
}

bool has_key(const ZEL_Image *image, const char *key) {
    // The value read is dropped, since only the error state matters: the key counts as present
    // when the read leaves ZEL_NO_ERROR. No other library call may come between the two lines, as
    // it could change that state.
    ZEL_GetNumericInfo(key, image->Info);
    return ZEL_GetErrorNumber() == ZEL_NO_ERROR;
}

// ---------------------------------------------------------------------------
// Worked values.

struct WorkedCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    int32_t type;
    int32_t method;
    int32_t width, height;
    // Both lists are band-major and row by row, with width * height and out_width * out_height
    // elements for the one-band types used here.
    std::vector<double> input;
    int32_t out_width, out_height;
    std::vector<double> expected;
};

const WorkedCase kWorked[] = {
    {"NearestGrowRepeats",
     ZEL_UNSIGNED_CHAR,
     ZEL_RESIZE_NN_ID,
     4,
     1,
     {1, 2, 3, 4},
     8,
     1,
     {1, 1, 2, 2, 3, 3, 4, 4}},
    {"NearestShrinkKeepsEven",
     ZEL_UNSIGNED_CHAR,
     ZEL_RESIZE_NN_ID,
     8,
     1,
     {0, 1, 2, 3, 4, 5, 6, 7},
     4,
     1,
     {0, 2, 4, 6}},
    {"NearestRows", ZEL_SIGNED_SHORT, ZEL_RESIZE_NN_ID, 1, 2, {-5, 7}, 1, 4, {-5, -5, 7, 7}},
    {"LinearGrow", ZEL_UNSIGNED_CHAR, ZEL_RESIZE_LINEAR_ID, 2, 1, {10, 20}, 3, 1, {10, 15, 20}},
    {"AverageHalves",
     ZEL_UNSIGNED_CHAR,
     ZEL_RESIZE_LINEAR_ID,
     4,
     1,
     {10, 20, 30, 40},
     2,
     1,
     {15, 35}},
    {"AverageThirds", ZEL_UNSIGNED_CHAR, ZEL_RESIZE_LINEAR_ID, 3, 1, {30, 60, 90}, 2, 1, {40, 80}},
    {"AverageRoundsHalfUp", ZEL_UNSIGNED_CHAR, ZEL_RESIZE_LINEAR_ID, 2, 1, {1, 2}, 1, 1, {2}},
    {"AverageRoundsHalfDown", ZEL_SIGNED_SHORT, ZEL_RESIZE_LINEAR_ID, 2, 1, {-2, -3}, 1, 1, {-3}},
    {"AverageKeepsLowBits", ZEL_UNSIGNED_CHAR, ZEL_RESIZE_LINEAR_ID, 1, 2, {255, 255}, 1, 1, {255}},
    {"AverageColumnsAndRows", ZEL_FLOAT, ZEL_RESIZE_LINEAR_ID, 2, 2, {1, 2, 3, 4}, 1, 1, {2.5}},
    {"NearestSameSizeCopies",
     ZEL_SIGNED_INT,
     ZEL_RESIZE_NN_ID,
     2,
     2,
     {-7, 3, -2147483648.0, 9},
     2,
     2,
     {-7, 3, -2147483648.0, 9}},
    {"LinearSameSizeCopies",
     ZEL_SIGNED_CHAR,
     ZEL_RESIZE_LINEAR_ID,
     3,
     1,
     {-128, 0, 127},
     3,
     1,
     {-128, 0, 127}},
    {"LinearOutputDriven",
     ZEL_UNSIGNED_SHORT,
     ZEL_RESIZE_LINEAR_OD,
     4,
     1,
     {0, 10, 20, 30},
     7,
     1,
     {0, 5, 10, 15, 20, 25, 30}},
    {"NearestOutputDriven",
     ZEL_UNSIGNED_CHAR,
     ZEL_RESIZE_NN_OD,
     3,
     1,
     {10, 20, 30},
     5,
     1,
     {10, 20, 20, 30, 30}},
    {"OutputDrivenOnePixelSamplesOrigin",
     ZEL_UNSIGNED_CHAR,
     ZEL_RESIZE_LINEAR_OD,
     3,
     2,
     {10, 20, 30, 40, 50, 60},
     1,
     1,
     {10}},
    // At whole positions the cubic weights are 0, 1, 0, 0 and the sinc
    // taps sit on the kernel's zeros.
    {"CubicSameSize",
     ZEL_SIGNED_SHORT,
     ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE,
     4,
     4,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16},
     4,
     4,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16}},
    {"SincSameSize",
     ZEL_UNSIGNED_CHAR,
     ZEL_RESIZE_WINDOWED_SINC_INTERPOLATE,
     4,
     4,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     4,
     4,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    // The cubic kernel overshoots at a step edge and is clamped, not wrapped.
    {"CubicClampsOvershoot",
     ZEL_UNSIGNED_CHAR,
     ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE,
     6,
     3,
     {0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255},
     11,
     3,
     {0,   0,   0,   0,   0,   128, 255, 255, 255, 255, 255, 0,   0,   0,   0,   0,  128,
      255, 255, 255, 255, 255, 0,   0,   0,   0,   0,   128, 255, 255, 255, 255, 255}},
};

class Worked : public testing::TestWithParam<WorkedCase> {};

TEST_P(Worked, GivesTheWorkedValues) {
    const WorkedCase &c = GetParam();
    Held<ZEL_Image> in = image_of(c.width, c.height, c.type, c.input);
    Held<ZEL_Image> out(ZEL_ResizeImage(in.get(), c.out_width, c.out_height, c.method, nullptr));
    // The checks below read through `out`, so a null result has to end the test here; the
    // library's message tells why the call failed.
    ASSERT_NE(out, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(out->Width, c.out_width);
    EXPECT_EQ(out->Height, c.out_height);
    EXPECT_EQ(out->DataType, c.type);
    // The comparison is exact, without a tolerance, because every expected value, 2.5 included,
    // can be held exactly by its type and by double.
    EXPECT_EQ(values_of(out.get()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Resize, Worked, testing::ValuesIn(kWorked),
                         [](const auto &info) { return std::string(info.param.name); });

// Unknown methods above 1 sample as method 2, below 0 work as method 1.
struct AliasCase {
    int32_t method;
    int32_t same_as;
};

class MethodAlias : public testing::TestWithParam<AliasCase> {};

TEST_P(MethodAlias, GivesTheSameResult) {
    std::mt19937 rng(7);
    // 9 * 7 elements fill the image below exactly, and values under 1000 fit an unsigned short.
    // The fixed seed makes each run see the same pixels.
    std::vector<double> v(9 * 7);
    for (double &x : v)
        x = static_cast<double>(rng() % 1000);
    Held<ZEL_Image> in = image_of(9, 7, ZEL_UNSIGNED_SHORT, v);
    // Each size grows one axis and shrinks the other: 9 to 20 with 7 to 3, then 9 to 4 with 7 to
    // 13. A method that treats growing and shrinking differently is thus compared in both
    // directions on both axes.
    for (const auto &size : {std::pair{20, 3}, std::pair{4, 13}}) {
        Held<ZEL_Image> a(
            ZEL_ResizeImage(in.get(), size.first, size.second, GetParam().method, nullptr));
        Held<ZEL_Image> b(
            ZEL_ResizeImage(in.get(), size.first, size.second, GetParam().same_as, nullptr));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(values_of(a.get()), values_of(b.get()));
    }
}

// The two ends of int32_t are included so that the mapping is checked for the whole range of codes
// and not just for the neighbours of the known ones.
INSTANTIATE_TEST_SUITE_P(Resize, MethodAlias,
                         testing::Values(AliasCase{6, 2}, AliasCase{7, 2}, AliasCase{100, 2},
                                         AliasCase{std::numeric_limits<int32_t>::max(), 2},
                                         AliasCase{-1, 1},
                                         AliasCase{std::numeric_limits<int32_t>::min(), 1}));

// ---------------------------------------------------------------------------
// The library against the step-by-step reference, bit for bit.

struct Shape {
    int32_t width, height, out_width, out_height;
};

// The small shapes cover an unchanged size, a single pixel, single rows, one axis left alone (6x8
// to 6x3) and axes that go opposite ways (16x16 to 3x31). Each shape runs for every type and
// method in reference_cases, so a large one added here costs 81 resizes by the slow reference as
// well.
const Shape kShapes[] = {
    {7, 5, 13, 11},
    {13, 11, 5, 4},
    {9, 9, 9, 9},
    {1, 1, 3, 2},
    {5, 1, 1, 3},
    {6, 8, 6, 3},
    {3, 10, 17, 4},
    {16, 16, 3, 31},
    {4, 3, 12, 9},
    {30, 2, 7, 2},
    // Large enough for the rows to be shared out over threads.
    {97, 61, 420, 330},
    {800, 500, 390, 370},
    // Halving and doubling, odd sizes, ratios between 1 and 4 both ways (two
    // and four taps per axis), rows that end in every remainder of the
    // vector steps.
    {512, 64, 256, 32},
    {129, 67, 258, 134},
    {257, 33, 85, 97},
    {35, 190, 101, 61},
    {43, 9, 13, 40},
    {11, 300, 29, 129},
    {300, 230, 130, 100},
    {61, 20, 25, 45},
};

// ZEL_COMPLEX is left out because ZEL_ResizeImage refuses it; the Complex row of kBad covers that.
const int32_t kRealTypeCodes[] = {ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR,  ZEL_UNSIGNED_SHORT,
                                  ZEL_SIGNED_SHORT,  ZEL_UNSIGNED_INT, ZEL_SIGNED_INT,
                                  ZEL_FLOAT,         ZEL_COLOR,        ZEL_DOUBLE_FLOAT};

struct ReferenceCase {
    int32_t type;
    int32_t method;
};

std::vector<ReferenceCase> reference_cases() {
    std::vector<ReferenceCase> cases;
    for (int32_t type : kRealTypeCodes) {
        // From -1 to 7 takes in one unknown code below the known methods and two above, so the
        // aliases are also held to the reference. Nine types by nine methods give 81 cases.
        for (int32_t method = -1; method <= 7; ++method)
            cases.push_back({type, method});
    }
    return cases;
}

// Random values over the whole range of the type; floating types also get
// infinities, NaN and negative zero.
std::vector<double> random_values(std::mt19937 &rng, int32_t type, int64_t count) {
    const double lo = type == ZEL_COLOR ? 0.0 : ZEL_MinimumDataValue(type);
    const double hi = type == ZEL_COLOR ? 255.0 : ZEL_MaximumDataValue(type);
    const bool floating = type == ZEL_FLOAT || type == ZEL_DOUBLE_FLOAT;
    // The distribution requires that hi - lo not exceed the largest double, so the floating types
    // draw from -1000 to 1000 instead of from their type's limits. The integer types and colour
    // use lo and hi.
    std::uniform_real_distribution<double> u(floating ? -1000.0 : lo, floating ? 1000.0 : hi);
    std::vector<double> v(static_cast<size_t>(count));
    for (double &x : v) {
        // Whole numbers pass through the truncating store of image_of without losing a fraction,
        // so the input pixels are the numbers drawn here.
        x = std::trunc(u(rng));
        // For integer types the && stops before rng() is called, so no special value can reach
        // them. About one floating element in 16 is replaced.
        if (floating && rng() % 16 == 0) {
            // 1e300 is finite as a double but far beyond the range of a float. The negative zero
            // matters because first_difference compares bits and so notices a lost sign.
            const double specials[] = {INFINITY, -INFINITY, NAN, -0.0, 1e300};
            x = specials[rng() % 5];
        }
    }
    return v;
}

class Reference : public testing::TestWithParam<ReferenceCase> {};

TEST_P(Reference, MatchesTheStepByStepResize) {
    const auto [type, method] = GetParam();
    // Seeding from the type and method lets a single failing case be run alone with the same
    // pixels. The generator runs on from shape to shape, so the order of kShapes is part of what
    // each shape receives.
    std::mt19937 rng(static_cast<unsigned>(type * 31 + method + 100));
    for (const Shape &s : kShapes) {
        // ZEL_DataTypeToBands makes the count cover all bands of a colour image; width * height
        // alone would leave later bands unfilled.
        const int64_t count = int64_t{ZEL_DataTypeToBands(type)} * s.width * s.height;
        Held<ZEL_Image> in = image_of(s.width, s.height, type, random_values(rng, type, count));
        // The reference is given the raw method code, unknown ones included, so it has to map them
        // by the same rule as the library.
        Held<ZEL_Image> want(resize_reference::resize(in.get(), s.out_width, s.out_height, method));
        Held<ZEL_Image> got(ZEL_ResizeImage(in.get(), s.out_width, s.out_height, method, nullptr));
        ASSERT_NE(got, nullptr) << ZEL_GetErrorMessage();
        // The index printed on failure is band-major, as in values_of. For colour, dividing it by
        // the pixels per band gives the band, and the remainder gives the pixel.
        EXPECT_EQ(first_difference(got.get(), want.get()), -1)
            << s.width << "x" << s.height << " -> " << s.out_width << "x" << s.out_height;
    }
}

INSTANTIATE_TEST_SUITE_P(Resize, Reference, testing::ValuesIn(reference_cases()),
                         [](const auto &info) {
                             std::string m = std::to_string(info.param.method);
                             // Test names may not contain a minus sign, so method -1 appears as
                             // "Methodm1".
                             if (m[0] == '-') m[0] = 'm';
                             return "Type" + std::to_string(info.param.type) + "Method" + m;
                         });

// The windowed sinc follows the window limit of the moment.
TEST(ResizeSinc, FollowsTheWindowLimit) {
    std::mt19937 rng(17);
    Held<ZEL_Image> in =
        image_of(23, 19, ZEL_SIGNED_SHORT, random_values(rng, ZEL_SIGNED_SHORT, 23 * 19));
    for (int32_t limit : {1, 2, 5, 12}) {
        // The call returns the limit now in force, and the check makes sure that each value was
        // accepted as given. Both the reference and the library then have to work with it.
        ASSERT_EQ(ZEL_SincWindowLimit(limit), limit);
        // The same input is once enlarged and once reduced on both axes under each limit.
        for (const Shape &s : {Shape{23, 19, 61, 40}, Shape{23, 19, 9, 7}}) {
            Held<ZEL_Image> want(resize_reference::resize(in.get(), s.out_width, s.out_height,
                                                          ZEL_RESIZE_WINDOWED_SINC_INTERPOLATE));
            Held<ZEL_Image> got(ZEL_ResizeImage(in.get(), s.out_width, s.out_height,
                                                ZEL_RESIZE_WINDOWED_SINC_INTERPOLATE, nullptr));
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(first_difference(got.get(), want.get()), -1) << "limit " << limit;
        }
    }
    // The limit outlives the call that sets it. Without this line the loop's last value, 12, would
    // carry over into sinc resizes made later in the same process.
    ZEL_SincWindowLimit(0);
}

// ---------------------------------------------------------------------------
// Weight tables.

struct RatioCase {
    // Input length and output length of one axis.
    int32_t m, n;
};

// Each extreme ratio comes in both directions. The near-equal pair 4095 and 4096 gives long tables
// with almost one output per input, and 3 to 4097 does not divide evenly, which tests the rounding
// in the capacity.
const RatioCase kRatios[] = {{1, 4096}, {4096, 1},    {2, 4096},    {4096, 2}, {3, 4097},
                             {4097, 3}, {4095, 4096}, {4096, 4095}, {1, 1},    {7, 4096},
                             {4096, 7}, {2, 3},       {3, 2}};

class Tables : public testing::TestWithParam<RatioCase> {};

// Each builder keeps its pairs within the capacity, gives the rule's pairs,
// and (but for the area mean, which drops tiny overlaps) feeds every output
// weights that add up to 1.
TEST_P(Tables, FollowTheRulesWithinCapacity) {
    const auto [m, n] = GetParam();
    for (int32_t method : {0, 1}) {
        const resize_reference::Table want = resize_reference::table(m, n, method);
        // The table is sized from the two lengths alone, before a builder is chosen. Each builder
        // then reports through its result whether its pairs fitted.
        zel::ResizeWeights table(m, n);
        bool fits = false;
        // Equal lengths take the identity table under both methods, so neither the nearest nor the
        // linear or average builder is ever called here with m == n.
        if (m == n) {
            fits = zel::resize_identity_weights(table);
        } else if (method == 0) {
            fits = zel::resize_nearest_weights(table);
        } else {
            // Method 1 is two rules: interpolation when the axis grows and the area mean when it
            // shrinks.
            fits = m < n ? zel::resize_linear_weights(table) : zel::resize_average_weights(table);
        }
        ASSERT_TRUE(fits) << m << " -> " << n << " method " << method;
        // The division is a whole-number one: 3 to 4097 gives 4 * 1365 + 4 = 5464 pairs per input,
        // and 4096 to 1 gives 4 * 0 + 4 = 4.
        EXPECT_EQ(table.capacity(), 4 * (n / m) + 4);
        // The table is ordered by input, with each input listing the outputs it feeds. The weights
        // of one output are therefore scattered over many entries and have to be gathered here
        // before they can be checked.
        std::vector<double> sums(static_cast<size_t>(n), 0.0);
        for (int32_t j = 0; j < m; ++j) {
            ASSERT_LE(table.count(j), table.capacity());
            // This must stop the test on a mismatch: the loop below indexes want[j] by the table's
            // count and would otherwise read past its end.
            ASSERT_EQ(table.count(j), static_cast<int32_t>(want[j].size()));
            for (int32_t k = 0; k < table.count(j); ++k) {
                EXPECT_EQ(table.entry(j)[k].index, want[j][k].first);
                EXPECT_EQ(table.entry(j)[k].weight, want[j][k].second);
                sums[table.entry(j)[k].index] += table.entry(j)[k].weight;
            }
        }
        // The area mean goes through this check too, so whatever overlap it drops must cost an
        // output less than 1e-9 of its weight.
        for (double s : sums)
            EXPECT_NEAR(s, 1.0, 1e-9);
    }
}

// A constant image stays constant through the extreme ratios on both axes.
TEST_P(Tables, KeepAConstantImageConstant) {
    const auto [m, n] = GetParam();
    for (int32_t method : {0, 1}) {
        // The ratio is applied to the width first and then to the height, while the other axis
        // stays at 2, so the horizontal and vertical passes each meet the extreme lengths.
        for (bool rows : {false, true}) {
            const int32_t w = rows ? 2 : m, h = rows ? m : 2;
            Held<ZEL_Image> in =
                image_of(w, h, ZEL_UNSIGNED_SHORT, std::vector<double>(size_t(w) * h, 4321.0));
            Held<ZEL_Image> out(
                ZEL_ResizeImage(in.get(), rows ? 2 : n, rows ? n : 2, method, nullptr));
            // Stops before values_of would read through a null result.
            ASSERT_NE(out, nullptr);
            for (double v : values_of(out.get()))
                ASSERT_EQ(v, 4321.0) << m << " -> " << n << " method " << method;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Resize, Tables, testing::ValuesIn(kRatios), [](const auto &info) {
    return std::to_string(info.param.m) + "To" + std::to_string(info.param.n);
});

TEST(ResizeTables, SameSizesAndMethodBuildOnceAndAnotherMethodRebuildsBoth) {
    Held<ZEL_Image> in = image_of(37, 23, ZEL_UNSIGNED_CHAR, std::vector<double>(37 * 23, 9.0));
    // This first call leaves tables for 37 to 53 and 23 to 11 in the cache, so the count read next
    // already includes them.
    Held<ZEL_Image> out(ZEL_ResizeImage(in.get(), 53, 11, ZEL_RESIZE_LINEAR_ID, nullptr));
    const uint64_t before = zel::resize_table_builds();
    // release() gives the image up before the call, which may reuse or destroy it. Had `out` still
    // owned it, reset() would destroy an image that the call had just handed back or already
    // freed.
    out.reset(ZEL_ResizeImage(in.get(), 53, 11, ZEL_RESIZE_LINEAR_ID, out.release()));
    EXPECT_EQ(zel::resize_table_builds(), before);
    out.reset(ZEL_ResizeImage(in.get(), 53, 11, ZEL_RESIZE_NN_ID, out.release()));
    // Two builds, one for each axis: the lengths are unchanged, so the method has to be part of
    // what decides whether a cached table fits.
    EXPECT_EQ(zel::resize_table_builds(), before + 2);
    ASSERT_NE(out, nullptr);
}

// True when an allocation of `bytes` is sure to fail here with
// std::bad_alloc: not under the address sanitizer (which ends the process
// instead), not with the kernel promising all memory, and well beyond the
// machine's memory.
bool allocation_fails(uint64_t bytes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)bytes;
    return false;
#else
    std::ifstream overcommit("/proc/sys/vm/overcommit_memory");
    // Starts at the value that means "all memory is promised", so a system without this file
    // counts as one where failure cannot be relied on.
    int mode = 1;
    if (!(overcommit >> mode) || mode == 1) return false;
    // Both factors are widened before they are multiplied, so the product is formed in 64 bits.
    const uint64_t memory = static_cast<uint64_t>(sysconf(_SC_PHYS_PAGES)) *
                            static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // Demands more than twice the physical memory. The test below asks about 16 * (4 * 2147483647
    // + 4) bytes, which is 128 GiB, so it runs only on machines with less than 64 GiB.
    return memory < bytes / 2;
#endif
}

// A build that runs out of memory for the second axis leaves the first one
// built for the new method: a later call with the old method and sizes must
// not take that table for one of its own.
TEST(ResizeTables, AxisBuiltBeforeAFailedBuildKeepsItsOwnMethod) {
    constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
    // One input row for kHuge output rows: room for 4 * kHuge + 4 pairs.
    if (!allocation_fails(uint64_t{16} * (uint64_t{4} * kHuge + 4))) {
        GTEST_SKIP() << "a failed table allocation cannot be provoked here";
    }
    // Puts nearest tables for 4 to 8 in the cache on both axes.
    zel::resize_tables(4, 8, 4, 8, ZEL_RESIZE_NN_ID);
    // The x axis has the same lengths as before but the linear method, and it is built before the
    // y axis throws. The cache is then left with a linear x table beside a y axis whose build
    // failed.
    EXPECT_THROW(zel::resize_tables(4, 8, 1, kHuge, ZEL_RESIZE_LINEAR_ID), std::bad_alloc);
    // Asks for exactly what the first call asked for. If the method were remembered only once for
    // both axes, and only after both builds succeeded, the linear x table would pass for a nearest
    // one here.
    const zel::ResizeTables again = zel::resize_tables(4, 8, 4, 8, ZEL_RESIZE_NN_ID);
    const resize_reference::Table want = resize_reference::table(4, 8, ZEL_RESIZE_NN_ID);
    for (int32_t j = 0; j < 4; ++j) {
        // As in the Tables tests, the count has to match before want[j] is indexed by it.
        ASSERT_EQ(again.x->weights.count(j), static_cast<int32_t>(want[j].size())) << j;
        for (int32_t k = 0; k < again.x->weights.count(j); ++k) {
            EXPECT_EQ(again.x->weights.entry(j)[k].index, want[j][k].first);
            EXPECT_EQ(again.x->weights.entry(j)[k].weight, want[j][k].second);
        }
    }
    // And through the public call: columns repeated, not interpolated.
    Held<ZEL_Image> in = image_of(
        4, 4, ZEL_UNSIGNED_CHAR,
        std::vector<double>{0, 40, 80, 120, 0, 40, 80, 120, 0, 40, 80, 120, 0, 40, 80, 120});
    Held<ZEL_Image> out(ZEL_ResizeImage(in.get(), 8, 4, ZEL_RESIZE_NN_ID, nullptr));
    ASSERT_NE(out, nullptr);
    const std::vector<double> got = values_of(out.get());
    // Only the first output row is compared, as all four input rows are alike. With linear
    // weights, values between 0 and 40 would show up where the columns should repeat.
    EXPECT_EQ(std::vector<double>(got.begin(), got.begin() + 8),
              (std::vector<double>{0, 0, 40, 40, 80, 80, 120, 120}));
}

TEST(ResizeTables, ColourBandsShareOneBuild) {
    Held<ZEL_Image> in = image_of(41, 29, ZEL_COLOR, std::vector<double>(41 * 29 * 3, 9.0));
    Held<ZEL_Image> out(ZEL_ResizeImage(in.get(), 17, 2, ZEL_RESIZE_NN_ID, nullptr));
    ASSERT_NE(out, nullptr);
    // Read after the 17x2 resize. The next size, 18x3, differs on both axes, so neither of them
    // can be served from the cache.
    const uint64_t before = zel::resize_table_builds();
    out.reset(ZEL_ResizeImage(in.get(), 18, 3, ZEL_RESIZE_NN_ID, out.release()));
    // One build for each axis, not one for each axis and band, which would be six.
    EXPECT_EQ(zel::resize_table_builds(), before + 2);
}

// ---------------------------------------------------------------------------
// Colour, info, colormap and the output rule.

TEST(Resize, ColourByMethodOneEqualsItsPlanesResized) {
    std::mt19937 rng(3);
    const int32_t w = 11, h = 6;
    std::vector<double> v(size_t(w) * h * 3);
    for (double &x : v)
        x = static_cast<double>(rng() % 256);
    Held<ZEL_Image> colour = image_of(w, h, ZEL_COLOR, v);
    Held<ZEL_Image> out(ZEL_ResizeImage(colour.get(), 5, 14, ZEL_RESIZE_LINEAR_ID, nullptr));
    ASSERT_NE(out, nullptr);
    const std::vector<double> got = values_of(out.get());
    for (int b = 0; b < 3; ++b) {
        // The input is band-major, so plane b is the run of w * h = 66 elements that starts at b *
        // 66.
        const std::vector<double> plane(v.begin() + b * w * h, v.begin() + (b + 1) * w * h);
        Held<ZEL_Image> in = image_of(w, h, ZEL_UNSIGNED_CHAR, plane);
        Held<ZEL_Image> band(ZEL_ResizeImage(in.get(), 5, 14, ZEL_RESIZE_LINEAR_ID, nullptr));
        ASSERT_NE(band, nullptr);
        const std::vector<double> want = values_of(band.get());
        // A resized band has 5 * 14 = 70 elements, so the bands of the output start at 0, 70 and
        // 140.
        EXPECT_EQ(std::vector<double>(got.begin() + b * 70, got.begin() + (b + 1) * 70), want);
    }
}

TEST(Resize, VoxelSizesFollowThePixelSize) {
    Held<ZEL_Image> in = image_of(256, 4, ZEL_UNSIGNED_CHAR, {});
    // The put call returns the list to keep, so its result has to be stored back in Info.
    in->Info = ZEL_PutNumericInfo("VoxelWidth", 1.0, in->Info);
    in->Info = ZEL_PutNumericInfo("VoxelHeight", 0.5, in->Info);
    in->Info = ZEL_PutStringInfo("Patient", "x", in->Info);
    Held<ZEL_Image> out(ZEL_ResizeImage(in.get(), 128, 8, ZEL_RESIZE_NN_OD, nullptr));
    ASSERT_NE(out, nullptr);
    // The factor is input size over output size: 256 / 128 doubles 1.0 to 2.0, and 4 / 8 halves
    // 0.5 to 0.25. This holds for the output-driven method as well, although its sampling step
    // would be 255 / 127.
    EXPECT_EQ(ZEL_GetNumericInfo("VoxelWidth", out->Info), 2.0);
    EXPECT_EQ(ZEL_GetNumericInfo("VoxelHeight", out->Info), 0.25);
    EXPECT_FALSE(has_key(out.get(), "Patient"));

    Held<ZEL_Image> bare = image_of(256, 4, ZEL_UNSIGNED_CHAR, {});
    Held<ZEL_Image> out2(ZEL_ResizeImage(bare.get(), 128, 8, ZEL_RESIZE_NN_ID, nullptr));
    ASSERT_NE(out2, nullptr);
    // An input without voxel sizes must not gain any by being resized.
    EXPECT_FALSE(has_key(out2.get(), "VoxelWidth"));
    EXPECT_FALSE(has_key(out2.get(), "VoxelHeight"));
}

TEST(Resize, ReusedOutputLosesItsValueRangeAndKeepsItsOtherInfo) {
    Held<ZEL_Image> in = image_of(4, 4, ZEL_UNSIGNED_CHAR, std::vector<double>(16, 100.0));
    Held<ZEL_Image> out = image_of(2, 2, ZEL_UNSIGNED_CHAR, {});
    double hi = 0, lo = 0;
    // This range belongs to the old pixels of `out`. Once they are overwritten it would be out of
    // date, so its two keys have to be gone after the resize.
    ASSERT_EQ(ZEL_FindImageMaxMin(out.get(), &hi, &lo), 1);
    out->Info = ZEL_PutStringInfo("Kept", "yes", out->Info);
    // release() empties `out`, so the address is kept aside to show afterwards that the same image
    // came back.
    ZEL_Image *reused = out.get();
    out.reset(ZEL_ResizeImage(in.get(), 2, 2, ZEL_RESIZE_LINEAR_ID, out.release()));
    ASSERT_EQ(out.get(), reused);
    EXPECT_FALSE(has_key(out.get(), "MaximumDataValue"));
    EXPECT_FALSE(has_key(out.get(), "MinimumDataValue"));
    char *kept = ZEL_GetStringInfo("Kept", out->Info);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept, "yes");
    // The string handed out by ZEL_GetStringInfo belongs to the caller.
    ZEL_Free(kept);
    // Asking again must give the maximum of the new pixels, 100, and not an answer left over from
    // before the resize.
    ASSERT_EQ(ZEL_QuickImageMaxMin(out.get(), &hi, &lo), 1);
    EXPECT_EQ(hi, 100.0);
}

TEST(Resize, OutputOfAnotherShapeIsReplaced) {
    Held<ZEL_Image> in = image_of(4, 4, ZEL_UNSIGNED_CHAR, std::vector<double>(16, 3.0));
    // The first output passed in differs from the wanted one in size alone, the second in size and
    // type.
    for (int32_t type : {ZEL_UNSIGNED_CHAR, ZEL_FLOAT}) {
        ZEL_Image *other = ZEL_CreateImage(nullptr, 3, 3, type);
        // The replaced output is destroyed (the leak check would see it otherwise).
        Held<ZEL_Image> out(ZEL_ResizeImage(in.get(), 2, 5, ZEL_RESIZE_NN_ID, other));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->Width, 2);
        EXPECT_EQ(out->DataType, ZEL_UNSIGNED_CHAR);
    }
}

TEST(Resize, ColormapIsCopied) {
    Held<ZEL_Image> in = image_of(4, 4, ZEL_UNSIGNED_CHAR, {});
    in->Colormap = ZEL_CreateColormap(16);
    ASSERT_NE(in->Colormap, nullptr);
    // A single marked entry shows that the contents were copied and not just the size.
    in->Colormap->Red[3] = 77;
    Held<ZEL_Image> out(
        ZEL_ResizeImage(in.get(), 8, 8, ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE, nullptr));
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out->Colormap, nullptr);
    // The copy must be a colormap of its own, so that changing or destroying one image leaves the
    // other's intact.
    EXPECT_NE(out->Colormap, in->Colormap);
    EXPECT_EQ(out->Colormap->Size, 16);
    EXPECT_EQ(out->Colormap->Red[3], 77);
}

struct InPlaceCase {
    int32_t method;
    int32_t width, height;
};

class InPlace : public testing::TestWithParam<InPlaceCase> {};

// Resizing an image into itself gives what resizing into a new image gives;
// at a new size the input is replaced (and destroyed), at the same size it
// is overwritten.
TEST_P(InPlace, EqualsResizingIntoANewImage) {
    const auto [method, width, height] = GetParam();
    std::mt19937 rng(11);
    std::vector<double> v(9 * 6);
    for (double &x : v)
        x = static_cast<double>(rng() % 20000) - 10000.0;
    // An infinity makes the order of reading and writing visible, and may turn into NaN where it
    // meets a zero weight; first_difference accepts any NaN for any other.
    v[10] = INFINITY;
    Held<ZEL_Image> original = image_of(9, 6, ZEL_FLOAT, v);
    Held<ZEL_Image> want(ZEL_ResizeImage(original.get(), width, height, method, nullptr));
    ASSERT_NE(want, nullptr);
    // The call takes over this image, as it is passed both as input and as output. It is released
    // from its owner first, and must not be destroyed through `before` afterwards.
    ZEL_Image *before = image_of(9, 6, ZEL_FLOAT, v).release();
    Held<ZEL_Image> self(ZEL_ResizeImage(before, width, height, method, before));
    ASSERT_NE(self, nullptr);
    // The old address is expected back exactly when the size stays 9 x 6; with any other size a
    // different image must be returned.
    EXPECT_EQ(self.get() == before, width == 9 && height == 6);
    EXPECT_EQ(first_difference(self.get(), want.get()), -1);
}

INSTANTIATE_TEST_SUITE_P(Resize, InPlace,
                         testing::Values(InPlaceCase{0, 9, 6}, InPlaceCase{1, 9, 6},
                                         InPlaceCase{3, 9, 6}, InPlaceCase{4, 9, 6},
                                         InPlaceCase{5, 9, 6}, InPlaceCase{1, 4, 12},
                                         InPlaceCase{4, 17, 3}, InPlaceCase{2, 3, 3}));

// ---------------------------------------------------------------------------
// Bad input: refused with its error, the output passed in destroyed, the
// input unchanged.

struct BadCase {
    const char *name;
    int32_t type;
    int32_t in_width, in_height;
    int32_t width, height;
    int32_t error;
};

// The lowest int32_t is written as -2147483647 - 1 because 2147483648 does not fit an int.
// TooLarge asks for 2^32 pixels, or 32 GiB of doubles.
const BadCase kBad[] = {
    {"ZeroWidth", ZEL_UNSIGNED_CHAR, 4, 4, 0, 4, ZEL_ILLEGAL_PARAMETER},
    {"ZeroHeight", ZEL_FLOAT, 4, 4, 4, 0, ZEL_ILLEGAL_PARAMETER},
    {"NegativeWidth", ZEL_UNSIGNED_SHORT, 4, 4, -1, 4, ZEL_ILLEGAL_PARAMETER},
    {"NegativeHeight", ZEL_COLOR, 4, 4, 4, -2147483647 - 1, ZEL_ILLEGAL_PARAMETER},
    {"EmptyInputWidth", ZEL_UNSIGNED_CHAR, 0, 4, 4, 4, ZEL_ILLEGAL_PARAMETER},
    {"EmptyInputHeight", ZEL_DOUBLE_FLOAT, 4, 0, 4, 4, ZEL_ILLEGAL_PARAMETER},
    {"TooLarge", ZEL_DOUBLE_FLOAT, 4, 4, 65536, 65536, ZEL_ILLEGAL_PARAMETER},
    {"Complex", ZEL_COMPLEX, 4, 4, 8, 8, ZEL_UNSUPPORTED_OPERATION},
};

class Bad : public testing::TestWithParam<BadCase> {};

TEST_P(Bad, IsRefusedForEveryMethod) {
    const BadCase &c = GetParam();
    Held<ZEL_Image> in(ZEL_CreateImage(nullptr, c.in_width, c.in_height, c.type));
    // Creating an image with a zero width or height has to succeed, otherwise the two EmptyInput
    // rows would never reach the resize.
    ASSERT_NE(in, nullptr);
    for (int32_t method : {-1, 0, 1, 2, 3, 4, 5, 6, 9}) {
        // A new output is needed in every round, since the refused call destroys the one it is
        // given.
        ZEL_Image *passed = ZEL_CreateImage(nullptr, 2, 2, ZEL_UNSIGNED_CHAR);
        EXPECT_EQ(ZEL_ResizeImage(in.get(), c.width, c.height, method, passed), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), c.error) << method;
        // The same refusal without an output shows that the error does not depend on one being
        // passed.
        EXPECT_EQ(ZEL_ResizeImage(in.get(), c.width, c.height, method, nullptr), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), c.error) << method;
    }
    EXPECT_EQ(in->Width, c.in_width);
    EXPECT_EQ(in->DataType, c.type);
}

INSTANTIATE_TEST_SUITE_P(Resize, Bad, testing::ValuesIn(kBad),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Resize, NullInputIsRefusedAndTheOutputDestroyed) {
    // `passed` has no owner in the test: the refused call has to destroy it even though there is
    // no input to look at.
    ZEL_Image *passed = ZEL_CreateImage(nullptr, 2, 2, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(ZEL_ResizeImage(nullptr, 4, 4, ZEL_RESIZE_NN_ID, passed), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

TEST(Resize, UnknownDataTypeIsRefused) {
    for (int32_t type : {0, 3, 512, -1}) {
        Held<ZEL_Image> in(ZEL_CreateImage(nullptr, 4, 4, ZEL_UNSIGNED_CHAR));
        // The code is overwritten on a valid image, so nothing but the type is wrong with the
        // input.
        in->DataType = type;
        EXPECT_EQ(ZEL_ResizeImage(in.get(), 8, 8, ZEL_RESIZE_LINEAR_ID, nullptr), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
        // The original type is put back before Held destroys the image. The checks above are
        // EXPECT and not ASSERT, so this line is reached even when one of them fails.
        in->DataType = ZEL_UNSIGNED_CHAR;
    }
}

TEST(Resize, RefusedInputThatIsTheOutputIsDestroyed) {
    ZEL_Image *in = ZEL_CreateImage(nullptr, 4, 4, ZEL_COMPLEX);
    // Since input and output are the same image, the rule that a refused call destroys its output
    // takes the input with it; `in` must not be used or freed after this line.
    EXPECT_EQ(ZEL_ResizeImage(in, 4, 4, ZEL_RESIZE_NN_ID, in), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
}

}  // namespace
