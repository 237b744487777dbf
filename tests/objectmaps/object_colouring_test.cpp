// Colouring an image by object: the bands of the indexed output, every
// mode and filter on a small drawn fixture (indexed and colour), the window
// and enhancement rules at their edges, the output rule (in place, as the
// renderer calls it, reuse and replacement) and the refused arguments.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "held.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;
using Image = Held<ZEL_Image>;
using Map = Held<ZEL_ObjectMap>;
using Rgb = std::array<int, 3>;

// An image of `type` whose pixels, row by row, are `values`.
template <class T>
Image image_of(int32_t type, int32_t w, int32_t h, const std::vector<T> &values) {
    // The checks here are EXPECT, because ASSERT returns without a value and cannot stand in a
    // function that returns an image. If creation fails, the caller gets the empty holder.
    Image image(ZEL_CreateImage(nullptr, w, h, type));
    EXPECT_NE(image, nullptr);
    if (!image) return image;
    EXPECT_EQ(values.size(), static_cast<size_t>(w) * h);
    for (int32_t y = 0; y < h; ++y) {
        // YTable counts pixels, not bytes, so it is added after the cast to T.
        T *row = static_cast<T *>(image->Mem) + image->YTable[y];
        for (int32_t x = 0; x < w; ++x)
            row[x] = values[static_cast<size_t>(y) * w + x];
    }
    return image;
}

Image uchar_image(int32_t w, int32_t h, const std::vector<uint8_t> &values) {
    return image_of<uint8_t>(ZEL_UNSIGNED_CHAR, w, h, values);
}

// A label image drawn from rows of digits ('#' is 255).
Image label_image(const std::vector<std::string> &rows) {
    // The width comes from the first row, so there must be at least one row and the others must
    // have its length. Rows whose lengths do not add up to w * h trip the size check in image_of.
    const auto h = static_cast<int32_t>(rows.size());
    const auto w = static_cast<int32_t>(rows[0].size());
    std::vector<uint8_t> labels;
    for (const std::string &row : rows) {
        for (const char c : row)
            labels.push_back(static_cast<uint8_t>(c == '#' ? 255 : c - '0'));
    }
    return uchar_image(w, h, labels);
}

// Reads through YTable and returns the pixels packed row by row, so the result lines up with the
// literal lists in the tests. The elements are int so that a failure prints numbers instead of
// characters.
std::vector<int> indices_of(const ZEL_Image *image) {
    std::vector<int> out;
    for (int32_t y = 0; y < image->Height; ++y) {
        const auto *row = static_cast<const uint8_t *>(image->Mem) + image->YTable[y];
        out.insert(out.end(), row, row + image->Width);
    }
    return out;
}

// A colour image is stored as three planes: the green byte of a pixel lies PixelsPerImage after
// its red byte, and the blue byte twice as far. The triples come back row by row, as in
// indices_of.
std::vector<Rgb> colours_of(const ZEL_Image *image) {
    std::vector<Rgb> out;
    const auto *mem = static_cast<const uint8_t *>(image->Mem);
    for (int32_t y = 0; y < image->Height; ++y) {
        for (int32_t x = 0; x < image->Width; ++x) {
            const int32_t at = image->YTable[y] + x;
            out.push_back(
                {mem[at], mem[at + image->PixelsPerImage], mem[at + 2 * image->PixelsPerImage]});
        }
    }
    return out;
}

// Widens the three bytes to int, so an entry compares directly with the Rgb literals and prints as
// numbers.
Rgb entry(const ZEL_Colormap *map, int i) {
    return {map->Red[i], map->Green[i], map->Blue[i]};
}

// Writes the object's record directly. The components are not cut to 0..255 here, which lets cases
// pass values such as 263 or -1 and check what the colouring makes of them. Objects are displayed
// unless the caller passes 0.
void set_object(ZEL_ObjectMap *map, int i, int32_t shades, Rgb start, Rgb end,
                int32_t display = 1) {
    ZEL_Object &o = *map->Object[i];
    o.Shades = shades;
    o.StartRed = start[0];
    o.StartGreen = start[1];
    o.StartBlue = start[2];
    o.EndRed = end[0];
    o.EndGreen = end[1];
    o.EndBlue = end[2];
    o.DisplayFlag = display;
}

// A map of `objects` objects on a one-slice label volume of w x h.
Map map_of(int32_t objects, int32_t w = 4, int32_t h = 3) {
    // Objects are added until the count is reached, so whatever a new map already holds is counted
    // in. The added objects keep their default shades and colours until set_object changes them.
    Map map(ZEL_CreateObjectMap(w, h, 1));
    EXPECT_NE(map, nullptr);
    while (map && map->NumberOfObjects < objects)
        EXPECT_EQ(ZEL_AddObject(map.get()), 1);
    return map;
}

// Shortens the call for the tests. An image given as `out` is handed over: the call returns it, or
// destroys it and returns another image or null. That is why callers release their holder when
// they pass one and take the returned pointer instead.
ZEL_Image *colour(ZEL_Image *in, double in_max, double in_min, ZEL_Image *labels,
                  ZEL_ObjectMap *map, int32_t flag, ZEL_Image *out = nullptr) {
    return ZEL_ObjectScaleImage(in, in_max, in_min, labels, map, flag, out);
}

// The number returned by the lookup could be a stored value, so the presence of a key is read from
// the error number. The call therefore disturbs the last error, and a test that checks that error
// has to do so first.
bool has_key(const ZEL_Image *image, const char *key) {
    ZEL_GetNumericInfo(key, image->Info);
    return ZEL_GetErrorNumber() == 0;
}

// ---------------------------------------------------------------------------
// Bands of the indexed output.

TEST(ObjectColouringBands, TwoObjectsOf64And16ShadesFillAnIndexedColormapOf80) {
    // Bands are laid end to end in object order: 64 shades give 0..63, and the next 16 start at 64
    // and end at 79.
    Map map = map_of(2);
    Image in = uchar_image(4, 3, std::vector<uint8_t>(12, 0));
    Image labels = label_image({"0011", "0011", "0011"});
    Image out(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, ZEL_UNSIGNED_CHAR);
    ASSERT_NE(out->Colormap, nullptr);
    EXPECT_EQ(out->Colormap->Size, 80);
    EXPECT_EQ(map->MinimumPixelValue[0], 0);
    EXPECT_EQ(map->MaximumPixelValue[0], 63);
    EXPECT_EQ(map->MinimumPixelValue[1], 64);
    EXPECT_EQ(map->MaximumPixelValue[1], 79);
    // The recorded range is that of the colormap, not of the pixels drawn: the input is 0
    // everywhere, so nothing here reaches 79.
    EXPECT_EQ(ZEL_GetNumericInfo("MaximumDataValue", out->Info), 79);
    EXPECT_EQ(ZEL_GetNumericInfo("MinimumDataValue", out->Info), 0);
}

