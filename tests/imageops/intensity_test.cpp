// Thresholds, intensity windows and inversion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;
using zel_test::Volume;

constexpr int32_t UC = ZEL_UNSIGNED_CHAR, SC = ZEL_SIGNED_CHAR, US = ZEL_UNSIGNED_SHORT,
                  SS = ZEL_SIGNED_SHORT, UI = ZEL_UNSIGNED_INT, SI = ZEL_SIGNED_INT, FL = ZEL_FLOAT,
                  CX = ZEL_COMPLEX, CO = ZEL_COLOR, DB = ZEL_DOUBLE_FLOAT;

// NaN compares unequal even to itself, so it can serve as an input value in the tables but not as
// an expected one.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Thresholds

struct ThresholdCase {
    // Also becomes the suffix of the test name, so it must be unique within the table and made of
    // letters and digits.
    const char *name;
    int32_t type;
    // Upper comes before lower, in the argument order of ZEL_ThresholdImage; swapping them still
    // compiles.
    double upper, lower;
    std::vector<double> values;
    // One entry per input value, 1 where the value lies inside the bounds.
    std::vector<double> mask;
};

void PrintTo(const ThresholdCase &c, std::ostream *os) {
    *os << c.name;
}

class Threshold : public testing::TestWithParam<ThresholdCase> {};

// Lays the values out as a single row, one pixel each, and compares the whole mask. The value
// range must be 1 and 0 in each case, including those whose mask is all 0 or all 1.
TEST_P(Threshold, MarksTheValuesInsideBothBounds) {
    const ThresholdCase &c = GetParam();
    Image in(ZEL_CreateImage(nullptr, static_cast<int32_t>(c.values.size()), 1, c.type));
    for (size_t i = 0; i < c.values.size(); ++i) {
        // Coordinates are 16-bit, which limits a case to 32768 values.
        ZEL_Point2 p{static_cast<int16_t>(i), 0};
        ZEL_PutPixel(in.get(), &p, c.values[i]);
    }
    Image out(ZEL_ThresholdImage(in.get(), c.upper, c.lower, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(zel_test::pixels(out.get()), c.mask);
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 1);
    EXPECT_EQ(zel_test::info_value(out->Info, "MinimumDataValue"), 0);
}

// Bounds are converted to the pixel type before comparing. A lower bound of -1 becomes 255 in
// unsigned char, so with upper 100 nothing passes: 50 is below 255, and 255 is above 100. A lower
// bound of 0.9 becomes 0, so pixel 0 passes. NaN fails both comparisons and gives 0. In
// DoubleExactBounds, 0.30000000000000004 lies just above 0.3 and must fail; in single precision
// the two would be equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, Threshold,
    testing::Values(
        ThresholdCase{"BothEndsInclusive", UC, 20, 10, {9, 10, 15, 20, 21}, {0, 1, 1, 1, 0}},
        ThresholdCase{"LowerWrapsTo255", UC, 100, -1, {0, 50, 100, 255}, {0, 0, 0, 0}},
        ThresholdCase{"LowerTruncates", UC, 100, 0.9, {0, 1}, {1, 1}},
        ThresholdCase{"UpperBelowLower", SS, 1, 5, {1, 3, 5}, {0, 0, 0}},
        ThresholdCase{"SignedBounds", SC, 0, -100, {-128, -100, 0, 1}, {0, 1, 1, 0}},
        ThresholdCase{"UnsignedIntAboveTwoTo31",
                      UI,
                      4294967295.0,
                      3e9,
                      {2999999999.0, 3e9, 4294967295.0},
                      {0, 1, 1}},
        ThresholdCase{"SignedInt", SI, -1, -2147483648.0, {-2147483648.0, -1, 0}, {1, 1, 0}},
        ThresholdCase{
            "FloatBoundInSinglePrecision", FL, 1, 0.1, {static_cast<float>(0.1), 0.09}, {1, 0}},
        ThresholdCase{"FloatNaNGivesZero", FL, 1e30, -1e30, {kNaN, 0}, {0, 1}},
        ThresholdCase{
            "DoubleExactBounds", DB, 0.3, 0.1, {0.1, 0.3, 0.30000000000000004}, {1, 1, 0}}),
    [](const testing::TestParamInfo<ThresholdCase> &info) { return info.param.name; });

