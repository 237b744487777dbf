// Moving objects by their transforms: the matrix recipe, the fill and
// placement passes over labels and grey values, refusals and stops.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "map_fixture.hpp"
#include "objectmaps/object_transform.hpp"
#include "zel/zel.h"

namespace {

using zel_test::drawn_map;
using zel_test::label_at;
using zel_test::labels_of;
using zel_test::Map;
using zel_test::StopAfter;
using zel_test::Volume;

// ---------------------------------------------------------------------------
// The matrix recipe, checked on points: mirror first, then translate, then
// rotate about the moved centre.

struct RecipeCase {
    const char *name;
    int rx, ry, rz;  // degrees
    int tx, ty, tz;  // voxels
    // Like the points, the centre is measured from the middle of the volume, not from voxel 0.
    int cx, cy, cz;  // centre
    // One bit for each axis: 1 mirrors x, 7 mirrors all three.
    uint8_t mirror;
    std::array<double, 3> point;
    std::array<double, 3> expected;
};

void PrintTo(const RecipeCase &c, std::ostream *os) {
    *os << c.name;
}

class ObjectMatrixRecipe : public ::testing::TestWithParam<RecipeCase> {};

TEST_P(ObjectMatrixRecipe, CarriesPoints) {
    const RecipeCase &c = GetParam();
    // Value initialisation zeroes every field that the case does not set, so nothing stray can
    // enter the matrix.
    ZEL_Object object{};
    object.XRotation = c.rx;
    object.YRotation = c.ry;
    object.ZRotation = c.rz;
    object.XTranslation = c.tx;
    object.YTranslation = c.ty;
    object.ZTranslation = c.tz;
    object.XCenter = c.cx;
    object.YCenter = c.cy;
    object.ZCenter = c.cz;
    object.MirrorFlag = c.mirror;
    zel::Matrix4 m;
    // Success is 0 here, unlike the ZEL_ calls on maps, which answer 1.
    ASSERT_EQ(zel_ObjectTransformMatrix(&object, m), 0);
    for (int r = 0; r < 3; ++r) {
        // Points are column vectors: the translation sits in the fourth column and is added once.
        const double p =
            m[r][0] * c.point[0] + m[r][1] * c.point[1] + m[r][2] * c.point[2] + m[r][3];
        // The sine and cosine of a right angle are not exact in floating point, so the result is
        // compared with a tolerance.
        EXPECT_NEAR(p, c.expected[r], 1e-9) << "row " << r;
    }
    EXPECT_EQ(m[3][0], 0.0);
    EXPECT_EQ(m[3][3], 1.0);
}

// In z_rotation_after_translation, (3, 1) first moves to (4, 1). Its offset from the moved centre
// (3, 1) is (1, 0), which turns into (0, 1), so the point ends at (3, 2). Turning about the
// unmoved centre would give another point.
const RecipeCase kRecipeCases[] = {
    {"identity", 0, 0, 0, 0, 0, 0, 3, 4, 5, 0, {1, 2, 3}, {1, 2, 3}},
    {"translation", 0, 0, 0, 10, -2, 1, 3, 4, 5, 0, {1, 2, 3}, {11, 0, 4}},
    {"mirror_x_then_translate", 0, 0, 0, 10, 0, 0, 0, 0, 0, 1, {1, 2, 3}, {9, 2, 3}},
    {"mirror_all_axes", 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, {1, 2, 3}, {-1, -2, -3}},
    // 90 degrees about z turns (x, y) into (-y, x) about the centre.
    {"z_rotation_about_the_centre", 0, 0, 90, 0, 0, 0, 2, 1, 0, 0, {3, 1, 0}, {2, 2, 0}},
    // The rotation is about the moved centre c + t.
    {"z_rotation_after_translation", 0, 0, 90, 1, 0, 0, 2, 1, 0, 0, {3, 1, 0}, {3, 2, 0}},
    // Mirror, then translate, then rotate: (1, 0) -> (-1, 0) -> (0, 0) ->
    // about (1, 0): (1, -1).
    {"mirror_translate_rotate", 0, 0, 90, 1, 0, 0, 0, 0, 0, 1, {1, 0, 0}, {1, -1, 0}},
    // 180 degrees about x: (y, z) -> (-y, -z).
    {"x_rotation", 180, 0, 0, 0, 0, 0, 0, 0, 0, 0, {1, 2, 3}, {1, -2, -3}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ObjectMatrixRecipe, ::testing::ValuesIn(kRecipeCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Fixtures: a map with object 1 drawn by `inside`, object 0 elsewhere, and
// a grey volume whose value is x + 16 y + 50 z (fits every type).

constexpr int32_t kW = 16, kH = 3, kD = 2;

// In the 16 x 3 x 2 volume the values are all different and at most 15 + 32 + 50 = 97, within a
// signed char. A larger volume needs a wider type: 10 x 10 x 1 already reaches 9 + 144 = 153.
double grey_value(int x, int y, int z) {
    return x + 16 * y + 50 * z;
}

Volume grey_volume(int32_t type, int32_t w = kW, int32_t h = kH, int32_t d = kD) {
    Volume v(ZEL_CreateVolume(nullptr, w, h, d, type));
    // This is a non-fatal check because the fatal ones can only be used in functions that return
    // void. Callers therefore test the pointer again.
    EXPECT_NE(v, nullptr);
    // The counters are int16_t so that they can go into the braces of ZEL_Point3 without a
    // narrowing conversion.
    for (int16_t z = 0; z < d; ++z)
        for (int16_t y = 0; y < h; ++y)
            for (int16_t x = 0; x < w; ++x) {
                const ZEL_Point3 p{x, y, z, 0};
                ZEL_PutVoxel(v.get(), &p, grey_value(x, y, z));
            }
    return v;
}

double voxel(const ZEL_Volume *v, int x, int y, int z) {
    const ZEL_Point3 p{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z),
                       0};
    return ZEL_GetVoxel(v, &p);
}

// Object 1: x = 3 .. 6 in every row and slice.
bool in_block(int x, int, int) {
    // Columns 0 to 2 stay free on the left, so the fill always has a source in the same row.
    return x >= 3 && x <= 6;
}

Map block_map() {
    Map map =
        drawn_map(kW, kH, kD, 2, [](int x, int y, int z) { return in_block(x, y, z) ? 1 : 0; });
    // The regions are needed before any move, because only voxels inside an object's stored box
    // are placed again.
    EXPECT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 1);
    return map;
}

class ObjectMoveTypes : public ::testing::TestWithParam<int32_t> {};

TEST_P(ObjectMoveTypes, TranslationMovesLabelsAndValuesAndFillsFromTheLeft) {
    Map map = block_map();
    Volume grey = grey_volume(GetParam());
    ASSERT_NE(map, nullptr);
    ASSERT_NE(grey, nullptr);
    ZEL_Object &o = *map->Object[1];
    o.TransformFlag = 1;
    o.XTranslation = 8;
    // Drawing the map and calculating its regions may leave these flags set. Clearing them shows
    // that the move sets both.
    map->NeedsSaving = map->NeedsRegionsCalculated = 0;
    ASSERT_EQ(ZEL_RegenerateObjectMap(map.get(), grey.get()), 1);
    for (int z = 0; z < kD; ++z) {
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const bool moved_to = x >= 11 && x <= 14;
                const bool left = in_block(x, y, z);
                EXPECT_EQ(label_at(map->Volume, x, y, z), moved_to ? 1 : 0) << x << "," << y;
                // A voxel moved to takes the value from 8 columns to its left. A vacated one takes
                // its left neighbour's value after that neighbour was filled: x = 3 copies x = 2,
                // x = 4 copies the new x = 3, and so on, so column 2 spreads over the whole gap.
                const double expected = moved_to ? grey_value(x - 8, y, z)
                                        : left   ? grey_value(2, y, z)
                                                 : grey_value(x, y, z);
                EXPECT_EQ(voxel(grey.get(), x, y, z), expected) << x << "," << y << "," << z;
            }
        }
    }
    // The transform is used up by the move, so a second call would not apply it again. The box
    // opens to the whole volume because the old one no longer fits, and a full box leaves out no
    // voxel if another move comes before the regions are recalculated.
    EXPECT_EQ(o.TransformFlag, 0);
    EXPECT_EQ(o.XTranslation, 0);
    EXPECT_EQ(o.MinimumXValue, 0);
    EXPECT_EQ(o.MaximumXValue, kW - 1);
    EXPECT_EQ(o.MaximumZValue, kD - 1);
    EXPECT_EQ(map->NeedsSaving, 1);
    EXPECT_EQ(map->NeedsRegionsCalculated, 1);
}

