// Bounding boxes, centres and voxel counts of the objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "map_fixture.hpp"
#include "zel/zel.h"

namespace {

using zel_test::draw;
using zel_test::drawn_map;
using zel_test::Map;
using zel_test::StopAfter;

using Box = std::array<int, 6>;     // minimum x, y, z, maximum x, y, z
using Centre = std::array<int, 3>;  // XCenter, YCenter, ZCenter

Box box_of(const ZEL_Object &o) {
    return {o.MinimumXValue, o.MinimumYValue, o.MinimumZValue,
            o.MaximumXValue, o.MaximumYValue, o.MaximumZValue};
}

// A centre is an offset from the middle of the volume: the sum of the two box ends halved, minus
// half the size, both as integer divisions.
Centre centre_of(const ZEL_Object &o) {
    return {o.XCenter, o.YCenter, o.ZCenter};
}

struct RegionCase {
    const char *name;
    int32_t w, h, d;
    // Gives the label for voxel (x, y, z). The map is drawn with three objects, so 0, 1 and 2 each
    // name one.
    std::function<int(int32_t, int32_t, int32_t)> labels;
    int32_t object;
    Box box;
    Centre centre;
};

// The test framework finds this overload through the argument's namespace; without it a failing
// case would be printed as raw bytes.
void PrintTo(const RegionCase &c, std::ostream *os) {
    *os << c.name;
}

class ObjectRegions : public ::testing::TestWithParam<RegionCase> {};

TEST_P(ObjectRegions, BoxAndCentre) {
    const RegionCase &c = GetParam();
    Map map = drawn_map(c.w, c.h, c.d, 3, c.labels);
    ASSERT_NE(map, nullptr);
    // Both flags start at the opposite of what is expected below, so the call itself has to change
    // them.
    map->NeedsRegionsCalculated = 1;
    map->NeedsSaving = 0;
    ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 1);
    EXPECT_EQ(box_of(*map->Object[c.object]), c.box);
    EXPECT_EQ(centre_of(*map->Object[c.object]), c.centre);
    EXPECT_EQ(map->NeedsRegionsCalculated, 0);
    EXPECT_EQ(map->NeedsSaving, 1);
}

// The block case shows the sums: x runs 2 to 6, so (2 + 6) / 2 - 8 / 2 = 0; y gives (1 + 2) / 2 -
// 3 = -2, where the 1.5 is cut to 1; z gives 4 - 5 / 2 = 2.
const RegionCase kRegionCases[] = {
    // No voxels: every axis spans the volume; 127 - 128 = -1.
    {"empty_object_256_wide", 256, 2, 1, [](int, int, int) { return 0; }, 1,
     Box{0, 0, 0, 255, 1, 0}, Centre{-1, -1, 0}},
    // Only x = 10 of a 100-wide volume: 10 - 50.
    {"one_column", 100, 4, 3, [](int x, int, int) { return x == 10 ? 2 : 0; }, 2,
     Box{10, 0, 0, 10, 3, 2}, Centre{-40, -1, 0}},
    {"block", 8, 6, 5,
     [](int x, int y, int z) { return x >= 2 && x <= 6 && y >= 1 && y <= 2 && z == 4 ? 1 : 0; }, 1,
     Box{2, 1, 4, 6, 2, 4}, Centre{0, -2, 2}},
    // Runs of one label: both ends of every run count.
    {"scattered_runs", 9, 3, 2,
     [](int x, int y, int z) {
         // No single run reaches every side. The run in row 0 gives the largest x, and the lone
         // voxels in row 2, one in each slice, give the smallest x and the largest y.
         return (y == 0 && z == 1 && x >= 3 && x <= 7) || (y == 2 && x == 1) ? 1 : 0;
     },
     1, Box{1, 0, 0, 7, 2, 1}, Centre{0, 0, -1}},
    {"corner_voxel", 5, 5, 5,
     [](int x, int y, int z) { return x == 4 && y == 4 && z == 4 ? 2 : 0; }, 2,
     Box{4, 4, 4, 4, 4, 4}, Centre{2, 2, 2}},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ObjectRegions, ::testing::ValuesIn(kRegionCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ObjectMeasures, RegionsOfDisplayedObjectsOnlyLeaveTheOthers) {
    Map map = drawn_map(6, 2, 1, 3, [](int x, int, int) { return x < 3 ? 1 : 2; });
    ASSERT_NE(map, nullptr);
    map->Object[1]->DisplayFlag = 1;  // object 2 stays hidden
    // 77 is a marker that no calculation on this small volume could produce, so a recalculated
    // centre would show.
    map->Object[2]->XCenter = 77;
    const Box hidden_box = box_of(*map->Object[2]);
    ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), 0), 1);
    EXPECT_EQ(box_of(*map->Object[1]), (Box{0, 0, 0, 2, 1, 0}));
    EXPECT_EQ(box_of(*map->Object[2]), hidden_box);
    EXPECT_EQ(map->Object[2]->XCenter, 77);
    // Object 0 has no voxels: the whole volume.
    EXPECT_EQ(box_of(*map->Object[0]), (Box{0, 0, 0, 5, 1, 0}));
}