// Both pixels lie below 5, so the mask holds no 1, yet the maximum must still read 1: the stored
// range describes what a mask can hold, not what was found in it.
TEST(ThresholdImage, AllZeroMaskStillSaysOneAndZero) {
    Image in = zel_test::make_image(2, 1, UC, {0, 0});
    Image out(ZEL_ThresholdImage(in.get(), 10, 5, nullptr));
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 1);
}

// The input already has the mask's type, so its memory can be reused. Values 1, 5, 9 against the
// bounds 2 to 6 give 0, 1, 0, and the old colormap must not stay attached to them.
TEST(ThresholdImage, InPlaceDropsTheColormap) {
    Image in = zel_test::make_image(3, 1, UC, {1, 5, 9});
    in->Colormap = zel_test::ramp_colormap(8);
    ZEL_Image *same = ZEL_ThresholdImage(in.get(), 6, 2, in.get());
    ASSERT_EQ(same, in.get());
    EXPECT_EQ(zel_test::pixels(in.get()), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(in->Colormap, nullptr);
}

// A float image cannot hold the unsigned char mask, so the result is a new image. `in` is a raw
// pointer because the call destroys it; a Held would free it a second time.
TEST(ThresholdImage, OtherTypeAsItsOwnOutputIsReplaced) {
    ZEL_Image *in = ZEL_CreateImage(nullptr, 2, 1, FL);
    ZEL_SetImage(in, 3);
    Image out(ZEL_ThresholdImage(in, 4, 2, in));  // in destroyed
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{1, 1}));
}

TEST(ThresholdImage, RefusesComplexAndColour) {
    for (int32_t type : {CX, CO}) {
        Image in(ZEL_CreateImage(nullptr, 2, 2, type));
        EXPECT_REFUSED(ZEL_ThresholdImage(in.get(), 1, 0, ZEL_CreateImage(nullptr, 2, 2, UC)),
                       ZEL_ILLEGAL_DATATYPE);
        // Ownership is given up before the image is passed as its own output, since a refusal also
        // disposes of the output. Keeping it in `in` would free it twice.
        ZEL_Image *input = in.release();
        EXPECT_REFUSED(ZEL_ThresholdImage(input, 1, 0, input), ZEL_ILLEGAL_DATATYPE);
    }
    EXPECT_REFUSED(ZEL_ThresholdImage(nullptr, 1, 0, nullptr), ZEL_ILLEGAL_PARAMETER);
}

// ---------------------------------------------------------------------------
// Intensity windows

struct WindowCase {
    const char *name;
    int32_t from, to;
    // Each maximum precedes its minimum, as in ZEL_IntensityScaleImage. The input bounds are
    // compared with pixels after conversion to the input type, while the scale is computed from
    // the bounds as given.
    double in_max, in_min, out_max, out_min;
    std::vector<double> values;
    std::vector<double> expected;
};

void PrintTo(const WindowCase &c, std::ostream *os) {
    *os << c.name;
}

class Window : public testing::TestWithParam<WindowCase> {};

