// Images: creation and sizes, ownership and the alternate hooks, pixel
// access and stored values, fills and edges, pasting, value ranges, copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "record_test_support.hpp"
#include "zel/zel.h"

namespace {

using zel_test::CountingHooks;
using zel_test::HookScope;
using zel_test::TypeCase;

ZEL_Point2 at(int16_t x, int16_t y) {
    return {x, y};
}

// ---------------------------------------------------------------------------
// Creation

class ImageTypes : public testing::TestWithParam<TypeCase> {};

TEST_P(ImageTypes, CreateDerivesSizesAndTables) {
    const TypeCase t = GetParam();
    ZEL_Image *image = ZEL_CreateImage(nullptr, 4, 3, t.type);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->DataType, t.type);
    EXPECT_EQ(image->Width, 4);
    EXPECT_EQ(image->Height, 3);
    EXPECT_EQ(image->BytesPerPixel, t.bytes);
    EXPECT_EQ(image->BytesPerLine, 4 * t.bytes);
    EXPECT_EQ(image->BytesPerImage, 12 * t.bytes);
    EXPECT_EQ(image->PixelsPerImage, 12);
    EXPECT_EQ(image->MemOwnership, ZEL_MEM_LIBRARY);
    EXPECT_EQ(image->Colormap, nullptr);
    EXPECT_STREQ(image->Info, " ");
    ASSERT_NE(image->YTable, nullptr);
    EXPECT_EQ(image->YTable[0], 0);
    EXPECT_EQ(image->YTable[1], 4);
    EXPECT_EQ(image->YTable[2], 8);
    // The whole buffer (every band) is writable.
    std::memset(image->Mem, 0xA5, static_cast<size_t>(t.bands * image->BytesPerImage));
    ZEL_DestroyImage(image);
}

TEST_P(ImageTypes, AlternateHookSuppliesAndReleasesTheBuffer) {
    const TypeCase t = GetParam();
    HookScope hooks;
    ZEL_Image *image = ZEL_CreateImage(nullptr, 5, 2, t.type);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->MemOwnership, ZEL_MEM_ALTERNATE);
    EXPECT_EQ(CountingHooks::allocations, 1);
    EXPECT_EQ(CountingHooks::last_bytes, 10 * t.bytes * t.bands);
    ZEL_DestroyImage(image);
    EXPECT_EQ(CountingHooks::releases, 1);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ImageTypes, testing::ValuesIn(zel_test::kAllTypes),
                         zel_test::type_name);

struct BadCreate {
    int32_t width, height, type;
    int32_t error;
};

void PrintTo(const BadCreate &c, std::ostream *os) {
    *os << c.width << "x" << c.height << " " << zel_test::data_type_name(c.type);
}

class ImageCreateRefused : public testing::TestWithParam<BadCreate> {};

TEST_P(ImageCreateRefused, WithItsError) {
    const BadCreate c = GetParam();
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(ZEL_CreateImage(nullptr, c.width, c.height, c.type), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageCreateRefused,
    testing::Values(BadCreate{4, 3, 3, ZEL_ILLEGAL_DATATYPE},
                    BadCreate{4, 3, 0, ZEL_ILLEGAL_DATATYPE},
                    BadCreate{-1, 3, ZEL_UNSIGNED_CHAR, ZEL_ILLEGAL_PARAMETER},
                    BadCreate{4, -3, ZEL_UNSIGNED_CHAR, ZEL_ILLEGAL_PARAMETER},
                    BadCreate{-4, -3, ZEL_FLOAT, ZEL_ILLEGAL_PARAMETER},
                    // 65536 x 65536 bytes: the 32-bit product would wrap to 0.
                    BadCreate{65536, 65536, ZEL_UNSIGNED_CHAR, ZEL_ILLEGAL_PARAMETER},
                    // 2^31 bytes exactly: one past the largest buffer.
                    BadCreate{32768, 65536, ZEL_UNSIGNED_CHAR, ZEL_ILLEGAL_PARAMETER},
                    // Fits as one plane, not as the three planes of colour.
                    BadCreate{30000, 30000, ZEL_COLOR, ZEL_ILLEGAL_PARAMETER},
                    // An empty image whose row would not fit BytesPerLine.
                    BadCreate{1 << 30, 0, ZEL_DOUBLE_FLOAT, ZEL_ILLEGAL_PARAMETER}));

TEST(Image, EmptyImagesAreAllowed) {
    for (auto [w, h] : {std::pair{0, 3}, std::pair{4, 0}, std::pair{0, 0}}) {
        ZEL_Image *image = ZEL_CreateImage(nullptr, w, h, ZEL_SIGNED_SHORT);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->BytesPerImage, 0);
        EXPECT_EQ(ZEL_SetImage(image, 3.0), 1);
        EXPECT_EQ(ZEL_SetImageEdges(image, 1.0, 2, 2), 1);
        double hi = 0, lo = 0;
        // A range scan needs at least one pixel.
        EXPECT_EQ(ZEL_FindImageMaxMin(image, &hi, &lo), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        ZEL_Image *copy = ZEL_CopyImage(image, nullptr);
        ASSERT_NE(copy, nullptr);
        ZEL_DestroyImage(copy);
        ZEL_DestroyImage(image);
    }
}

TEST(Image, BorrowedPixelsAreNeverReleased) {
    int16_t pixels[12] = {};
    ZEL_Image *image = ZEL_CreateImage(pixels, 4, 3, ZEL_SIGNED_SHORT);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Mem, pixels);
    EXPECT_EQ(image->MemOwnership, ZEL_MEM_CALLER);
    const ZEL_Point2 p = at(3, 2);
    EXPECT_EQ(ZEL_PutPixel(image, &p, -7.0), 1);
    EXPECT_EQ(pixels[11], -7);
    ZEL_DestroyImage(image);  // a free of the stack array would be caught by ASan
    EXPECT_EQ(pixels[11], -7);
}