TEST(ObjectColouringBands, DefaultObjectZeroIsAGreyRampFromBlackToWhite) {
    Map map = map_of(1);
    Image in = uchar_image(1, 1, {0});
    Image labels = label_image({"0"});
    Image out(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Colormap->Size, 64);
    for (int k = 0; k < 64; ++k) {
        // The ramp step is the colour difference over shades - 1, and the product is truncated:
        // entry 1 is 4.04..., stored as 4.
        const int g = static_cast<int>(k * (255.0 / 63));
        EXPECT_EQ(entry(out->Colormap, k), (Rgb{g, g, g})) << k;
    }
    // Literal values back up the loop, whose expectation uses the same arithmetic as the rule. For
    // entry 21 the exact product is 85, so a result a hair below it would show up as 84.
    EXPECT_EQ(entry(out->Colormap, 21), (Rgb{85, 85, 85}));
    EXPECT_EQ(entry(out->Colormap, 63), (Rgb{255, 255, 255}));
}

// One object and the whole colormap it should produce. The length of `entries` is also the
// expected colormap size.
struct BandCase {
    const char *name;
    int32_t mode;
    int32_t shades;
    Rgb start, end;
    std::vector<Rgb> entries;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const BandCase &c, std::ostream *os) {
    *os << c.name;
}

class ObjectColouringBandEntries : public ::testing::TestWithParam<BandCase> {};

// A single pixel of object 0 is enough, since the colormap depends on the object's shades, colours
// and the mode, not on the pixels.
TEST_P(ObjectColouringBandEntries, AreBuiltAsTheRuleForTheModeSays) {
    const BandCase &c = GetParam();
    Map map = map_of(1);
    set_object(map.get(), 0, c.shades, c.start, c.end);
    Image in = uchar_image(1, 1, {0});
    Image labels = label_image({"0"});
    Image out(colour(in.get(), 255, 0, labels.get(), map.get(), c.mode));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->Colormap->Size, static_cast<int32_t>(c.entries.size()));
    for (size_t k = 0; k < c.entries.size(); ++k)
        EXPECT_EQ(entry(out->Colormap, static_cast<int>(k)), c.entries[k]) << k;
}

// Worked entries: the ramp of three steps by (100 / 2, 0, -30 / 2), so its middle is {60, 20, 15}.
// Components keep their low eight bits, so 263 becomes 7 and -1 becomes 255. In the edges mode the
// last entry is the end colour and the others form a grey ramp from black to white, which for five
// shades steps by 255 / 3 = 85; the start colour is not used.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectColouringBandEntries,
    ::testing::Values(
        BandCase{"OneShadeIsTheEndColour", 0, 1, {1, 2, 3}, {40, 50, 60}, {{40, 50, 60}}},
        BandCase{"RampFromStartToEnd",
                 0,
                 3,
                 {10, 20, 30},
                 {110, 20, 0},
                 {{10, 20, 30}, {60, 20, 15}, {110, 20, 0}}},
        BandCase{
            "ComponentsKeepTheirLowBits", 2, 1, {0, 0, 0}, {256 + 7, -1, 511}, {{7, 255, 255}}},
        BandCase{"EdgesGreyScaleOfFiveEndsInTheEndColour",
                 ZEL_OBJECT_COLOR_EDGES,
                 5,
                 {0, 0, 0},
                 {255, 0, 0},
                 {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}, {255, 0, 0}}},
        BandCase{"EdgesGreyScaleOfTwoIsBlackAndTheEndColour",
                 ZEL_OBJECT_COLOR_EDGES,
                 2,
                 {9, 9, 9},
                 {0, 255, 0},
                 {{0, 0, 0}, {0, 255, 0}}},
        BandCase{"EdgesOfOneShadeIsTheEndColour",
                 ZEL_OBJECT_COLOR_EDGES,
                 1,
                 {9, 9, 9},
                 {1, 2, 3},
                 {{1, 2, 3}}}));

