// Mask painting: each operation on small images, the blend's opacities,
// new objects from covered pieces, the value-range cache and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;

// Short names for the library's pixel type codes, used as plain int32_t so that the case tables
// can hold them in their type fields.
constexpr int32_t UC = ZEL_UNSIGNED_CHAR, SC = ZEL_SIGNED_CHAR, US = ZEL_UNSIGNED_SHORT,
                  SS = ZEL_SIGNED_SHORT, UI = ZEL_UNSIGNED_INT, SI = ZEL_SIGNED_INT, FL = ZEL_FLOAT,
                  CX = ZEL_COMPLEX, CO = ZEL_COLOR, DB = ZEL_DOUBLE_FLOAT;

// NaN marks "not given" because 0 and negative numbers are valid maxima. NaN compares unequal even
// to itself, so code that reads such a field has to test it with std::isnan, not with ==.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A width x (values / width) image of `type` holding `values` row by row.
Image filled(int32_t width, int32_t type, const std::vector<double> &values) {
    // The number of values has to be a multiple of width. The division drops a remainder, and the
    // loop below would then address a row past the last one. For example, 12 values at width 4
    // give 3 rows.
    const auto height = static_cast<int32_t>(values.size()) / width;
    Image image(ZEL_CreateImage(nullptr, width, height, type));
    for (size_t i = 0; i < values.size(); ++i) {
        // Index i becomes column i % width and row i / width, so with width 4 index 5 is column 1
        // of row 1. The coordinates are narrowed to int16_t, which limits this helper to small
        // images.
        ZEL_Point2 p{static_cast<int16_t>(i % width), static_cast<int16_t>(i / width)};
        ZEL_PutPixel(image.get(), &p, values[i]);
    }
    return image;
}

// One row of the painting table: the input image and mask, the call's operation and value, and the
// state expected afterwards. The image and the mask share one width, and their heights follow from
// the lengths of their vectors.
struct PaintCase {
    const char *name;
    int32_t type;
    int32_t width;
    std::vector<double> pixels;
    // Needs as many values as pixels, since a mask of another size is refused. Any non-zero value
    // covers its pixel.
    std::vector<double> mask;
    int32_t operation;
    // Stays a double even for integer images, so a case can pass 300, -1 or -2.9 and pin down how
    // the value is converted to the pixel type.
    double value;
    // These entries go on the mask, not on the image: a blend reads its opacity from the mask's
    // info list.
    std::vector<std::pair<std::string, double>> mask_info;
    // May lie above every pixel, as 150 does over {100, 0}. The expected maximum then shows that
    // the cached figure was used instead of a fresh scan.
    double cached_max;  // kNone: no cached range (the paint scans it)
    std::vector<double> expected;
    // The cached maximum after the paint, which can differ from the largest pixel left:
    // AndKeepsTheMaximum ends with pixels {5, 4} and a maximum of 12.
    double expected_max;
    // Given by the new-object cases, where a covered pixel that receives a new label is cleared
    // from the mask.
    std::vector<double> expected_mask;  // empty: the mask as it was
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name for a failing
// case. Without it the parameter would be dumped as raw bytes.
void PrintTo(const PaintCase &c, std::ostream *os) {
    *os << c.name;
}

// Carries no state of its own; it only ties the parameter type to the tests, so each case builds
// fresh images.
class MaskPaint : public testing::TestWithParam<PaintCase> {};

// Builds image and mask from the case, paints once, then checks the three things a paint may
// touch: the pixels, the cached maximum and the mask.
TEST_P(MaskPaint, ChangesTheSelectedPixels) {
    const PaintCase &c = GetParam();
    Image image = filled(c.width, c.type, c.pixels);
    Image mask = filled(c.width, UC, c.mask);
    // The range has to be in place before the paint, which starts from it. The minimum is 0 in
    // every such case, and only the maximum is checked afterwards.
    if (!std::isnan(c.cached_max)) zel_test::put_range(image.get(), c.cached_max, 0);
    // The result of each call is stored back in mask->Info, so the next turn adds to the list that
    // the turn before left.
    for (const auto &[key, value] : c.mask_info)
        mask->Info = ZEL_PutNumericInfo(key.c_str(), value, mask->Info);
    // ASSERT rather than EXPECT, because the comparisons below say nothing useful once the paint
    // itself has failed.
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), c.operation, c.value), 1)
        << ZEL_GetErrorMessage();
    // The comparison is exact, floating-point images included, so expected values have to be
    // fractions that binary floats hold exactly, such as 0.25 or 0.125.
    EXPECT_EQ(zel_test::pixels(image.get()), c.expected);
    EXPECT_EQ(zel_test::info_value(image->Info, "MaximumDataValue"), c.expected_max);
    EXPECT_EQ(zel_test::pixels(mask.get()), c.expected_mask.empty() ? c.mask : c.expected_mask);
}