TEST(ObjectMeasures, RegionsSkipLabelsThatBelongToNoObject) {
    // Only labels 0 and 1 have an object. Label 255 must be skipped before it is used as an index
    // into Object.
    Map map = drawn_map(5, 1, 1, 2, [](int x, int, int) { return x == 0 ? 1 : 255; });
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 1);
    EXPECT_EQ(box_of(*map->Object[1]), (Box{0, 0, 0, 0, 0, 0}));
}

// Neither volume alone gives the expected box: the first supplies minimum x and maximum y, the
// second maximum x and minimum y.
TEST(ObjectMeasures, RegionsOfAFourDimensionalMapAreTheUnion) {
    Map map(ZEL_Create4DObjectMap(6, 4, 2, 2));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    draw(map->Volumes[0], [](int x, int y, int z) { return x == 1 && y == 3 && z == 0 ? 1 : 0; });
    draw(map->Volumes[1], [](int x, int y, int z) { return x == 4 && y == 2 && z == 1 ? 1 : 0; });
    ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 1);
    EXPECT_EQ(box_of(*map->Object[1]), (Box{1, 2, 0, 4, 3, 1}));
}

TEST(ObjectMeasures, RegionsReportProgressOverEveryVolume) {
    Map map(ZEL_Create4DObjectMap(2, 2, 3, 2));
    ASSERT_NE(map, nullptr);
    // The limit of 100 is never reached, so this only counts calls: one for each of 3 slices in
    // each of 2 volumes.
    StopAfter stop(100);
    ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 1);
    EXPECT_EQ(StopAfter::calls(), 6);
}

TEST(ObjectMeasures, RegionsStoppedKeepTheFlags) {
    Map map = drawn_map(4, 2, 3, 2, [](int x, int, int z) { return x == 3 && z == 2 ? 1 : 0; });
    ASSERT_NE(map, nullptr);
    map->NeedsRegionsCalculated = 1;
    map->NeedsSaving = 0;
    // One call is allowed and the second is refused, so the scan ends before slice 2, which holds
    // all of object 1.
    StopAfter stop(1);
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
    EXPECT_EQ(map->NeedsRegionsCalculated, 1);
    EXPECT_EQ(map->NeedsSaving, 0);
    // Object 1 has not been met yet: its box is still in the empty form.
    EXPECT_EQ(box_of(*map->Object[1]), (Box{3, 1, 2, 0, 0, 0}));
}

TEST(ObjectMeasures, VolumesCountEveryObjectsVoxels) {
    Map map = drawn_map(5, 4, 3, 4, [](int x, int y, int z) { return (x + 2 * y + z) % 3; });
    ASSERT_NE(map, nullptr);
    std::vector<double> expected(4, 0.0);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                expected[(x + 2 * y + z) % 3] += 1.0;
    // Starting from -1 shows that object 3, which has no voxels, gets a written zero.
    std::vector<double> counts(4, -1.0);
    ASSERT_EQ(ZEL_ComputeObjectVolumes(map.get(), counts.data()), 1);
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(counts[3], 0.0);
}

