// Dithering: the cube's worked numbers, the diffusion, volumes, and the
// colour counts the cube cannot hold.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "imageops/dither.hpp"
#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;
using zel_test::Volume;

Image uniform(int32_t width, int32_t height, int r, int g, int b) {
    const int rgb[3] = {r, g, b};
    return zel_test::color_image(width, height, [&](int, int, int band) { return rgb[band]; });
}

Image gradient(int32_t width, int32_t height) {
    return zel_test::color_image(width, height, [](int x, int y, int b) {
        // The remainder keeps the values within a byte as long as 255 - 5 * x is not negative,
        // that is for x up to 51; the widest image made here is 40.
        return (b == 0 ? 7 * x + 3 * y : b == 1 ? 255 - 5 * x : 11 * y + 2 * x) % 256;
    });
}

struct CubeCase {
    int32_t ncolors;
    int32_t count;                  // after lowering
    std::vector<int> level_values;  // the values that represent the levels
    int32_t top_index;
};

void PrintTo(const CubeCase &c, std::ostream *os) {
    *os << c.ncolors << " colours";
}

class DitherCube : public testing::TestWithParam<CubeCase> {};

TEST_P(DitherCube, HasTheWorkedLevels) {
    const CubeCase &c = GetParam();
    const zel::DitherTables *t = zel::dither_tables(c.ncolors);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cube.count, c.count);
    EXPECT_EQ(t->cube.count_minus_one, c.count - 1);
    EXPECT_EQ(t->cube.input_levels, 256);
    const std::set<int> levels(t->level.begin(), t->level.end());
    EXPECT_EQ(levels, std::set<int>(c.level_values.begin(), c.level_values.end()));
    // Input 255 falls on the highest level, and the three tables hold that level's share of the
    // index, so their sum is the last index in use.
    EXPECT_EQ(t->red[255] + t->green[255] + t->blue[255], c.top_index);
}

// The expected numbers agree with the cube root of the count. For 256 it is about 6.35, so levels
// lie 255 / 5.35 = 47.7 apart: 0, 48, 95, 143, 191, 238. Green and blue steps of about 6.35 and
// 40.32, rounded at level 5, give 32 and 202, and 5 + 32 + 202 = 239. 64 and 8 are exact cubes, of
// 4 and 2, so their last index is the count minus one.
INSTANTIATE_TEST_SUITE_P(Counts, DitherCube,
                         testing::Values(CubeCase{256, 256, {0, 48, 95, 143, 191, 238}, 239},
                                         CubeCase{64, 64, {0, 85, 170, 255}, 63},
                                         CubeCase{100, 91, {0, 73, 146, 219}, 77},
                                         CubeCase{8, 8, {0, 255}, 7}));

TEST(DitherImage, TwoHundredFiftySixColours) {
    Image in = gradient(40, 30);
    in->Info = ZEL_PutStringInfo("Modality", "US", in->Info);
    Image out(ZEL_DitherImage(in.get(), 256, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, ZEL_UNSIGNED_CHAR);
    for (double v : zel_test::pixels(out.get()))
        ASSERT_LE(v, 239);
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 255);
    EXPECT_EQ(zel_test::info_value(out->Info, "MinimumDataValue"), 0);
    EXPECT_TRUE(zel_test::has_key(out->Info, "Modality"));
    const ZEL_Colormap *map = out->Colormap;
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->Size, 256);
    EXPECT_EQ(map->Red[0] + map->Green[0] + map->Blue[0], 0);
    EXPECT_EQ(map->Red[239], 238);
    EXPECT_EQ(map->Green[239], 238);
    EXPECT_EQ(map->Blue[239], 238);
    // Indices the cube leaves out stay black. 12 is such a gap because rounding puts green level 1
    // at 6 and level 2 at 13, so with red 0 to 5 the indices 6 to 11 are followed by 13.
    for (int off_cube : {12, 240, 255}) {
        EXPECT_EQ(map->Red[off_cube] + map->Green[off_cube] + map->Blue[off_cube], 0) << off_cube;
    }
}

TEST(DitherImage, LevelColourIsExactAndDiffusesNothing) {
    Image in = uniform(9, 7, 48, 95, 143);
    Image out(ZEL_DitherImage(in.get(), 256, nullptr));
    ASSERT_NE(out, nullptr);
    // 48, 95 and 143 are levels 1, 2 and 3, which contribute 1 + 13 + 121 = 135. The rounding
    // error is zero, so the 9 * 7 = 63 pixels are the same.
    EXPECT_EQ(zel_test::pixels(out.get()), std::vector<double>(63, 135));
    EXPECT_EQ(out->Colormap->Red[135], 48);
    EXPECT_EQ(out->Colormap->Green[135], 95);
    EXPECT_EQ(out->Colormap->Blue[135], 143);
}

