// Padding: placement, the four border modes, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;

// A w x h image of `type` holding 1 + x + 10y.
Image numbered(int32_t width, int32_t height, int32_t type) {
    // Image owns the ZEL_Image and frees it when a failed assertion leaves a test early, so a
    // pointer that a call takes over must be released first.
    Image image(ZEL_CreateImage(nullptr, width, height, type));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            ZEL_Point2 p{static_cast<int16_t>(x), static_cast<int16_t>(y)};
            // Values start at 1, so no input pixel equals a zero border, and they stay distinct up
            // to a width of 10: a 3 x 2 image holds 1, 2, 3 over 11, 12, 13.
            ZEL_PutPixel(image.get(), &p, 1 + x + 10 * y);
        }
    }
    return image;
}

// Checks that `out` holds `in` at (x0, y0) and `border` everywhere else.
void expect_placed(const ZEL_Image *in, const ZEL_Image *out, int32_t x0, int32_t y0,
                   double border) {
    for (int32_t y = 0; y < out->Height; ++y) {
        for (int32_t x = 0; x < out->Width; ++x) {
            const bool inside = x >= x0 && x < x0 + in->Width && y >= y0 && y < y0 + in->Height;
            const double expected = inside ? zel_test::pixel(in, x - x0, y - y0) : border;
            // A failed ASSERT returns from this helper only: the loops stop at the first wrong
            // pixel, but the calling test carries on.
            ASSERT_EQ(zel_test::pixel(out, x, y), expected) << x << "," << y;
        }
    }
}

// width and height are the output size asked for a 4 x 4 input; x and y are where its top left
// pixel must land.
struct CentreCase {
    int32_t width, height, x, y;
};

class PadCentred : public testing::TestWithParam<CentreCase> {};

TEST_P(PadCentred, HalvesTheSurplusDownward) {
    const CentreCase &c = GetParam();
    Image in = numbered(4, 4, ZEL_UNSIGNED_SHORT);
    // The null offset asks for centring, which puts the input at half the surplus on each axis,
    // rounded down.
    Image out(ZEL_PadImage(in.get(), c.width, c.height, nullptr, ZEL_PAD_ZERO, nullptr));
    ASSERT_NE(out, nullptr);
    expect_placed(in.get(), out.get(), c.x, c.y, 0);
}

// 8 x 6 leaves surpluses of 4 and 2, hence (2, 1). A surplus of 5 rows, 9 against 4, gives 2 above
// and 3 below; a surplus of 1 gives offset 0, so the whole border falls on the right.
INSTANTIATE_TEST_SUITE_P(Sizes, PadCentred,
                         testing::Values(CentreCase{8, 6, 2, 1}, CentreCase{7, 7, 1, 1},
                                         CentreCase{4, 4, 0, 0}, CentreCase{5, 4, 0, 0},
                                         CentreCase{4, 9, 0, 2}));

