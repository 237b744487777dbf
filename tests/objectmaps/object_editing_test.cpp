// Painting, extracting, adding label volumes, relabelling (to an object and
// to the neighbours) and removing unused objects.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "map_fixture.hpp"
#include "zel/zel.h"

namespace {

using zel_test::draw;
using zel_test::draw_rows;
using zel_test::drawn_map;
using zel_test::label_at;
using zel_test::labels_of;
using zel_test::labels_volume;
using zel_test::Map;
using zel_test::rows_of;
using zel_test::StopAfter;
using zel_test::Volume;

using Rows = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Argument checks shared by the functions that take a volume with a map.

struct LabelInputCase {
    // The name becomes the suffix of the generated test name, so it has to be unique in the list
    // and may hold only letters, digits and underscores.
    const char *name;
    int32_t w, h, d, type;
    // The number ZEL_GetErrorNumber must give after each of the two calls. Both calls are held to
    // the same number, so their checks of the input volume have to agree.
    int32_t error;
};

void PrintTo(const LabelInputCase &c, std::ostream *os) {
    *os << c.name;
}

class LabelInputChecks : public ::testing::TestWithParam<LabelInputCase> {};

// Each refused call has to leave the labels, the object count and the NeedsSaving flag as they
// were. The error number is cleared before each call, so the second check cannot pass on the
// number left by the first.
TEST_P(LabelInputChecks, PutObjectAndPutMultipleObjectsRefuseAndChangeNothing) {
    const LabelInputCase c = GetParam();
    // The labels run 0, 1, 2, 0 along x, while the input below holds only ones. A call that
    // painted before it refused would therefore change some labels, and PutMultipleObjects would
    // also raise the count from 3 to 4.
    Map map = drawn_map(4, 3, 2, 3, [](int x, int, int) { return x % 3; });
    ASSERT_NE(map, nullptr);
    Volume input(ZEL_CreateVolume(nullptr, c.w, c.h, c.d, c.type));
    ASSERT_NE(input, nullptr);
    ZEL_SetVolume(input.get(), 1);
    const auto before = labels_of(map->Volume);
    map->NeedsSaving = 0;
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_PutObject(input.get(), map.get(), 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_PutMultipleObjects(input.get(), map.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    EXPECT_EQ(labels_of(map->Volume), before);
    EXPECT_EQ(map->NumberOfObjects, 3);
    EXPECT_EQ(map->NeedsSaving, 0);
}

// The second case is wrong in both type and width and expects the type error, which fixes the
// order of the checks: type first, then size. The depth case differs in one dimension only, so
// comparing width and height alone would not be enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, LabelInputChecks,
    ::testing::Values(
        LabelInputCase{"wrong_type", 4, 3, 2, ZEL_UNSIGNED_SHORT, ZEL_ILLEGAL_DATATYPE},
        LabelInputCase{"wrong_type_and_size", 5, 3, 2, ZEL_FLOAT, ZEL_ILLEGAL_DATATYPE},
        LabelInputCase{"wrong_width", 5, 3, 2, ZEL_UNSIGNED_CHAR, ZEL_CONFLICTING_INPUT_OUTPUT},
        LabelInputCase{"wrong_depth", 4, 3, 1, ZEL_UNSIGNED_CHAR, ZEL_CONFLICTING_INPUT_OUTPUT}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ObjectEditing, NullArgumentsAreRefused) {
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    Volume mask(ZEL_CreateVolume(nullptr, 2, 2, 1, ZEL_UNSIGNED_CHAR));
    ASSERT_NE(map, nullptr);
    ASSERT_NE(mask, nullptr);
    // Clearing the number after each check keeps a later call from passing on the error that an
    // earlier one left behind.
    const auto refused = [](int32_t result) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        ZEL_SetError(0, "");
    };
    refused(ZEL_PutObject(nullptr, map.get(), 0));
    refused(ZEL_PutObject(mask.get(), nullptr, 0));
    refused(ZEL_PutMultipleObjects(nullptr, map.get()));
    refused(ZEL_PutMultipleObjects(mask.get(), nullptr));
    refused(ZEL_ReassignObject(nullptr, 0, 1));
    refused(ZEL_RemoveUnusedObjects(nullptr));
    // ZEL_GetObject returns a pointer, so it cannot go through the helper above, which expects a
    // zero count or status.
    EXPECT_EQ(ZEL_GetObject(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// ---------------------------------------------------------------------------
// ZEL_PutObject and ZEL_GetObject

TEST(ObjectEditing, PutObjectPaintsTheMaskedVoxels) {
    // Every voxel starts as object 2, so a voxel outside the mask shows whether it was left alone:
    // it must still be 2 and not fall to 0.
    Map map = drawn_map(4, 3, 2, 3, [](int, int, int) { return 2; });
    // The mask holds 7 where x + y + z is odd. Any value other than zero selects a voxel; the
    // label painted is the object number passed to the call, 1, and not the 7 from the mask.
    Volume mask =
        labels_volume(4, 3, 2, [](int x, int y, int z) { return (x + y + z) % 2 ? 7 : 0; });
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_PutObject(mask.get(), map.get(), 1), 1);
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(label_at(map->Volume, x, y, z), (x + y + z) % 2 ? 1 : 2);
        }
    }
    // Painting can move the edges of several objects, so the map is marked both as unsaved and as
    // needing its regions worked out again.
    EXPECT_EQ(map->NeedsSaving, 1);
    EXPECT_EQ(map->NeedsRegionsCalculated, 1);
}

TEST(ObjectEditing, PutObjectRefusesObjectNumbersOutOfRange) {
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    Volume mask = labels_volume(2, 2, 1, [](int, int, int) { return 1; });
    ASSERT_NE(map, nullptr);
    // A new map owns one object, number 0. So -1 lies below the range, 1 is the first number past
    // it, and 255 fits in a label byte but still names no object.
    for (int32_t i : {-1, 1, 255}) {
        ZEL_SetError(0, "");
        EXPECT_EQ(ZEL_PutObject(mask.get(), map.get(), i), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    }
    EXPECT_EQ(labels_of(map->Volume), std::vector<uint8_t>(4, 0));
}

TEST(ObjectEditing, PutObjectStoppedKeepsTheSlicesDone) {
    Map map = drawn_map(2, 1, 3, 2, [](int, int, int) { return 0; });
    Volume mask = labels_volume(2, 1, 3, [](int, int, int) { return 1; });
    ASSERT_NE(map, nullptr);
    // Each slice holds two voxels. Two slices are painted before the stop takes effect, which
    // gives four ones followed by two untouched zeros. The call returns 0, yet the work already
    // done is not rolled back.
    StopAfter stop(2);
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_PutObject(mask.get(), map.get(), 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
    EXPECT_EQ(labels_of(map->Volume), (std::vector<uint8_t>{1, 1, 1, 1, 0, 0}));
}

TEST(ObjectEditing, GetObjectExtractsOneLabel) {
    Map map = drawn_map(4, 3, 2, 3, [](int x, int y, int z) { return (x + y + z) % 3; });
    ASSERT_NE(map, nullptr);
    // The result is a mask and not a copy of the labels: voxels of object 2 become 1 and the rest
    // become 0. For example, voxel (1, 1, 0) has label 2 and must read 1.
    Volume mask(ZEL_GetObject(map.get(), 2, nullptr));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->DataType, ZEL_UNSIGNED_CHAR);
    for (int z = 0; z < 2; ++z) {
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(label_at(mask.get(), x, y, z), (x + y + z) % 3 == 2 ? 1 : 0);
        }
    }
}

TEST(ObjectEditing, GetObjectReusesAMatchingOutputAndKeepsItsInfo) {
    Map map = drawn_map(4, 3, 2, 2, [](int x, int, int) { return x % 2; });
    Volume out(ZEL_CreateVolume(nullptr, 4, 3, 2, ZEL_UNSIGNED_CHAR));
    ASSERT_NE(out, nullptr);
    out->Info = ZEL_PutStringInfo("Note", "kept", out->Info);
    // Only the address is remembered, to prove that the same volume comes back. Ownership stays
    // with the wrapper.
    ZEL_Volume *kept = out.get();
    // The wrapper gives up the volume before the call and takes the result afterwards. Passing
    // out.get() instead would leave the wrapper owning the old pointer, and resetting it to that
    // same pointer would destroy the volume just returned.
    out.reset(ZEL_GetObject(map.get(), 1, out.release()));
    EXPECT_EQ(out.get(), kept);
    ZEL_SetError(0, "");
    char *note = ZEL_GetStringInfo("Note", out->Info);
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(note, "kept");
    // The string returned by ZEL_GetStringInfo belongs to the caller and is released with
    // ZEL_Free.
    ZEL_Free(note);
    EXPECT_EQ(label_at(out.get(), 1, 0, 0), 1);
    EXPECT_EQ(label_at(out.get(), 2, 0, 0), 0);
}

TEST(ObjectEditing, GetObjectReplacesAnOutputOfAnotherShape) {
    Map map = drawn_map(4, 3, 2, 2, [](int x, int, int) { return x % 2; });
    Volume out(ZEL_CreateVolume(nullptr, 4, 3, 2, ZEL_SIGNED_SHORT));
    // The size matches but the data type does not, which is enough for the output to be replaced.
    // The old volume is handed over with release(), so the wrapper does not destroy it a second
    // time.
    out.reset(ZEL_GetObject(map.get(), 0, out.release()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(label_at(out.get(), 0, 2, 1), 1);
}

TEST(ObjectEditing, GetObjectRefusalLeavesTheOutputAlone) {
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    Volume out(ZEL_CreateVolume(nullptr, 3, 3, 3, ZEL_FLOAT));
    ASSERT_NE(map, nullptr);
    ASSERT_NE(out, nullptr);
    for (int32_t i : {-1, 1}) {
        ZEL_SetError(0, "");
        // Here the wrapper keeps ownership, unlike in the tests that expect success: a refused
        // call must not consume the output, and the width is read from it at the end.
        EXPECT_EQ(ZEL_GetObject(map.get(), i, out.get()), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    }
    // The map's own label volume as the output would be destroyed under it.
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_GetObject(map.get(), 0, map->Volume), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(labels_of(map->Volume), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(out->Width, 3);  // still alive and unchanged
}

TEST(ObjectEditing, GetObjectStoppedDestroysTheOutput) {
    Map map(ZEL_CreateObjectMap(2, 2, 3));
    ASSERT_NE(map, nullptr);
    StopAfter stop(1);
    ZEL_SetError(0, "");
    // A stopped extraction yields no partial mask, in contrast to ZEL_PutObject, which keeps the
    // slices it has painted. With a null output there is nothing left for the caller to release.
    EXPECT_EQ(ZEL_GetObject(map.get(), 0, nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
}

TEST(ObjectEditing, ProgressIsReportedPerSliceBeforeIt) {
    Map map(ZEL_CreateObjectMap(2, 2, 4));
    ASSERT_NE(map, nullptr);
    // The limit of 100 is far above the four slices, so the helper only counts calls here and
    // never stops the work.
    StopAfter stop(100);
    Volume mask(ZEL_GetObject(map.get(), 0, nullptr));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(StopAfter::calls(), 4);
}

// ---------------------------------------------------------------------------
// ZEL_PutMultipleObjects

TEST(ObjectEditing, PutMultipleObjectsAppendsOneObjectPerLabel) {
    // The map starts with three objects and every voxel labelled 2. The new labels reach 5, so
    // five objects are appended and the count becomes 3 + 5 = 8. Label n turns into object 3 + n -
    // 1.
    Map map = drawn_map(6, 1, 1, 3, [](int, int, int) { return 2; });
    Volume labels = labels_volume(6, 1, 1, [](int x, int, int) { return x; });
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_PutMultipleObjects(labels.get(), map.get()), 1);
    EXPECT_EQ(map->NumberOfObjects, 8);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(map->Object[i]->DisplayFlag, 1) << i;
    // Label 1 becomes object 3 and label 5 object 7; zeros keep their label.
    EXPECT_EQ(labels_of(map->Volume), (std::vector<uint8_t>{2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(map->NeedsSaving, 1);
    EXPECT_EQ(map->NeedsRegionsCalculated, 1);
}

TEST(ObjectEditing, PutMultipleObjectsRefusesWhatTheMapCannotHold) {
    // With 252 objects and labels up to 5 the map would need 257, one more than the 256 a label
    // byte can tell apart. The check has to come before the first object is added, or the count
    // and labels would be left half changed.
    Map map = drawn_map(6, 1, 1, 252, [](int, int, int) { return 0; });
    Volume labels = labels_volume(6, 1, 1, [](int x, int, int) { return x; });
    ASSERT_NE(map, nullptr);
    map->NeedsSaving = 0;
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_PutMultipleObjects(labels.get(), map.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(map->NumberOfObjects, 252);
    EXPECT_EQ(labels_of(map->Volume), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(map->NeedsSaving, 0);
    // One label fewer fits exactly.
    label_at(labels.get(), 5, 0, 0) = 4;
    // The highest label is now 4, and 252 + 4 = 256 is the largest count a map can hold.
    ASSERT_EQ(ZEL_PutMultipleObjects(labels.get(), map.get()), 1);
    EXPECT_EQ(map->NumberOfObjects, 256);
}

TEST(ObjectEditing, PutMultipleObjectsOfZerosStillSetsTheFlags) {
    Map map(ZEL_CreateObjectMap(3, 2, 1));
    Volume labels = labels_volume(3, 2, 1, [](int, int, int) { return 0; });
    ASSERT_NE(map, nullptr);
    // A volume of zeros adds no object and paints no voxel. The call still counts as a success and
    // marks the map, so the flags do not tell whether any label changed.
    ASSERT_EQ(ZEL_PutMultipleObjects(labels.get(), map.get()), 1);
    EXPECT_EQ(map->NumberOfObjects, 1);
    EXPECT_EQ(labels_of(map->Volume), std::vector<uint8_t>(6, 0));
    EXPECT_EQ(map->NeedsSaving, 1);
    EXPECT_EQ(map->NeedsRegionsCalculated, 1);
}

TEST(ObjectEditing, PutMultipleObjectsScansInsteadOfTrustingAStaleRange) {
    // The fill caches the range 0..0; labels written afterwards leave it
    // stale.  A stale 1..0 cache could not be trusted either way, so the
    // cache here claims a maximum of 1 while the labels reach 4.
    Map map(ZEL_CreateObjectMap(4, 1, 1));
    Volume labels(ZEL_CreateVolume(nullptr, 4, 1, 1, ZEL_UNSIGNED_CHAR));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_SetVolume(labels.get(), 1), 1);
    // Together with the fill by 1 above, the volume now claims the range 0 to 1, while the next
    // line draws labels 1 to 4 straight into the voxels.
    labels->Info = ZEL_PutNumericInfo("MinimumDataValue", 0, labels->Info);
    draw(labels.get(), [](int x, int, int) { return x + 1; });
    ASSERT_EQ(ZEL_PutMultipleObjects(labels.get(), map.get()), 1);
    // The one object of a new map plus four labels gives 5. Relying on the cached maximum of 1
    // would give 2 and leave labels 2 to 4 without objects.
    EXPECT_EQ(map->NumberOfObjects, 5);
    EXPECT_EQ(labels_of(map->Volume), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(ObjectEditing, PutMultipleObjectsOnAMapWithoutObjectsStartsAtZero) {
    Map map(ZEL_CreateObjectMap(3, 1, 1));
    Volume labels = labels_volume(3, 1, 1, [](int x, int, int) { return x; });
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_RemoveUnusedObjects(map.get()), 0);  // object 0 has voxels
    // Object 0 can be removed only when no voxel carries its label, so all three voxels get 200, a
    // label that no object owns.
    label_at(map->Volume, 0, 0, 0) = 200;
    label_at(map->Volume, 1, 0, 0) = 200;
    label_at(map->Volume, 2, 0, 0) = 200;
    // Removing object 0 also shifts the unowned label 200 down to 199, which is why 199 shows up
    // in the final labels. There, input label 0 leaves its voxel alone, and labels 1 and 2 become
    // objects 0 and 1.
    ASSERT_EQ(ZEL_RemoveUnusedObjects(map.get()), 1);
    ASSERT_EQ(map->NumberOfObjects, 0);
    ASSERT_EQ(ZEL_PutMultipleObjects(labels.get(), map.get()), 1);
    EXPECT_EQ(map->NumberOfObjects, 2);
    EXPECT_EQ(labels_of(map->Volume), (std::vector<uint8_t>{199, 0, 1}));
}

// ---------------------------------------------------------------------------
// ZEL_ReassignObject to an object

TEST(ObjectEditing, ReassignRelabelsAndOpensBothBoxes) {
    Map map = drawn_map(4, 3, 2, 3, [](int x, int, int) { return x % 3; });
    ASSERT_NE(map, nullptr);
    // Along x the labels 0, 1, 2, 0 become 0, 2, 2, 0. Object 1 ends up without voxels but stays
    // in the map, since the call relabels and does not remove.
    ASSERT_EQ(ZEL_ReassignObject(map.get(), 1, 2), 1);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(label_at(map->Volume, x, 1, 1), x % 3 == 1 ? 2 : x % 3);
    for (int i : {1, 2}) {
        const ZEL_Object &o = *map->Object[i];
        EXPECT_EQ(o.MinimumXValue + o.MinimumYValue + o.MinimumZValue, 0);
        // An opened box reaches the full width, height and depth, one past the last index. Object
        // 0 takes no part and keeps its maximum of 3, which is the width less one.
        EXPECT_EQ(o.MaximumXValue, 4);
        EXPECT_EQ(o.MaximumYValue, 3);
        EXPECT_EQ(o.MaximumZValue, 2);
    }
    EXPECT_EQ(map->Object[0]->MaximumXValue, 3);
    EXPECT_EQ(map->NeedsSaving, 1);
    EXPECT_EQ(map->NeedsRegionsCalculated, 1);
}

struct QuietReassign {
    int32_t from, to;
};

void PrintTo(const QuietReassign &c, std::ostream *os) {
    *os << c.from << " to " << c.to;
}

class ObjectReassignQuiet : public ::testing::TestWithParam<QuietReassign> {};

// Numbers that name no object, or the same object twice, give 0 without setting an error. A caller
// therefore cannot tell such a call from others by the error number, unlike with ZEL_PutObject.
TEST_P(ObjectReassignQuiet, ReturnsZeroAndChangesNothing) {
    const QuietReassign c = GetParam();
    Map map = drawn_map(4, 3, 1, 3, [](int x, int, int) { return x % 3; });
    ASSERT_NE(map, nullptr);
    map->NeedsSaving = 0;
    const auto before = labels_of(map->Volume);
    ZEL_SetError(0, "");
    EXPECT_EQ(ZEL_ReassignObject(map.get(), c.from, c.to), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    EXPECT_EQ(labels_of(map->Volume), before);
    EXPECT_EQ(map->NeedsSaving, 0);
}

// The target -1 asks for reassignment to the neighbours, so the last two pairs check that a source
// out of range is turned down in that mode too. The map has objects 0 to 2, so 3 is the first
// number past them.
INSTANTIATE_TEST_SUITE_P(Cases, ObjectReassignQuiet,
                         ::testing::Values(QuietReassign{2, 2}, QuietReassign{1, 3},
                                           QuietReassign{-1, 0}, QuietReassign{3, 0},
                                           QuietReassign{3, -1}, QuietReassign{-2, -1}));

TEST(ObjectEditing, NeighbourReassignmentNeedsTwoObjects) {
    Map map(ZEL_CreateObjectMap(3, 3, 1));
    ASSERT_NE(map, nullptr);
    ZEL_SetError(0, "");
    // With a single object there is no other label a voxel could take, so the call does nothing
    // and sets no error.
    EXPECT_EQ(ZEL_ReassignObject(map.get(), 0, -1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
}

// ---------------------------------------------------------------------------
// ZEL_ReassignObject to the neighbours: one slice drawn as rows of labels;
// objects listed in `hidden` are not displayed.

struct NeighborCase {
    const char *name;
    int32_t objects;
    // Object numbers whose DisplayFlag is cleared before the call; the other objects are all
    // displayed.
    std::vector<int> hidden;
    Rows before;
    int32_t from;
    Rows after;
};

void PrintTo(const NeighborCase &c, std::ostream *os) {
    *os << c.name;
}

class NeighborReassignment : public ::testing::TestWithParam<NeighborCase> {};

TEST_P(NeighborReassignment, FollowsTheVoteOrderAndPasses) {
    const NeighborCase &c = GetParam();
    const auto w = static_cast<int32_t>(c.before[0].size());
    const auto h = static_cast<int32_t>(c.before.size());
    Map map = drawn_map(w, h, 1, c.objects, [](int, int, int) { return 0; });
    ASSERT_NE(map, nullptr);
    // The display flags decide who may vote, so each is set outright and the hidden ones are
    // cleared afterwards. The case then does not depend on the flags that new objects happen to
    // get.
    for (int i = 0; i < c.objects; ++i)
        map->Object[i]->DisplayFlag = 1;
    for (int i : c.hidden)
        map->Object[i]->DisplayFlag = 0;
    draw_rows(map->Volume, c.before);
    map->NeedsSaving = 0;
    map->NeedsRegionsCalculated = 0;
    // This is a copy and not a reference, because a reference would follow a change made by the
    // call and the comparison at the end would always hold.
    const ZEL_Object box = *map->Object[c.from];
    EXPECT_EQ(ZEL_ReassignObject(map.get(), c.from, -1), 1);
    EXPECT_EQ(rows_of(map->Volume), c.after);
    EXPECT_EQ(map->NeedsSaving, 1);
    // Reassignment to neighbours leaves the boxes and the regions flag alone, whereas reassignment
    // to a given object opens both boxes and sets the flag.
    EXPECT_EQ(map->NeedsRegionsCalculated, 0);
    EXPECT_EQ(map->Object[c.from]->MaximumXValue, box.MaximumXValue);
}

// Voxels of the object being reassigned do not vote. In the five-thick case the voxel at x 5, y 1
// sees three 2s above and two 3s at its right and becomes 2; the one below it sees only three 3s
// and becomes 3.
const NeighborCase kNeighborCases[] = {
    // Four neighbours of 2 and four of 3: 2 is met first (row above) and wins.
    {"tie_goes_to_first_met", 4, {}, {"223", "213", "332"}, 1, {"223", "223", "332"}},
    // The same counts with 3 met first.
    {"tie_goes_to_first_met_mirrored", 4, {}, {"332", "312", "223"}, 1, {"332", "332", "223"}},
    // A plain majority beats the label met first.
    {"majority_wins", 4, {}, {"233", "313", "333"}, 1, {"233", "333", "333"}},
    // Hidden objects and labels past the count do not vote.
    {"hidden_and_unowned_do_not_vote", 4, {3}, {"339", "313", "332"}, 1, {"339", "323", "332"}},
    // Enclosed only by hidden objects: nothing changes, still success.
    {"enclosed_by_hidden", 3, {2}, {"222", "212", "222"}, 1, {"222", "212", "222"}},
    // A thick object is eaten from its surface inward, one layer per pass;
    // decisions in one pass see only the labels from before it.
    {"layers_from_the_surface",
     3,
     {},
     {"2222222", "2111112", "2111112", "2111112", "2222222"},
     1,
     {"2222222", "2222222", "2222222", "2222222", "2222222"}},
    // Five voxels thick: three passes, the centre decided last (by the
    // layer of 2s and 3s that the second pass left around it).
    {"five_thick",
     4,
     {},
     {"2222222", "2111113", "2111113", "2111113", "2111113", "2111113", "2222222"},
     1,
     {"2222222", "2222223", "2222233", "2222333", "2222233", "2222223", "2222222"}},
    // Within one pass a voxel decided earlier does not vote for later ones:
    // the second 1 sees the old 1 and the 3 (seeing the new 2 would tie, and
    // the 2 met first would win).
    {"pass_sees_old_labels", 4, {}, {"2113"}, 1, {"2233"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, NeighborReassignment, ::testing::ValuesIn(kNeighborCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ObjectEditing, NeighbourVoteVisitsZOutermost) {
    // Voxel (1, 1, 1) of object 1: two neighbours of 3 at z = 0 (x = 2, y 1
    // and 2) tie with two of 2 at z = 2 (x = 0, y 0 and 1).  Visiting z
    // outermost meets 3 first; y or x outermost would meet 2 first.
    Map map = drawn_map(3, 3, 3, 4, [](int x, int y, int z) {
        // Voxel (1, 1, 1) is the centre of the cube, so all the other voxels are its neighbours.
        // Apart from the two 3s and two 2s they are of object 1 and do not vote, which leaves an
        // exact tie for the visiting order to settle.
        if (z == 0 && x == 2 && y >= 1) return 3;
        if (z == 2 && x == 0 && y <= 1) return 2;
        return 1;
    });
    ASSERT_NE(map, nullptr);
    for (int i = 0; i < 4; ++i)
        map->Object[i]->DisplayFlag = 1;
    ASSERT_EQ(ZEL_ReassignObject(map.get(), 1, -1), 1);
    EXPECT_EQ(label_at(map->Volume, 1, 1, 1), 3);
}

// ---------------------------------------------------------------------------
// ZEL_RemoveUnusedObjects

TEST(ObjectEditing, RemoveUnusedObjectsKeepsOrderAndRelabels) {
    // Objects 1 and 3 have no voxels. Label 255 belongs to no object and does not keep one alive.
    Map map = drawn_map(6, 1, 1, 5, [](int x, int, int) {
        const int labels[] = {0, 2, 4, 4, 255, 0};
        return labels[x];
    });
    ASSERT_NE(map, nullptr);
    ZEL_Object *two = map->Object[2];
    ZEL_Object *four = map->Object[4];
    map->NeedsSaving = 0;
    EXPECT_EQ(ZEL_RemoveUnusedObjects(map.get()), 2);
    EXPECT_EQ(map->NumberOfObjects, 3);
    // The surviving objects are moved to lower slots by pointer, not copied, so a pointer a caller
    // holds to one of them stays good while its number changes. The slot past the new count is
    // cleared.
    EXPECT_EQ(map->Object[1], two);
    EXPECT_EQ(map->Object[2], four);
    EXPECT_EQ(map->Object[3], nullptr);
    // Labels 2 and 4 follow their objects to 1 and 2. The unowned 255 becomes 254: it drops by one
    // here, not by the number of objects removed.
    EXPECT_EQ(labels_of(map->Volume), (std::vector<uint8_t>{0, 1, 2, 2, 254, 0}));
    EXPECT_EQ(map->NeedsSaving, 1);
}

TEST(ObjectEditing, RemoveUnusedObjectsCountsEveryTimePoint) {
    Map map(ZEL_Create4DObjectMap(3, 1, 1, 2));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    ASSERT_EQ(ZEL_AddObject(map.get()), 1);
    draw(map->Volumes[0], [](int, int, int) { return 0; });
    // Object 2 appears only in the second volume and object 1 in neither. Looking at the first
    // volume alone would remove both and return 2 instead of 1.
    draw(map->Volumes[1], [](int x, int, int) { return x == 2 ? 2 : 0; });
    map->NeedsSaving = 0;
    EXPECT_EQ(ZEL_RemoveUnusedObjects(map.get()), 1);
    EXPECT_EQ(labels_of(map->Volumes[1]), (std::vector<uint8_t>{0, 0, 1}));
}

TEST(ObjectEditing, RemoveUnusedObjectsWithEveryObjectUsedChangesNothing) {
    Map map = drawn_map(3, 1, 1, 3, [](int x, int, int) { return x; });
    ASSERT_NE(map, nullptr);
    map->NeedsSaving = 0;
    // The return value is the number of objects removed, so 0 is no failure here, and the map is
    // not marked as changed.
    EXPECT_EQ(ZEL_RemoveUnusedObjects(map.get()), 0);
    EXPECT_EQ(map->NumberOfObjects, 3);
    EXPECT_EQ(map->NeedsSaving, 0);
}

}  // namespace