TEST(DitherImage, SixtyFourAndEightColours) {
    Image in = uniform(3, 3, 85, 170, 255);
    Image out(ZEL_DitherImage(in.get(), 64, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixel(out.get(), 1, 1), 1 + 2 * 4 + 3 * 16);
    EXPECT_EQ(out->Colormap->Size, 64);
    Image corners(ZEL_DitherImage(gradient(16, 16).get(), 8, nullptr));
    ASSERT_NE(corners, nullptr);
    for (double v : zel_test::pixels(corners.get()))
        ASSERT_LE(v, 7);
    // With two levels per band the index is three bits, red lowest: 5 is 101 in binary, which
    // means red and blue at 255 and green at 0.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(corners->Colormap->Red[i], (i & 1) ? 255 : 0);
        EXPECT_EQ(corners->Colormap->Green[i], (i & 2) ? 255 : 0);
        EXPECT_EQ(corners->Colormap->Blue[i], (i & 4) ? 255 : 0);
    }
}

TEST(DitherImage, LoweredCountKeepsTheRequestedColormapSize) {
    Image out(ZEL_DitherImage(gradient(20, 20).get(), 100, nullptr));
    ASSERT_NE(out, nullptr);
    for (double v : zel_test::pixels(out.get()))
        ASSERT_LE(v, 77);
    EXPECT_EQ(out->Colormap->Size, 100);
    // The maximum follows the 100 colours asked for, not the 91 the cube was lowered to nor the
    // last index 77.
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 99);
}

TEST(DitherImage, ErrorsDiffuseToTheNeighboursNotYetVisited) {
    // The red plane is 30 everywhere; green and blue sit on level 0.  The
    // worked walk: row 0 quantises to levels 1 0 1, row 1 to 1 1 0.
    Image in = uniform(3, 2, 30, 0, 0);
    Image out(ZEL_DitherImage(in.get(), 256, nullptr));
    ASSERT_NE(out, nullptr);
    // Rounding on its own would give 1 everywhere, since 30 is nearer to 48 than to 0. The zeros
    // come from the error that earlier pixels pass on, starting with 30 - 48 = -18, and so depend
    // on the order of the walk.
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{1, 0, 1, 1, 1, 0}));
}

TEST(DitherImage, OnePixelWideColumnsPassTheErrorDown) {
    Image in = uniform(1, 3, 30, 30, 30);
    Image out(ZEL_DitherImage(in.get(), 256, nullptr));
    ASSERT_NE(out, nullptr);
    // Levels 1, 1, 0 on every plane: index 1 + 6 + 40 = 47.
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{47, 47, 0}));
}

TEST(DitherImage, NarrowAndEmptyImages) {
    // Widths 0 and 1 leave no neighbour to the side and height 1 no row below, so the diffusion
    // must not step outside the image.
    for (int32_t width : {0, 1, 2}) {
        for (int32_t height : {0, 1, 5}) {
            Image out(ZEL_DitherImage(gradient(width, height).get(), 256, nullptr));
            ASSERT_NE(out, nullptr) << width << "x" << height;
            for (double v : zel_test::pixels(out.get()))
                ASSERT_LE(v, 239);
        }
    }
}

TEST(DitherImage, SameCountBuildsTheTablesOnce) {
    Image first(ZEL_DitherImage(gradient(4, 4).get(), 200, nullptr));
    // Read after the first call, so it does not matter whether an earlier test had built the
    // tables for 200; the second call must then add nothing.
    const int64_t built = zel::dither_tables_built();
    Image second(ZEL_DitherImage(gradient(4, 4).get(), 200, nullptr));
    EXPECT_EQ(zel::dither_tables_built(), built);
    EXPECT_EQ(zel::dither_tables(200), zel::dither_tables(200));
    EXPECT_EQ(zel_test::pixels(first.get()), zel_test::pixels(second.get()));
}

TEST(DitherImage, InputAsOutputIsReplaced) {
    ZEL_Image *in = gradient(5, 5).release();
    // Made first, because the next call destroys the input.
    Image reference(ZEL_DitherImage(in, 256, nullptr));
    Image out(ZEL_DitherImage(in, 256, in));  // in destroyed
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixels(out.get()), zel_test::pixels(reference.get()));
}

TEST(DitherImage, ReusesAMatchingOutputAndItsColormap) {
    ZEL_Image *target = ZEL_CreateImage(nullptr, 4, 4, ZEL_UNSIGNED_CHAR);
    target->Colormap = zel_test::ramp_colormap(256);
    Image out(ZEL_DitherImage(gradient(4, 4).get(), 256, target));
    ASSERT_EQ(out.get(), target);
    EXPECT_EQ(out->Colormap->Red[239], 238);
    // Entry 255 lies outside the cube, so a reused colormap has to be cleared there too and may
    // not keep its old ramp.
    EXPECT_EQ(out->Colormap->Red[255], 0);
}

class DitherRefusedCount : public testing::TestWithParam<int32_t> {};

