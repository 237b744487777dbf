// The map and object records: layout, creation, selection, copies, and
// appending and deleting objects.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>

#include "map_fixture.hpp"
#include "zel/zel.h"

namespace {

using zel_test::draw;
using zel_test::drawn_map;
using zel_test::labels_of;
using zel_test::Map;
using zel_test::StopAfter;

// The records as the object-map file and hosts lay them out.
static_assert(sizeof(ZEL_Object) == 152);
// Bytes 32 to 35 hold DisplayFlag, while the flags from 36 to 39 take one byte each. The colours
// from StartRed to EndBlue are 4 bytes apart, and the box limits from 128 to 138 are 2 bytes each,
// which is why Opacity can start at 140. Changing a field's type or place breaks the build here.
static_assert(offsetof(ZEL_Object, DisplayFlag) == 32);
static_assert(offsetof(ZEL_Object, TransformFlag) == 36);
static_assert(offsetof(ZEL_Object, NeighborsUsedFlag) == 39);
static_assert(offsetof(ZEL_Object, Shades) == 40);
static_assert(offsetof(ZEL_Object, StartRed) == 44);
static_assert(offsetof(ZEL_Object, EndBlue) == 64);
static_assert(offsetof(ZEL_Object, XRotation) == 68);
static_assert(offsetof(ZEL_Object, XTranslation) == 80);
static_assert(offsetof(ZEL_Object, XCenter) == 92);
static_assert(offsetof(ZEL_Object, XRotationIncrement) == 104);
static_assert(offsetof(ZEL_Object, ZTranslationIncrement) == 124);
static_assert(offsetof(ZEL_Object, MinimumXValue) == 128);
static_assert(offsetof(ZEL_Object, MaximumZValue) == 138);
static_assert(offsetof(ZEL_Object, Opacity) == 140);
static_assert(offsetof(ZEL_Object, OpacityThickness) == 144);
static_assert(offsetof(ZEL_Object, ColorWeight) == 148);
static_assert(offsetof(ZEL_ObjectMap, Version) == 0);
static_assert(offsetof(ZEL_ObjectMap, NumberOfObjects) == 4);
static_assert(offsetof(ZEL_ObjectMap, Volume) == 8);
static_assert(offsetof(ZEL_ObjectMap, Object) == 8 + sizeof(void *));
// 257 pointers lie between NumberOfObjects and ShowObject: Volume and the 256 object slots. With
// 8-byte pointers ShowObject starts at 8 + 2056 = 2064.
static_assert(offsetof(ZEL_ObjectMap, ShowObject) == 8 + 257 * sizeof(void *));
static_assert(offsetof(ZEL_ObjectMap, MinimumPixelValue) ==
              offsetof(ZEL_ObjectMap, ShowObject) + 256);
static_assert(offsetof(ZEL_ObjectMap, MaximumPixelValue) ==
              offsetof(ZEL_ObjectMap, ShowObject) + 512);
static_assert(offsetof(ZEL_ObjectMap, NeedsSaving) == offsetof(ZEL_ObjectMap, ShowObject) + 768);
static_assert(offsetof(ZEL_ObjectMap, NeedsRegionsCalculated) ==
              offsetof(ZEL_ObjectMap, NeedsSaving) + 4);
static_assert(offsetof(ZEL_ObjectMap, NumberOfVolumes) == offsetof(ZEL_ObjectMap, NeedsSaving) + 8);
// NumberOfVolumes takes a whole pointer's width here. With 8-byte pointers it sits at 2840 and
// Volumes at 2848, so 4 bytes of padding follow the count; with 4-byte pointers there is none.
static_assert(offsetof(ZEL_ObjectMap, Volumes) ==
              offsetof(ZEL_ObjectMap, NumberOfVolumes) + sizeof(void *));

// The box limits are inclusive, so a side of n voxels runs from 0 to n - 1, and a side of 0 gives
// a maximum of -1.
void expect_whole_box(const ZEL_Object &o, int w, int h, int d) {
    EXPECT_EQ(o.MinimumXValue, 0);
    EXPECT_EQ(o.MinimumYValue, 0);
    EXPECT_EQ(o.MinimumZValue, 0);
    EXPECT_EQ(o.MaximumXValue, w - 1);
    EXPECT_EQ(o.MaximumYValue, h - 1);
    EXPECT_EQ(o.MaximumZValue, d - 1);
}

TEST(ObjectMap, CreateGivesOneOriginalObjectAndZeroLabels) {
    Map map(ZEL_CreateObjectMap(4, 3, 5));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Version, 20050829);
    EXPECT_EQ(map->NumberOfObjects, 1);
    EXPECT_EQ(map->NumberOfVolumes, 1);
    ASSERT_NE(map->Volumes, nullptr);
    // Volume is an alias of one entry in Volumes, not a separate buffer, so a map's labels must be
    // released through only one of the two.
    EXPECT_EQ(map->Volumes[0], map->Volume);
    EXPECT_EQ(map->Volume->DataType, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(map->Volume->Width, 4);
    EXPECT_EQ(map->Volume->Depth, 5);
    // One byte for each voxel: 4 * 3 * 5 = 60.
    EXPECT_EQ(labels_of(map->Volume), std::vector<uint8_t>(60, 0));
    EXPECT_EQ(map->NeedsSaving, 0);
    EXPECT_EQ(map->NeedsRegionsCalculated, 0);
    // Slots past NumberOfObjects must be null; the tests of delete and copy below rely on the same
    // rule.
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(map->Object[i], nullptr);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(map->ShowObject[i], 0);
        EXPECT_EQ(map->MinimumPixelValue[i], 0);
        EXPECT_EQ(map->MaximumPixelValue[i], 0);
    }
    const ZEL_Object &o = *map->Object[0];
    EXPECT_STREQ(o.Name, "Original");
    EXPECT_EQ(o.DisplayFlag, 1);
    // The OR is zero only when every flag in it is zero, so one check covers all four.
    EXPECT_EQ(o.TransformFlag | o.MirrorFlag | o.StatusFlag | o.NeighborsUsedFlag, 0);
    EXPECT_EQ(o.Shades, 64);
    EXPECT_EQ(o.StartRed + o.StartGreen + o.StartBlue, 0);
    EXPECT_EQ(o.EndRed, 255);
    EXPECT_EQ(o.EndGreen, 255);
    EXPECT_EQ(o.EndBlue, 255);
    EXPECT_EQ(o.XCenter | o.YRotation | o.ZTranslation | o.XRotationIncrement, 0);
    EXPECT_FLOAT_EQ(o.Opacity, 0.5f);
    EXPECT_EQ(o.OpacityThickness, 1);
    EXPECT_FLOAT_EQ(o.ColorWeight, 0.5f);
    expect_whole_box(o, 4, 3, 5);
}