TEST(Image, HookFailureLeavesNothingAllocated) {
    HookScope hooks;
    CountingHooks::fail_next = true;
    EXPECT_EQ(ZEL_CreateImage(nullptr, 4, 4, ZEL_FLOAT), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
    EXPECT_STREQ(ZEL_GetErrorMessage(), "Malloc Failed");
    EXPECT_EQ(CountingHooks::releases, 0);
}

TEST(Image, HookedBufferWithoutAFreeHookIsKept) {
    HookScope hooks;
    ZEL_Image *image = ZEL_CreateImage(nullptr, 2, 2, ZEL_UNSIGNED_CHAR);
    ASSERT_NE(image, nullptr);
    void *mem = image->Mem;
    ZEL_AlternateFreeFunction(nullptr);
    ZEL_DestroyImage(image);  // the heap did not make it, so it is not freed there
    EXPECT_EQ(CountingHooks::releases, 0);
    std::free(mem);
}

TEST(Image, HookSettersReturnWhatTheyInstall) {
    EXPECT_EQ(ZEL_AlternateAllocateFunction(&CountingHooks::allocate), &CountingHooks::allocate);
    EXPECT_EQ(ZEL_AlternateFreeFunction(&CountingHooks::release), &CountingHooks::release);
    EXPECT_EQ(ZEL_AlternateAllocateFunction(nullptr), nullptr);
    EXPECT_EQ(ZEL_AlternateFreeFunction(nullptr), nullptr);
}

TEST(Image, DestroyAcceptsNull) {
    ZEL_DestroyImage(nullptr);
}

// ---------------------------------------------------------------------------
// Pixel access and stored values

struct StoreCase {
    int32_t type;
    double value;
    double read_back;
};

void PrintTo(const StoreCase &c, std::ostream *os) {
    *os << zel_test::data_type_name(c.type) << " " << std::setprecision(12) << c.value;
}

class PixelStore : public testing::TestWithParam<StoreCase> {};

TEST_P(PixelStore, TruncatesAndKeepsTheLowBits) {
    const StoreCase c = GetParam();
    ZEL_Image *image = ZEL_CreateImage(nullptr, 3, 2, c.type);
    ASSERT_NE(image, nullptr);
    const ZEL_Point2 p = at(2, 1);
    ASSERT_EQ(ZEL_PutPixel(image, &p, c.value), 1);
    EXPECT_EQ(ZEL_GetPixel(image, &p), c.read_back);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
    ZEL_DestroyImage(image);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelStore,
    testing::Values(
        StoreCase{ZEL_UNSIGNED_CHAR, 300.7, 44}, StoreCase{ZEL_UNSIGNED_CHAR, -1, 255},
        StoreCase{ZEL_UNSIGNED_CHAR, kNaN, 0}, StoreCase{ZEL_SIGNED_CHAR, 200, -56},
        StoreCase{ZEL_SIGNED_CHAR, -1.9, -1}, StoreCase{ZEL_UNSIGNED_SHORT, -1, 65535},
        StoreCase{ZEL_UNSIGNED_SHORT, 70000.9, 4464}, StoreCase{ZEL_SIGNED_SHORT, 40000, -25536},
        StoreCase{ZEL_SIGNED_SHORT, -32769, 32767}, StoreCase{ZEL_UNSIGNED_INT, -1, 4294967295.0},
        StoreCase{ZEL_UNSIGNED_INT, 4294967301.0, 5}, StoreCase{ZEL_UNSIGNED_INT, 3.99, 3},
        StoreCase{ZEL_SIGNED_INT, 3e9, -1294967296.0},
        StoreCase{ZEL_SIGNED_INT, -2147483648.0, -2147483648.0},
        StoreCase{ZEL_SIGNED_INT, 1e300, -1},  // saturates to 2^63-1 first
        StoreCase{ZEL_FLOAT, 0.1, static_cast<double>(0.1f)}, StoreCase{ZEL_DOUBLE_FLOAT, 0.1, 0.1},
        StoreCase{ZEL_COLOR, 1193046.9, 1193046.0},   // 0x123456
        StoreCase{ZEL_COLOR, 17970262.0, 1193046.0},  // bits above 23 dropped
        StoreCase{ZEL_COLOR, -1, 16777215.0}));

TEST(Image, ColourPixelIsPackedIntoThePlanes) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 2, 2, ZEL_COLOR);
    ASSERT_NE(image, nullptr);
    std::memset(image->Mem, 0, 12);
    const ZEL_Point2 p = at(1, 0);
    ASSERT_EQ(ZEL_PutPixel(image, &p, 0x123456), 1);
    const auto *bytes = static_cast<const uint8_t *>(image->Mem);
    const uint8_t expected[12] = {0, 0x12, 0, 0, 0, 0x34, 0, 0, 0, 0x56, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, 12), 0);
    EXPECT_EQ(ZEL_GetPixel(image, &p), 1193046.0);
    ZEL_DestroyImage(image);
}