TEST(ObjectMeasures, VolumesIgnoreDeletedVoxels) {
    Map map = drawn_map(4, 1, 1, 3, [](int x, int, int) { return x % 3; });
    ASSERT_NE(map, nullptr);
    // The row is 0, 1, 2, 0. After the deletion the counts add up to 3, not 4, because the voxel
    // of the deleted object belongs to no object.
    ASSERT_EQ(ZEL_DeleteObject(map.get(), 1), 1);
    std::vector<double> counts(3, -1.0);
    ASSERT_EQ(ZEL_ComputeObjectVolumes(map.get(), counts.data()), 1);
    EXPECT_EQ(counts[0], 2.0);
    EXPECT_EQ(counts[1], 1.0);   // the old object 2
    EXPECT_EQ(counts[2], -1.0);  // past NumberOfObjects: untouched
}

TEST(ObjectMeasures, VolumesOfAnEmptyMapAreZero) {
    // Depth 0 leaves nothing to scan, yet the call succeeds and must still write the count of
    // object 0.
    Map map(ZEL_CreateObjectMap(3, 3, 0));
    ASSERT_NE(map, nullptr);
    double count = -1.0;
    ASSERT_EQ(ZEL_ComputeObjectVolumes(map.get(), &count), 1);
    EXPECT_EQ(count, 0.0);
}

TEST(ObjectMeasures, VolumesStoppedLeavePartialCounts) {
    Map map(ZEL_CreateObjectMap(2, 2, 3));
    ASSERT_NE(map, nullptr);
    // A slice has 4 voxels. Progress is asked before each slice, so two allowed calls give 2 * 4 =
    // 8 counted voxels.
    StopAfter stop(2);
    double count = -1.0;
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_ComputeObjectVolumes(map.get(), &count), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
    EXPECT_EQ(count, 8.0);
}

TEST(ObjectMeasures, BadArgumentsAreRefused) {
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    ASSERT_NE(map, nullptr);
    double count = -1.0;
    // The whole list is evaluated before the first check, so the error number read after the loop
    // is the one left by all three calls.
    for (int32_t result :
         {ZEL_ComputeObjectVolumes(map.get(), nullptr), ZEL_ComputeObjectVolumes(nullptr, &count),
          ZEL_CalculateObjectRegions(nullptr, 1)}) {
        EXPECT_EQ(result, 0);
    }
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(count, -1.0);
    // A label volume of another type is not a map's.
    map->Volume->DataType = ZEL_SIGNED_CHAR;
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_ComputeObjectVolumes(map.get(), &count), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    map->Volume->DataType = ZEL_UNSIGNED_CHAR;
}

}  // namespace

namespace {

TEST(ObjectMeasures, LabelsAreAddressedThroughTheOffsetTables) {
    // Rows stored bottom-up: the measures must follow YTable, not assume
    // packed rows.
    Map map(ZEL_CreateObjectMap(5, 4, 2));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    int32_t *rows = map->Volume->YTable;
    // y = 0 now addresses the last stored row. Code that assumed packed rows would put the
    // object's box at y = 3.
    std::reverse(rows, rows + 4);
    draw(map->Volume, [](int x, int y, int z) { return y == 0 && z == 1 && x >= 1 ? 1 : 0; });
    double counts[2];
    ASSERT_EQ(ZEL_ComputeObjectVolumes(map.get(), counts), 1);
    // Columns 1 to 4 of one row make 4 voxels, which leaves 5 * 4 * 2 - 4 = 36 for object 0.
    EXPECT_EQ(counts[1], 4.0);
    EXPECT_EQ(counts[0], 36.0);
    ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 1);
    EXPECT_EQ(box_of(*map->Object[1]), (Box{1, 0, 1, 4, 0, 1}));
}

}  // namespace