TEST(ObjectColouringBands, LastEntryCanFallOneShortOfTheEndColour) {
    Map map = map_of(1);
    // The last entry is computed like the others and truncated, not set to the end colour. With 50
    // shades the step is 1 / 49, which has no exact double.
    set_object(map.get(), 0, 50, {0, 0, 0}, {1, 1, 1});
    Image in = uchar_image(1, 1, {0});
    Image labels = label_image({"0"});
    Image out(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(entry(out->Colormap, 49), (Rgb{0, 0, 0}));  // 49 * (1 / 49) is below 1
}

TEST(ObjectColouringBands, ShadesAbove256GiveAColourImageAndLeaveTheMapTables) {
    Map map = map_of(2);
    // 200 + 57 = 257 shades is one more than an 8-bit index can address, the smallest total that
    // forces colour output.
    set_object(map.get(), 0, 200, {0, 0, 0}, {255, 255, 255});
    set_object(map.get(), 1, 57, {0, 0, 0}, {255, 0, 0});
    // These marks show whether the call writes the band tables, which have no meaning for a colour
    // result.
    map->MinimumPixelValue[1] = 11;
    map->MaximumPixelValue[1] = 22;
    Image in = uchar_image(4, 3, std::vector<uint8_t>(12, 7));
    // The input's info is merged into the output's, so a range recorded on the input would reach
    // the colour image unless it is dropped there.
    in->Info = ZEL_PutNumericInfo("MaximumDataValue", 7, in->Info);
    in->Info = ZEL_PutNumericInfo("MinimumDataValue", 7, in->Info);
    Image labels = label_image({"0011", "0011", "0011"});
    Image out(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, ZEL_COLOR);
    EXPECT_EQ(out->Colormap, nullptr);
    EXPECT_FALSE(has_key(out.get(), "MaximumDataValue"));
    EXPECT_FALSE(has_key(out.get(), "MinimumDataValue"));
    EXPECT_EQ(map->MinimumPixelValue[1], 11);
    EXPECT_EQ(map->MaximumPixelValue[1], 22);
}

TEST(ObjectColouringBands, AFullMapOfSingleShadesDrawsEveryLabelInItsOwnEntry) {
    // 256 objects of one shade make 256 entries, the largest total that still fits an indexed
    // image. Label 255 is therefore a real object here.
    const int32_t n = 256;
    Map map = map_of(n, n, 1);
    ASSERT_EQ(map->NumberOfObjects, n);
    std::vector<uint8_t> labels(n);
    for (int i = 0; i < n; ++i) {
        // The end colour differs from object to object, so an entry built for the wrong object
        // cannot pass unnoticed.
        set_object(map.get(), i, 1, {0, 0, 0}, {i, 255 - i, 7});
        labels[i] = static_cast<uint8_t>(i);
    }
    // The pixel value has no influence: a band of one entry has one index to offer, so the
    // expected index is the label itself.
    Image in = uchar_image(n, 1, std::vector<uint8_t>(n, 100));
    Image label = uchar_image(n, 1, labels);
    Image out(colour(in.get(), 200, 0, label.get(), map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->DataType, ZEL_UNSIGNED_CHAR);
    ASSERT_EQ(out->Colormap->Size, n);
    const std::vector<int> got = indices_of(out.get());
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(got[i], i);
        EXPECT_EQ(entry(out->Colormap, i), (Rgb{i, 255 - i, 7}));
        EXPECT_EQ(map->MinimumPixelValue[i], i);
        EXPECT_EQ(map->MaximumPixelValue[i], i);
    }
    EXPECT_EQ(ZEL_GetNumericInfo("MaximumDataValue", out->Info), 255);
}

// ---------------------------------------------------------------------------
// Every mode and filter on one fixture:
//   labels   values (window 0 .. 100)
//   0 0 1 1    0  50 100  25
//   0 2 1 1   75  70  60  90
//   3 3 2 9   20  80  40 200
// Object 2 is hidden, label 9 is no object.  Indexed bands: object 0
// 0..4, object 1 5..8, object 2 9, object 3 10..12; grey is 0..3.  The
// colour fixture raises object 3 to 250 shades (T = 260).

const std::vector<std::string> kLabels = {"0011", "0211", "3329"};
// The values lie row by row over kLabels. The hidden object 2 covers 70 and 40, which show as grey
// under one of the filters, and label 9 covers 200, which is above the window's top of 100.
const std::vector<uint8_t> kValues = {0, 50, 100, 25, 75, 70, 60, 90, 20, 80, 40, 200};

// The shades add up to 5 + 4 + 1 + 3 = 13 for indexed output and to 5 + 4 + 1 + 250 = 260 for
// colour. Raising object 3 alone is enough to switch the output, and the colour results do not
// depend on the shade counts.
Map fixture_map(bool colour_output) {
    Map map = map_of(4);
    set_object(map.get(), 0, 5, {0, 0, 0}, {200, 100, 50});
    set_object(map.get(), 1, 4, {10, 20, 30}, {110, 20, 230});
    set_object(map.get(), 2, 1, {0, 0, 0}, {200, 0, 100}, 0);
    set_object(map.get(), 3, colour_output ? 250 : 3, {100, 100, 100}, {0, 50, 200});
    return map;
}

// One flag with its expected result in both outputs, listed row by row. The two tests below run
// the same case, once against `indices` and once against `colours`.
struct ModeCase {
    const char *name;
    int32_t flag;
    std::vector<int> indices;
    std::vector<Rgb> colours;
};

void PrintTo(const ModeCase &c, std::ostream *os) {
    *os << c.name;
}

class ObjectColouringModes : public ::testing::TestWithParam<ModeCase> {};

// In the plain ramp a pixel takes trunc(first + value * (last - first) / 100): value 60 of object
// 1 gives trunc(5 + 60 * 0.03) = 6, and value 80 of object 3 gives trunc(10 + 80 * 0.02) = 11.
TEST_P(ObjectColouringModes, IndexedOutput) {
    const ModeCase &c = GetParam();
    Map map = fixture_map(false);
    Image in = uchar_image(4, 3, kValues);
    Image labels = label_image(kLabels);
    Image out(colour(in.get(), 100, 0, labels.get(), map.get(), c.flag));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->DataType, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(out->Colormap->Size, 13);
    EXPECT_EQ(indices_of(out.get()), c.indices);
}

// Here the ramp runs on the colour components themselves, not on entries: value 25 of object 1
// gives {10 + 25, 20, 30 + 50} = {35, 20, 80}.
TEST_P(ObjectColouringModes, ColourOutput) {
    const ModeCase &c = GetParam();
    Map map = fixture_map(true);
    Image in = uchar_image(4, 3, kValues);
    Image labels = label_image(kLabels);
    Image out(colour(in.get(), 100, 0, labels.get(), map.get(), c.flag));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->DataType, ZEL_COLOR);
    EXPECT_EQ(colours_of(out.get()), c.colours);
}

// Colour rows, reused below.
const Rgb kBlack{0, 0, 0};
const std::vector<Rgb> kRampColours = {{0, 0, 0},     {100, 50, 25}, {110, 20, 230}, {35, 20, 80},
                                       {150, 75, 37}, {140, 0, 70},  {70, 20, 150},  {100, 20, 210},
                                       {80, 90, 120}, {20, 60, 180}, {80, 0, 40},    kBlack};
// The enhanced ramp uses the object's own lowest and highest value. With f = (value - lowest) /
// (highest - lowest + 1), a component is trunc(start + (end - start + 1) * f). Object 0 holds 0,
// 50 and 75, so 50 gives f = 50 / 76 and a red of trunc(201 * 0.657...) = 132. The indexed output
// takes trunc(shades * f) within the band, here trunc(5 * 0.657...) = 3.
const std::vector<Rgb> kEnhancedColours = {
    {0, 0, 0},     {132, 66, 33}, {109, 20, 228},  {10, 20, 30}, {198, 99, 50}, {194, 0, 97},
    {56, 20, 122}, {96, 20, 201}, {100, 100, 100}, {2, 51, 199}, {0, 0, 0},     kBlack};
// The pixel's value plays no part in this mode. The hidden object still shows its end colour,
// because without a filter the display flag is ignored.
const std::vector<Rgb> kEndColours = {
    {200, 100, 50}, {200, 100, 50}, {110, 20, 230}, {110, 20, 230}, {200, 100, 50}, {200, 0, 100},
    {110, 20, 230}, {110, 20, 230}, {0, 50, 200},   {0, 50, 200},   {200, 0, 100},  kBlack};

// `colours` with the hidden object's two pixels (1, 1) and (2, 2) replaced.
std::vector<Rgb> hidden_as(std::vector<Rgb> colours, Rgb first, Rgb second) {
    // In a row of four, (1, 1) is element 5 and (2, 2) is element 10. The list is taken by value,
    // so the shared constants stay as they are.
    colours[5] = first;
    colours[10] = second;
    return colours;
}
// The grey follows the window and is truncated: 178.5 gives 178. In the indexed output the same
// pixel falls on object 0's grey entries, trunc(70 * 3 / 100) = 2.
const Rgb kGrey70{178, 178, 178};  // (70 * 255) / 100
const Rgb kGrey40{102, 102, 102};