TEST(Image, PixelAccessOutsideIsRefused) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 4, 3, ZEL_UNSIGNED_CHAR);
    ASSERT_NE(image, nullptr);
    std::memset(image->Mem, 9, 12);
    for (ZEL_Point2 p : {at(-1, 0), at(4, 0), at(0, -1), at(0, 3), at(-32768, 32767)}) {
        EXPECT_EQ(ZEL_GetPixel(image, &p), 0.0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(ZEL_PutPixel(image, &p, 1.0), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    }
    EXPECT_EQ(ZEL_GetPixel(image, nullptr), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(static_cast<uint8_t *>(image->Mem)[i], 9);
    ZEL_DestroyImage(image);
}

TEST(Image, ComplexPixelsAreRefused) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 2, 2, ZEL_COMPLEX);
    ASSERT_NE(image, nullptr);
    const ZEL_Point2 p = at(1, 1);
    EXPECT_EQ(ZEL_GetPixel(image, &p), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
    EXPECT_EQ(ZEL_PutPixel(image, &p, 1.0), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
    ZEL_DestroyImage(image);
}

TEST(Image, GetPixelResetsTheErrorAndPutPixelKeepsIt) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 2, 2, ZEL_FLOAT);
    ASSERT_NE(image, nullptr);
    const ZEL_Point2 p = at(0, 0);
    ZEL_SetError(ZEL_NO_MATCHING_INFO, "No Matching Info");
    EXPECT_EQ(ZEL_PutPixel(image, &p, 2.5), 1);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);
    EXPECT_EQ(ZEL_GetPixel(image, &p), 2.5);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
    ZEL_DestroyImage(image);
}

TEST(Image, PixelWritesLeaveTheValueRange) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 2, 2, ZEL_UNSIGNED_SHORT);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ZEL_SetImage(image, 5), 1);
    const ZEL_Point2 p = at(1, 1);
    ASSERT_EQ(ZEL_PutPixel(image, &p, 900), 1);
    EXPECT_EQ(zel_test::numeric(image->Info, "MaximumDataValue"), 5.0);
    EXPECT_EQ(zel_test::numeric(image->Info, "MinimumDataValue"), 5.0);
    ZEL_DestroyImage(image);
}

// ---------------------------------------------------------------------------
// Fills

class ImageFill : public testing::TestWithParam<TypeCase> {};

TEST_P(ImageFill, SetsEveryPixelOfEveryBand) {
    const TypeCase t = GetParam();
    ZEL_Image *image = ZEL_CreateImage(nullptr, 5, 3, t.type);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ZEL_SetImage(image, 300.7), 1);
    const bool scalar = t.type != ZEL_COMPLEX && t.type != ZEL_COLOR;
    if (t.type == ZEL_COMPLEX) {
        const auto *f = static_cast<const float *>(image->Mem);
        for (int i = 0; i < 15; ++i) {
            EXPECT_EQ(f[2 * i], 300.7f);
            EXPECT_EQ(f[2 * i + 1], 0.0f);
        }
    } else {
        // The value every pixel holds, read back through the pixel read.
        ZEL_Image *one = ZEL_CreateImage(nullptr, 1, 1, t.type);
        const ZEL_Point2 origin = at(0, 0);
        ZEL_PutPixel(one, &origin, 300.7);
        const double expected = ZEL_GetPixel(one, &origin);
        ZEL_DestroyImage(one);
        for (int16_t y = 0; y < 3; ++y) {
            for (int16_t x = 0; x < 5; ++x) {
                const ZEL_Point2 p = at(x, y);
                EXPECT_EQ(ZEL_GetPixel(image, &p), expected);
            }
        }
    }
    // The range keys hold the value as passed, for the single-band real types.
    EXPECT_EQ(zel_test::has_key(image->Info, "MaximumDataValue"), scalar);
    EXPECT_EQ(zel_test::has_key(image->Info, "MinimumDataValue"), scalar);
    if (scalar) {
        EXPECT_EQ(zel_test::numeric(image->Info, "MaximumDataValue"), 300.7);
        EXPECT_EQ(zel_test::numeric(image->Info, "MinimumDataValue"), 300.7);
    }
    ZEL_DestroyImage(image);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ImageFill, testing::ValuesIn(zel_test::kAllTypes),
                         zel_test::type_name);

