// Flips of every data type, in place and into another image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;

// One requested flip and the pixels it must give, in memory order. `axis` is a bit mask passed
// unchanged to ZEL_FlipImage, so one case can ask for two flips at once.
struct FlipCase {
    int32_t axis;
    std::vector<double> expected;  // of the 3 x 2 image 1 2 3 / 4 5 6
};

// googletest finds this overload by argument-dependent lookup and names the axis in a failure
// message; without it the struct would be printed as raw bytes.
void PrintTo(const FlipCase &c, std::ostream *os) {
    *os << "axis " << c.axis;
}

const FlipCase kFlips[] = {
    {ZEL_FLIPX, {3, 2, 1, 6, 5, 4}},
    {ZEL_FLIPY, {4, 5, 6, 1, 2, 3}},
    {ZEL_FLIPX | ZEL_FLIPY, {6, 5, 4, 3, 2, 1}},
    {ZEL_FLIPX | ZEL_FLIPZ | 8, {3, 2, 1, 6, 5, 4}},  // only bits 1 and 2 count
};

// Every data type: the pixels move as whole elements.
class FlipTypes : public testing::TestWithParam<std::tuple<int32_t, FlipCase>> {
  protected:
    // The 3 x 2 image whose element k (in memory order, each band) holds
    // k + 1, written byte-wise for complex.
    static Image numbered(int32_t type) {
        // For ZEL_COLOR the values 1 to 6 are packed pixels, so they land in the lowest plane and
        // the other two hold zero. ColorFlipsAllThreePlanes covers distinct planes.
        if (type != ZEL_COMPLEX) return zel_test::make_image(3, 2, type, {1, 2, 3, 4, 5, 6});
        Image image(ZEL_CreateImage(nullptr, 3, 2, type));
        auto *z = static_cast<float *>(image->Mem);
        for (int k = 0; k < 6; ++k) {
            z[2 * k] = static_cast<float>(k + 1);
            // The second half of the pair is the negated first half, so values() can tell whether
            // both halves of an element moved together.
            z[2 * k + 1] = static_cast<float>(-(k + 1));
        }
        return image;
    }
    // Reads back what numbered() wrote. The complex branch checks the sign pairing of each element
    // and returns the first halves, which lets one expected list serve all types. It reads exactly
    // six elements, so the image must hold at least 3 x 2.
    static std::vector<double> values(const ZEL_Image *image) {
        if (image->DataType != ZEL_COMPLEX) return zel_test::pixels(image);
        std::vector<double> v;
        const auto *z = static_cast<const float *>(image->Mem);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(z[2 * k + 1], -z[2 * k]);
            v.push_back(z[2 * k]);
        }
        return v;
    }
};