// Values at or above in_max give out_max and values below in_min give out_min. Between them the
// result is (value - in_min) * scale + out_min, where scale is (out_max - out_min) / (in_max -
// in_min) for floating output. Integer output adds 1 to the output span and truncates, so that
// each level gets an equal share of the window.
TEST_P(Window, MapsTheWindowOntoTheOutputRange) {
    const WindowCase &c = GetParam();
    Image in(ZEL_CreateImage(nullptr, static_cast<int32_t>(c.values.size()), 1, c.from));
    for (size_t i = 0; i < c.values.size(); ++i) {
        ZEL_Point2 p{static_cast<int16_t>(i), 0};
        ZEL_PutPixel(in.get(), &p, c.values[i]);
    }
    Image out(
        ZEL_IntensityScaleImage(in.get(), c.in_max, c.in_min, c.out_max, c.out_min, c.to, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, c.to);
    EXPECT_EQ(zel_test::pixels(out.get()), c.expected);
}

// IntegerLevelsShareTheWindow: scale 10 / 1000, so 99 gives 0.99, cut to 0, and 999 gives 9.99,
// cut to 9. FloatOutputHasNoExtraLevel: scale 9 / 1000, so 500 gives 4.5. EmptyWindow: 50 is
// already at the top and gives 7, with no division by the zero width. BoundsInTheInputType: 43 is
// below the converted top of 44, but the scale is 81 / 290 from the unconverted 300, so 33 * 81 /
// 290 + 20 = 29.2 gives 29. NegativeOutputRange: 0 gives 5.5 - 20 = -14.5, cut toward zero to -14.
INSTANTIATE_TEST_SUITE_P(
    Cases, Window,
    testing::Values(
        WindowCase{"IntegerLevelsShareTheWindow",
                   US,
                   UC,
                   1000,
                   0,
                   9,
                   0,
                   {0, 99, 100, 500, 999, 1000, 4000},
                   {0, 0, 1, 5, 9, 9, 9}},
        WindowCase{
            "FloatOutputHasNoExtraLevel", US, FL, 1000, 0, 9, 0, {500, 1000, 250}, {4.5, 9, 2.25}},
        WindowCase{"EmptyWindow", SS, SS, 50, 50, 7, 3, {49, 50, 51, -5}, {3, 7, 7, 3}},
        WindowCase{"FullRangeToAnotherTypeIsComputed",
                   UC,
                   SS,
                   255,
                   0,
                   255,
                   0,
                   {0, 1, 254, 255},
                   {0, 1, 254, 255}},
        WindowCase{"BoundsInTheInputType",
                   UC,
                   UC,
                   300,
                   10,
                   100,
                   20,
                   {9, 10, 43, 44, 200},
                   // in_max 300 becomes 44 in unsigned char: 44 and up give out_max.
                   {20, 20, 29, 100, 100}},
        WindowCase{"UnsignedIntUsesUnsignedValues",
                   UI,
                   DB,
                   4294967295.0,
                   4294967195.0,
                   1,
                   0,
                   {4294967245.0, 0},
                   {0.5, 0}},
        WindowCase{"DoubleSubtractsSinglePrecisionMinimum",
                   DB,
                   DB,
                   1,
                   0.1,
                   1.9,
                   0.1,
                   {0.5},
                   {(0.5 - double(0.1f)) * ((1.9 - 0.1) / (1 - 0.1)) + 0.1}},
        WindowCase{
            "NegativeOutputRange", FL, SI, 1, -1, -10, -20, {-1, 0, 0.999, 1}, {-20, -14, -9, -10}},
        WindowCase{"NaNIsNotAtOrAboveTheTop", FL, UC, 10, 0, 100, 0, {kNaN}, {0}}),
    [](const testing::TestParamInfo<WindowCase> &info) { return info.param.name; });

// Scaling by 256 / 255 would also give 3 and 250 here, so the pixels cannot tell a copy from a
// computation. The kept MaximumDataValue does, because a computed result drops it.
TEST(IntensityScale, FullRangeWindowOfTheSameTypeIsACopy) {
    Image in = zel_test::make_image(2, 1, UC, {3, 250});
    zel_test::put_range(in.get(), 250, 3);
    Image out(ZEL_IntensityScaleImage(in.get(), 255, 0, 255, 0, UC, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{3, 250}));
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 250);
}

TEST(IntensityScale, CopyIntoAReusedOutputKeepsNoRangeOfItsOwn) {
    // The input has no value range; the reused output's range described its
    // old pixels.
    Image in(ZEL_CreateImage(nullptr, 2, 1, UC));
    static_cast<uint8_t *>(in->Mem)[0] = 3;
    static_cast<uint8_t *>(in->Mem)[1] = 250;
    ZEL_Image *target = ZEL_CreateImage(nullptr, 2, 1, UC);
    zel_test::put_range(target, 20, 10);
    // `out` takes over `target` through the returned pointer, so `target` is not wrapped in a Held
    // of its own.
    Image out(ZEL_IntensityScaleImage(in.get(), 255, 0, 255, 0, UC, target));
    ASSERT_EQ(out.get(), target);
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{3, 250}));
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(out->Info, "MinimumDataValue"));
}