TEST(Image, FillStoredValues) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 7, 3, ZEL_UNSIGNED_CHAR);
    ASSERT_EQ(ZEL_SetImage(image, 300.7), 1);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(static_cast<uint8_t *>(image->Mem)[i], 44);
    ZEL_DestroyImage(image);

    image = ZEL_CreateImage(nullptr, 7, 3, ZEL_UNSIGNED_SHORT);
    ASSERT_EQ(ZEL_SetImage(image, -1.0), 1);
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(static_cast<uint16_t *>(image->Mem)[i], 65535);
    ZEL_DestroyImage(image);

    image = ZEL_CreateImage(nullptr, 2, 2, ZEL_COLOR);
    ASSERT_EQ(ZEL_SetImage(image, 0x0A0B0C), 1);
    const uint8_t planes[12] = {10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12};
    EXPECT_EQ(std::memcmp(image->Mem, planes, 12), 0);
    ZEL_DestroyImage(image);
}

// The range keys are put maximum first, then minimum; each put writes its
// entry at the front, so the minimum ends up first in the text.
TEST(Image, FillsAndScansPutTheMaximumThenTheMinimum) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 2, 2, ZEL_SIGNED_SHORT);
    ASSERT_EQ(ZEL_SetImage(image, 2.5), 1);
    EXPECT_STREQ(image->Info, " MinimumDataValue=2.5 MaximumDataValue=2.5 ");
    const int16_t pixels[4] = {3, -4, 9, 0};
    std::memcpy(image->Mem, pixels, sizeof pixels);
    double hi = 0, lo = 0;
    ASSERT_EQ(ZEL_FindImageMaxMin(image, &hi, &lo), 1);
    EXPECT_STREQ(image->Info, " MinimumDataValue=-4 MaximumDataValue=9 ");
    ZEL_DestroyImage(image);
}

TEST(Image, FillRefusesAnInvalidType) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 2, 2, ZEL_FLOAT);
    image->DataType = 3;
    EXPECT_EQ(ZEL_SetImage(image, 1.0), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
    image->DataType = ZEL_FLOAT;
    ZEL_DestroyImage(image);
}

// Edges: which pixels of a w x h image an edge fill sets, by its definition
// clipped to the image.
std::vector<bool> expected_edges(int w, int h, int xe, int ye) {
    std::vector<bool> set(static_cast<size_t>(w * h), false);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool row = ye > 0 && (y < ye || y >= h - ye);
            const bool column = xe > 0 && y >= ye && y < h - ye && (x < xe || x >= w - xe);
            set[static_cast<size_t>(y * w + x)] = row || column;
        }
    }
    return set;
}

struct EdgeCase {
    int w, h, xe, ye;
};

void PrintTo(const EdgeCase &c, std::ostream *os) {
    *os << c.w << "x" << c.h << " edges x" << c.xe << " y" << c.ye;
}

class ImageEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(ImageEdges, SetTheBorderAndNothingElse) {
    const EdgeCase c = GetParam();
    ZEL_Image *image = ZEL_CreateImage(nullptr, c.w, c.h, ZEL_SIGNED_SHORT);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(ZEL_SetImage(image, 1), 1);
    ASSERT_EQ(ZEL_SetImageEdges(image, -9, c.xe, c.ye), 1);
    const std::vector<bool> set = expected_edges(c.w, c.h, std::max(c.xe, 0), std::max(c.ye, 0));
    const auto *p = static_cast<const int16_t *>(image->Mem);
    for (int i = 0; i < c.w * c.h; ++i)
        EXPECT_EQ(p[i], set[static_cast<size_t>(i)] ? -9 : 1) << i;
    // The edges leave the range keys as they were.
    EXPECT_EQ(zel_test::numeric(image->Info, "MaximumDataValue"), 1.0);
    ZEL_DestroyImage(image);
}

INSTANTIATE_TEST_SUITE_P(Cases, ImageEdges,
                         testing::Values(EdgeCase{4, 4, 1, 1}, EdgeCase{6, 5, 2, 1},
                                         EdgeCase{6, 5, 0, 2}, EdgeCase{6, 5, 3, 0},
                                         EdgeCase{5, 4, -2, -1},
                                         // Edges of half the image or more: all inside.
                                         EdgeCase{4, 5, 3, 1}, EdgeCase{4, 5, 1, 3},
                                         EdgeCase{3, 3, 100, 100}, EdgeCase{3, 3, 2, 0}));

