// Connected components: labels of small drawn images, the sorted orders and
// their ties, the size window, the switch to 16-bit labels and its limit.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "failing_buffer.hpp"
#include "imageops/components.hpp"
#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;

constexpr int32_t UC = ZEL_UNSIGNED_CHAR, US = ZEL_UNSIGNED_SHORT;

// An unsigned-char image drawn row by row: '.' is 0, '#' is 1, '@' is 200.
Image drawn(const std::vector<std::string> &rows) {
    // The first row sets the width for the whole drawing, so the rows must be equally long: a
    // longer one is cut off and a shorter one is read past its characters. No rows at all give a 0
    // x 0 image.
    const auto w = static_cast<int32_t>(rows.empty() ? 0 : rows[0].size());
    const auto h = static_cast<int32_t>(rows.size());
    Image image(ZEL_CreateImage(nullptr, w, h, UC));
    auto *mem = static_cast<uint8_t *>(image->Mem);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            mem[y * w + x] = rows[y][x] == '.' ? 0 : rows[y][x] == '@' ? 200 : 1;
    return image;
}

// The labels drawn the same way: '.' is 0, a digit its value.
std::vector<std::string> drawing(const ZEL_Image *labels) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < labels->Height; ++y) {
        std::string row;
        for (int32_t x = 0; x < labels->Width; ++x) {
            const double v = zel_test::pixel(labels, x, y);
            // Label 3 becomes '0' + 3.0 = 51.0, cast back to the character '3'; without the cast
            // the sum would stay a double. Labels from 10 up read '?', so a drawing can tell at
            // most nine regions apart.
            row += v == 0 ? '.' : v < 10 ? static_cast<char>('0' + v) : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// One call and its expected result. The fields from mode to smallest stand in the order of the
// call's arguments, with the upper size limit before the lower one; swapping them would turn the
// window 0 to 1000 into an empty one.
struct LabelCase {
    const char *name;
    std::vector<std::string> input;
    int32_t mode, connectivity, largest, smallest;
    std::vector<std::string> labels;
    // The MaximumDataValue entry expected in Info. It is the highest label kept, except for
    // ZEL_NO_LABEL, where it is 1 even if the mask holds no set pixel.
    double maximum;
};

void PrintTo(const LabelCase &c, std::ostream *os) {
    *os << c.name;
}

class ComponentLabels : public testing::TestWithParam<LabelCase> {};

TEST_P(ComponentLabels, DrawTheRegions) {
    const LabelCase &c = GetParam();
    Image in = drawn(c.input);
    Image out(
        ZEL_FindImageComponents(in.get(), c.mode, c.connectivity, c.largest, c.smallest, nullptr));
    ASSERT_NE(out, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(out->DataType, UC);
    EXPECT_EQ(drawing(out.get()), c.labels);
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), c.maximum);
    EXPECT_EQ(zel_test::info_value(out->Info, "MinimumDataValue"), 0);
}

constexpr int32_t kAll = 1000;

INSTANTIATE_TEST_SUITE_P(
    Cases, ComponentLabels,
    testing::Values(
        LabelCase{"AllZero", {"...", "..."}, ZEL_LABEL, 0, kAll, 0, {"...", "..."}, 0},
        LabelCase{
            "AllZeroNoLabelSaysOne", {"...", "..."}, ZEL_NO_LABEL, 0, kAll, 0, {"...", "..."}, 1},
        LabelCase{"CornerTouchFourConnected",
                  {"#.", ".#"},
                  ZEL_LABEL,
                  ZEL_4_CONNECTED,
                  kAll,
                  0,
                  {"1.", ".2"},
                  2},
        LabelCase{"CornerTouchEightConnected",
                  {"#.", ".#"},
                  ZEL_LABEL,
                  ZEL_8_CONNECTED,
                  kAll,
                  0,
                  {"1.", ".1"},
                  1},
        LabelCase{
            "AntiDiagonalEightConnected", {".#", "#."}, ZEL_LABEL, 5, kAll, 0, {".1", "1."}, 1},
        // Labels follow each region's first pixel in the scan, wherever the
        // fill reaches it from.
        LabelCase{"ScanOrderOfFirstPixels",
                  {"..#.#", "#.#.#", "###.#", "....."},
                  ZEL_LABEL,
                  ZEL_4_CONNECTED,
                  kAll,
                  0,
                  {"..1.2", "1.1.2", "111.2", "....."},
                  2},
        LabelCase{"UShapeIsOneRegion",
                  {"#.#.", "#.#.", "###.", "...#"},
                  ZEL_LABEL,
                  ZEL_4_CONNECTED,
                  kAll,
                  0,
                  {"1.1.", "1.1.", "111.", "...2"},
                  2},
        LabelCase{
            "AnyNonZeroIsForeground", {"@.#", "@.."}, ZEL_LABEL, 0, kAll, 0, {"1.2", "1.."}, 2},
        // Sizes 1, 2, 1, 2 in scan order.
        LabelCase{"SortedTiesFollowTheExchanges",
                  {"#.#.#.#", "..#...#"},
                  ZEL_SORT_AND_LABEL,
                  0,
                  kAll,
                  0,
                  {"4.1.3.2", "..1...2"},
                  4},
        LabelCase{"InverseSortedTies",
                  {"#.#.#.#", "..#...#"},
                  ZEL_INVERSE_SORT_AND_LABEL,
                  0,
                  kAll,
                  0,
                  {"1.3.2.4", "..3...4"},
                  4},
        LabelCase{
            "SortDistinctSizes", {"#.##.###"}, ZEL_SORT_AND_LABEL, 0, kAll, 0, {"3.22.111"}, 3},
        LabelCase{"OtherModeLabelsInScanOrder", {"#.##.###"}, 9, 0, kAll, 0, {"1.22.333"}, 3},
        LabelCase{"WindowDropsAndRenumbers", {"#.##.###.#"}, ZEL_LABEL, 0, 2, 2, {"..11......"}, 1},
        LabelCase{
            "WindowAfterSorting", {"#.##.###.##"}, ZEL_SORT_AND_LABEL, 0, 2, 2, {"..11.....22"}, 2},
        LabelCase{"EmptyWindowDropsAll", {"#.##"}, ZEL_LABEL, 0, 1, 2, {"...."}, 0},
        LabelCase{"NegativeLargestDropsAll", {"#.##"}, ZEL_LABEL, 0, -1, -5, {"...."}, 0},
        LabelCase{"NoLabelMarksKeptRegions", {"#.##.###"}, ZEL_NO_LABEL, 0, 3, 2, {"..11.111"}, 1},
        LabelCase{
            "WholeImageKeepsEverything", {"#.#", "#.#"}, ZEL_LABEL, 0, 6, 0, {"1.2", "1.2"}, 2}),
    [](const testing::TestParamInfo<LabelCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The sorted order against the exchange sequence itself

// The exchange sort as the label modes describe it, step by step.
void exchange_sort(std::vector<int64_t> &sizes, std::vector<int32_t> &order, bool decreasing) {
    // Written as i + 1 < size() because size() - 1 would wrap to a huge unsigned value for an
    // empty vector.
    for (size_t i = 0; i + 1 < sizes.size(); ++i) {
        for (size_t j = i + 1; j < sizes.size(); ++j) {
            // The strict comparison leaves equal sizes alone, yet ties can still change places
            // through a larger entry: sorting 2, 2, 3 decreasingly exchanges the first and last
            // and gives the regions 3, 2, 1, where a stable sort gives 3, 1, 2.
            if (decreasing ? sizes[i] < sizes[j] : sizes[j] < sizes[i]) {
                std::swap(sizes[i], sizes[j]);
                std::swap(order[i], order[j]);
            }
        }
    }
}

struct SortCase {
    const char *name;
    int count;
    int distinct;  // sizes drawn from 1 .. distinct
};

class ComponentSortOrder : public testing::TestWithParam<SortCase> {};

TEST_P(ComponentSortOrder, IsTheExchangeSequencesOwn) {
    const SortCase &c = GetParam();
    // The seed comes from the case alone, 200 * 131 + 5 = 26205 for FewSizes, so a failure comes
    // back on the next run. The generator runs on through the trials, so that they draw fresh
    // sizes.
    std::mt19937 random(static_cast<uint32_t>(c.count * 131 + c.distinct));
    std::uniform_int_distribution<int64_t> size(1, c.distinct);
    for (const bool decreasing : {true, false}) {
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<int64_t> sizes(static_cast<size_t>(c.count));
            for (int64_t &s : sizes)
                s = size(random);
            std::vector<int32_t> order(sizes.size());
            for (size_t k = 0; k < order.size(); ++k)
                order[k] = static_cast<int32_t>(k + 1);
            std::vector<int64_t> expected_sizes = sizes;
            std::vector<int32_t> expected_order = order;
            exchange_sort(expected_sizes, expected_order, decreasing);
            zel::sort_regions(sizes, order, decreasing);
            // The order is the telling check: the sizes alone would match after any correct sort,
            // while the order also shows how ties were moved.
            ASSERT_EQ(order, expected_order) << (decreasing ? "decreasing" : "increasing");
            ASSERT_EQ(sizes, expected_sizes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComponentSortOrder,
    testing::Values(SortCase{"Empty", 0, 1}, SortCase{"One", 1, 1}, SortCase{"AllEqual", 40, 1},
                    SortCase{"TwoSizes", 33, 2}, SortCase{"FewSizes", 200, 5},
                    SortCase{"ManySizes", 300, 100}, SortCase{"Distinct", 64, 1000000}),
    [](const testing::TestParamInfo<SortCase> &info) { return info.param.name; });

// In an ascending run sorted decreasingly, the first pass exchanges at nearly every step and so
// shifts the entries one place along: 1, 2, 3 turns into 2, 1, 3 and then 3, 1, 2.
TEST(ComponentSortOrder, AscendingRunRotatesLikeTheExchanges) {
    std::vector<int64_t> sizes, expected_sizes;
    for (int64_t k = 1; k <= 50; ++k)
        sizes.push_back(k % 7 == 0 ? 3 : k);
    std::vector<int32_t> order(sizes.size()), expected_order;
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = static_cast<int32_t>(k + 1);
    expected_sizes = sizes;
    expected_order = order;
    exchange_sort(expected_sizes, expected_order, true);
    zel::sort_regions(sizes, order, true);
    EXPECT_EQ(order, expected_order);
}

// ---------------------------------------------------------------------------
// Many regions: single pixels on every second row and column

Image dots(int32_t side) {
    Image image(ZEL_CreateImage(nullptr, side, side, UC));
    ZEL_SetImage(image.get(), 0.0);
    auto *mem = static_cast<uint8_t *>(image->Mem);
    // Steps of 2 leave a zero row and column between dots, so no two touch even at a corner and
    // the count does not depend on the connectivity. An even side gives (side / 2) squared
    // regions.
    for (int32_t y = 0; y < side; y += 2)
        for (int32_t x = 0; x < side; x += 2)
            mem[y * side + x] = 1;
    return image;
}

TEST(ComponentManyRegions, The256thRegionSwitchesToSixteenBits) {
    Image in = dots(32);  // 16 x 16 = 256 regions
    Image out(ZEL_FindImageComponents(in.get(), ZEL_LABEL, ZEL_8_CONNECTED, 1024, 0, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, US);
    EXPECT_EQ(zel_test::pixel(out.get(), 0, 0), 1);
    EXPECT_EQ(zel_test::pixel(out.get(), 2, 0), 2);
    // The last dot in the scan has column 15 and row 15 of the 16 x 16 grid, so its label is 15 *
    // 16 + 15 + 1 = 256, one more than a byte holds.
    EXPECT_EQ(zel_test::pixel(out.get(), 30, 30), 256);
    EXPECT_EQ(zel_test::pixel(out.get(), 1, 1), 0);
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 256);
}

TEST(ComponentManyRegions, DroppingBackTo255KeepsEightBits) {
    Image in = dots(32);
    // A smallest size of 2 drops the 256 one-pixel regions. The label type has to follow the
    // highest label kept, here 0, not the number of regions found.
    Image out(ZEL_FindImageComponents(in.get(), ZEL_LABEL, 0, 1024, 2, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, UC);
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 0);
    for (double v : zel_test::pixels(out.get()))
        ASSERT_EQ(v, 0);
}

TEST(ComponentManyRegions, ExactlyTwoHundredFiftyFiveStayEightBits) {
    Image in = dots(32);
    // Clears the dot at (30, 30), the last in the scan, so 255 regions remain and the highest
    // label just fits a byte.
    static_cast<uint8_t *>(in->Mem)[30 * 32 + 30] = 0;
    Image out(ZEL_FindImageComponents(in.get(), ZEL_SORT_AND_LABEL, 0, 1024, 0, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, UC);
    // Equal sizes: the exchanges never move an entry, so the scan order stays.
    EXPECT_EQ(zel_test::pixel(out.get(), 28, 30), 255);
}

TEST(ComponentManyRegions, MoreLabelsThanSixteenBitsAreRefused) {
    Image in = dots(512);  // 65536 regions
    Image out(ZEL_CreateImage(nullptr, 3, 3, UC));
    // release() hands the output to the call, which destroys it when it refuses; if out kept the
    // pointer, it would be freed twice.
    EXPECT_REFUSED(ZEL_FindImageComponents(in.get(), ZEL_LABEL, 0, 1 << 20, 0, out.release()),
                   ZEL_UNSUPPORTED_OPERATION);
    // A mask or a window that keeps fewer needs no such labels.
    Image mask(ZEL_FindImageComponents(in.get(), ZEL_NO_LABEL, 0, 1 << 20, 0, nullptr));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->DataType, UC);
    EXPECT_EQ(zel_test::pixel(mask.get(), 510, 510), 1);
    Image none(ZEL_FindImageComponents(in.get(), ZEL_LABEL, 0, 1 << 20, 2, nullptr));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(zel_test::info_value(none->Info, "MaximumDataValue"), 0);
}

TEST(ComponentManyRegions, OneLargeRegionFillsWithoutRecursion) {
    // A serpentine of 1023 x 1023 pixels: one region whose fill goes deep.
    const int32_t side = 1023;
    Image in(ZEL_CreateImage(nullptr, side, side, UC));
    auto *mem = static_cast<uint8_t *>(in->Mem);
    // Even rows are full; odd rows hold one linking pixel, at the right end for y % 4 == 1 and at
    // the left for y % 4 == 3. The result is a single winding path of 512 * 1023 + 511 = 524287
    // pixels, and a fill that called itself for each pixel could run out of stack.
    for (int32_t y = 0; y < side; ++y)
        for (int32_t x = 0; x < side; ++x)
            mem[y * side + x] = y % 2 == 0 || x == (y % 4 == 1 ? side - 1 : 0);
    Image out(
        ZEL_FindImageComponents(in.get(), ZEL_LABEL, ZEL_4_CONNECTED, side * side, 0, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 1);
    EXPECT_EQ(zel_test::pixel(out.get(), side - 1, side - 1), 1);
}

// ---------------------------------------------------------------------------
// The output argument and refusals

TEST(ComponentsOutput, AMatchingEightBitOutputIsReused) {
    Image in = drawn({"#.#"});
    // Held as a plain pointer because the call takes the output over; the returned image, which is
    // the same one, becomes its single owner below.
    ZEL_Image *passed = ZEL_CreateImage(nullptr, 3, 1, UC);
    Image out(ZEL_FindImageComponents(in.get(), ZEL_LABEL, 0, 10, 0, passed));
    EXPECT_EQ(out.get(), passed);
    EXPECT_EQ(drawing(out.get()), std::vector<std::string>{"1.2"});
}

TEST(ComponentsOutput, AReusedOutputKeepsItsColormapExceptAsAMask) {
    Image in = drawn({"#.#"});
    for (const int32_t mode : {ZEL_LABEL, ZEL_NO_LABEL}) {
        ZEL_Image *passed = ZEL_CreateImage(nullptr, 3, 1, UC);
        passed->Colormap = ZEL_CreateColormap(4);
        Image out(ZEL_FindImageComponents(in.get(), mode, 0, 10, 0, passed));
        ASSERT_EQ(out.get(), passed);
        EXPECT_EQ(out->Colormap == nullptr, mode == ZEL_NO_LABEL) << mode;
    }
}

TEST(ComponentsOutput, AnotherOutputIsReplaced) {
    Image in = drawn({"#.#"});
    Image out(
        ZEL_FindImageComponents(in.get(), ZEL_LABEL, 0, 10, 0, ZEL_CreateImage(nullptr, 3, 1, US)));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, UC);
    EXPECT_EQ(drawing(out.get()), std::vector<std::string>{"1.2"});
}

TEST(ComponentsOutput, TheInputAsOutputGivesANewImage) {
    // Released up front, since the input is also the output and the call destroys it; from then on
    // the pointer serves as an address to compare and is not read.
    ZEL_Image *in = drawn({"##.#"}).release();
    Image out(ZEL_FindImageComponents(in, ZEL_LABEL, 0, 10, 0, in));
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out.get(), in);  // the input was destroyed (the sanitizers see a leak otherwise)
    EXPECT_EQ(drawing(out.get()), std::vector<std::string>{"11.2"});
}

TEST(ComponentsOutput, InfoAndColormapOfTheInputAreNotCopied) {
    Image in = drawn({"#"});
    in->Info = ZEL_PutNumericInfo("VoxelWidth", 2.0, in->Info);
    in->Colormap = ZEL_CreateColormap(4);
    Image out(ZEL_FindImageComponents(in.get(), ZEL_LABEL, 0, 10, 0, nullptr));
    EXPECT_FALSE(zel_test::has_key(out->Info, "VoxelWidth"));
    EXPECT_EQ(out->Colormap, nullptr);
}

TEST(ComponentsOutput, AnEmptyImageHasNoRegion) {
    Image in(ZEL_CreateImage(nullptr, 0, 0, UC));
    Image out(ZEL_FindImageComponents(in.get(), ZEL_LABEL, 0, 10, 0, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 0);
}

TEST(ComponentsRefusal, ANonByteInputDestroysTheOutput) {
    Image in(ZEL_CreateImage(nullptr, 2, 2, US));
    EXPECT_REFUSED(
        ZEL_FindImageComponents(in.get(), ZEL_LABEL, 0, 10, 0, ZEL_CreateImage(nullptr, 2, 2, UC)),
        ZEL_ILLEGAL_DATATYPE);
    // The same pointer is input and output, so the refusal must destroy it exactly once; the test
    // itself frees nothing.
    ZEL_Image *self = ZEL_CreateImage(nullptr, 2, 2, ZEL_FLOAT);
    EXPECT_REFUSED(ZEL_FindImageComponents(self, ZEL_LABEL, 0, 10, 0, self), ZEL_ILLEGAL_DATATYPE);
}

TEST(ComponentsRefusal, ANullInputIsAnIllegalParameter) {
    EXPECT_REFUSED(ZEL_FindImageComponents(nullptr, ZEL_LABEL, 0, 10, 0, nullptr),
                   ZEL_ILLEGAL_PARAMETER);
}

TEST(ComponentsRefusal, AnOutputThatCannotBeMadeFailsWithMallocFailed) {
    Image in = drawn({"#.#.#.#", "#.#.#.#", "#.#.#.#"});
    // 21 is the byte size of the output's pixels, 7 x 3 with one byte each. The input's pixels
    // take the same size, so the input has to be drawn before this object exists.
    zel_test::FailingBuffer failing(21);
    EXPECT_REFUSED(ZEL_FindImageComponents(in.get(), ZEL_LABEL, 0, 10, 0, nullptr),
                   ZEL_MALLOC_FAILED);
}

}  // namespace