// The maximum is raised to fit what is painted but not lowered when the largest pixel is
// overwritten: ReplaceIntoSignedInt turns both pixels into -2, the fraction of -2.9 being dropped,
// yet the maximum stays 1. In eight bits 300 is stored as 300 - 256 = 44. BlendQuarter gives 100 *
// 0.75 + 200 * 0.25 = 125. In NewObjectsInARow the covered zeros become 5, lifting the maximum
// from 3 to 5, so the two runs of 3 get 6 and 7. NewObjectsNoZeroNoRaise paints no zero, so 9 does
// not count and the label is 5 + 1 = 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskPaint,
    testing::Values(PaintCase{"ReplaceRaisesTheMaximum",
                              UC,
                              2,
                              {1, 2},
                              {0, 1},
                              ZEL_REPLACE_MASK_VALUE,
                              50,
                              {},
                              kNone,
                              {1, 50},
                              50,
                              {}},
                    PaintCase{"ReplaceKeepsTheLowEightBits",
                              UC,
                              2,
                              {1, 2},
                              {1, 0},
                              ZEL_REPLACE_MASK_VALUE,
                              300,
                              {},
                              kNone,
                              {44, 2},
                              44,
                              {}},
                    // The stored 255 is above the old maximum though the value is not.
                    PaintCase{"ReplaceWithMinusOneStores255",
                              UC,
                              2,
                              {10, 20},
                              {1, 0},
                              ZEL_REPLACE_MASK_VALUE,
                              -1,
                              {},
                              kNone,
                              {255, 20},
                              255,
                              {}},
                    PaintCase{"ReplaceIntoSignedInt",
                              SI,
                              2,
                              {-7, 1},
                              {1, 1},
                              ZEL_REPLACE_MASK_VALUE,
                              -2.9,
                              {},
                              kNone,
                              {-2, -2},
                              1,
                              {}},
                    PaintCase{"ReplaceFloat",
                              FL,
                              2,
                              {0, 0.125},
                              {1, 0},
                              ZEL_REPLACE_MASK_VALUE,
                              0.25,
                              {},
                              kNone,
                              {0.25, 0.125},
                              0.25,
                              {}},
                    PaintCase{"MaintainLeavesNonZeroPixels",
                              UC,
                              4,
                              {0, 4, 0, 9},
                              {1, 1, 0, 1},
                              ZEL_MAINTAIN_MASK_VALUE,
                              7,
                              {},
                              kNone,
                              {7, 4, 0, 9},
                              9,
                              {}},
                    PaintCase{"MaintainRaisesEvenWithoutChange",
                              US,
                              2,
                              {3, 4},
                              {1, 1},
                              ZEL_MAINTAIN_MASK_VALUE,
                              9,
                              {},
                              kNone,
                              {3, 4},
                              9,
                              {}},
                    PaintCase{"OrRaisesByTheMaximumsBits",
                              UC,
                              2,
                              {1, 4},
                              {1, 1},
                              ZEL_OR_MASK_VALUE,
                              2,
                              {},
                              kNone,
                              {3, 6},
                              6,
                              {}},
                    // 5 | 2 = 7 lies above 6 | 2, the raise the maximum alone gives.
                    PaintCase{"OrAboveTheMaximumsBits",
                              UC,
                              2,
                              {5, 6},
                              {1, 0},
                              ZEL_OR_MASK_VALUE,
                              2,
                              {},
                              kNone,
                              {7, 6},
                              7,
                              {}},
                    PaintCase{"AndKeepsTheMaximum",
                              SS,
                              2,
                              {7, 12},
                              {1, 1},
                              ZEL_AND_MASK_VALUE,
                              5,
                              {},
                              kNone,
                              {5, 4},
                              12,
                              {}},
                    PaintCase{"BlendQuarter",
                              UC,
                              2,
                              {100, 0},
                              {1, 0},
                              ZEL_BLEND_MASK_VALUE,
                              200,
                              {{"MaskOpacity", 0.25}},
                              150,
                              {125, 0},
                              150,
                              {}},
                    PaintCase{"BlendOpacityAboveOneIsOne",
                              UC,
                              2,
                              {100, 0},
                              {1, 0},
                              ZEL_BLEND_MASK_VALUE,
                              200,
                              {{"MaskOpacity", 1.5}},
                              150,
                              {200, 0},
                              200,
                              {}},
                    PaintCase{"BlendNegativeOpacityIsOne",
                              UC,
                              1,
                              {100},
                              {1},
                              ZEL_BLEND_MASK_VALUE,
                              200,
                              {{"MaskOpacity", -0.5}},
                              kNone,
                              {200},
                              200,
                              {}},
                    PaintCase{"BlendWithoutOpacityKeeps",
                              UC,
                              2,
                              {100, 0},
                              {1, 0},
                              ZEL_BLEND_MASK_VALUE,
                              200,
                              {},
                              150,
                              {100, 0},
                              150,
                              {}},
                    // The raise to floor(a v + 0.5) = 0 comes from the value alone.
                    PaintCase{"BlendSignedOpacityZero",
                              SS,
                              1,
                              {-3},
                              {1},
                              ZEL_BLEND_MASK_VALUE,
                              1000,
                              {{"MaskOpacity", 0}},
                              kNone,
                              {-3},
                              0,
                              {}},
                    // -4 * 0.75 + 0.5 = -2.5 rounds down to -3, not toward zero.
                    PaintCase{"BlendRoundsDown",
                              SS,
                              1,
                              {-4},
                              {1},
                              ZEL_BLEND_MASK_VALUE,
                              0,
                              {{"MaskOpacity", 0.25}},
                              kNone,
                              {-3},
                              0,
                              {}},
                    // 150 lies above both the old maximum and floor(a v + 0.5) = 100.
                    PaintCase{"BlendRaisesToWhatItWrote",
                              UC,
                              2,
                              {100, 100},
                              {1, 0},
                              ZEL_BLEND_MASK_VALUE,
                              200,
                              {{"MaskOpacity", 0.5}},
                              kNone,
                              {150, 100},
                              150,
                              {}},
                    PaintCase{"BlendFloat",
                              FL,
                              2,
                              {1, 8},
                              {1, 0},
                              ZEL_BLEND_MASK_VALUE,
                              3,
                              {{"MaskOpacity", 0.5}},
                              kNone,
                              {2, 8},
                              8,
                              {}},
                    PaintCase{"BlendDouble",
                              DB,
                              1,
                              {1},
                              {1},
                              ZEL_BLEND_MASK_VALUE,
                              2,
                              {{"MaskOpacity", 0.25}},
                              10,
                              {1.25},
                              10,
                              {}},
                    PaintCase{"NewObjectsInARow",
                              UC,
                              6,
                              {0, 3, 3, 0, 3, 3},
                              {1, 1, 1, 1, 1, 1},
                              ZEL_NEW_MASK_VALUE,
                              5,
                              {},
                              3,
                              {5, 6, 6, 5, 7, 7},
                              7,
                              {1, 0, 0, 1, 0, 0}},
                    // Object 2 is met first: its two pieces get 4 and 5 before object 3's.
                    PaintCase{"NewObjectsByFirstCoveredPixel",
                              UC,
                              4,
                              {2, 2, 0, 3, /**/ 0, 2, 0, 3, /**/ 3, 0, 2, 2},
                              {1, 1, 1, 1, /**/ 1, 1, 1, 1, /**/ 1, 1, 1, 0},
                              ZEL_NEW_MASK_VALUE,
                              1,
                              {},
                              kNone,
                              {4, 4, 1, 6, /**/ 1, 4, 1, 6, /**/ 7, 1, 5, 2},
                              7,
                              {0, 0, 1, 0, /**/ 1, 0, 1, 0, /**/ 0, 1, 0, 0}},
                    PaintCase{"NewObjectsLeaveTheValuesOwnObject",
                              US,
                              3,
                              {4, 4, 2},
                              {1, 1, 1},
                              ZEL_NEW_MASK_VALUE,
                              4,
                              {},
                              kNone,
                              {4, 4, 5},
                              5,
                              {1, 1, 0}},
                    PaintCase{"NewObjectsOnlyFourConnected",
                              SI,
                              2,
                              {8, 0, /**/ 0, 8},
                              {1, 0, /**/ 0, 1},
                              ZEL_NEW_MASK_VALUE,
                              1,
                              {},
                              kNone,
                              {9, 0, /**/ 0, 10},
                              10,
                              {0, 0, /**/ 0, 0}},
                    PaintCase{"NewObjectsFloatCountsFromTheTruncatedMaximum",
                              FL,
                              2,
                              {2.5, 1},
                              {0, 1},
                              ZEL_NEW_MASK_VALUE,
                              7,
                              {},
                              kNone,
                              {2.5, 3},
                              3,
                              {0, 0}},
                    PaintCase{"NewObjectsNoZeroNoRaise",
                              UC,
                              2,
                              {3, 3},
                              {1, 1},
                              ZEL_NEW_MASK_VALUE,
                              9,
                              {},
                              5,
                              {6, 6},
                              6,
                              {0, 0}}),
    [](const testing::TestParamInfo<PaintCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// New objects against the threshold, product and components loop they stand
// for, built from the public functions on random label images

// Covered zeros become `value` (an integer the type holds); then, object by
// object in the order of their first covered pixel, the covered part is
// split into its four-connected pieces, each piece painted with the next
// label and the part cleared from the mask.
void new_objects_by_steps(ZEL_Image *image, ZEL_Image *mask, double value) {
    // Starting from minus infinity lets the first pixel replace it whatever its sign, so an image
    // with only negative labels still yields its true maximum.
    double maximum = -std::numeric_limits<double>::infinity();
    for (double p : zel_test::pixels(image))
        maximum = std::max(maximum, p);
    // Has to be worked out before the maintain step below, which fills the covered zeros and so
    // removes the evidence that there were any.
    bool changed = false;
    for (size_t i = 0; i < zel_test::pixels(image).size(); ++i)
        changed = changed || (zel_test::pixels(mask)[i] != 0 && zel_test::pixels(image)[i] == 0);
    // Maintain writes only to covered pixels that are 0, which is exactly the first half of the
    // new-object operation. A failed ASSERT returns from the enclosing function, so this helper
    // has to return void.
    ASSERT_EQ(ZEL_UpdateImageMask(image, mask, ZEL_MAINTAIN_MASK_VALUE, value), 1);
    // Value counts towards the maximum only if a zero was really painted. The image's cached
    // maximum cannot serve here, because maintain raises it even when no pixel changes; hence the
    // separate running figure.
    if (changed && maximum < value) maximum = value;
    // Labels are whole numbers even on float images: a maximum of 1.5 gives 2.5, cut to 2 as the
    // first new label.
    double next = std::trunc(maximum + 1);
    const int32_t count = image->Width * image->Height;
    // Null on first use, so the first calls create the images. Each result is then handed back as
    // the output of the next call, and one pair of work images serves the whole scan.
    ZEL_Image *selected = nullptr, *piece = nullptr;
    // Scanning row by row meets each object at its first covered pixel, and that fixes the order
    // in which objects receive their labels.
    for (int32_t i = 0; i < count; ++i) {
        // Read afresh on every turn, since earlier turns repaint pixels that the scan has yet to
        // reach.
        const double label = zel_test::pixels(image)[static_cast<size_t>(i)];
        // Passes over uncovered pixels and those that bear value, whether just filled from 0 or
        // part of an object that had this label before. Their mask is left as it was.
        if (zel_test::pixels(mask)[static_cast<size_t>(i)] == 0 || label == 0 || label == value)
            continue;
        // The mask may hold 1, 2 or 3. Thresholding from 1 to 255 brings all covered pixels to one
        // level, so that the product below is not scaled by the mask's own values.
        selected = ZEL_ThresholdImage(mask, 255, 1, selected);
        // Equal upper and lower bounds pick out exactly this label, fractional ones such as 0.5
        // included, over the whole image and not just under the mask.
        piece = ZEL_ThresholdImage(image, label, label, piece);
        // The product leaves only the object's covered pixels. This has to come before the
        // components are found: two covered parts joined only through uncovered pixels count as
        // separate pieces.
        piece = ZEL_ImageOpImage(piece, ZEL_OP_MUL, selected, piece);
        // Four-connected, so pixels that touch only at a corner fall into different pieces and get
        // different labels.
        piece = ZEL_FindImageComponents(piece, ZEL_LABEL, ZEL_4_CONNECTED, count, 0, piece);
        ASSERT_NE(piece, nullptr);
        // The pieces are numbered from 1 without gaps, so the largest label is also their number.
        const double pieces = zel_test::info_value(piece->Info, "MaximumDataValue");
        for (double j = 1; j <= pieces; ++j) {
            // Reuses the image that held the covered area. That is no longer needed, as the
            // product has already been taken.
            selected = ZEL_ThresholdImage(piece, j, j, selected);
            // Each piece uses up one label, and next carries on across objects: if the first
            // object takes 4 and 5, the following one starts at 6.
            ASSERT_EQ(ZEL_UpdateImageMask(image, selected, ZEL_REPLACE_MASK_VALUE, next++), 1);
        }
        // Every piece label from 1 to pieces is selected at once, which gives back the object's
        // whole covered part.
        selected = ZEL_ThresholdImage(piece, pieces, 1, selected);
        // Clearing the part is what keeps the scan right. Later pixels of the same object now
        // carry new labels, and if they were still covered they would be taken for objects and
        // split again.
        ASSERT_EQ(ZEL_UpdateImageMask(mask, selected, ZEL_REPLACE_MASK_VALUE, 0), 1);
    }
    ZEL_DestroyImage(selected);
    ZEL_DestroyImage(piece);
}

// One label set for the random comparison. The value has to be a non-zero integer that the type
// holds, as the stepwise version relies on it.
struct StepsCase {
    const char *name;
    int32_t type;
    // Entries are drawn with equal chance, so repeating one makes it more frequent: in {0, 0, 1,
    // 2, 3} a zero comes up two times in five.
    std::vector<double> values;  // pixels are drawn from these
    // If it is also among values, the images contain objects that already bear it and have to be
    // left alone. If it lies above them all, filling a zero moves the start of the new labels.
    double value;
};

void PrintTo(const StepsCase &c, std::ostream *os) {
    *os << c.name;
}

class NewObjectsAsSteps : public testing::TestWithParam<StepsCase> {};

// Paints two identical copies, one by the single call and one by the steps above, and requires
// equal pixels and equal masks.
TEST_P(NewObjectsAsSteps, GiveTheSameLabelsAndMask) {
    const StepsCase &c = GetParam();
    // The seed depends only on the type code, so a run can be repeated. The two unsigned char
    // cases share a seed but draw from different label sets. The standard fixes the generator's
    // output but not that of the distributions, so the images may differ between standard
    // libraries.
    std::mt19937 random(static_cast<uint32_t>(c.type * 7919));
    // Both bounds are inclusive, hence the - 1. An empty list would make the upper bound wrap
    // round.
    std::uniform_int_distribution<size_t> pick(0, c.values.size() - 1);
    std::bernoulli_distribution covered(0.7);
    // All trials draw from one random stream, so the images of a given trial depend on those
    // before it. To reproduce a failure, run the loop from trial 0.
    for (int trial = 0; trial < 60; ++trial) {
        // Seven by five rather than square, so a mix-up of width and height would change the
        // result.
        std::vector<double> pixels(7 * 5), selection(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = c.values[pick(random)];
            // Covered pixels get 1, 2 or 3 by position, which checks that any non-zero mask value
            // counts as covered and that the different values do not split a piece.
            selection[i] = covered(random) ? 1 + static_cast<double>(i % 3) : 0;
        }
        // Four separate images are needed because both routes change the image and the mask in
        // place.
        Image image = filled(7, c.type, pixels), mask = filled(7, UC, selection);
        Image expected = filled(7, c.type, pixels), expected_mask = filled(7, UC, selection);
        new_objects_by_steps(expected.get(), expected_mask.get(), c.value);
        ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_NEW_MASK_VALUE, c.value), 1);
        ASSERT_EQ(zel_test::pixels(image.get()), zel_test::pixels(expected.get()))
            << "trial " << trial;
        ASSERT_EQ(zel_test::pixels(mask.get()), zel_test::pixels(expected_mask.get()))
            << "trial " << trial;
    }
}