INSTANTIATE_TEST_SUITE_P(Types, ObjectMoveTypes,
                         ::testing::Values(ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR, ZEL_UNSIGNED_SHORT,
                                           ZEL_SIGNED_SHORT, ZEL_UNSIGNED_INT, ZEL_SIGNED_INT,
                                           ZEL_FLOAT, ZEL_DOUBLE_FLOAT));

// Labels of row 0 of slice 0 after one move of the block, as text.
struct RowCase {
    // Fields in the order of the table below: the TransformFlag, the shift along x, the mirror
    // bits, an optional override of the box and the expected row with one digit for each column.
    const char *name;
    uint8_t flag;
    int tx;
    uint8_t mirror;
    int16_t box_max_x;  // -1: the box from the regions
    const char *labels;
};

void PrintTo(const RowCase &c, std::ostream *os) {
    *os << c.name;
}

class ObjectMoveRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(ObjectMoveRows, PlacesTheBlock) {
    const RowCase &c = GetParam();
    Map map = block_map();
    Volume grey = grey_volume(ZEL_SIGNED_SHORT);
    ASSERT_NE(map, nullptr);
    ZEL_Object &o = *map->Object[1];
    o.TransformFlag = c.flag;
    o.XTranslation = c.tx;
    o.MirrorFlag = c.mirror;
    // The override comes after block_map has calculated the regions, which would otherwise replace
    // it.
    if (c.box_max_x >= 0) o.MaximumXValue = c.box_max_x;
    ASSERT_EQ(ZEL_RegenerateObjectMap(map.get(), grey.get()), 1);
    // The block spans every row and these moves run along x only, so all rows end up alike and one
    // of them is enough.
    EXPECT_EQ(zel_test::rows_of(map->Volume, 1)[2], c.labels);
}