// A side of 0 is valid, unlike a negative one. The volume still has a non-null Mem, and the
// object's box is empty, with each maximum at -1.
TEST(ObjectMap, EmptySizesAreAllowed) {
    Map map(ZEL_CreateObjectMap(0, 0, 0));
    ASSERT_NE(map, nullptr);
    EXPECT_NE(map->Volume->Mem, nullptr);
    expect_whole_box(*map->Object[0], 0, 0, 0);
}

// One refused creation: the sizes, the number of volumes and the error number the call must leave.
struct BadCreate {
    int32_t w, h, d, volumes, error;
};

// GoogleTest finds this by argument type and uses it to name a failing case, such as 4x3x5x0,
// instead of dumping the struct's bytes.
void PrintTo(const BadCreate &c, std::ostream *os) {
    *os << c.w << 'x' << c.h << 'x' << c.d << 'x' << c.volumes;
}

class ObjectMapBadCreate : public ::testing::TestWithParam<BadCreate> {};

TEST_P(ObjectMapBadCreate, FailsWithTheError) {
    const BadCreate c = GetParam();
    // Clearing the number first means the check below sees the error of this call and not one left
    // by an earlier call.
    ZEL_SetError(0, "");
    Map map(ZEL_Create4DObjectMap(c.w, c.h, c.d, c.volumes));
    EXPECT_EQ(map, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
}

// A volume count below 1 is reported as a failed allocation, while a negative side is an illegal
// parameter. The last case has sides that are each valid, but 65536 * 65536 * 2 is 2^33 voxels,
// more than 32 bits can count.
INSTANTIATE_TEST_SUITE_P(Cases, ObjectMapBadCreate,
                         ::testing::Values(BadCreate{4, 3, 5, 0, ZEL_MALLOC_FAILED},
                                           BadCreate{4, 3, 5, -3, ZEL_MALLOC_FAILED},
                                           BadCreate{-1, 3, 5, 1, ZEL_ILLEGAL_PARAMETER},
                                           BadCreate{4, -3, 5, 2, ZEL_ILLEGAL_PARAMETER},
                                           BadCreate{65536, 65536, 2, 1, ZEL_ILLEGAL_PARAMETER}));

TEST(ObjectMap, FourDimensionalMapHasZeroedVolumesAndTheFirstCurrent) {
    Map map(ZEL_Create4DObjectMap(3, 2, 2, 3));
    ASSERT_NE(map, nullptr);
    // Fatal on a mismatch, since the loop below indexes Volumes up to 2.
    ASSERT_EQ(map->NumberOfVolumes, 3);
    EXPECT_EQ(map->Volume, map->Volumes[0]);
    for (int v = 0; v < 3; ++v) {
        ASSERT_NE(map->Volumes[v], nullptr);
        EXPECT_EQ(labels_of(map->Volumes[v]), std::vector<uint8_t>(12, 0));
        // Compares each volume with those before it, so that no two time points share a label
        // buffer.
        for (int k = 0; k < v; ++k)
            EXPECT_NE(map->Volumes[k], map->Volumes[v]);
    }
}

TEST(ObjectMap, FourDimensionalMapOfOneVolumeIsThePlainMap) {
    Map plain(ZEL_CreateObjectMap(4, 3, 2));
    Map one(ZEL_Create4DObjectMap(4, 3, 2, 1));
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Version, plain->Version);
    EXPECT_EQ(one->NumberOfObjects, 1);
    EXPECT_EQ(one->NumberOfVolumes, 1);
    EXPECT_EQ(one->Volumes[0], one->Volume);
    EXPECT_EQ(labels_of(one->Volume), labels_of(plain->Volume));
    // Compares all 152 bytes, including those of Name after its terminator, so creation must fill
    // the whole record in a repeatable way.
    EXPECT_EQ(std::memcmp(one->Object[0], plain->Object[0], sizeof(ZEL_Object)), 0);
    // Reads on past ShowObject through the minimum and maximum pixel value tables. This works
    // because the layout checks above pin the three 256-byte tables next to each other.
    EXPECT_EQ(std::memcmp(one->ShowObject, plain->ShowObject, 3 * 256), 0);
    EXPECT_EQ(one->NeedsSaving, plain->NeedsSaving);
    EXPECT_EQ(one->NeedsRegionsCalculated, plain->NeedsRegionsCalculated);
}