TEST_P(FlipTypes, IntoANewImage) {
    const auto &[type, c] = GetParam();
    Image in = numbered(type);
    Image out(ZEL_FlipImage(in.get(), c.axis, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(values(out.get()), c.expected);
    EXPECT_EQ(values(in.get()), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

// The result stays a raw pointer because `in` still owns the image; a second Held around it would
// give one image two owners.
TEST_P(FlipTypes, InPlace) {
    const auto &[type, c] = GetParam();
    Image in = numbered(type);
    ZEL_Image *same = ZEL_FlipImage(in.get(), c.axis, in.get());
    ASSERT_EQ(same, in.get());
    EXPECT_EQ(values(in.get()), c.expected);
}

// Ten types times four flips make 40 parameter sets, and each runs both tests above.
INSTANTIATE_TEST_SUITE_P(
    All, FlipTypes,
    testing::Combine(testing::Values(ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR, ZEL_UNSIGNED_SHORT,
                                     ZEL_SIGNED_SHORT, ZEL_UNSIGNED_INT, ZEL_SIGNED_INT, ZEL_FLOAT,
                                     ZEL_COMPLEX, ZEL_COLOR, ZEL_DOUBLE_FLOAT),
                     testing::ValuesIn(kFlips)));

// The planes hold 0 1 2, 10 11 12 and 20 21 22, so a plane left unflipped or mixed with another
// shows up: pixel 0 must become (2, 12, 22).
TEST(Flip, ColorFlipsAllThreePlanes) {
    Image in = zel_test::color_image(3, 1, [](int x, int, int b) { return 10 * b + x; });
    Image out(ZEL_FlipImage(in.get(), ZEL_FLIPX, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixel(out.get(), 0), zel_test::packed(2, 12, 22));
    EXPECT_EQ(zel_test::pixel(out.get(), 2), zel_test::packed(0, 10, 20));
}

// An odd length has a middle element that stays put, an even one has none. Flipping both axes
// reverses the whole buffer, so element k must hold width * height - 1 - k: for 5 x 3, element 0
// becomes 14 and element 7 stays 7.
TEST(Flip, OddAndEvenSizes) {
    for (int32_t width : {1, 2, 5, 6}) {
        for (int32_t height : {1, 2, 3}) {
            Image in(ZEL_CreateImage(nullptr, width, height, ZEL_SIGNED_INT));
            auto *v = static_cast<int32_t *>(in->Mem);
            for (int32_t k = 0; k < width * height; ++k)
                v[k] = k;
            Image out(ZEL_FlipImage(in.get(), ZEL_FLIPX | ZEL_FLIPY, nullptr));
            // This must follow the call into a new image, because it overwrites the pixels that
            // call reads. `v` points into the same buffer and so sees the flipped values.
            ZEL_FlipImage(in.get(), ZEL_FLIPX | ZEL_FLIPY, in.get());
            const auto *w = static_cast<const int32_t *>(out->Mem);
            for (int32_t k = 0; k < width * height; ++k) {
                ASSERT_EQ(w[k], width * height - 1 - k) << width << "x" << height;
                ASSERT_EQ(v[k], width * height - 1 - k) << width << "x" << height;
            }
        }
    }
}

TEST(Flip, OneRowIsUnchangedTopBottom) {
    Image in = zel_test::make_image(3, 1, ZEL_FLOAT, {1, 2, 3});
    Image out(ZEL_FlipImage(in.get(), ZEL_FLIPY, nullptr));
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{1, 2, 3}));
}

TEST(Flip, NoAxisReturnsTheOutputAsPassed) {
    Image in = zel_test::make_image(2, 1, ZEL_FLOAT, {1, 2});
    // Plants an error number first; finding it again below shows that a flip without an axis
    // neither sets nor clears the error state.
    ZEL_SetError(ZEL_BAD_MATCHING_INFO, "kept");
    EXPECT_EQ(ZEL_FlipImage(in.get(), 0, nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_BAD_MATCHING_INFO);
    // ZEL_FLIPZ alone counts as no axis for a single image, so the passed output comes back with
    // its pixels untouched.
    EXPECT_EQ(ZEL_FlipImage(in.get(), ZEL_FLIPZ, in.get()), in.get());
    EXPECT_EQ(zel_test::pixels(in.get()), (std::vector<double>{1, 2}));
}

TEST(Flip, KeepsTheValueRangeAndCopiesColormapAndInfo) {
    Image in = zel_test::make_image(2, 1, ZEL_UNSIGNED_CHAR, {1, 2});
    zel_test::put_range(in.get(), 2, 1);
    in->Colormap = zel_test::ramp_colormap(8);
    Image out(ZEL_FlipImage(in.get(), ZEL_FLIPX, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 2);
    ASSERT_NE(out->Colormap, nullptr);
    EXPECT_EQ(out->Colormap->Size, 8);
}

TEST(Flip, AReusedOutputKeepsNoRangeOfItsOwn) {
    // The input has no value range; the reused output's range described its
    // old pixels.
    Image in(ZEL_CreateImage(nullptr, 2, 1, ZEL_UNSIGNED_CHAR));
    static_cast<uint8_t *>(in->Mem)[0] = 1;
    static_cast<uint8_t *>(in->Mem)[1] = 2;
    ZEL_Image *target = ZEL_CreateImage(nullptr, 2, 1, ZEL_UNSIGNED_CHAR);
    zel_test::put_range(target, 200, 100);
    // `target` is left raw until here because `out` becomes its owner through the returned
    // pointer.
    Image out(ZEL_FlipImage(in.get(), ZEL_FLIPX, target));
    ASSERT_EQ(out.get(), target);
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{2, 1}));
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(out->Info, "MinimumDataValue"));
}

TEST(Flip, OutputOfAnotherShapeIsReplaced) {
    Image in = zel_test::make_image(2, 1, ZEL_UNSIGNED_CHAR, {1, 2});
    // Differs from the input in both size and type, so it cannot take the result as it is. The
    // test does not use `other` again after the call.
    ZEL_Image *other = ZEL_CreateImage(nullptr, 5, 5, ZEL_FLOAT);
    Image out(ZEL_FlipImage(in.get(), ZEL_FLIPX, other));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Width, 2);
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{2, 1}));
}

TEST(Flip, NullInputIsRefused) {
    // The output is created inside the call and no pointer to it is kept, so disposing of it is
    // left to the refusing function.
    EXPECT_REFUSED(ZEL_FlipImage(nullptr, ZEL_FLIPX, ZEL_CreateImage(nullptr, 1, 1, ZEL_FLOAT)),
                   ZEL_ILLEGAL_PARAMETER);
}

}  // namespace