// Columns 3 to 6 plus 8 give 11 to 14. With a shift of 11 they would be 14 to 17, and 16 and 17
// fall outside. With the box cut at x = 4 only columns 3 and 4 arrive, at 11 and 12. The mirror
// with a shift of -6 takes 13 to 10 on to 7 to 4.
const RowCase kRowCases[] = {
    {"move", 1, 8, 0, -1, "0000000000011110"},
    // Any other nonzero flag copies: the block stays and appears again.
    {"copy", 2, 8, 0, -1, "0001111000011110"},
    {"copy_flag_255", 255, 8, 0, -1, "0001111000011110"},
    // Voxels carried past the edge are dropped.
    {"partly_outside", 1, 11, 0, -1, "0000000000000011"},
    // Voxels outside a stored box are filled and not placed again.
    {"box_smaller_than_object", 1, 8, 0, 4, "0000000000011000"},
    // Mirror across x = 8: x 3..6 -> 13..10.
    {"mirror", 1, 0, 1, -1, "0000000000111100"},
    // Mirror, then translate.
    {"mirror_then_translate", 1, -6, 1, -1, "0000111100000000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ObjectMoveRows, ::testing::ValuesIn(kRowCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ObjectMoves, ZRotationTurnsAboutTheObjectCentre) {
    // An L of object 1 in a 10 x 10 slice; the centres come from the regions.
    const std::vector<std::array<int, 2>> shape = {{5, 2}, {5, 3}, {5, 4}, {6, 4}, {7, 4}};
    Map map = drawn_map(10, 10, 1, 2, [&](int x, int y, int) {
        for (const auto &p : shape) {
            if (p[0] == x && p[1] == y) return 1;
        }
        return 0;
    });
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 1);
    Volume grey = grey_volume(ZEL_FLOAT, 10, 10, 1);
    ZEL_Object &o = *map->Object[1];
    // Adding 5, half of the slice's size, turns the stored offsets back into voxel coordinates:
    // the box is x 5 to 7 and y 2 to 4, so the offsets are 1 and -2.
    const int xc = o.XCenter + 5, yc = o.YCenter + 5;  // (6, 3)
    o.TransformFlag = 1;
    o.ZRotation = 90;
    ASSERT_EQ(ZEL_RegenerateObjectMap(map.get(), grey.get()), 1);
    int placed = 0;
    for (const auto &p : shape) {
        // (x, y) -> (-y, x) about the centre.
        const int tx = xc - (p[1] - yc);
        const int ty = yc + (p[0] - xc);
        EXPECT_EQ(label_at(map->Volume, tx, ty, 0), 1) << tx << "," << ty;
        // For example (5, 2) goes to (7, 2) and must bring its own grey value along.
        EXPECT_EQ(voxel(grey.get(), tx, ty, 0), grey_value(p[0], p[1], 0));
        ++placed;
    }
    double counts[2];
    ASSERT_EQ(ZEL_ComputeObjectVolumes(map.get(), counts), 1);
    // An equal count shows that no voxel of the old position kept label 1, apart from places the
    // turned shape covers again.
    EXPECT_EQ(counts[1], placed);
}