// With a value of 9, above every label drawn, the first new label is 10 if a covered zero was
// filled, but at most 4 if none was. The other sets contain the value itself, and two of them add
// negative or fractional labels.
INSTANTIATE_TEST_SUITE_P(Cases, NewObjectsAsSteps,
                         testing::Values(StepsCase{"UnsignedChar", UC, {0, 0, 1, 2, 3}, 2},
                                         StepsCase{"UnsignedCharValueAbove", UC, {0, 1, 2, 3}, 9},
                                         StepsCase{"SignedShort", SS, {0, -2, 1, 3}, 1},
                                         StepsCase{"Float", FL, {0, 0.5, 1.5, 2}, 2}),
                         [](const testing::TestParamInfo<StepsCase> &info) {
                             // The name becomes part of the test's name, so it has to be unique
                             // within the table and made of letters and digits.
                             return info.param.name;
                         });

// ---------------------------------------------------------------------------
// Colour

TEST(PaintColor, ReplaceWritesThePackedBands) {
    // The last argument of the callback is the band. It is ignored here, so all three bands start
    // at 9.
    Image image = zel_test::color_image(2, 1, [](int32_t, int32_t, int) { return 9; });
    Image mask = filled(2, UC, {0, 1});
    // 16744448 is 255 * 65536 + 128 * 256 + 0, which is red 255, green 128 and blue 0 in one
    // number.
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_REPLACE_MASK_VALUE, 16744448), 1);
    EXPECT_EQ(zel_test::pixels(image.get()),
              (std::vector<double>{zel_test::packed(9, 9, 9), zel_test::packed(255, 128, 0)}));
    // Unlike the scalar types, a painted colour image gets no cached maximum.
    EXPECT_FALSE(zel_test::has_key(image->Info, "MaximumDataValue"));
}