TEST(Image, FourByFourBorder) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 4, 4, ZEL_UNSIGNED_CHAR);
    ASSERT_EQ(ZEL_SetImage(image, 0), 1);
    ASSERT_EQ(ZEL_SetImageEdges(image, 7, 1, 1), 1);
    int border = 0;
    for (int i = 0; i < 16; ++i)
        border += static_cast<uint8_t *>(image->Mem)[i] == 7;
    EXPECT_EQ(border, 12);
    for (int i : {5, 6, 9, 10})
        EXPECT_EQ(static_cast<uint8_t *>(image->Mem)[i], 0);
    ZEL_DestroyImage(image);
}

TEST(Image, EdgesRefuseColourAndComplex) {
    for (int32_t type : {ZEL_COLOR, ZEL_COMPLEX}) {
        ZEL_Image *image = ZEL_CreateImage(nullptr, 4, 4, type);
        EXPECT_EQ(ZEL_SetImageEdges(image, 1, 1, 1), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
        ZEL_DestroyImage(image);
    }
}

// ---------------------------------------------------------------------------
// Pasting

TEST(Image, PutSubImagePlacesEveryBand) {
    ZEL_Image *big = ZEL_CreateImage(nullptr, 4, 4, ZEL_COLOR);
    ZEL_Image *small = ZEL_CreateImage(nullptr, 2, 2, ZEL_COLOR);
    ASSERT_EQ(ZEL_SetImage(big, 0), 1);
    for (int i = 0; i < 12; ++i)
        static_cast<uint8_t *>(small->Mem)[i] = static_cast<uint8_t>(i + 1);
    big->Info = ZEL_PutNumericInfo("MaximumDataValue", 9, big->Info);
    big->Info = ZEL_PutNumericInfo("MinimumDataValue", 1, big->Info);
    big->Info = ZEL_PutNumericInfo("Keep", 3, big->Info);

    const ZEL_Point2 offset = at(2, 2);
    ASSERT_EQ(ZEL_PutSubImage(small, big, &offset), 1);
    const auto *b = static_cast<const uint8_t *>(big->Mem);
    for (int band = 0; band < 3; ++band) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                const bool in = x >= 2 && y >= 2;
                const int expected = in ? band * 4 + (y - 2) * 2 + (x - 2) + 1 : 0;
                EXPECT_EQ(b[band * 16 + y * 4 + x], expected);
            }
        }
    }
    EXPECT_FALSE(zel_test::has_key(big->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(big->Info, "MinimumDataValue"));
    EXPECT_EQ(zel_test::numeric(big->Info, "Keep"), 3.0);
    ZEL_DestroyImage(small);
    ZEL_DestroyImage(big);
}

struct PasteCase {
    int16_t x, y;
    int32_t source_type;
    int32_t result, error;
};

void PrintTo(const PasteCase &c, std::ostream *os) {
    *os << zel_test::data_type_name(c.source_type) << " at (" << c.x << "," << c.y << ")";
}

class PutSubImageChecks : public testing::TestWithParam<PasteCase> {};

TEST_P(PutSubImageChecks, RefuseWhatDoesNotFit) {
    const PasteCase c = GetParam();
    ZEL_Image *big = ZEL_CreateImage(nullptr, 4, 4, ZEL_UNSIGNED_CHAR);
    ZEL_Image *small = ZEL_CreateImage(nullptr, 2, 2, c.source_type);
    ASSERT_EQ(ZEL_SetImage(big, 1), 1);
    std::memset(small->Mem, 5, static_cast<size_t>(small->BytesPerImage));
    ZEL_SetError(0, "No Error");
    const ZEL_Point2 offset = at(c.x, c.y);
    EXPECT_EQ(ZEL_PutSubImage(small, big, &offset), c.result);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    if (!c.result) {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(static_cast<uint8_t *>(big->Mem)[i], 1);
        EXPECT_TRUE(zel_test::has_key(big->Info, "MaximumDataValue"));
    }
    ZEL_DestroyImage(small);
    ZEL_DestroyImage(big);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PutSubImageChecks,
    testing::Values(PasteCase{2, 2, ZEL_UNSIGNED_CHAR, 1, 0},
                    PasteCase{0, 0, ZEL_UNSIGNED_CHAR, 1, 0},
                    PasteCase{3, 0, ZEL_UNSIGNED_CHAR, 0, ZEL_ILLEGAL_PARAMETER},
                    PasteCase{0, 3, ZEL_UNSIGNED_CHAR, 0, ZEL_ILLEGAL_PARAMETER},
                    PasteCase{-1, 0, ZEL_UNSIGNED_CHAR, 0, ZEL_ILLEGAL_PARAMETER},
                    PasteCase{0, -1, ZEL_UNSIGNED_CHAR, 0, ZEL_ILLEGAL_PARAMETER},
                    PasteCase{0, 0, ZEL_SIGNED_CHAR, 0, ZEL_ILLEGAL_DATATYPE},
                    PasteCase{3, 3, ZEL_SIGNED_CHAR, 0, ZEL_ILLEGAL_DATATYPE}));