// A pixel is outlined when a neighbour beside, above or below it has another label. Diagonals do
// not count: (0, 0) touches object 2 at a corner and stays grey. Pixels off the outline show the
// grey of their value, such as 63 for 25, and label 9 is drawn grey too, here white because 200 is
// above the window.
const std::vector<Rgb> kEdgeColours = {
    {0, 0, 0},      {200, 100, 50}, {110, 20, 230}, {63, 63, 63}, {200, 100, 50}, {200, 0, 100},
    {110, 20, 230}, {110, 20, 230}, {0, 50, 200},   {0, 50, 200}, {200, 0, 100},  {255, 255, 255}};
std::vector<Rgb> edges_only() {
    std::vector<Rgb> c = kEdgeColours;
    // Without the grey background the two grey pixels turn black; (0, 0) was black already, since
    // its value is 0.
    c[3] = c[11] = kBlack;
    return c;
}

// With the enabled-only filter the hidden object's pixels become 0; with the colour-enabled filter
// they become grey, drawn in object 0's entries. Label 9 stays 0 under both. The two outline modes
// give the same result with a filter as without, so the hidden object keeps its outline there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectColouringModes,
    ::testing::Values(
        ModeCase{"Ramp", ZEL_OBJECT_COLOR, {0, 2, 8, 5, 3, 9, 6, 7, 10, 11, 9, 0}, kRampColours},
        ModeCase{"RampEnabledOnly",
                 ZEL_OBJECT_COLOR + ZEL_ENABLED_OBJECTS_ONLY,
                 {0, 2, 8, 5, 3, 0, 6, 7, 10, 11, 0, 0},
                 hidden_as(kRampColours, kBlack, kBlack)},
        ModeCase{"RampColorEnabled",
                 ZEL_OBJECT_COLOR + ZEL_COLOR_ENABLED_OBJECTS,
                 {0, 2, 8, 5, 3, 2, 6, 7, 10, 11, 1, 0},
                 hidden_as(kRampColours, kGrey70, kGrey40)},
        ModeCase{"Enhanced",
                 ZEL_ENHANCED_OBJECT_COLOR,
                 {0, 3, 8, 5, 4, 9, 6, 8, 10, 12, 9, 0},
                 kEnhancedColours},
        ModeCase{"EnhancedEnabledOnly",
                 ZEL_ENHANCED_OBJECT_COLOR + ZEL_ENABLED_OBJECTS_ONLY,
                 {0, 3, 8, 5, 4, 0, 6, 8, 10, 12, 0, 0},
                 hidden_as(kEnhancedColours, kBlack, kBlack)},
        ModeCase{"EnhancedColorEnabled",
                 ZEL_ENHANCED_OBJECT_COLOR + ZEL_COLOR_ENABLED_OBJECTS,
                 {0, 3, 8, 5, 4, 2, 6, 8, 10, 12, 1, 0},
                 hidden_as(kEnhancedColours, kGrey70, kGrey40)},
        ModeCase{"ColourOnly",
                 ZEL_OBJECT_COLOR_ONLY,
                 {4, 4, 8, 8, 4, 9, 8, 8, 12, 12, 9, 0},
                 kEndColours},
        ModeCase{"ColourOnlyEnabledOnly",
                 ZEL_OBJECT_COLOR_ONLY + ZEL_ENABLED_OBJECTS_ONLY,
                 {4, 4, 8, 8, 4, 0, 8, 8, 12, 12, 0, 0},
                 hidden_as(kEndColours, kBlack, kBlack)},
        ModeCase{"ColourOnlyColorEnabled",
                 ZEL_OBJECT_COLOR_ONLY + ZEL_COLOR_ENABLED_OBJECTS,
                 {4, 4, 8, 8, 4, 2, 8, 8, 12, 12, 1, 0},
                 hidden_as(kEndColours, kGrey70, kGrey40)},
        ModeCase{
            "Edges", ZEL_OBJECT_COLOR_EDGES, {0, 4, 8, 0, 4, 9, 8, 8, 12, 12, 9, 3}, kEdgeColours},
        ModeCase{"EdgesIgnoreEnabledOnly",
                 ZEL_OBJECT_COLOR_EDGES + ZEL_ENABLED_OBJECTS_ONLY,
                 {0, 4, 8, 0, 4, 9, 8, 8, 12, 12, 9, 3},
                 kEdgeColours},
        ModeCase{"EdgesIgnoreColorEnabled",
                 ZEL_OBJECT_COLOR_EDGES + ZEL_COLOR_ENABLED_OBJECTS,
                 {0, 4, 8, 0, 4, 9, 8, 8, 12, 12, 9, 3},
                 kEdgeColours},
        ModeCase{"EdgesOnly",
                 ZEL_OBJECT_EDGES_ONLY,
                 {0, 4, 8, 0, 4, 9, 8, 8, 12, 12, 9, 0},
                 edges_only()},
        ModeCase{"EdgesOnlyIgnoreColorEnabled",
                 ZEL_OBJECT_EDGES_ONLY + ZEL_COLOR_ENABLED_OBJECTS,
                 {0, 4, 8, 0, 4, 9, 8, 8, 12, 12, 9, 0},
                 edges_only()}));

// ---------------------------------------------------------------------------
// The window.

// A map of the default two objects (bands 0..63 and 64..79) over a row of
// pixels of object 1.
struct WindowRow {
    // The map's own volume is a single voxel. The colouring reads the label image it is given, so
    // the row can have another length than the map.
    Map map = map_of(2, 1, 1);
    Image labels;
    explicit WindowRow(int32_t n) : labels(uchar_image(n, 1, std::vector<uint8_t>(n, 1))) {}
};

TEST(ObjectColouringWindow, PlacesValuesOnTheObjectsBand) {
    WindowRow row(6);
    // The row holds values inside the window, on both bounds and beyond them. 200 and 255 take the
    // band's last entry, 79, and 50 and 0 its first, 64.
    Image in = uchar_image(6, 1, {194, 200, 255, 50, 0, 125});
    Image out(colour(in.get(), 200, 50, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    // 194: trunc(64 + 144 * (15 / 150)) = 78; 125: trunc(64 + 75 * 0.1) = 71.
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{78, 79, 79, 64, 64, 71}));
}

TEST(ObjectColouringWindow, AnEmptyWindowSplitsAtItsValue) {
    WindowRow row(4);
    // The value equal to both bounds goes to the top entry, so the top is tested first. The
    // comparisons settle every pixel here, and the zero width of the window is not needed as a
    // divisor.
    Image in = uchar_image(4, 1, {100, 150, 99, 0});
    Image out(colour(in.get(), 100, 100, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{79, 79, 64, 64}));
    // Grey by an empty window: object 0's entries 0 .. 62.
    Image edges(
        colour(in.get(), 100, 100, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR_EDGES));
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(indices_of(edges.get()), (std::vector<int>{62, 62, 0, 0}));
}

// Every scalar input type reads its own values: 30 in the window 0 .. 100
// is trunc(64 + 30 * (15 / 100)) = 68.
class ObjectColouringInputTypes : public ::testing::TestWithParam<int32_t> {};