TEST(PaintColor, SingleOpacityBlendsEveryBand) {
    // The bands start at 0, 100 and 200. Blending each halfway towards 100 gives 50, 100 and 150,
    // so a band that was skipped or swapped would show.
    Image image = zel_test::color_image(1, 1, [](int32_t, int32_t, int b) { return 100 * b; });
    Image mask = filled(1, UC, {1});
    // At 0.5 this entry is the opacity itself and the colour comes from the call's value. In the
    // labelled test below the same key holds 2 and gives the number of labels.
    mask->Info = ZEL_PutNumericInfo("MaskOpacity", 0.5, mask->Info);
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_BLEND_MASK_VALUE,
                                  zel_test::packed(100, 100, 100)),
              1);
    EXPECT_EQ(zel_test::pixel(image.get(), 0), zel_test::packed(50, 100, 150));
}

TEST(PaintColor, LabelledBlendTakesEachLabelsColourAndOpacity) {
    // The bands are 3, 5 and 7. All are odd, so halving them leaves fractions that test the
    // rounding: 1.5, 2.5 and 3.5 become 2, 3 and 4.
    Image image = zel_test::color_image(5, 1, [](int32_t, int32_t, int b) { return 3 + 2 * b; });
    // Here the mask value is a label that selects its own opacity and colour entries, not just a
    // mark for covered.
    Image mask = filled(5, UC, {1, 2, 0, 3, 255});
    // "MaskOpacity" of 2 announces two labels. The entries for label 3 are complete but lie beyond
    // that count, so a pixel that changed under label 3 would show the count being ignored.
    for (const auto &[key, value] :
         std::vector<std::pair<const char *, double>>{{"MaskOpacity", 2},
                                                      {"MaskOpacity1", 1},
                                                      {"MaskColor1", 255},
                                                      {"MaskOpacity2", 0.5},
                                                      {"MaskColor2", 0},
                                                      {"MaskOpacity3", 1},
                                                      {"MaskColor3", 1}})
        mask->Info = ZEL_PutNumericInfo(key, value, mask->Info);
    // The value of 0 plays no part in the labelled blend: label 1 turns blue, from its
    // "MaskColor1" entry of 255, and not black.
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_BLEND_MASK_VALUE, 0), 1);
    const double unchanged = zel_test::packed(3, 5, 7);
    // Label 1 pure blue; label 2 halved, halves rounded up; labels 0, 3
    // (above the count of 2) and 255 unchanged.
    EXPECT_EQ(zel_test::pixels(image.get()),
              (std::vector<double>{zel_test::packed(0, 0, 255), zel_test::packed(2, 3, 4),
                                   unchanged, unchanged, unchanged}));
}