// ---------------------------------------------------------------------------
// Value ranges

struct RangeCase {
    int32_t type;
    double low, high;  // filled everywhere / placed at one element
};

void PrintTo(const RangeCase &c, std::ostream *os) {
    *os << zel_test::data_type_name(c.type);
}

class ImageRange : public testing::TestWithParam<RangeCase> {};

// The extreme is found wherever it lies (first element, inside the blocks,
// in the tail after them, last element), in the type's own order.
TEST_P(ImageRange, FindsTheExtremesAnywhere) {
    const RangeCase c = GetParam();
    const int width = 37, height = 5;  // 185 elements: blocks and a tail
    for (int position : {0, 1, 64, 100, 180, 184}) {
        for (int other : {0, 184}) {
            if (other == position) continue;
            ZEL_Image *image = ZEL_CreateImage(nullptr, width, height, c.type);
            ASSERT_NE(image, nullptr);
            ASSERT_EQ(ZEL_SetImage(image, (c.low + c.high) / 2), 1);
            ZEL_Point2 p =
                at(static_cast<int16_t>(position % width), static_cast<int16_t>(position / width));
            ZEL_PutPixel(image, &p, c.high);
            p = at(static_cast<int16_t>(other % width), static_cast<int16_t>(other / width));
            ZEL_PutPixel(image, &p, c.low);
            double hi = 0, lo = 0;
            ZEL_SetError(ZEL_NO_MATCHING_INFO, "No Matching Info");
            ASSERT_EQ(ZEL_FindImageMaxMin(image, &hi, &lo), 1);
            EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
            EXPECT_EQ(hi, c.high) << position;
            EXPECT_EQ(lo, c.low) << other;
            EXPECT_EQ(zel_test::numeric(image->Info, "MaximumDataValue"), c.high);
            EXPECT_EQ(zel_test::numeric(image->Info, "MinimumDataValue"), c.low);
            ZEL_DestroyImage(image);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageRange,
    testing::Values(RangeCase{ZEL_UNSIGNED_CHAR, 0, 255}, RangeCase{ZEL_SIGNED_CHAR, -128, 127},
                    RangeCase{ZEL_UNSIGNED_SHORT, 1, 65535},
                    RangeCase{ZEL_SIGNED_SHORT, -32768, 32767},
                    RangeCase{ZEL_UNSIGNED_INT, 2, 4294967295.0},  // unsigned order
                    RangeCase{ZEL_SIGNED_INT, -2147483648.0, 2147483647.0},
                    RangeCase{ZEL_FLOAT, -1099511627776.0, 8388607.5},
                    RangeCase{ZEL_DOUBLE_FLOAT, -1e15, 0.125}));

TEST(Image, ColourRangeSpansTheThreePlanes) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 3, 3, ZEL_COLOR);
    std::memset(image->Mem, 0, 27);
    static_cast<uint8_t *>(image->Mem)[26] = 77;  // the last blue byte
    double hi = -1, lo = -1;
    ASSERT_EQ(ZEL_FindImageMaxMin(image, &hi, &lo), 1);
    EXPECT_EQ(hi, 77.0);
    EXPECT_EQ(lo, 0.0);
    ZEL_DestroyImage(image);
}

TEST(Image, RangeScanFollowsTheFirstElementForNaNAndSignedZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> values;
        float hi, lo;
        bool hi_negative, lo_negative;
    };
    std::vector<float> long_values(200, -0.0f);
    long_values[150] = 0.0f;
    std::vector<float> nan_later(200, 1.0f);
    nan_later[90] = nan;
    nan_later[91] = 5.0f;
    nan_later[199] = -2.0f;
    const Case cases[] = {
        {{-0.0f, 0.0f, -0.0f}, 0.0f, 0.0f, true, true},
        {{0.0f, -0.0f}, 0.0f, 0.0f, false, false},
        {{-3.0f, -0.0f, 0.0f, -5.0f}, 0.0f, -5.0f, true, true},
        {long_values, 0.0f, 0.0f, true, true},
        {nan_later, 5.0f, -2.0f, false, true},
    };
    for (const Case &c : cases) {
        const auto n = static_cast<int32_t>(c.values.size());
        ZEL_Image *image = ZEL_CreateImage(nullptr, n, 1, ZEL_FLOAT);
        std::memcpy(image->Mem, c.values.data(), c.values.size() * sizeof(float));
        double hi = 0, lo = 0;
        ASSERT_EQ(ZEL_FindImageMaxMin(image, &hi, &lo), 1);
        EXPECT_EQ(hi, c.hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(std::signbit(hi), c.hi_negative);
        EXPECT_EQ(std::signbit(lo), c.lo_negative);
        ZEL_DestroyImage(image);
    }
    // A NaN first element stays as both ends.
    std::vector<float> nan_first(100, 2.0f);
    nan_first[0] = nan;
    ZEL_Image *image = ZEL_CreateImage(nullptr, 100, 1, ZEL_FLOAT);
    std::memcpy(image->Mem, nan_first.data(), 400);
    double hi = 0, lo = 0;
    ASSERT_EQ(ZEL_FindImageMaxMin(image, &hi, &lo), 1);
    EXPECT_TRUE(std::isnan(hi));
    EXPECT_TRUE(std::isnan(lo));
    ZEL_DestroyImage(image);
}