TEST_P(DitherRefusedCount, WithIllegalParameter) {
    Image in = gradient(4, 4);
    EXPECT_REFUSED(ZEL_DitherImage(in.get(), GetParam(), ZEL_CreateImage(nullptr, 4, 4, 1)),
                   ZEL_ILLEGAL_PARAMETER);
    Volume volume(ZEL_CreateVolume(nullptr, 2, 2, 2, ZEL_COLOR));
    EXPECT_REFUSED(ZEL_DitherVolume(volume.get(), GetParam(), nullptr), ZEL_ILLEGAL_PARAMETER);
}

// 7 and 257 lie just outside 8 and 256, which the tests above accept; 1 << 30 checks that a huge
// count is refused too.
INSTANTIATE_TEST_SUITE_P(OutsideTheCube, DitherRefusedCount,
                         testing::Values(-1, 0, 1, 2, 7, 257, 512, 1 << 30));

TEST(DitherImage, RefusesGreyInput) {
    Image in = zel_test::make_image(2, 2, ZEL_UNSIGNED_CHAR);
    EXPECT_REFUSED(ZEL_DitherImage(in.get(), 256, nullptr), ZEL_ILLEGAL_DATATYPE);
    ZEL_Image *input = in.release();
    EXPECT_REFUSED(ZEL_DitherImage(input, 256, input), ZEL_ILLEGAL_DATATYPE);
    EXPECT_REFUSED(ZEL_DitherImage(nullptr, 256, nullptr), ZEL_ILLEGAL_PARAMETER);
}

TEST(DitherVolume, EachSliceAsAnImageAndTheInfoUntouched) {
    const int32_t w = 6, h = 5, d = 3;
    Volume in(ZEL_CreateVolume(nullptr, w, h, d, ZEL_COLOR));
    auto *mem = static_cast<uint8_t *>(in->Mem);
    // Colour volumes are stored band after band: band b starts at b * VoxelsPerVolume and slice z
    // at z * w * h within it. The term 57 * z makes the slices differ, so mixing them up would
    // show.
    for (int b = 0; b < 3; ++b)
        for (int z = 0; z < d; ++z)
            for (int k = 0; k < w * h; ++k)
                mem[b * in->VoxelsPerVolume + z * w * h + k] =
                    static_cast<uint8_t>(31 * k + 57 * z + 90 * b);
    in->Info = ZEL_PutStringInfo("Modality", "CT", in->Info);
    Volume out(ZEL_DitherVolume(in.get(), 256, nullptr));
    ASSERT_NE(out, nullptr);
    // Unlike ZEL_DitherImage, the volume call neither copies the input's Info nor records a range
    // in a new output.
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(out->Info, "Modality"));
    ASSERT_NE(out->Colormap, nullptr);
    EXPECT_EQ(out->Colormap->Size, 256);
    for (int z = 0; z < d; ++z) {
        Image slice = zel_test::color_image(w, h, [&](int x, int y, int b) {
            return mem[b * in->VoxelsPerVolume + z * w * h + y * w + x];
        });
        Image expected(ZEL_DitherImage(slice.get(), 256, nullptr));
        const auto *got = static_cast<const uint8_t *>(out->Mem) + z * w * h;
        EXPECT_EQ(std::vector<uint8_t>(got, got + w * h),
                  std::vector<uint8_t>(static_cast<const uint8_t *>(expected->Mem),
                                       static_cast<const uint8_t *>(expected->Mem) + w * h))
            << "slice " << z;
    }
}

TEST(DitherVolume, AReusedOutputKeepsItsInfoButNotItsOldRange) {
    Volume in(ZEL_CreateVolume(nullptr, 3, 2, 2, ZEL_COLOR));
    std::memset(in->Mem, 200, static_cast<size_t>(3 * in->VoxelsPerVolume));
    ZEL_Volume *target = ZEL_CreateVolume(nullptr, 3, 2, 2, ZEL_UNSIGNED_CHAR);
    // The old range described pixels that are overwritten, so it must go, while Modality belongs
    // to the output and stays.
    target->Info = ZEL_PutNumericInfo("MaximumDataValue", 3, target->Info);
    target->Info = ZEL_PutNumericInfo("MinimumDataValue", 2, target->Info);
    target->Info = ZEL_PutStringInfo("Modality", "CT", target->Info);
    Volume out(ZEL_DitherVolume(in.get(), 256, target));
    ASSERT_EQ(out.get(), target);
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(out->Info, "MinimumDataValue"));
    EXPECT_TRUE(zel_test::has_key(out->Info, "Modality"));
}

TEST(DitherVolume, RefusesGreyInput) {
    Volume in(ZEL_CreateVolume(nullptr, 2, 2, 2, ZEL_FLOAT));
    EXPECT_REFUSED(ZEL_DitherVolume(in.get(), 256, nullptr), ZEL_ILLEGAL_DATATYPE);
    EXPECT_REFUSED(ZEL_DitherVolume(nullptr, 256, nullptr), ZEL_ILLEGAL_PARAMETER);
}

}  // namespace