TEST_P(ObjectColouringInputTypes, ReadTheirValues) {
    WindowRow row(3);
    Image in(ZEL_CreateImage(nullptr, 3, 1, GetParam()));
    ASSERT_NE(in, nullptr);
    // One value inside the window, one on its top and one below its bottom. They are written as
    // doubles through ZEL_PutPixel, so the same code fills an image of whichever type the case
    // names.
    const double values[] = {30, 100, -5};
    for (int16_t x = 0; x < 3; ++x) {
        const ZEL_Point2 at{x, 0};
        ASSERT_EQ(ZEL_PutPixel(in.get(), &at, values[x]), 1);
    }
    Image out(colour(in.get(), 100, 0, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    // -5 stores as a large value in the unsigned types.
    const bool is_unsigned = GetParam() == ZEL_UNSIGNED_CHAR || GetParam() == ZEL_UNSIGNED_SHORT ||
                             GetParam() == ZEL_UNSIGNED_INT;
    // As an unsigned char -5 is stored as 251, far above the top of 100, so the last entry is
    // expected where the signed and floating types give the first.
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{68, 79, is_unsigned ? 79 : 64}));
}

INSTANTIATE_TEST_SUITE_P(Types, ObjectColouringInputTypes,
                         ::testing::Values(ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR, ZEL_UNSIGNED_SHORT,
                                           ZEL_SIGNED_SHORT, ZEL_UNSIGNED_INT, ZEL_SIGNED_INT,
                                           ZEL_FLOAT, ZEL_DOUBLE_FLOAT));

TEST(ObjectColouringWindow, UnsignedIntValuesStayPositive) {
    WindowRow row(1);
    // Read as a signed 32-bit integer this value would be -1, fall below the window and take entry
    // 64 instead of 79.
    Image in = image_of<uint32_t>(ZEL_UNSIGNED_INT, 1, 1, {4294967295u});
    Image out(colour(in.get(), 4e9, 0, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{79}));

    // The 300 shades of object 0 serve to push the total past 256. Object 1 is the one drawn, and
    // its value above the top gives its end colour.
    set_object(row.map.get(), 0, 300, {0, 0, 0}, {9, 9, 9});  // colour output
    set_object(row.map.get(), 1, 16, {1, 2, 3}, {40, 50, 60});
    Image rgb(colour(in.get(), 4e9, 0, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(colours_of(rgb.get()), (std::vector<Rgb>{{40, 50, 60}}));
}

TEST(ObjectColouringWindow, NaNValuesGiveZeroWhereARampPositionIsComputed) {
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    const double nan_d = std::numeric_limits<double>::quiet_NaN();
    WindowRow row(3);
    // NaN fails the comparisons with both window bounds, so it gets as far as the ramp formula.
    // The result is index 0, outside object 1's band of 64..79, and not the band's first entry.
    Image f = image_of<float>(ZEL_FLOAT, 3, 1, {nan_f, 50.0f, 60.0f});
    Image d = image_of<double>(ZEL_DOUBLE_FLOAT, 3, 1, {nan_d, 50.0, 60.0});
    for (ZEL_Image *in : {f.get(), d.get()}) {
        Image ramp(colour(in, 100, 0, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR));
        ASSERT_NE(ramp, nullptr);
        // The ordinary neighbours are unaffected: 50 gives trunc(64 + 50 * 0.15) = 71 and 60 gives
        // 73.
        EXPECT_EQ(indices_of(ramp.get()), (std::vector<int>{0, 71, 73}));
        Image enhanced(
            colour(in, 100, 0, row.labels.get(), row.map.get(), ZEL_ENHANCED_OBJECT_COLOR));
        ASSERT_NE(enhanced, nullptr);
        EXPECT_EQ(indices_of(enhanced.get())[0], 0);
        // The flat colour computes no position from the value.
        Image flat(colour(in, 100, 0, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR_ONLY));
        ASSERT_NE(flat, nullptr);
        EXPECT_EQ(indices_of(flat.get()), (std::vector<int>{79, 79, 79}));
    }
    // With colour output a NaN gives black, not the start colour {10, 10, 10}; 60 gives 10 + 80 *
    // 0.6 = 58.
    set_object(row.map.get(), 1, 300, {10, 10, 10}, {90, 90, 90});  // colour output
    Image rgb(colour(d.get(), 100, 0, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(colours_of(rgb.get()), (std::vector<Rgb>{{0, 0, 0}, {50, 50, 50}, {58, 58, 58}}));
}

// A NaN top of the window makes W NaN: a value above the bottom reaches the
// ramp, whose position is then NaN and stores 0.
TEST(ObjectColouringWindow, ANaNWindowTopGivesZeroOnTheRamp) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    WindowRow row(2);
    Image in = uchar_image(2, 1, {100, 10});
    Image out(colour(in.get(), nan, 50, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    // The pixel of 10 lies below the bottom of 50, which is decided without the top, so it still
    // takes the band's first entry.
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{0, 64}));

    set_object(row.map.get(), 1, 300, {10, 20, 30}, {90, 90, 90});  // colour output
    Image rgb(colour(in.get(), nan, 50, row.labels.get(), row.map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(colours_of(rgb.get()), (std::vector<Rgb>{{0, 0, 0}, {10, 20, 30}}));
}

TEST(ObjectColouringWindow, ObjectZeroOfOneShadeDrawsGreyInItsOnlyEntry) {
    // The grey ramp uses object 0's entries except the last, and a band of one shade leaves none.
    // The index must still stay inside the band, so dark, middle and bright pixels alike get entry
    // 0.
    Map map = map_of(2, 3, 1);
    set_object(map.get(), 0, 1, {0, 0, 0}, {5, 5, 5});
    // Object 1 is hidden so that the colour-enabled filter draws it grey. In the edges mode the
    // row is grey as well, since its labels do not change and it has no outline.
    set_object(map.get(), 1, 4, {0, 0, 0}, {255, 0, 0}, 0);
    Image in = uchar_image(3, 1, {0, 100, 255});
    Image labels = label_image({"111"});
    for (const int32_t flag :
         {ZEL_OBJECT_COLOR_EDGES, ZEL_OBJECT_COLOR + ZEL_COLOR_ENABLED_OBJECTS}) {
        Image out(colour(in.get(), 200, 0, labels.get(), map.get(), flag));
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->Colormap->Size, 5);
        EXPECT_EQ(indices_of(out.get()), (std::vector<int>{0, 0, 0})) << flag;
    }
}

// ---------------------------------------------------------------------------
// The enhanced ramp.

TEST(ObjectColouringEnhanced, AnObjectOfOneValueTakesItsEndColour) {
    Map map = map_of(2, 3, 1);
    // The lowest and highest value are equal here. The formula would give f = 0 and the first
    // entry, 64, but an object without any spread is drawn in its last entry instead.
    Image in = uchar_image(3, 1, {7, 7, 7});
    Image labels = label_image({"111"});
    Image out(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_ENHANCED_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{79, 79, 79}));
    // 64 + 300 shades switch to colour output, where the same rule gives the plain end colour.
    set_object(map.get(), 1, 300, {0, 0, 0}, {40, 50, 60});
    Image rgb(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_ENHANCED_OBJECT_COLOR));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(colours_of(rgb.get()), (std::vector<Rgb>(3, {40, 50, 60})));
}

TEST(ObjectColouringEnhanced, TenValuesOnTenShadesSpanTheBand) {
    Map map = map_of(1, 10, 1);
    // Values 10..19 have a span of 10, and 10 shades turn value v into entry v - 10. The wide
    // window is not used: placed in 0..255, the value 19 would land on entry 0.
    set_object(map.get(), 0, 10, {0, 0, 0}, {255, 255, 255});
    std::vector<uint8_t> values;
    for (uint8_t v = 10; v < 20; ++v)
        values.push_back(v);
    Image in = uchar_image(10, 1, values);
    Image labels = uchar_image(10, 1, std::vector<uint8_t>(10, 0));
    Image out(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_ENHANCED_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    const std::vector<int> got = indices_of(out.get());
    EXPECT_EQ(got.front(), 0);
    EXPECT_EQ(got.back(), 9);
}

TEST(ObjectColouringEnhanced, AHugeSpanStaysInsideTheObjectsBand) {
    // span = 1e300 + 1 == 1e300, so the highest value has f = 1.
    Map map = map_of(1, 2, 1);
    set_object(map.get(), 0, 4, {0, 0, 0}, {100, 100, 100});
    Image in = image_of<double>(ZEL_DOUBLE_FLOAT, 2, 1, {0.0, 1e300});
    Image labels = uchar_image(2, 1, {0, 0});
    Image out(colour(in.get(), 1, 0, labels.get(), map.get(), ZEL_ENHANCED_OBJECT_COLOR));
    ASSERT_NE(out, nullptr);
    // With f = 1 the formula gives trunc(4 * 1) = 4, one past the band's last entry, so the result
    // has to be held at 3.
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{0, 3}));
    set_object(map.get(), 0, 300, {0, 0, 0}, {100, 100, 100});
    Image rgb(colour(in.get(), 1, 0, labels.get(), map.get(), ZEL_ENHANCED_OBJECT_COLOR));
    ASSERT_NE(rgb, nullptr);
    // The colour form has the same edge: (100 - 0 + 1) * 1 is 101, and it must stop at the end
    // colour's 100.
    EXPECT_EQ(colours_of(rgb.get()), (std::vector<Rgb>{{0, 0, 0}, {100, 100, 100}}));
}

// Components below zero keep the rule's truncation toward zero and their
// low bits; a NaN value stores 0 in every channel.
TEST(ObjectColouringEnhanced, ColourComponentsBelowZeroFollowTheRule) {
    Map map = map_of(2, 3, 1);
    set_object(map.get(), 0, 300, {0, 0, 0}, {9, 9, 9});  // colour output
    set_object(map.get(), 1, 16, {-10, 0, 0}, {-5, 0, 0});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The NaN shares the object with 0 and 9 but does not take part in the lowest and highest
    // value, or the span below would not be 10.
    Image in = image_of<double>(ZEL_DOUBLE_FLOAT, 3, 1, {0.0, 9.0, nan});
    Image labels = label_image({"111"});
    Image rgb(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_ENHANCED_OBJECT_COLOR));
    ASSERT_NE(rgb, nullptr);
    // Span 10: 9 gives trunc(6 * 0.9 - 10) = -4.
    EXPECT_EQ(colours_of(rgb.get()), (std::vector<Rgb>{{246, 0, 0}, {252, 0, 0}, {0, 0, 0}}));
}