TEST(Image, RangeOfComplexIsUnsupported) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 2, 2, ZEL_COMPLEX);
    double hi = 42, lo = 43;
    EXPECT_EQ(ZEL_FindImageMaxMin(image, &hi, &lo), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
    EXPECT_EQ(hi, 42);
    EXPECT_EQ(lo, 43);
    EXPECT_EQ(ZEL_QuickImageMaxMin(image, &hi, &lo), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
    ZEL_DestroyImage(image);
}

TEST(Image, QuickRangeTrustsOnlyAUsableCache) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, 2, 2, ZEL_SIGNED_SHORT);
    const int16_t pixels[4] = {-4, 8, 0, 3};
    std::memcpy(image->Mem, pixels, sizeof pixels);
    double hi = 0, lo = 0;

    // Both keys with minimum < maximum: taken as they are, no scan.
    image->Info = ZEL_PutNumericInfo("MaximumDataValue", 10, image->Info);
    image->Info = ZEL_PutNumericInfo("MinimumDataValue", 2, image->Info);
    ASSERT_EQ(ZEL_QuickImageMaxMin(image, &hi, &lo), 1);
    EXPECT_EQ(hi, 10);
    EXPECT_EQ(lo, 2);

    // Only the maximum: scanned, and both written.
    ZEL_RemoveInfo("MinimumDataValue", image->Info);
    ASSERT_EQ(ZEL_QuickImageMaxMin(image, &hi, &lo), 1);
    EXPECT_EQ(hi, 8);
    EXPECT_EQ(lo, -4);
    EXPECT_EQ(zel_test::numeric(image->Info, "MaximumDataValue"), 8);
    EXPECT_EQ(zel_test::numeric(image->Info, "MinimumDataValue"), -4);

    // A constant fill caches minimum == maximum, which is scanned again.
    ASSERT_EQ(ZEL_SetImage(image, 6), 1);
    const ZEL_Point2 p = at(1, 1);
    ZEL_PutPixel(image, &p, 11);
    ASSERT_EQ(ZEL_QuickImageMaxMin(image, &hi, &lo), 1);
    EXPECT_EQ(hi, 11);
    EXPECT_EQ(lo, 6);

    // A colour fill writes no keys, so the quick range scans.
    ZEL_Image *colour = ZEL_CreateImage(nullptr, 2, 1, ZEL_COLOR);
    ASSERT_EQ(ZEL_SetImage(colour, 0x010203), 1);
    ASSERT_EQ(ZEL_QuickImageMaxMin(colour, &hi, &lo), 1);
    EXPECT_EQ(hi, 3);
    EXPECT_EQ(lo, 1);
    ZEL_DestroyImage(colour);
    ZEL_DestroyImage(image);
}

// ---------------------------------------------------------------------------
// Copies

ZEL_Image *pattern_image(int w, int h, int32_t type) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, w, h, type);
    auto *b = static_cast<uint8_t *>(image->Mem);
    const int bytes = ZEL_DataTypeToBands(type) * image->BytesPerImage;
    for (int i = 0; i < bytes; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return image;
}

class ImageCopy : public testing::TestWithParam<TypeCase> {};

TEST_P(ImageCopy, CopiesEveryBandIntoANewImage) {
    const TypeCase t = GetParam();
    ZEL_Image *source = pattern_image(5, 3, t.type);
    ZEL_Image *copy = ZEL_CopyImage(source, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy->DataType, t.type);
    EXPECT_EQ(copy->Width, 5);
    EXPECT_EQ(copy->Height, 3);
    EXPECT_EQ(std::memcmp(copy->Mem, source->Mem, static_cast<size_t>(15 * t.bytes * t.bands)), 0);
    ZEL_DestroyImage(copy);
    ZEL_DestroyImage(source);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ImageCopy, testing::ValuesIn(zel_test::kAllTypes),
                         zel_test::type_name);