// ---------------------------------------------------------------------------
// The value-range cache and the last error

TEST(PaintRange, AnUncachedRangeIsScannedAndRaised) {
    // No range is cached, so the paint has to find 2 and 9 by itself before it can raise the
    // maximum to 12.
    Image image = filled(3, US, {5, 9, 2});
    Image mask = filled(3, UC, {1, 0, 0});
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_REPLACE_MASK_VALUE, 12), 1);
    EXPECT_EQ(zel_test::info_value(image->Info, "MaximumDataValue"), 12);
    // The minimum is stored too, although the paint had no cause to change it.
    EXPECT_EQ(zel_test::info_value(image->Info, "MinimumDataValue"), 2);
}

// The first pixel goes from 5 to -4, so the minimum has to follow while the maximum of 9, held by
// an uncovered pixel, stays.
TEST(PaintRange, APaintedValueBelowTheMinimumLowersIt) {
    Image image = filled(2, SS, {5, 9});
    Image mask = filled(2, UC, {1, 0});
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_REPLACE_MASK_VALUE, -4), 1);
    EXPECT_EQ(zel_test::info_value(image->Info, "MaximumDataValue"), 9);
    EXPECT_EQ(zel_test::info_value(image->Info, "MinimumDataValue"), -4);
}

// A return of 1 and a last error can go together: the blend succeeds without changing a pixel, and
// the failed look-up of the opacity remains as the last error. Callers have to judge success by
// the result.
TEST(PaintRange, AMissingOpacityLeavesNoMatchingInfo) {
    Image image = filled(1, UC, {100});
    Image mask = filled(1, UC, {1});
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_BLEND_MASK_VALUE, 200), 1);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);
}