// ---------------------------------------------------------------------------
// Outlines.

TEST(ObjectColouringOutlines, AOnePixelWideImageComparesOnlyVertically) {
    Map map = map_of(2, 1, 4);
    Image in = uchar_image(1, 4, {0, 0, 0, 0});
    // The first two pixels differ from each other and are outlined in their objects' last entries,
    // 63 and 79. The bottom pixel has no neighbour below, and the image border does not count as a
    // change of label.
    Image labels = label_image({"0", "1", "1", "1"});
    Image out(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_OBJECT_EDGES_ONLY));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{63, 79, 0, 0}));
}

TEST(ObjectColouringOutlines, AnObjectFillingTheImageHasNoOutline) {
    Map map = map_of(2);
    Image in = uchar_image(4, 3, kValues);
    // With one label throughout, an outline could come only from the image border, so 0 everywhere
    // shows that the border draws none.
    Image labels = label_image({"1111", "1111", "1111"});
    Image out(colour(in.get(), 100, 0, labels.get(), map.get(), ZEL_OBJECT_EDGES_ONLY));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(indices_of(out.get()), std::vector<int>(12, 0));
}

// ---------------------------------------------------------------------------
// The output argument.

TEST(ObjectColouringOutput, AnUnsignedCharInputPassedAsTheOutputIsColouredInPlace) {
    Map map = fixture_map(false);
    Image labels = label_image(kLabels);
    // The expected result is made from a separate copy, because colouring in place overwrites the
    // values it reads.
    Image separate = uchar_image(4, 3, kValues);
    Image expected(colour(separate.get(), 100, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR));
    ASSERT_NE(expected, nullptr);
    Image in = uchar_image(4, 3, kValues);
    // The pointer is saved first: release empties the holder, so asking it for the pointer within
    // the same call could give null, depending on the order in which the arguments are evaluated.
    ZEL_Image *passed = in.get();
    in.reset(colour(in.release(), 100, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR, passed));
    ASSERT_EQ(in.get(), passed);
    EXPECT_EQ(indices_of(in.get()), indices_of(expected.get()));
    EXPECT_EQ(in->Colormap->Size, 13);
}

TEST(ObjectColouringOutput, AnInputOfAnotherTypePassedAsTheOutputIsReplaced) {
    Map map = fixture_map(false);
    Image labels = label_image(kLabels);
    std::vector<int16_t> values(kValues.begin(), kValues.end());
    // The indexed result needs 8-bit pixels, so a signed short image cannot hold it in place.
    Image in = image_of<int16_t>(ZEL_SIGNED_SHORT, 4, 3, values);
    ZEL_Image *passed = in.get();
    // The call takes over the input because it is also the output. Afterwards `passed` is used for
    // comparing addresses and must not be read through.
    Image out(colour(in.release(), 100, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR, passed));
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out.get(), passed);  // the input was destroyed once the result was complete
    EXPECT_EQ(out->DataType, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{0, 2, 8, 5, 3, 9, 6, 7, 10, 11, 9, 0}));
}