struct FillCase {
    int32_t type;
    int32_t mode;
    double border;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of FillCase; otherwise a failure shows the case as raw bytes.
void PrintTo(const FillCase &c, std::ostream *os) {
    *os << zel_DataTypeNameFromInt(c.type) << " mode " << c.mode;
}

class PadFill : public testing::TestWithParam<FillCase> {};

TEST_P(PadFill, FillsTheBorderWithTheModeValue) {
    const FillCase &c = GetParam();
    Image in = numbered(3, 2, c.type);
    // Padding 3 x 2 to 6 x 5 from here leaves 1 column on the left, 2 on the right, 2 rows above
    // and 1 below, so all four sides are checked and swapped coordinates would show.
    const ZEL_Point2 at{1, 2};
    Image out(ZEL_PadImage(in.get(), 6, 5, &at, c.mode, nullptr));
    ASSERT_NE(out, nullptr);
    expect_placed(in.get(), out.get(), 1, 2, c.border);
}

constexpr double kFloatMax = 3.4028234663852886e38;

// The minimum expected for signed char is -127, not the type's own -128, while signed short and
// signed int use their full range. Colour is compared as one packed value: 16777215 is 0xFFFFFF,
// all three bytes at 255.
INSTANTIATE_TEST_SUITE_P(Modes, PadFill,
                         testing::Values(FillCase{ZEL_UNSIGNED_CHAR, ZEL_PAD_ZERO, 0},
                                         FillCase{ZEL_UNSIGNED_CHAR, ZEL_PAD_MAX, 255},
                                         FillCase{ZEL_SIGNED_CHAR, ZEL_PAD_MAX, 127},
                                         FillCase{ZEL_SIGNED_CHAR, ZEL_PAD_MIN, -127},
                                         FillCase{ZEL_UNSIGNED_SHORT, ZEL_PAD_MAX, 65535},
                                         FillCase{ZEL_SIGNED_SHORT, ZEL_PAD_MIN, -32768},
                                         FillCase{ZEL_UNSIGNED_INT, ZEL_PAD_MAX, 4294967295.0},
                                         FillCase{ZEL_UNSIGNED_INT, ZEL_PAD_MIN, 0},
                                         FillCase{ZEL_SIGNED_INT, ZEL_PAD_MAX, 2147483647},
                                         FillCase{ZEL_SIGNED_INT, ZEL_PAD_MIN, -2147483648.0},
                                         FillCase{ZEL_FLOAT, ZEL_PAD_MAX, kFloatMax},
                                         FillCase{ZEL_FLOAT, ZEL_PAD_MIN, -kFloatMax},
                                         FillCase{ZEL_DOUBLE_FLOAT, ZEL_PAD_ZERO, 0},
                                         FillCase{ZEL_COLOR, ZEL_PAD_MAX, 16777215},
                                         FillCase{ZEL_COLOR, ZEL_PAD_MIN, 0}));

TEST(Pad, DoubleMaximumIsTheSinglePrecisionMaximum) {
    Image in = numbered(1, 1, ZEL_DOUBLE_FLOAT);
    // The surplus of 2 puts the single input pixel at x = 1, so pixels 0 and 2 are border.
    Image out(ZEL_PadImage(in.get(), 3, 1, nullptr, ZEL_PAD_MAX, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixel(out.get(), 0), ZEL_MaximumDataValue(ZEL_DOUBLE_FLOAT));
    // The literal is the largest float rounded to ten digits, about 4e28 off, which the tolerance
    // of 1e30 covers; the largest double, near 1.8e308, would fail.
    EXPECT_NEAR(zel_test::pixel(out.get(), 2), 3.402823466e38, 1e30);
}

class PadReplicate : public testing::TestWithParam<int32_t> {};

TEST_P(PadReplicate, EachBorderPixelTakesTheNearestEdgePixel) {
    Image in = numbered(3, 2, GetParam());
    const ZEL_Point2 at{2, 1};
    Image out(ZEL_PadImage(in.get(), 7, 5, &at, ZEL_PAD_VALUE, nullptr));
    ASSERT_NE(out, nullptr);
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            // Clamping the position relative to the input finds the nearest edge pixel: output (6,
            // 4) is (4, 3) from the input's corner, clamps to (2, 1) and expects 13. Inside the
            // input the clamp changes nothing, so copied pixels are checked too.
            const int32_t ix = std::clamp(x - 2, 0, 2);
            const int32_t iy = std::clamp(y - 1, 0, 1);
            ASSERT_EQ(zel_test::pixel(out.get(), x, y), zel_test::pixel(in.get(), ix, iy))
                << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, PadReplicate,
                         testing::Values(ZEL_UNSIGNED_CHAR, ZEL_SIGNED_SHORT, ZEL_UNSIGNED_INT,
                                         ZEL_FLOAT, ZEL_COLOR, ZEL_DOUBLE_FLOAT));

TEST(Pad, ReplicatedDoublesAreCopiedBitForBit) {
    Image in(ZEL_CreateImage(nullptr, 1, 1, ZEL_DOUBLE_FLOAT));
    // This lands two units in the last place above 0.1, low bits that a trip through float would
    // lose.
    const double odd = 0.1 + 1e-17 * 3;
    static_cast<double *>(in->Mem)[0] = odd;
    Image out(ZEL_PadImage(in.get(), 3, 3, nullptr, ZEL_PAD_VALUE, nullptr));
    ASSERT_NE(out, nullptr);
    const auto *v = static_cast<const double *>(out->Mem);
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(std::memcmp(&v[k], &odd, sizeof odd), 0);
}

TEST(Pad, OneColumnAndOneRowImagesReplicate) {
    // The column holds 1, 11, 21 and lands at (1, 1), so its left and right borders both come from
    // the same pixel and corner (2, 4) takes 21.
    Image column = numbered(1, 3, ZEL_SIGNED_INT);
    Image out(ZEL_PadImage(column.get(), 3, 5, nullptr, ZEL_PAD_VALUE, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixel(out.get(), 0, 0), 1);
    EXPECT_EQ(zel_test::pixel(out.get(), 2, 4), 21);
    Image row = numbered(3, 1, ZEL_SIGNED_INT);
    // release() runs before the call and reset() after it, so the wrapper holds nothing in between
    // and cannot free an image the call has reused or destroyed.
    out.reset(ZEL_PadImage(row.get(), 5, 3, nullptr, ZEL_PAD_VALUE, out.release()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixel(out.get(), 0, 2), 1);
    EXPECT_EQ(zel_test::pixel(out.get(), 4, 0), 3);
}

TEST(Pad, OwnSizeIsACopyAndTheInputAsOutputIsReplaced) {
    Image in = numbered(3, 2, ZEL_FLOAT);
    // Taken while the input still exists. The two calls use different modes, which must not matter
    // when there is no border to fill.
    Image copy(ZEL_PadImage(in.get(), 3, 2, nullptr, ZEL_PAD_MAX, nullptr));
    ZEL_Image *input = in.release();
    Image out(ZEL_PadImage(input, 3, 2, nullptr, ZEL_PAD_ZERO, input));  // input destroyed
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixels(out.get()), zel_test::pixels(copy.get()));
}

TEST(Pad, MatchingOutputIsReusedAndItsOldBorderOverwritten) {
    Image in = numbered(2, 2, ZEL_UNSIGNED_CHAR);
    ZEL_Image *target = ZEL_CreateImage(nullptr, 4, 4, ZEL_UNSIGNED_CHAR);
    // 99 is neither an input value (1, 2, 11, 12) nor the border's 0, so any pixel left over from
    // the old contents fails the check.
    ZEL_SetImage(target, 99);
    Image out(ZEL_PadImage(in.get(), 4, 4, nullptr, ZEL_PAD_ZERO, target));
    ASSERT_EQ(out.get(), target);
    expect_placed(in.get(), out.get(), 1, 1, 0);
}

TEST(Pad, ValueRangeIsKeptOnlyForReplicatedBorders) {
    Image in = numbered(2, 2, ZEL_UNSIGNED_CHAR);
    // 12 and 1 are the true extremes of this image. A zero border adds a value below 1 and makes
    // the recorded range false, while a replicated border only repeats values already present.
    zel_test::put_range(in.get(), 12, 1);
    in->Info = ZEL_PutNumericInfo("VoxelWidth", 0.5, in->Info);
    in->Colormap = zel_test::ramp_colormap(4);
    Image zero(ZEL_PadImage(in.get(), 4, 4, nullptr, ZEL_PAD_ZERO, nullptr));
    EXPECT_FALSE(zel_test::has_key(zero->Info, "MaximumDataValue"));
    EXPECT_EQ(zel_test::info_value(zero->Info, "VoxelWidth"), 0.5);
    ASSERT_NE(zero->Colormap, nullptr);
    EXPECT_EQ(zero->Colormap->Size, 4);
    Image edge(ZEL_PadImage(in.get(), 4, 4, nullptr, ZEL_PAD_VALUE, nullptr));
    EXPECT_EQ(zel_test::info_value(edge->Info, "MaximumDataValue"), 12);
    EXPECT_EQ(zel_test::info_value(edge->Info, "MinimumDataValue"), 1);
}

// offset counts only when has_offset is set; otherwise a null pointer is passed. name becomes part
// of the test's name, so it must be unique and hold only letters, digits and underscores.
struct PadRefusal {
    const char *name;
    int32_t type;
    int32_t in_width, in_height;
    int32_t width, height;
    bool has_offset;
    ZEL_Point2 offset;
    int32_t mode;
    int32_t error;
};

void PrintTo(const PadRefusal &c, std::ostream *os) {
    *os << c.name;
}

class PadRefused : public testing::TestWithParam<PadRefusal> {};

TEST_P(PadRefused, DestroysTheOutputAndTheInputPassedAsOutput) {
    const PadRefusal &c = GetParam();
    const ZEL_Point2 *offset = c.has_offset ? &c.offset : nullptr;
    Image in(ZEL_CreateImage(nullptr, c.in_width, c.in_height, c.type));
    ZEL_Image *target = ZEL_CreateImage(nullptr, 2, 2, ZEL_FLOAT);
    // The call takes over target even when it refuses, so the test does not free it. The input
    // must survive this call, as it is used again below.
    EXPECT_REFUSED(ZEL_PadImage(in.get(), c.width, c.height, offset, c.mode, target), c.error);
    // Released first, because the refused call destroys the image and the wrapper would free it a
    // second time.
    ZEL_Image *input = in.release();
    EXPECT_REFUSED(ZEL_PadImage(input, c.width, c.height, offset, c.mode, input), c.error);
}

// A 2-wide input fits a 4-wide output up to offset 2, so 3 is the first to fail. 100000 x 100000
// is 10^10 pixels, more than an int32_t can count. Replicating needs an edge pixel, which an input
// of width 0 lacks.
INSTANTIATE_TEST_SUITE_P(
    Errors, PadRefused,
    testing::Values(PadRefusal{"NegativeOffset", ZEL_FLOAT, 2, 2, 4, 4, true, {-1, 0}, 0, 5},
                    PadRefusal{"OffsetPastTheRight", ZEL_FLOAT, 2, 2, 4, 4, true, {3, 0}, 0, 5},
                    PadRefusal{"OffsetPastTheBottom", ZEL_FLOAT, 2, 2, 4, 4, true, {0, 3}, 0, 5},
                    PadRefusal{"NarrowerOutput", ZEL_FLOAT, 4, 2, 3, 4, false, {0, 0}, 0, 5},
                    PadRefusal{"NegativeHeight", ZEL_FLOAT, 0, 0, 4, -2, false, {0, 0}, 0, 5},
                    PadRefusal{
                        "SizeTooLarge", ZEL_FLOAT, 2, 2, 100000, 100000, false, {0, 0}, 0, 5},
                    PadRefusal{"ModeBelowTheSet", ZEL_FLOAT, 2, 2, 4, 4, false, {0, 0}, -1, 5},
                    PadRefusal{"ModeAboveTheSet", ZEL_FLOAT, 2, 2, 4, 4, false, {0, 0}, 4, 5},
                    PadRefusal{"ReplicateAnEmptyImage", ZEL_FLOAT, 0, 2, 4, 4, false, {0, 0}, 1, 5},
                    PadRefusal{"Complex", ZEL_COMPLEX, 2, 2, 4, 4, false, {0, 0}, 0, 4}),
    [](const testing::TestParamInfo<PadRefusal> &info) { return info.param.name; });

TEST(Pad, EmptyImageInZerosIsAllBorder) {
    Image in(ZEL_CreateImage(nullptr, 0, 2, ZEL_SIGNED_SHORT));
    // The same kind of empty input that the replicating mode refuses is accepted here, since this
    // border value does not come from the input.
    Image out(ZEL_PadImage(in.get(), 3, 3, nullptr, ZEL_PAD_MIN, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixels(out.get()), std::vector<double>(9, -32768));
}

TEST(Pad, NullInputIsRefused) {
    EXPECT_REFUSED(ZEL_PadImage(nullptr, 4, 4, nullptr, ZEL_PAD_ZERO, nullptr),
                   ZEL_ILLEGAL_PARAMETER);
}

}  // namespace