// After scaling, 250 becomes 1, so a stored maximum of 250 would no longer describe the pixels.
// The colormap is carried over even though the type changes from unsigned short to float.
TEST(IntensityScale, DropsTheValueRangeAndKeepsTheColormap) {
    Image in = zel_test::make_image(2, 1, US, {3, 250});
    zel_test::put_range(in.get(), 250, 3);
    in->Colormap = zel_test::ramp_colormap(4);
    Image out(ZEL_IntensityScaleImage(in.get(), 250, 3, 1, 0, FL, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
    ASSERT_NE(out->Colormap, nullptr);
}

TEST(IntensityScale, InPlaceOverLongRuns) {
    Image in(ZEL_CreateImage(nullptr, 1000, 1, SS));
    auto *v = static_cast<int16_t *>(in->Mem);
    for (int i = 0; i < 1000; ++i)
        v[i] = static_cast<int16_t>(i - 500);
    // The scale is (999 - 0 + 1) / (499 + 500) = 1000 / 999, so pixel i maps to i + i / 999, which
    // truncates to i. The last pixel equals in_max and gets 999 directly.
    ZEL_Image *same = ZEL_IntensityScaleImage(in.get(), 499, -500, 999, 0, SS, in.get());
    ASSERT_EQ(same, in.get());
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(v[i], i == 999 ? 999 : i) << i;
}

// Runs through all 256 signed char values, so each possible source byte is checked, including
// those outside the window on both sides.
TEST(IntensityScale, OneByteSourcesInPlace) {
    Image in(ZEL_CreateImage(nullptr, 256, 1, SC));
    auto *v = static_cast<int8_t *>(in->Mem);
    for (int i = 0; i < 256; ++i)
        v[i] = static_cast<int8_t>(i - 128);
    // -100 .. 99 onto 0 .. 199 in steps of one: value + 100, ends clamped.
    ZEL_Image *same = ZEL_IntensityScaleImage(in.get(), 100, -100, 99, -100, SC, in.get());
    ASSERT_EQ(same, in.get());
    // The scale is (99 + 100 + 1) / (100 + 100) = 1, so values from -100 to 99 come out unchanged.
    // Those from 100 up give 99 and those below -100 give -100: 127 becomes 99 and -128 becomes
    // -100.
    for (int i = 0; i < 256; ++i) {
        const int value = i - 128;
        const int expected = value >= 100 ? 99 : value < -100 ? -100 : value;
        ASSERT_EQ(v[i], expected) << value;
    }
}

TEST(IntensityScale, ColourWindowsEachPlane) {
    Image in = zel_test::color_image(2, 1, [](int x, int, int b) { return 100 * x + 20 * b; });
    Image out(ZEL_IntensityScaleImage(in.get(), 200, 0, 100, 0, CO, nullptr));
    ASSERT_NE(out, nullptr);
    // 0, 20, 40 and 100, 120, 140 scaled by 101 / 200, truncated.
    EXPECT_EQ(zel_test::pixel(out.get(), 0), zel_test::packed(0, 10, 20));
    // 120 * 101 / 200 is 60.6, cut to 60; an output span of 100 without the extra level would give
    // the same 60, but 140 gives 70.7 here and must be cut to 70, not rounded.
    EXPECT_EQ(zel_test::pixel(out.get(), 1), zel_test::packed(50, 60, 70));
}

TEST(IntensityScale, RefusesOtherPairs) {
    // Complex is refused on either side, even paired with itself, and colour is refused when the
    // other side is not colour.
    const int32_t pairs[][2] = {{CX, FL}, {FL, CX}, {CO, UC}, {UC, CO}, {CX, CX}};
    for (const auto &pair : pairs) {
        Image in(ZEL_CreateImage(nullptr, 2, 2, pair[0]));
        EXPECT_REFUSED(ZEL_IntensityScaleImage(in.get(), 1, 0, 1, 0, pair[1],
                                               ZEL_CreateImage(nullptr, 2, 2, FL)),
                       ZEL_UNSUPPORTED_OPERATION);
        // Released first because the refusal disposes of the output, which here is the input
        // itself.
        ZEL_Image *input = in.release();
        EXPECT_REFUSED(ZEL_IntensityScaleImage(input, 1, 0, 1, 0, pair[1], input),
                       ZEL_UNSUPPORTED_OPERATION);
    }
    Image in(ZEL_CreateImage(nullptr, 2, 2, UC));
    // An output code that is no data type gives ZEL_ILLEGAL_DATATYPE, whereas known types that
    // cannot be paired give ZEL_UNSUPPORTED_OPERATION.
    EXPECT_REFUSED(ZEL_IntensityScaleImage(in.get(), 1, 0, 1, 0, 3, nullptr), ZEL_ILLEGAL_DATATYPE);
    // An input record whose type is no data type (a code of two type bits).
    for (int32_t bogus : {UC | SC, -1}) {
        Image odd(ZEL_CreateImage(nullptr, 2, 2, UC));
        odd->DataType = bogus;
        EXPECT_REFUSED(ZEL_IntensityScaleImage(odd.get(), 1, 0, 1, 0, UC, nullptr),
                       ZEL_UNSUPPORTED_OPERATION);
        // The true type is put back before `odd` is destroyed at the end of the scope.
        // EXPECT_REFUSED does not leave the loop on failure, so this line is reached either way.
        odd->DataType = UC;
    }
    EXPECT_REFUSED(ZEL_IntensityScaleImage(nullptr, 1, 0, 1, 0, UC, nullptr),
                   ZEL_ILLEGAL_PARAMETER);
}

// ---------------------------------------------------------------------------
// Inversion

struct InvertCase {
    const char *name;
    int32_t type;
    // Maximum first, as in ZEL_InvertImage. Both may be fractional or lie outside the pixel type;
    // the table pins down what happens then.
    double in_max, in_min;
    std::vector<double> values;
    std::vector<double> expected;
};

void PrintTo(const InvertCase &c, std::ostream *os) {
    *os << c.name;
}

class Invert : public testing::TestWithParam<InvertCase> {};

// Runs each case twice, into a new image and in place. The in-place call must come second, since
// it overwrites the input of the first.
TEST_P(Invert, MirrorsTheValues) {
    const InvertCase &c = GetParam();
    Image in(ZEL_CreateImage(nullptr, static_cast<int32_t>(c.values.size()), 1, c.type));
    for (size_t i = 0; i < c.values.size(); ++i) {
        ZEL_Point2 p{static_cast<int16_t>(i), 0};
        ZEL_PutPixel(in.get(), &p, c.values[i]);
    }
    Image out(ZEL_InvertImage(in.get(), c.in_max, c.in_min, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixels(out.get()), c.expected);
    ZEL_Image *same = ZEL_InvertImage(in.get(), c.in_max, c.in_min, in.get());
    ASSERT_EQ(same, in.get());
    EXPECT_EQ(zel_test::pixels(in.get()), c.expected);
}

// Each value v becomes (in_max - in_min) - (v - in_min) + in_min. For integers the span and the
// minimum are truncated separately: in TruncatedBounds the span 7.8 becomes 7 and 2.9 becomes 2,
// so 3 gives 2 * 2 - 3 + 7 = 8. Integer results wrap: 100 - 200 = -100 is 156 in unsigned char,
// and 32767 + 1 is -32768 in signed short. HugeBoundsSaturate gives -1 - 7 = -8, as the full
// signed int range would. The Double case spells out the order of operations because the
// comparison is exact.
INSTANTIATE_TEST_SUITE_P(
    Formulas, Invert,
    testing::Values(
        InvertCase{"UnsignedCharFullRange", UC, 255, 0, {0, 1, 200, 255}, {255, 254, 55, 0}},
        InvertCase{"UnsignedCharWraps", UC, 100, 0, {200, 0}, {156, 100}},
        InvertCase{"TruncatedBounds", UC, 10.7, 2.9, {3}, {2 * 2 - 3 + 7}},
        InvertCase{"SignedChar", SC, 127, -127, {-127, 0, 127}, {127, 0, -127}},
        InvertCase{"UnsignedShort", US, 65535, 0, {1, 65535}, {65534, 0}},
        InvertCase{"SignedShortWraps", SS, 32767, 0, {-1}, {-32768}},
        InvertCase{"UnsignedInt", UI, 4294967295.0, 0, {1, 4294967295.0}, {4294967294.0, 0}},
        InvertCase{
            "SignedInt", SI, 2147483647, -2147483648.0, {-2147483648.0, 5}, {2147483647, -6}},
        InvertCase{"Float", FL, 10, 1, {2.5, 10}, {8.5, 1}},
        InvertCase{"Double",
                   DB,
                   0.3,
                   0.1,
                   {0.1, 0.7},
                   {(0.3 - 0.1) - (0.1 - 0.1) + 0.1, (0.3 - 0.1) - (0.7 - 0.1) + 0.1}},
        InvertCase{"HugeBoundsSaturate", SI, 1e300, -1e300, {7}, {-8}}),
    [](const testing::TestParamInfo<InvertCase> &info) { return info.param.name; });

TEST(InvertImage, ColourInvertsEachPlaneAndDropsTheValueRange) {
    Image in = zel_test::color_image(1, 1, [](int, int, int b) { return 10 * b; });
    zel_test::put_range(in.get(), 20, 0);
    Image out(ZEL_InvertImage(in.get(), 255, 0, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixel(out.get(), 0), zel_test::packed(255, 245, 235));
    // The stored range 20 to 0 described the planes 0, 10, 20 and no longer fits 255, 245, 235.
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
}

TEST(InvertImage, RefusesComplex) {
    Image in(ZEL_CreateImage(nullptr, 2, 2, CX));
    EXPECT_REFUSED(ZEL_InvertImage(in.get(), 1, 0, ZEL_CreateImage(nullptr, 2, 2, CX)),
                   ZEL_UNSUPPORTED_OPERATION);
    ZEL_Image *input = in.release();
    EXPECT_REFUSED(ZEL_InvertImage(input, 1, 0, input), ZEL_UNSUPPORTED_OPERATION);
    EXPECT_REFUSED(ZEL_InvertImage(nullptr, 1, 0, nullptr), ZEL_ILLEGAL_PARAMETER);
}

// A 4 x 3 x 5 volume holding x + 10y + 100z.
Volume placed_volume(int32_t type) {
    Volume v(ZEL_CreateVolume(nullptr, 4, 3, 5, type));
    for (int16_t z = 0; z < 5; ++z)
        for (int16_t y = 0; y < 3; ++y)
            for (int16_t x = 0; x < 4; ++x) {
                ZEL_Point3 p{x, y, z, 0};
                // The largest value is 3 + 20 + 400 = 423. In a colour volume that is a packed
                // value above 255, so it spills into the green plane: 423 is green 1 and blue 167.
                ZEL_PutVoxel(v.get(), &p, x + 10 * y + 100 * z);
            }
    return v;
}

// The bound of 1000 exceeds each voxel value, so unsigned short results do not wrap, but it does
// not fit a colour byte, which exercises the modulo path.
TEST(InvertVolume, EveryVoxelOfEverySlice) {
    for (int32_t type : {US, FL, CO}) {
        Volume in = placed_volume(type);
        Volume out(ZEL_InvertVolume(in.get(), 1000, 0, nullptr));
        ASSERT_NE(out, nullptr);
        for (int16_t z = 0; z < 5; ++z)
            for (int16_t y = 0; y < 3; ++y)
                for (int16_t x = 0; x < 4; ++x) {
                    ZEL_Point3 p{x, y, z, 0};
                    const double v = x + 10 * y + 100 * z;
                    double expected = 1000 - v;
                    if (type == CO) {
                        // Each plane of the packed value, inverted modulo 256.
                        const int b = static_cast<int>(v) % 256;
                        const int g = (static_cast<int>(v) >> 8) % 256;
                        // Red is 0 because no voxel reaches 65536. For voxel 423 the planes 0, 1,
                        // 167 become 1000, 999, 833 modulo 256, which is (232, 231, 65).
                        expected =
                            zel_test::packed((1000 - 0) % 256, (1000 - g) % 256, (1000 - b) % 256);
                    }
                    ASSERT_EQ(ZEL_GetVoxel(out.get(), &p), expected) << type;
                }
    }
}

// The callback receives nothing but the percentage, so what it records and when it stops are kept
// in these globals, which the fixture resets.
int32_t g_calls = 0;
int32_t g_percents[8];
// Zero-based index of the report to refuse; -1 matches no call, so the operation runs to its end.
int32_t g_stop_at = -1;

// Returning 0 asks the operation to stop. The count is compared before it is incremented, so
// g_stop_at = 1 refuses the second report. Reports beyond the eighth are counted but not stored.
int32_t record_progress(int32_t percent) {
    if (g_calls < 8) g_percents[g_calls] = percent;
    return g_calls++ == g_stop_at ? 0 : 1;
}

class InvertVolumeProgress : public testing::Test {
  protected:
    void SetUp() override {
        g_calls = 0;
        g_stop_at = -1;
        ZEL_ProgressFunction(record_progress);
        ZEL_Progress(-1);  // so that the first report differs from the last one passed
        // ZEL_Progress(-1) may itself call record_progress, so the count is cleared again;
        // otherwise the reports of the test would start at index 1.
        g_calls = 0;
    }
    // Detaches the callback so that later tests neither report into these globals nor get stopped
    // by them.
    void TearDown() override { ZEL_ProgressFunction(nullptr); }
};

// With three slices the percentages are 100, 200 and 300 divided by 3 and truncated. The call
// count is asserted first, so that stale entries of g_percents are not read as results.
TEST_F(InvertVolumeProgress, ReportsBeforeEachSlice) {
    Volume in(ZEL_CreateVolume(nullptr, 2, 2, 3, UC));
    Volume out(ZEL_InvertVolume(in.get(), 255, 0, nullptr));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(g_calls, 3);
    EXPECT_EQ(g_percents[0], 33);
    EXPECT_EQ(g_percents[1], 66);
    EXPECT_EQ(g_percents[2], 100);
}

TEST_F(InvertVolumeProgress, ReportsEvenWhenTheSlicesAreEmpty) {
    // Width 0 leaves no voxels but still three slices, and progress is counted in slices, so three
    // reports ending at 100 are expected.
    Volume in(ZEL_CreateVolume(nullptr, 0, 2, 3, UC));
    ASSERT_NE(in, nullptr);
    Volume out(ZEL_InvertVolume(in.get(), 255, 0, nullptr));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(g_calls, 3);
    EXPECT_EQ(g_percents[2], 100);
}

TEST_F(InvertVolumeProgress, StopDestroysTheOutput) {
    // The first report is refused, so the call must fail with a separate output that the test
    // holds no pointer to.
    g_stop_at = 0;
    Volume in(ZEL_CreateVolume(nullptr, 2, 2, 3, UC));
    EXPECT_REFUSED(ZEL_InvertVolume(in.get(), 255, 0, ZEL_CreateVolume(nullptr, 2, 2, 3, UC)),
                   ZEL_USER_INTERRUPT);
    // Repeats the reset from SetUp for a second run. g_stop_at changes after ZEL_Progress(-1), and
    // the count is cleared once more, so the stop falls on the second report of the inversion
    // itself.
    g_calls = 0;
    ZEL_Progress(-1);
    g_calls = 0;
    g_stop_at = 1;
    // The volume is released because an interrupted call destroys its output, even when that is
    // also the input and part of the work may be done.
    ZEL_Volume *input = in.release();
    EXPECT_REFUSED(ZEL_InvertVolume(input, 255, 0, input), ZEL_USER_INTERRUPT);
}

// Complex volumes are refused with the same error number as complex images, and a null volume with
// ZEL_ILLEGAL_PARAMETER.
TEST(InvertVolume, RefusesComplex) {
    Volume in(ZEL_CreateVolume(nullptr, 2, 2, 2, CX));
    EXPECT_REFUSED(ZEL_InvertVolume(in.get(), 1, 0, nullptr), ZEL_UNSUPPORTED_OPERATION);
    EXPECT_REFUSED(ZEL_InvertVolume(nullptr, 1, 0, nullptr), ZEL_ILLEGAL_PARAMETER);
}

}  // namespace