// As the renderer calls it: the picture is both the labels and the output.
TEST(ObjectColouringOutput, ThePictureAsLabelsAndOutput) {
    // Both outputs are run, because they treat the picture differently: indexed output can reuse
    // its 8-bit pixels, while colour output needs a new image of another type.
    for (const bool colour_output : {false, true}) {
        Map map = fixture_map(colour_output);
        std::vector<float> depth(kValues.begin(), kValues.end());
        Image in = image_of<float>(ZEL_FLOAT, 4, 3, depth);
        Image labels = label_image(kLabels);
        Image expected(colour(in.get(), 100, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR));
        ASSERT_NE(expected, nullptr);
        Image picture = label_image(kLabels);
        ZEL_Image *passed = picture.get();
        // The depth image stays with its holder, since it is input alone. The picture is released
        // because it is handed over as the output.
        picture.reset(
            colour(in.get(), 100, 0, picture.release(), map.get(), ZEL_OBJECT_COLOR, passed));
        ASSERT_NE(picture, nullptr);
        if (colour_output) {
            EXPECT_NE(picture.get(), passed);
            EXPECT_EQ(colours_of(picture.get()), colours_of(expected.get()));
        } else {
            EXPECT_EQ(picture.get(), passed);
            EXPECT_EQ(indices_of(picture.get()), indices_of(expected.get()));
        }
    }
}

// Outlines read the labels of the rows around a pixel: with the labels as
// the output, they must see the labels from before the call.
TEST(ObjectColouringOutput, OutlinesOfTheLabelsAsTheOutputSeeTheOldLabels) {
    // The drawing has an object inside another, objects that touch the image border, and a pixel
    // of 255, which is no object. If finished rows were compared with, entries such as 63 or 79
    // would be taken for labels and outline pixels wrongly.
    const std::vector<std::string> rows = {"000110", "011110", "012210", "#12210", "000000"};
    Map map = map_of(3, 6, 5);
    std::vector<uint8_t> values(30);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint8_t>(7 * i);
    Image in = uchar_image(6, 5, values);
    for (const int32_t mode : {ZEL_OBJECT_COLOR_EDGES, ZEL_OBJECT_EDGES_ONLY}) {
        Image labels = label_image(rows);
        Image expected(colour(in.get(), 200, 0, labels.get(), map.get(), mode));
        ASSERT_NE(expected, nullptr);
        ZEL_Image *passed = labels.get();
        labels.reset(colour(in.get(), 200, 0, labels.release(), map.get(), mode, passed));
        ASSERT_EQ(labels.get(), passed);
        EXPECT_EQ(indices_of(labels.get()), indices_of(expected.get())) << mode;
    }
}

TEST(ObjectColouringOutput, AReusedOutputKeepsItsColormapRecordWithNewArrays) {
    Map map = map_of(1, 2, 1);
    set_object(map.get(), 0, 8, {0, 0, 0}, {70, 70, 70});
    Image in = uchar_image(2, 1, {0, 255});
    Image labels = uchar_image(2, 1, {0, 0});
    Image out = uchar_image(2, 1, {9, 9});
    // The old colormap has 5 entries and the result needs 8, so the arrays cannot simply be filled
    // again.
    out->Colormap = ZEL_CreateColormap(5);
    const ZEL_Colormap *record = out->Colormap;
    ZEL_Image *passed = out.get();
    // The argument is evaluated before reset runs, so the holder is already empty when it takes
    // the returned pointer and does not destroy the image in between.
    out.reset(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR, out.release()));
    ASSERT_EQ(out.get(), passed);
    // The record's address stays the same, so a pointer to the colormap taken before the call
    // still leads to the new entries.
    ASSERT_EQ(out->Colormap, record);
    EXPECT_EQ(out->Colormap->Size, 8);
    EXPECT_EQ(entry(out->Colormap, 7), (Rgb{70, 70, 70}));
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{0, 7}));
}

TEST(ObjectColouringOutput, AnOutputOfAnotherSizeIsReplaced) {
    Map map = map_of(1, 2, 1);
    Image in = uchar_image(2, 1, {0, 255});
    Image labels = uchar_image(2, 1, {0, 0});
    // Kept as a plain pointer because the call takes it over; a holder here would destroy it a
    // second time.
    ZEL_Image *other = ZEL_CreateImage(nullptr, 5, 5, ZEL_UNSIGNED_CHAR);
    Image out(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR, other));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Width, 2);
    EXPECT_EQ(indices_of(out.get()), (std::vector<int>{0, 63}));
}

TEST(ObjectColouringOutput, MergesTheInputsInfoAndLeavesTheLastError) {
    Map map = map_of(1, 2, 1);
    Image in = uchar_image(2, 1, {0, 255});
    in->Info = ZEL_PutNumericInfo("VoxelWidth", 2.5, in->Info);
    Image labels = uchar_image(2, 1, {0, 0});
    Image out = uchar_image(2, 1, {0, 0});
    // A key the output already had must survive the merge, next to the key that comes from the
    // input.
    out->Info = ZEL_PutNumericInfo("Kept", 3, out->Info);
    // An error recorded earlier has to outlast a successful call.
    ZEL_SetError(950, nullptr);
    out.reset(colour(in.get(), 255, 0, labels.get(), map.get(), ZEL_OBJECT_COLOR, out.release()));
    ASSERT_NE(out, nullptr);
    // Checked before the info lookups below, because a lookup can change the error number, as
    // has_key relies on.
    EXPECT_EQ(ZEL_GetErrorNumber(), 950);
    EXPECT_EQ(ZEL_GetNumericInfo("VoxelWidth", out->Info), 2.5);
    EXPECT_EQ(ZEL_GetNumericInfo("Kept", out->Info), 3);
    EXPECT_EQ(ZEL_GetNumericInfo("MaximumDataValue", out->Info), 63);
}

TEST(ObjectColouringOutput, EmptyImagesGiveEmptyResults) {
    Map map = map_of(2);
    for (const int32_t flag : {ZEL_OBJECT_COLOR, ZEL_ENHANCED_OBJECT_COLOR, ZEL_OBJECT_COLOR_ONLY,
                               ZEL_OBJECT_COLOR_EDGES, ZEL_OBJECT_EDGES_ONLY}) {
        // Images with one zero side are included as well as 0 x 0, so loops over rows of no pixels
        // and over no rows are both run. The enhanced mode then has no values from which to take a
        // lowest and highest.
        for (const auto &[w, h] : {std::pair{0, 0}, std::pair{0, 3}, std::pair{3, 0}}) {
            Image in(ZEL_CreateImage(nullptr, w, h, ZEL_FLOAT));
            Image labels(ZEL_CreateImage(nullptr, w, h, ZEL_UNSIGNED_CHAR));
            ASSERT_NE(in, nullptr);
            ASSERT_NE(labels, nullptr);
            ZEL_Image *passed = labels.get();
            labels.reset(colour(in.get(), 1, 0, labels.release(), map.get(), flag, passed));
            ASSERT_EQ(labels.get(), passed) << flag;
            // The colormap depends on the map alone, so it is complete, 64 + 16 entries, even with
            // no pixel to draw.
            EXPECT_EQ(labels->Colormap->Size, 80);
        }
    }
}

