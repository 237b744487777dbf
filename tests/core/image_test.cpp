// Images: creation refusals, ownership and the alternate hooks, edges and
// pasting.  What images share with volumes (sizes, element access, fills,
// value ranges, copies) is tested on both in record_test.cpp.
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

struct BadCreate {
    int32_t width, height, type;
    // The error number expected after the null return.
    int32_t error;
};

void PrintTo(const BadCreate &c, std::ostream *os) {
    *os << c.width << "x" << c.height << " " << zel_test::data_type_name(c.type);
}

class ImageCreateRefused : public testing::TestWithParam<BadCreate> {};

TEST_P(ImageCreateRefused, WithItsError) {
    const BadCreate c = GetParam();
    // Clears the error first, so that the number read below comes from this call.
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(ZEL_CreateImage(nullptr, c.width, c.height, c.type), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
}

// The limit is 2^31 - 1 = 2147483647 bytes for all planes together. A 30000 x 30000 plane takes
// 900000000 bytes and fits, but three take 2700000000 and do not. The last case has no pixels at
// all, but its row of 2^30 eight-byte values would need 2^33 bytes. Types 3 and 0 are no data
// types.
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
    // No columns, no rows, and neither: fills and copies succeed with nothing to do, and just the
    // range scan refuses, since there is no first pixel to start from.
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
    // Exactly 4 x 3 values. Pixel (3, 2) is the last of them, at index 2 * 4 + 3 = 11, so the
    // check below also proves the row stride.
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
    // Makes the pixel request fail. The count of zero releases then shows that the failure path
    // hands nothing to the free hook.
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
    // Kept because the image record is gone after the destroy, while the test still has to release
    // the pixels.
    void *mem = image->Mem;
    // Removed after the creation, so the pixels come from a hook but have no matching hook to go
    // back to.
    ZEL_AlternateFreeFunction(nullptr);
    ZEL_DestroyImage(image);  // the heap did not make it, so it is not freed there
    EXPECT_EQ(CountingHooks::releases, 0);
    std::free(mem);
}

TEST(Image, HookSettersReturnWhatTheyInstall) {
    // A setter returns the new hook and not the previous one, so a caller cannot use the result to
    // restore an earlier hook.
    EXPECT_EQ(ZEL_AlternateAllocateFunction(&CountingHooks::allocate), &CountingHooks::allocate);
    EXPECT_EQ(ZEL_AlternateFreeFunction(&CountingHooks::release), &CountingHooks::release);
    // Setting both back to null also matters for later tests, which would otherwise allocate
    // through these hooks.
    EXPECT_EQ(ZEL_AlternateAllocateFunction(nullptr), nullptr);
    EXPECT_EQ(ZEL_AlternateFreeFunction(nullptr), nullptr);
}

TEST(Image, DestroyAcceptsNull) {
    ZEL_DestroyImage(nullptr);
}

// Edges: which pixels of a w x h image an edge fill sets, by its definition
// clipped to the image.
std::vector<bool> expected_edges(int w, int h, int xe, int ye) {
    std::vector<bool> set(static_cast<size_t>(w * h), false);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Border rows take the full width. Once 2 * ye reaches h, the two bands meet and cover
            // everything: with h = 5 and ye = 3, y < 3 and y >= 2 leave no row out.
            const bool row = ye > 0 && (y < ye || y >= h - ye);
            // Columns count just in the rows between the bands. For 6 x 5 with xe = 2 and ye = 1,
            // rows 0 and 4 give 12 pixels and rows 1 to 3 give four each, 24 of 30 in all.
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
    // Fills with 1 and records 1 as the range, which the check on the maximum relies on below.
    ASSERT_EQ(ZEL_SetImage(image, 1), 1);
    ASSERT_EQ(ZEL_SetImageEdges(image, -9, c.xe, c.ye), 1);
    // A negative edge counts as no edge, so the 5 x 4 case with -2 and -1 must stay at 1
    // throughout.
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
    // 16 pixels less the 2 x 2 centre, whose indices 5, 6, 9 and 10 are checked next.
    EXPECT_EQ(border, 12);
    for (int i : {5, 6, 9, 10})
        EXPECT_EQ(static_cast<uint8_t *>(image->Mem)[i], 0);
    ZEL_DestroyImage(image);
}

TEST(Image, EdgesRefuseColourAndComplex) {
    // The type is refused although the edges themselves would fit the image.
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
    // Bands lie one after the other, so the loop below numbers the small image 1 to 4 in the first
    // band, 5 to 8 in the second and 9 to 12 in the third.
    ZEL_Image *small = ZEL_CreateImage(nullptr, 2, 2, ZEL_COLOR);
    ASSERT_EQ(ZEL_SetImage(big, 0), 1);
    for (int i = 0; i < 12; ++i)
        static_cast<uint8_t *>(small->Mem)[i] = static_cast<uint8_t>(i + 1);
    // Range keys that the paste makes stale, and an unrelated key that must outlive it.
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
                // The value the small image holds at the matching place, or the background 0. In
                // band 1 at (3, 2) it is 4 + 0 + 1 + 1 = 6, found at index 16 + 8 + 3 = 27 of the
                // big image.
                const int expected = in ? band * 4 + (y - 2) * 2 + (x - 2) + 1 : 0;
                EXPECT_EQ(b[band * 16 + y * 4 + x], expected);
            }
        }
    }
    // The pasted pixels may lie outside the recorded range, so both range keys have to go and a
    // later reader must scan again.
    EXPECT_FALSE(zel_test::has_key(big->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(big->Info, "MinimumDataValue"));
    EXPECT_EQ(zel_test::numeric(big->Info, "Keep"), 3.0);
    ZEL_DestroyImage(small);
    ZEL_DestroyImage(big);
}

struct PasteCase {
    int16_t x, y;
    int32_t source_type;
    // The return value, 1 or 0, and the error number, which stays 0 on success.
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
    // Filled as raw bytes, which works for whatever source type the case names; 5 differs from the
    // background, so a stray write would show.
    std::memset(small->Mem, 5, static_cast<size_t>(small->BytesPerImage));
    ZEL_SetError(0, "No Error");
    const ZEL_Point2 offset = at(c.x, c.y);
    EXPECT_EQ(ZEL_PutSubImage(small, big, &offset), c.result);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    // A refusal must come before the first write: the pixels still hold 1, and the range keys that
    // describe them are still there.
    if (!c.result) {
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(static_cast<uint8_t *>(big->Mem)[i], 1);
        EXPECT_TRUE(zel_test::has_key(big->Info, "MaximumDataValue"));
    }
    ZEL_DestroyImage(small);
    ZEL_DestroyImage(big);
}

// The big image is 4 x 4 and the small one 2 x 2, so offset 2 ends exactly at the border and
// offset 3 reaches column or row 5. The last case is wrong in both type and place, and the type
// error is the one reported.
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

}  // namespace