// Each look-up leaves its own outcome, so the last one found clears an
// earlier error.
TEST(PaintRange, TheLastLabelLookUpLeavesItsOutcome) {
    // Label 1 covers the pixel but has neither opacity nor colour, and label 2 has a colour only.
    // The look-ups in between therefore fail, and one that succeeds has to come after them for the
    // error to be cleared.
    Image image = zel_test::color_image(1, 1, [](int32_t, int32_t, int) { return 9; });
    Image mask = filled(1, UC, {1});
    mask->Info = ZEL_PutNumericInfo("MaskOpacity", 2, mask->Info);
    mask->Info = ZEL_PutNumericInfo("MaskColor2", 7, mask->Info);
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_BLEND_MASK_VALUE, 0), 1);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);  // "MaskColor2" was found last
    // With no opacity entry for label 1 the pixel stays as it was, the same as for a missing
    // single opacity.
    EXPECT_EQ(zel_test::pixel(image.get(), 0), zel_test::packed(9, 9, 9));
}

// The zero becomes 1 and keeps its mask. The 3 becomes 4, one above the maximum, and its mask is
// cleared. The mask's cached range is neither dropped nor recomputed by that clearing.
TEST(PaintRange, TheCoveredMaskKeepsItsOwnRange) {
    Image image = filled(2, UC, {3, 0});
    Image mask = filled(2, UC, {1, 1});
    // Set beforehand, so that the last check reads a figure that the paint had the chance to
    // disturb.
    zel_test::put_range(mask.get(), 1, 0);
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_NEW_MASK_VALUE, 1), 1);
    EXPECT_EQ(zel_test::pixels(mask.get()), (std::vector<double>{0, 1}));
    EXPECT_EQ(zel_test::info_value(mask->Info, "MaximumDataValue"), 1);
}