TEST(ObjectMap, SelectMakesAVolumeCurrent) {
    Map map(ZEL_Create4DObjectMap(3, 2, 2, 3));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(ZEL_SelectObjectMap(map.get(), 2), 1);
    EXPECT_EQ(map->Volume, map->Volumes[2]);
    // The indexes just outside the valid range 0 to 2. A refused selection must leave volume 2
    // current, not fall back to the first.
    for (int32_t bad : {-1, 3}) {
        ZEL_SetError(0, "");
        EXPECT_EQ(ZEL_SelectObjectMap(map.get(), bad), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        EXPECT_EQ(map->Volume, map->Volumes[2]);
    }
    EXPECT_EQ(ZEL_SelectObjectMap(nullptr, 0), 0);
}

TEST(ObjectMap, OldVersionsHaveOnlyTheFirstVolume) {
    Map map(ZEL_Create4DObjectMap(3, 2, 2, 2));
    ASSERT_NE(map, nullptr);
    // The map still holds two volumes, but selection goes by Version as well as by the count: with
    // this number index 1 is refused and index 0 still works.
    map->Version = 910926;
    EXPECT_EQ(ZEL_SelectObjectMap(map.get(), 0), 1);
    EXPECT_EQ(ZEL_SelectObjectMap(map.get(), 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(map->Volume, map->Volumes[0]);
}

TEST(ObjectMap, AddedObjectsTakeTheColourCycleAndDefaults) {
    Map map(ZEL_CreateObjectMap(4, 3, 2));
    ASSERT_NE(map, nullptr);
    // The expected End colours, indexed by object slot. Entry 0 only fills the place of the
    // original object, which the loop skips.
    struct Colour {
        int r, g, b;
    };
    // Objects 1..7: red, green, yellow, blue, magenta, cyan, white; 8 and 14
    // repeat the cycle with the dark components at 7.
    const Colour expected[] = {{0, 0, 0},     {255, 0, 0},   {0, 255, 0},    {255, 255, 0},
                               {0, 0, 255},   {255, 0, 255}, {0, 255, 255},  {255, 255, 255},
                               {255, 7, 7},   {7, 255, 7},   {255, 255, 7},  {7, 7, 255},
                               {255, 7, 255}, {7, 255, 255}, {248, 248, 248}};
    for (int n = 1; n <= 14; ++n) {
        ASSERT_EQ(ZEL_AddObject(map.get()), 1);
        ASSERT_EQ(map->NumberOfObjects, n + 1);
        const ZEL_Object &o = *map->Object[n];
        EXPECT_EQ(o.EndRed, expected[n].r) << n;
        EXPECT_EQ(o.EndGreen, expected[n].g) << n;
        EXPECT_EQ(o.EndBlue, expected[n].b) << n;
        // Start colours are a tenth of the End colours, cut to whole numbers: 255 gives 25, 248
        // gives 24 and 7 gives 0.
        EXPECT_EQ(o.StartRed, static_cast<int>(expected[n].r * 0.1)) << n;
        EXPECT_EQ(o.StartBlue, static_cast<int>(expected[n].b * 0.1)) << n;
        // The number in the name is one more than the slot, so the object in slot 1 is Object_2.
        EXPECT_EQ(std::string(o.Name), "Object_" + std::to_string(n + 1));
        EXPECT_EQ(o.DisplayFlag, 0);
        EXPECT_EQ(o.Shades, 16);
        EXPECT_FLOAT_EQ(o.ColorWeight, 0.5f);
        expect_whole_box(o, 4, 3, 2);
    }
    EXPECT_EQ(map->NeedsSaving, 1);
    // Adding an object gives it no voxels; all 4 * 3 * 2 = 24 labels stay 0.
    EXPECT_EQ(labels_of(map->Volume), std::vector<uint8_t>(24, 0));
}

TEST(ObjectMap, NamesSkipNumbersInUse) {
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    // Slot 2 would next be named Object_3. With that name taken by slot 1, the number moves on to
    // 4.
    std::strcpy(map->Object[1]->Name, "Object_3");
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    EXPECT_STREQ(map->Object[2]->Name, "Object_4");
}

TEST(ObjectMap, The256thObjectFitsAndThe257thIsRefusedQuietly) {
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    ASSERT_NE(map, nullptr);
    // The fatal assertion also ends the loop: if an add failed, the count would stop growing and
    // the loop would never finish.
    while (map->NumberOfObjects < 256)
        ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    EXPECT_NE(map->Object[255], nullptr);
    // A full map is an expected outcome for the caller, told by the return value alone, so the
    // error number must stay 0. The null map below is refused in the same quiet way.
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_AddObject(map.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    EXPECT_EQ(map->NumberOfObjects, 256);
    EXPECT_EQ(ZEL_AddObject(nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
}

TEST(ObjectMap, DeleteRelabelsLaterObjectsAndMarksTheDeleted) {
    // Five objects; one voxel of each, plus a voxel of 255.
    Map map = drawn_map(6, 1, 1, 5, [](int x, int, int) { return x < 5 ? x : 255; });
    ASSERT_NE(map, nullptr);
    // Kept to show that delete moves the later records down by pointer; a host's pointer to object
    // 4 stays valid and is then found in slot 3.
    ZEL_Object *four = map->Object[4];
    ASSERT_EQ(ZEL_DeleteObject(map.get(), 3), 1);
    EXPECT_EQ(map->NumberOfObjects, 4);
    EXPECT_EQ(map->Object[3], four);
    EXPECT_EQ(map->Object[4], nullptr);
    // Deleting 3 turns label 3 into 255 and lowers each label above it by one: 4 becomes 3, and
    // the old 255 becomes 254.
    EXPECT_EQ(labels_of(map->Volume), (std::vector<uint8_t>{0, 1, 2, 255, 3, 254}));
    EXPECT_EQ(map->NeedsSaving, 1);
    EXPECT_EQ(map->NeedsRegionsCalculated, 0);
    // A second delete of any object moves the 255 labels to 254.
    ASSERT_EQ(ZEL_DeleteObject(map.get(), 0), 1);
    // Deleting 0 marks its voxel 255 and lowers the other five labels by one: 1, 2, 255, 3, 254
    // become 0, 1, 254, 2, 253.
    EXPECT_EQ(labels_of(map->Volume), (std::vector<uint8_t>{255, 0, 1, 254, 2, 253}));
}

TEST(ObjectMap, DeleteRelabelsEveryTimePoint) {
    Map map(ZEL_Create4DObjectMap(3, 1, 1, 2));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    draw(map->Volumes[0], [](int x, int, int) { return x; });
    // The second volume runs the other way, 2, 1, 0, so relabelling only the current volume, or
    // copying its result to the other, would show.
    draw(map->Volumes[1], [](int x, int, int) { return 2 - x; });
    ASSERT_EQ(ZEL_DeleteObject(map.get(), 1), 1);
    EXPECT_EQ(labels_of(map->Volumes[0]), (std::vector<uint8_t>{0, 255, 1}));
    EXPECT_EQ(labels_of(map->Volumes[1]), (std::vector<uint8_t>{1, 255, 0}));
}

TEST(ObjectMap, DeletedVoxelsOfAFullMapBelongToTheNextAppendedObject) {
    Map map = drawn_map(2, 1, 1, 256, [](int x, int, int) { return x == 0 ? 10 : 255; });
    ASSERT_NE(map, nullptr);
    // Label 10 becomes 255 and label 255 becomes 254. The 255 objects left use slots 0 to 254, so
    // for now no object owns label 255.
    ASSERT_EQ(ZEL_DeleteObject(map.get(), 10), 1);
    EXPECT_EQ(labels_of(map->Volume), (std::vector<uint8_t>{255, 254}));
    EXPECT_EQ(map->NumberOfObjects, 255);
    // Room for every possible label, whatever the number of objects.
    double counts[256];
    ASSERT_EQ(ZEL_ComputeObjectVolumes(map.get(), counts), 1);
    EXPECT_EQ(counts[254], 1.0);  // the old object 255
    // The new object takes slot 255, the very value that marks deleted voxels, and so owns the
    // voxel of the deleted object 10 at once.
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    ASSERT_EQ(ZEL_ComputeObjectVolumes(map.get(), counts), 1);
    EXPECT_EQ(counts[255], 1.0);
}

// A map with this many objects and an index whose deletion must be refused.
struct QuietDelete {
    int32_t objects, index;
};

void PrintTo(const QuietDelete &c, std::ostream *os) {
    *os << c.objects << " objects, delete " << c.index;
}

class ObjectMapQuietDelete : public ::testing::TestWithParam<QuietDelete> {};

TEST_P(ObjectMapQuietDelete, ReturnsZeroAndChangesNothing) {
    const QuietDelete c = GetParam();
    // The remainder keeps each label below the object count; with one object all voxels are 0.
    Map map = drawn_map(3, 1, 1, c.objects, [&](int x, int, int) { return x % c.objects; });
    ASSERT_NE(map, nullptr);
    const auto before = labels_of(map->Volume);
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_DeleteObject(map.get(), c.index), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    EXPECT_EQ(map->NumberOfObjects, c.objects);
    EXPECT_EQ(labels_of(map->Volume), before);
    EXPECT_EQ(map->NeedsSaving, c.objects > 1 ? 1 : 0);  // only the adds set it
}

// The only object of a map can't be deleted. The other cases are a negative index, the first index
// past the end, and one far beyond it.
INSTANTIATE_TEST_SUITE_P(Cases, ObjectMapQuietDelete,
                         ::testing::Values(QuietDelete{1, 0}, QuietDelete{3, -1}, QuietDelete{3, 3},
                                           QuietDelete{3, 200}));

TEST(ObjectMap, CopyIsDeepAndKeepsTheCurrentVolume) {
    Map source(ZEL_Create4DObjectMap(3, 2, 2, 2));
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(ZEL_AddObject(source.get()), 1);
    draw(source->Volumes[0], [](int x, int, int) { return x % 2; });
    draw(source->Volumes[1], [](int, int y, int) { return y; });
    // Selecting the second volume tests that the copy's Volume is set to its own Volumes[1],
    // neither to its first volume nor to the source's buffer.
    ASSERT_EQ(ZEL_SelectObjectMap(source.get(), 1), 1);
    // Values that creation would not give, so a copy that merely kept the defaults would fail the
    // checks below.
    source->ShowObject[1] = 7;
    source->MaximumPixelValue[0] = 9;
    source->NeedsRegionsCalculated = 1;
    std::strcpy(source->Object[1]->Name, "Liver");

    Map copy(ZEL_CopyObjectMap(source.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->NumberOfObjects, 2);
    EXPECT_EQ(copy->NumberOfVolumes, 2);
    EXPECT_EQ(copy->Volume, copy->Volumes[1]);
    EXPECT_EQ(source->Volume, source->Volumes[1]);
    EXPECT_NE(copy->Volumes[0], source->Volumes[0]);
    EXPECT_EQ(labels_of(copy->Volumes[0]), labels_of(source->Volumes[0]));
    EXPECT_EQ(labels_of(copy->Volumes[1]), labels_of(source->Volumes[1]));
    EXPECT_NE(copy->Object[1], source->Object[1]);
    EXPECT_EQ(std::memcmp(copy->Object[1], source->Object[1], sizeof(ZEL_Object)), 0);
    EXPECT_EQ(copy->Object[2], nullptr);
    EXPECT_EQ(copy->ShowObject[1], 7);
    EXPECT_EQ(copy->MaximumPixelValue[0], 9);
    EXPECT_EQ(copy->NeedsSaving, source->NeedsSaving);
    EXPECT_EQ(copy->NeedsRegionsCalculated, 1);
}

TEST(ObjectMap, CopyReusesAMatchingDestinationAndEmptiesItsExtraSlots) {
    Map source = drawn_map(3, 2, 1, 2, [](int x, int, int) { return x % 2; });
    Map destination = drawn_map(3, 2, 1, 5, [](int, int, int) { return 4; });
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    ZEL_ObjectMap *kept = destination.get();
    ZEL_Volume *kept_volume = destination->Volume;
    // The call takes over the destination and may destroy it, so the smart pointer lets go first
    // and then adopts whatever comes back.
    ZEL_ObjectMap *copy = ZEL_CopyObjectMap(source.get(), destination.release());
    destination.reset(copy);
    EXPECT_EQ(copy, kept);
    EXPECT_EQ(copy->Volume, kept_volume);
    EXPECT_EQ(copy->NumberOfObjects, 2);
    // The destination had five objects and the source two, so slots 2 to 4 must be emptied, not
    // left holding old records.
    EXPECT_EQ(copy->Object[2], nullptr);
    EXPECT_EQ(copy->Object[4], nullptr);
    EXPECT_EQ(labels_of(copy->Volume), labels_of(source->Volume));
}

TEST(ObjectMap, CopyReplacesADestinationOfAnotherShape) {
    Map source(ZEL_Create4DObjectMap(3, 2, 1, 2));
    // The sides match the source and only the number of volumes differs, which is enough to rule
    // out reuse.
    Map destination(ZEL_CreateObjectMap(3, 2, 1));
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    ZEL_ObjectMap *copy = ZEL_CopyObjectMap(source.get(), destination.release());
    destination.reset(copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->NumberOfVolumes, 2);
}

TEST(ObjectMap, CopyOfItselfIsReturnedUnchanged) {
    Map map(ZEL_CreateObjectMap(3, 2, 1));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(ZEL_CopyObjectMap(map.get(), map.get()), map.get());
}

TEST(ObjectMap, CopyStoppedByProgressDestroysTheCopy) {
    Map source(ZEL_CreateObjectMap(3, 2, 4));
    ASSERT_NE(source, nullptr);
    StopAfter stop(2);
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_CopyObjectMap(source.get(), nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
}

TEST(ObjectMap, CopyStoppedInAReusedDestinationDestroysIt) {
    // Stopped while the second label volume is copied: the destination's
    // first volume has been overwritten and its second destroyed by the
    // volume copy; the half-made map is released once, without leaks.
    Map source(ZEL_Create4DObjectMap(3, 2, 2, 2));
    // A raw pointer, because the copy destroys its destination when stopped; a Map would destroy
    // it a second time.
    ZEL_ObjectMap *destination = ZEL_Create4DObjectMap(3, 2, 2, 2);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(destination, nullptr);
    // Makes the volume that the copy destroys also the destination's current one, so cleanup meets
    // a second pointer to it in Volume.
    ASSERT_EQ(ZEL_SelectObjectMap(destination, 1), 1);
    StopAfter stop(3);
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_CopyObjectMap(source.get(), destination), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
}

TEST(ObjectMap, CopyOfABadSourceIsRefused) {
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_CopyObjectMap(nullptr, nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    Map source(ZEL_CreateObjectMap(3, 2, 1));
    ASSERT_NE(source, nullptr);
    source->NumberOfObjects = 3;  // slots 1 and 2 hold no record
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_CopyObjectMap(source.get(), nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // Restores the true count before the map is destroyed at the end of the test, so that it again
    // matches the records held.
    source->NumberOfObjects = 1;
}

// There is nothing to compare; the test passes if the call returns.
TEST(ObjectMap, DestroyIgnoresNull) {
    ZEL_DestroyObjectMap(nullptr);
}

}  // namespace