// ---------------------------------------------------------------------------
// Refused arguments: null, error 5, the output passed in destroyed (the leak
// check of the sanitizer build sees one that is not) and the map's tables
// as they were.

struct Arguments {
    // As built, these arguments form a valid call, and a case spoils them in one respect. Null
    // arguments are chosen by flags instead of emptying the holders, so that the map is still
    // there for its tables to be checked after the call.
    Image in = uchar_image(4, 3, kValues);
    Image labels = label_image(kLabels);
    Map map = map_of(2);
    int32_t flag = ZEL_OBJECT_COLOR;
    bool null_in = false, null_labels = false, null_map = false;
};

// `change` spoils the arguments before the call. `undo` is for cases that overwrite a field of a
// live record: it restores the field before the holders destroy the record, and is null where
// nothing needs restoring.
struct RefusalCase {
    const char *name;
    void (*change)(Arguments &);
    void (*undo)(Arguments &);
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class ObjectColouringRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ObjectColouringRefusals, FailWithIllegalParameter) {
    Arguments a;
    GetParam().change(a);
    // Filled after `change`, which may itself alter the map. A 77 found in each element afterwards
    // shows that the arguments were refused before any band was written.
    std::memset(a.map->MinimumPixelValue, 77, sizeof a.map->MinimumPixelValue);
    // Handed over to the call, which destroys it on refusal, so the test must neither use nor free
    // it afterwards.
    ZEL_Image *out = ZEL_CreateImage(nullptr, 4, 3, ZEL_UNSIGNED_CHAR);
    ASSERT_NE(out, nullptr);
    // Cleared so that the error read below can come only from this call.
    ZEL_SetError(0, nullptr);
    EXPECT_EQ(
        colour(a.null_in ? nullptr : a.in.get(), 100, 0, a.null_labels ? nullptr : a.labels.get(),
               a.null_map ? nullptr : a.map.get(), a.flag, out),
        nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // Runs after the call and before `a` goes out of scope.
    if (GetParam().undo) GetParam().undo(a);
    for (const uint8_t v : a.map->MinimumPixelValue)
        ASSERT_EQ(v, 77);
}

// 64 + 300 shades exceed 256, so the call would produce a colour image. Combined with a bad input
// type, this checks that the refusal does not depend on the kind of output.
void colour_output(Arguments &a) {
    a.map->Object[1]->Shades = 300;
}
// A template gives a plain function for each type, which fits the function pointer in RefusalCase.
// The size stays 4 x 3, so the type is the only thing wrong with the image.
template <int32_t Type>
void input_type(Arguments &a) {
    a.in.reset(ZEL_CreateImage(nullptr, 4, 3, Type));
}
template <int32_t Type>
void labels_type(Arguments &a) {
    a.labels.reset(ZEL_CreateImage(nullptr, 4, 3, Type));
}
// The value is passed on as it is, so a case can name numbers that are no valid combination of a
// mode and a filter.
template <int32_t Flag>
void flag(Arguments &a) {
    a.flag = Flag;
}
// Changes object 1 and leaves object 0 valid, so the check has to look beyond the first object.
template <int32_t Shades>
void shades(Arguments &a) {
    a.map->Object[1]->Shades = Shades;
}

// Captureless lambdas and template instances both convert to the function pointers of RefusalCase.
// The two cases with an `undo` forge a single field, a data type that does not exist or a count of
// 300 objects in a map that has 2, and put the old value back afterwards.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectColouringRefusals,
    ::testing::Values(
        RefusalCase{"NullInput", [](Arguments &a) { a.null_in = true; }, nullptr},
        RefusalCase{"NullLabels", [](Arguments &a) { a.null_labels = true; }, nullptr},
        RefusalCase{"NullMap", [](Arguments &a) { a.null_map = true; }, nullptr},
        RefusalCase{"WidthsDiffer",
                    [](Arguments &a) { a.labels = uchar_image(3, 3, std::vector<uint8_t>(9)); },
                    nullptr},
        RefusalCase{"HeightsDiffer",
                    [](Arguments &a) { a.labels = uchar_image(4, 2, std::vector<uint8_t>(8)); },
                    nullptr},
        RefusalCase{"ModeFive", flag<5>, nullptr}, RefusalCase{"NegativeMode", flag<-1>, nullptr},
        RefusalCase{"BothFiltersAreModeThirtyTwo", flag<96>, nullptr},
        RefusalCase{"EnabledOnlyOfModeFive", flag<37>, nullptr},
        RefusalCase{"ComplexInput", input_type<ZEL_COMPLEX>, nullptr},
        RefusalCase{"ColourInput", input_type<ZEL_COLOR>, nullptr},
        RefusalCase{"ComplexInputToColour",
                    [](Arguments &a) {
                        input_type<ZEL_COMPLEX>(a);
                        colour_output(a);
                    },
                    nullptr},
        RefusalCase{"ColourInputToColour",
                    [](Arguments &a) {
                        input_type<ZEL_COLOR>(a);
                        colour_output(a);
                    },
                    nullptr},
        RefusalCase{"InputOfNoDataType", [](Arguments &a) { a.in->DataType = 3; },
                    [](Arguments &a) { a.in->DataType = ZEL_UNSIGNED_CHAR; }},
        RefusalCase{"ShortLabels", labels_type<ZEL_SIGNED_SHORT>, nullptr},
        RefusalCase{"ColourLabels", labels_type<ZEL_COLOR>, nullptr},
        RefusalCase{"NoShades", shades<0>, nullptr},
        RefusalCase{"NegativeShades", shades<-3>, nullptr},
        RefusalCase{"MapWithoutObjects",
                    [](Arguments &a) {
                        // The map's volume has 4 * 3 * 1 = 12 voxels. Labelling them all 255
                        // leaves both objects unused, so removing unused objects takes away the
                        // two and leaves a map with none.
                        std::memset(a.map->Volume->Mem, 255, 12);
                        ASSERT_EQ(ZEL_RemoveUnusedObjects(a.map.get()), 2);
                    },
                    nullptr},
        RefusalCase{"MalformedMap", [](Arguments &a) { a.map->NumberOfObjects = 300; },
                    [](Arguments &a) { a.map->NumberOfObjects = 2; }}));

}  // namespace