// ---------------------------------------------------------------------------
// Refusals: the error, result 0, pixels and mask unchanged

struct RefusalCase {
    // Each case is one call that must fail. The image is 2 by 1, so a mask_width other than 2 is
    // itself a reason for refusal.
    const char *name;
    int32_t image_type;
    int32_t mask_type;
    int32_t mask_width;
    // A plain integer, so that codes outside the defined operations, such as 7 and -1, can be
    // passed.
    int32_t operation;
    int32_t error;
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class MaskPaintRefusal : public testing::TestWithParam<RefusalCase> {};

// Runs one forbidden call and checks its result, its error code and that the image kept every
// byte.
TEST_P(MaskPaintRefusal, ChangesNothing) {
    const RefusalCase &c = GetParam();
    // Created and set as a whole instead of through filled(), since the cases include complex and
    // colour images. At a start value of 1, a replace with 3 that went through would show.
    Image image(ZEL_CreateImage(nullptr, 2, 1, c.image_type));
    ZEL_SetImage(image.get(), 1.0);
    Image mask(ZEL_CreateImage(nullptr, c.mask_width, 1, c.mask_type));
    ZEL_SetImage(mask.get(), 1.0);
    // A copy of the raw bytes compares every pixel type in the same way, with no conversion to
    // double. It has to be taken before the call.
    const std::vector<uint8_t> before(static_cast<uint8_t *>(image->Mem),
                                      static_cast<uint8_t *>(image->Mem) + image->BytesPerImage);
    EXPECT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), c.operation, 3), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t *>(image->Mem),
                                   static_cast<uint8_t *>(image->Mem) + image->BytesPerImage),
              before);
}