TEST(ObjectMoves, UnflaggedObjectsStayAndCentresAndIncrementsAreKept) {
    Map map = block_map();
    Volume grey = grey_volume(ZEL_UNSIGNED_CHAR);
    ASSERT_NE(map, nullptr);
    const auto labels = labels_of(map->Volume);
    ZEL_Object &o = *map->Object[1];
    o.XTranslation = 5;  // TransformFlag 0: ignored and kept
    // With no angle, shift or mirror, the flag alone sends object 0 through both passes. The fill
    // overwrites its voxels first, so only a correct placement can bring the old labels back.
    map->Object[0]->TransformFlag = 1;
    map->Object[0]->XRotationIncrement = 3;
    const int32_t centre = map->Object[0]->XCenter;
    ASSERT_EQ(ZEL_RegenerateObjectMap(map.get(), grey.get()), 1);
    EXPECT_EQ(o.XTranslation, 5);
    EXPECT_EQ(map->Object[0]->XRotationIncrement, 3);
    EXPECT_EQ(map->Object[0]->XCenter, centre);
    // Object 0 moved onto itself by the identity: labels as before.
    EXPECT_EQ(labels_of(map->Volume), labels);
}

struct RefusalCase {
    const char *name;
    int32_t volumes, w, type, error;
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class ObjectMoveRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ObjectMoveRefusals, ChangeNothing) {
    const RefusalCase &c = GetParam();
    Map map(ZEL_Create4DObjectMap(kW, kH, kD, c.volumes));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    // label_at gives a reference, so it can also set a voxel. One voxel of object 1 is enough for
    // a wrongly started move to show.
    label_at(map->Volume, 3, 0, 0) = 1;
    // The grey volume differs from the map in one respect at most, so each case meets a single
    // reason for refusal.
    Volume grey(ZEL_CreateVolume(nullptr, c.w, kH, kD, c.type));
    ASSERT_NE(grey, nullptr);
    ZEL_Object &o = *map->Object[1];
    o.TransformFlag = 1;
    o.XTranslation = 4;
    const auto labels = labels_of(map->Volume);
    // The error number is cleared first, so the value checked below can only come from this call.
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_RegenerateObjectMap(map.get(), grey.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    EXPECT_EQ(o.TransformFlag, 1);
    EXPECT_EQ(o.XTranslation, 4);
    EXPECT_EQ(labels_of(map->Volume), labels);
    EXPECT_EQ(map->NeedsSaving, 1);  // from the add only
    EXPECT_EQ(map->NeedsRegionsCalculated, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectMoveRefusals,
    ::testing::Values(
        RefusalCase{"four_dimensional", 2, kW, ZEL_SIGNED_SHORT, ZEL_ILLEGAL_PARAMETER},
        RefusalCase{"other_width", 1, kW + 1, ZEL_SIGNED_SHORT, ZEL_CONFLICTING_INPUT_OUTPUT},
        RefusalCase{"colour", 1, kW, ZEL_COLOR, ZEL_ILLEGAL_DATATYPE},
        RefusalCase{"complex", 1, kW, ZEL_COMPLEX, ZEL_ILLEGAL_DATATYPE}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ObjectMoves, NullArgumentsAreRefused) {
    Map map(ZEL_CreateObjectMap(2, 2, 2));
    Volume grey(ZEL_CreateVolume(nullptr, 2, 2, 2, ZEL_FLOAT));
    // The number is cleared before each call; otherwise the second check could pass on the error
    // left by the first.
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_RegenerateObjectMap(nullptr, grey.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_RegenerateObjectMap(map.get(), nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// Stops after `allowed` progress calls.  Depth 2: each working copy reports
// 2 calls, the fill pass 2 and the placement pass 2.
struct StopCase {
    const char *name;
    int allowed;
    // Stops while copying give result 0 and an interrupt error. Stops in the fill or placement
    // pass give result 1 and no error, although the move is undone, so the result alone does not
    // tell a caller whether the objects moved.
    int32_t result, error;
};

void PrintTo(const StopCase &c, std::ostream *os) {
    *os << c.name;
}

class ObjectMoveStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(ObjectMoveStops, LeaveBothVolumesAndTheTransformsAsTheyWere) {
    const StopCase &c = GetParam();
    Map map = block_map();
    Volume grey = grey_volume(ZEL_SIGNED_INT);
    ASSERT_NE(map, nullptr);
    ZEL_Object &o = *map->Object[1];
    o.TransformFlag = 1;
    o.XTranslation = 8;
    // The whole record is kept, so any changed field of the object would show, not only the
    // transform.
    const ZEL_Object before = o;
    const auto labels = labels_of(map->Volume);
    // The volume must be restored in place: pointers to it held elsewhere have to stay valid after
    // a stop.
    ZEL_Volume *label_volume = map->Volume;
    ZEL_Volume *grey_record = grey.get();
    map->NeedsSaving = map->NeedsRegionsCalculated = 0;
    {
        // The callback keeps answering 0 after the stop, also while the
        // volumes are restored.
        StopAfter stop(c.allowed);
        ZEL_SetError(0, "");
        EXPECT_EQ(ZEL_RegenerateObjectMap(map.get(), grey.get()), c.result);
        EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    }
    EXPECT_EQ(map->Volume, label_volume);
    EXPECT_EQ(grey.get(), grey_record);
    EXPECT_EQ(labels_of(map->Volume), labels);
    for (int z = 0; z < kD; ++z)
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                ASSERT_EQ(voxel(grey.get(), x, y, z), grey_value(x, y, z));
    EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
    EXPECT_EQ(map->NeedsSaving, 0);
    EXPECT_EQ(map->NeedsRegionsCalculated, 0);
}

// Calls 1 and 2 belong to the first copy, 3 and 4 to the second, 5 and 6 to the fill, 7 and 8 to
// the placement. With 3 allowed, the fourth call is refused inside the second copy; with 7, the
// last call of the placement is.
INSTANTIATE_TEST_SUITE_P(Cases, ObjectMoveStops,
                         ::testing::Values(StopCase{"first_copy", 0, 0, ZEL_USER_INTERRUPT},
                                           StopCase{"second_copy", 3, 0, ZEL_USER_INTERRUPT},
                                           StopCase{"fill_start", 4, 1, 0},
                                           StopCase{"fill_middle", 5, 1, 0},
                                           StopCase{"placement_start", 6, 1, 0},
                                           StopCase{"placement_end", 7, 1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ObjectMoves, ProgressRunsFromCopiesThroughBothPasses) {
    Map map = block_map();
    Volume grey = grey_volume(ZEL_FLOAT);
    ASSERT_NE(map, nullptr);
    // The flag alone is enough: an object that moves by nothing still runs through the copies and
    // both passes.
    map->Object[1]->TransformFlag = 1;
    StopAfter stop(100);
    ASSERT_EQ(ZEL_RegenerateObjectMap(map.get(), grey.get()), 1);
    // Two copies, the fill and the placement report once for each of the 2 slices: 4 * 2 = 8.
    EXPECT_EQ(StopAfter::calls(), 8);
}

}  // namespace