TEST(Image, CopyOntoItselfIsTheSameImage) {
    ZEL_Image *image = pattern_image(3, 3, ZEL_FLOAT);
    image->Info = ZEL_PutNumericInfo("Key", 1, image->Info);
    EXPECT_EQ(ZEL_CopyImage(image, image), image);
    EXPECT_EQ(zel_test::numeric(image->Info, "Key"), 1);
    ZEL_DestroyImage(image);
}

TEST(Image, CopyReusesAMatchingDestination) {
    ZEL_Image *source = pattern_image(3, 2, ZEL_SIGNED_INT);
    source->Info = ZEL_PutNumericInfo("Shared", 1, source->Info);
    source->Info = ZEL_PutNumericInfo(".private", 1, source->Info);
    source->Info = ZEL_PutNumericInfo("Both", 1, source->Info);
    source->Info = ZEL_PutNumericInfo(".both", 1, source->Info);
    ZEL_Image *destination = ZEL_CreateImage(nullptr, 3, 2, ZEL_SIGNED_INT);
    destination->Info = ZEL_PutNumericInfo("Own", 2, destination->Info);
    destination->Info = ZEL_PutNumericInfo(".mine", 2, destination->Info);
    destination->Info = ZEL_PutNumericInfo("Both", 2, destination->Info);
    destination->Info = ZEL_PutNumericInfo(".both", 2, destination->Info);
    destination->Colormap = ZEL_CreateColormap(4);

    ZEL_Image *result = ZEL_CopyImage(source, destination);
    ASSERT_EQ(result, destination);
    EXPECT_EQ(std::memcmp(result->Mem, source->Mem, 24), 0);
    EXPECT_EQ(zel_test::numeric(result->Info, "Shared"), 1);
    EXPECT_EQ(zel_test::numeric(result->Info, "Own"), 2);
    EXPECT_EQ(zel_test::numeric(result->Info, ".mine"), 2);
    EXPECT_FALSE(zel_test::has_key(result->Info, ".private"));
    // On a conflict the source's public entry wins and the destination's
    // private one stays.
    EXPECT_EQ(zel_test::numeric(result->Info, "Both"), 1);
    EXPECT_EQ(zel_test::numeric(result->Info, ".both"), 2);
    EXPECT_EQ(result->Colormap, nullptr);  // the source has none
    ZEL_DestroyImage(result);
    ZEL_DestroyImage(source);
}

TEST(Image, CopyReplacesADestinationOfAnotherShape) {
    HookScope hooks;  // counts the buffers made and released
    ZEL_Image *source = pattern_image(3, 2, ZEL_UNSIGNED_SHORT);
    source->Colormap = ZEL_CreateColormap(8);
    source->Colormap->Red[5] = 99;
    source->Info = ZEL_PutNumericInfo("Shared", 1, source->Info);
    source->Info = ZEL_PutNumericInfo(".private", 1, source->Info);
    for (auto [w, h, type] :
         {std::tuple{2, 3, ZEL_UNSIGNED_SHORT}, std::tuple{3, 2, ZEL_SIGNED_SHORT}}) {
        ZEL_Image *other = ZEL_CreateImage(nullptr, w, h, type);
        const int released = CountingHooks::releases;
        ZEL_Image *result = ZEL_CopyImage(source, other);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(CountingHooks::releases, released + 1);  // `other` was destroyed
        EXPECT_EQ(result->Width, 3);
        EXPECT_EQ(result->DataType, ZEL_UNSIGNED_SHORT);
        EXPECT_EQ(std::memcmp(result->Mem, source->Mem, 12), 0);
        ASSERT_NE(result->Colormap, nullptr);
        EXPECT_NE(result->Colormap, source->Colormap);
        EXPECT_EQ(result->Colormap->Red[5], 99);
        EXPECT_EQ(zel_test::numeric(result->Info, "Shared"), 1);
        EXPECT_FALSE(zel_test::has_key(result->Info, ".private"));
        ZEL_DestroyImage(result);
    }
    ZEL_DestroyImage(source);
    EXPECT_EQ(CountingHooks::allocations, CountingHooks::releases);
}

TEST(Image, FailedCopyDestroysTheDestination) {
    HookScope hooks;
    ZEL_Image *source = pattern_image(3, 2, ZEL_FLOAT);
    ZEL_Image *other = ZEL_CreateImage(nullptr, 1, 1, ZEL_FLOAT);
    CountingHooks::fail_next = true;  // the replacement cannot be made
    EXPECT_EQ(ZEL_CopyImage(source, other), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
    EXPECT_EQ(CountingHooks::releases, 1);

    ZEL_Image *kept = ZEL_CreateImage(nullptr, 3, 2, ZEL_FLOAT);
    EXPECT_EQ(ZEL_CopyImage(nullptr, kept), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(CountingHooks::releases, 2);
    ZEL_DestroyImage(source);
}

}  // namespace