// The colour rows mark a limit: replace and blend work on colour images in the tests above, while
// maintain, new, or the bitwise or is refused. The 16-bit mask has the right size, so its type
// alone is at fault there.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskPaintRefusal,
    testing::Values(
        RefusalCase{"MaskOfAnotherWidth", UC, UC, 3, ZEL_REPLACE_MASK_VALUE,
                    ZEL_CONFLICTING_INPUT_OUTPUT},
        RefusalCase{"MaskNotUnsignedChar", UC, US, 2, ZEL_REPLACE_MASK_VALUE, ZEL_ILLEGAL_DATATYPE},
        RefusalCase{"ComplexImage", CX, UC, 2, ZEL_REPLACE_MASK_VALUE, ZEL_ILLEGAL_DATATYPE},
        RefusalCase{"OrOnFloat", FL, UC, 2, ZEL_OR_MASK_VALUE, ZEL_ILLEGAL_DATATYPE},
        RefusalCase{"AndOnDouble", DB, UC, 2, ZEL_AND_MASK_VALUE, ZEL_ILLEGAL_DATATYPE},
        RefusalCase{"MaintainOnColour", CO, UC, 2, ZEL_MAINTAIN_MASK_VALUE, ZEL_ILLEGAL_DATATYPE},
        RefusalCase{"NewOnColour", CO, UC, 2, ZEL_NEW_MASK_VALUE, ZEL_ILLEGAL_DATATYPE},
        RefusalCase{"OrOnColour", CO, UC, 2, ZEL_OR_MASK_VALUE, ZEL_ILLEGAL_DATATYPE},
        RefusalCase{"OperationSeven", UC, UC, 2, 7, ZEL_ILLEGAL_PARAMETER},
        RefusalCase{"NegativeOperation", SC, UC, 2, -1, ZEL_ILLEGAL_PARAMETER}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// The one-pixel unsigned char image stands in for whichever record is not null, as it has the type
// that a mask needs. The error is read straight after each call, before the next can replace it.
TEST(PaintRefusal, NullRecordsAreIllegalParameters) {
    Image image = filled(1, UC, {1});
    EXPECT_EQ(ZEL_UpdateImageMask(nullptr, image.get(), 0, 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(ZEL_UpdateImageMask(image.get(), nullptr, 0, 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// Both images are empty unsigned char images, so sizes and types agree. What remains to refuse is
// that without pixels there is no maximum to start from.
TEST(PaintRefusal, AnEmptyImageHasNoRangeToRaise) {
    Image image(ZEL_CreateImage(nullptr, 0, 0, UC));
    Image mask(ZEL_CreateImage(nullptr, 0, 0, UC));
    EXPECT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_REPLACE_MASK_VALUE, 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// A pixel type with a maximum placed so that one more label fits but a second does not.
struct OverflowCase {
    const char *name;
    int32_t type;
    // One below the last usable label. For unsigned char 254 + 1 = 255 fits and 256 does not. For
    // float 16777216 is exact, while 16777217 has no float of its own.
    double maximum;
};

class NewLabelOverflow : public testing::TestWithParam<OverflowCase> {};

// All labels have to be counted before the first pixel is written. A paint that stopped halfway
// would leave an image with some objects relabelled and some not.
TEST_P(NewLabelOverflow, IsRefusedBeforeAnythingChanges) {
    const OverflowCase &c = GetParam();
    // Two covered pieces of object 7 need the labels maximum + 1 and + 2.
    Image image = filled(4, c.type, {7, 0, 7, c.maximum});
    // The covered zero parts the two 7s into separate pieces. The last pixel is left uncovered, so
    // it sets the maximum without needing a label itself.
    Image mask = filled(4, UC, {1, 1, 1, 0});
    EXPECT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_NEW_MASK_VALUE, 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // The zero at the second pixel is the telling one: had the zeros been filled before the labels
    // were checked, it would now be 1.
    EXPECT_EQ(zel_test::pixels(image.get()), (std::vector<double>{7, 0, 7, c.maximum}));
    EXPECT_EQ(zel_test::pixels(mask.get()), (std::vector<double>{1, 1, 1, 0}));
}

// Each integer maximum is the type's largest value less one. The float limit comes from its 24-bit
// precision and not from its range.
INSTANTIATE_TEST_SUITE_P(Cases, NewLabelOverflow,
                         testing::Values(OverflowCase{"UnsignedChar", UC, 254},
                                         OverflowCase{"SignedChar", SC, 126},
                                         OverflowCase{"UnsignedShort", US, 65534},
                                         OverflowCase{"UnsignedInt", UI, 4294967294.0},
                                         OverflowCase{"Float", FL, 16777215}),
                         [](const testing::TestParamInfo<OverflowCase> &info) {
                             return info.param.name;
                         });

// The opposite end from the overflow cases: the maximum is so low that the labels counted up from
// it are themselves not usable.
struct LowLabelCase {
    const char *name;
    int32_t type;
    std::vector<double> pixels;
    // The two go together: the minimum is used only when a maximum is given. They need not match
    // the pixels, so a case can claim a range that its type could not hold.
    double cached_max, cached_min;  // kNone: the range is scanned
};

void PrintTo(const LowLabelCase &c, std::ostream *os) {
    *os << c.name;
}

class NewLabelBelowTheType : public testing::TestWithParam<LowLabelCase> {};

// Labels counted up from a maximum far below what the type holds exactly
// would round or wrap onto one another.
TEST_P(NewLabelBelowTheType, IsRefusedBeforeAnythingChanges) {
    const LowLabelCase &c = GetParam();
    Image image = filled(4, c.type, c.pixels);
    // The range has to be cached before the call. In the signed int case the pixels are only 7 and
    // 8, so this cached maximum alone leads to the refusal.
    if (!std::isnan(c.cached_max)) zel_test::put_range(image.get(), c.cached_max, c.cached_min);
    // The covered pixels form three pieces in both cases, as no two neighbours are equal, so three
    // new labels are needed.
    Image mask = filled(4, UC, {1, 1, 1, 0});
    EXPECT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_NEW_MASK_VALUE, 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(zel_test::pixels(image.get()), c.pixels);
    EXPECT_EQ(zel_test::pixels(mask.get()), (std::vector<double>{1, 1, 1, 0}));
}

// Near 40000000 neighbouring floats are 4 apart, so labels that differ by 1 merge. In the signed
// int case the first label would be -10000000000 + 1, far below the lowest value of -2147483648.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewLabelBelowTheType,
    testing::Values(
        // -39999999 and -39999998 are both -40000000 as floats.
        LowLabelCase{"Float", FL, {-4e7, -5e7, -4e7, -4e7}, kNone, kNone},
        LowLabelCase{"SignedIntBelowItsRange", SI, {7, 8, 7, 7}, -1e10, -2e10}),
    [](const testing::TestParamInfo<LowLabelCase> &info) { return info.param.name; });

// The accepting side of the same limit. Only one of the two joined 7s is covered, so a single
// label is needed and the uncovered 7 keeps its own.
TEST(NewLabelOverflow, TheLastLabelThatFitsIsTaken) {
    Image image = filled(3, UC, {7, 7, 253});
    Image mask = filled(3, UC, {1, 0, 0});
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), mask.get(), ZEL_NEW_MASK_VALUE, 1), 1);
    EXPECT_EQ(zel_test::pixels(image.get()), (std::vector<double>{254, 7, 253}));
    // A second piece now needs 255, the last one.
    Image second = filled(3, UC, {0, 1, 0});
    // Starts from the maximum of 254 that the first paint left, so the new piece takes 255. The
    // 254 itself is not covered and stays.
    ASSERT_EQ(ZEL_UpdateImageMask(image.get(), second.get(), ZEL_NEW_MASK_VALUE, 1), 1);
    EXPECT_EQ(zel_test::pixels(image.get()), (std::vector<double>{254, 255, 253}));
    EXPECT_EQ(zel_test::info_value(image->Info, "MaximumDataValue"), 255);
}

}  // namespace
