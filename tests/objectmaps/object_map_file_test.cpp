// The object-map file: every layout the loader reads, round trips of the
// layout it writes, the bytes of its runs, corrupt and truncated files,
// names, progress, and saves that fail without losing the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "big_endian_writer.hpp"
#include "map_fixture.hpp"
#include "zel/zel.h"

namespace {

using zel_test::BigEndianWriter;
using zel_test::labels_of;
using zel_test::Map;
using zel_test::ScratchFolder;

// ---------------------------------------------------------------------------
// Files of every layout, built field by field

enum class Labels { kRaw, kBitMasks, kRuns };

// Describes one file format together with the content the test puts in it. The same entry drives
// the writer and the expectations, so both must read each field the same way.
struct Layout {
    const char *name;
    int32_t first_word;  // 0: no version word (the file starts with the width)
    int32_t version;     // what the loader reports
    size_t record;       // bytes per object record: 68 or 152
    // Raw slices are written byte for byte; bit masks and plain labels are both packed as runs.
    // The difference between those two lies in the stored byte, not in the packing.
    Labels labels;
    // True when the header has a word for the object count. Layouts without it must carry eight
    // records, as the loader has no other way to learn the number.
    bool stores_objects;
    // True when the header has a word for the volume count; without it the file holds one volume.
    bool stores_volumes;
    int32_t objects;  // in the file
    int32_t volumes;
};

// The three sizes differ from one another, so swapped dimensions would show up. They give 24
// voxels per volume and 12 per slice.
constexpr int32_t kWidth = 4, kHeight = 3, kDepth = 2;
constexpr int64_t kVoxels = int64_t{kWidth} * kHeight * kDepth;
constexpr int64_t kSlice = int64_t{kWidth} * kHeight;

// The label of voxel i of volume v as the loader gives it; runs of three
// voxels that cross the rows.
uint8_t expected_label(const Layout &layout, int64_t i, int32_t v) {
    // A byte with exactly one bit set stands for that bit's number. Voxel 12 is stored as 16 and
    // loads as 4. A byte of 3 has two bits set and a byte of 0 has none, and both load as label 0.
    if (layout.labels == Labels::kBitMasks) {
        if (i % 5 == 4 || i % 7 == 6) return 0;  // stored as 3 or 0
        return static_cast<uint8_t>((i / 3) % 8);
    }
    // Adding the volume number makes the volumes differ, so reading one volume twice would be
    // noticed. With three objects, voxel 3 is 1 in volume 0 and 2 in volume 1.
    return static_cast<uint8_t>((i / 3 + v) % layout.objects);
}

uint8_t stored_label(const Layout &layout, int64_t i, int32_t v) {
    // Only bit-mask layouts store something other than the label itself. The tests below must keep
    // the same divisors and the same order as in expected_label.
    if (layout.labels != Labels::kBitMasks) return expected_label(layout, i, v);
    if (i % 5 == 4) return 3;
    if (i % 7 == 6) return 0;
    return static_cast<uint8_t>(1u << ((i / 3) % 8));
}

// One slice as runs, led by a pair that covers no voxel.
void write_runs(BigEndianWriter &out, const std::vector<uint8_t> &slice) {
    // A count of zero is legal and must be skipped without ending the slice. Its label, 99, names
    // no object in any of the layouts, so it must not be checked or painted either.
    out.u8(0).u8(99);
    for (size_t i = 0; i < slice.size();) {
        size_t end = i;
        // The count is a single byte, so a longer stretch of equal labels is split after 255
        // voxels.
        while (end < slice.size() && slice[end] == slice[i] && end - i < 255)
            ++end;
        out.u8(static_cast<uint8_t>(end - i)).u8(slice[i]);
        i = end;
    }
}

// Writes 68 bytes for the short record: 32 for the name, 12 for flags and shades, 24 for the
// colours. The long record adds 60 + 12 + 12 bytes, which makes 152. A change here has to keep
// both sums, as the offsets used further down depend on them.
void write_object_record(BigEndianWriter &out, const Layout &layout, int32_t i,
                         float colour_weight = 0.75f) {
    // The zero byte is added as its own string because a zero inside a literal would end it. The
    // junk and the 0xAA filling after it have to be gone once the name is loaded.
    const std::string name = "Obj_" + std::to_string(i) + std::string(1, '\0') + "junk";
    out.padded(name, 32, 0xAA);
    out.i32(i % 2).u8(1).u8(2).u8(3).u8(4).i32(10 + i);
    out.i32(1).i32(2).i32(3).i32(255).i32(128).i32(7);
    if (layout.record == 68) return;
    // Fifteen consecutive values from -100 to -86, so a member read from the wrong place gets a
    // wrong number. The first lands in XRotation and the last in ZTranslationIncrement.
    for (int32_t k = 0; k < 15; ++k)
        out.i32(-100 + k);
    // The box is stored as 16-bit numbers, the three minima before the three maxima: MinimumXValue
    // is 1, MaximumXValue 4 and MaximumZValue 6.
    for (int16_t k = 1; k <= 6; ++k)
        out.i16(k);
    out.f32(0.25f).i32(3).f32(colour_weight);
}

BigEndianWriter layout_file(const Layout &layout) {
    BigEndianWriter out;
    // The oldest layout starts directly with the width, so a reader has to tell a width from a
    // version by the first word alone.
    if (layout.first_word != 0) out.i32(layout.first_word);
    out.i32(kWidth).i32(kHeight).i32(kDepth);
    if (layout.stores_objects) out.i32(layout.objects);
    if (layout.stores_volumes) out.i32(layout.volumes);
    for (int32_t i = 0; i < layout.objects; ++i)
        write_object_record(out, layout, i);
    for (int32_t v = 0; v < layout.volumes; ++v) {
        // Each slice is encoded by itself, so a run can cross rows but never the end of a slice.
        for (int32_t z = 0; z < kDepth; ++z) {
            std::vector<uint8_t> slice;
            for (int64_t i = z * kSlice; i < (z + 1) * kSlice; ++i)
                slice.push_back(stored_label(layout, i, v));
            if (layout.labels == Labels::kRaw) {
                out.raw(slice);
            } else {
                write_runs(out, slice);
            }
        }
    }
    return out;
}

// Other tests pick the current layout from this table by its index, 6, so new entries belong after
// it or those indexes must be changed. The first entry has no version in the file and is reported
// as 880102.
const Layout kLayouts[] = {
    {"no_version_word", 0, 880102, 68, Labels::kRaw, false, false, 8, 1},
    {"version_880801", 880801, 880801, 152, Labels::kRaw, false, false, 8, 1},
    {"version_900302", 900302, 900302, 152, Labels::kBitMasks, false, false, 8, 1},
    {"version_910401", 910401, 910401, 152, Labels::kBitMasks, false, false, 8, 1},
    {"version_910402", 910402, 910402, 152, Labels::kRuns, true, false, 5, 1},
    {"version_910926", 910926, 910926, 152, Labels::kRuns, true, false, 3, 1},
    {"version_20050829", 20050829, 20050829, 152, Labels::kRuns, true, true, 3, 2},
    {"version_20100101", 20100101, 20100101, 152, Labels::kRuns, true, true, 2, 3},
};

void expect_object(const Layout &layout, const ZEL_Object &o, int32_t i) {
    char name[32] = {};
    std::snprintf(name, sizeof name, "Obj_%d", i);
    // All 32 bytes are compared, not just the text, so any leftover of the junk behind the zero
    // byte fails.
    EXPECT_EQ(std::memcmp(o.Name, name, sizeof name), 0) << "name, zeros after it";
    EXPECT_EQ(o.DisplayFlag, i % 2);
    EXPECT_EQ(o.TransformFlag, 1);
    EXPECT_EQ(o.MirrorFlag, 2);
    EXPECT_EQ(o.StatusFlag, 3);
    EXPECT_EQ(o.NeighborsUsedFlag, 4);
    EXPECT_EQ(o.Shades, 10 + i);
    // For this one version the stored start colours 1, 2, 3 are ignored and a tenth of the end
    // colour is used, rounded down: 255 gives 25, 128 gives 12 and 7 gives 0.
    const bool computed_start = layout.version == 900302;
    EXPECT_EQ(o.StartRed, computed_start ? 25 : 1);
    EXPECT_EQ(o.StartGreen, computed_start ? 12 : 2);
    EXPECT_EQ(o.StartBlue, computed_start ? 0 : 3);
    EXPECT_EQ(o.EndRed, 255);
    EXPECT_EQ(o.EndGreen, 128);
    EXPECT_EQ(o.EndBlue, 7);
    // The short record ends after the colours. Its objects get zero rotations and a box over the
    // whole volume, where the maximum is the last index: 3 for a width of 4.
    const bool full = layout.record == 152;
    EXPECT_EQ(o.XRotation, full ? -100 : 0);
    EXPECT_EQ(o.ZTranslationIncrement, full ? -86 : 0);
    EXPECT_EQ(o.MinimumXValue, full ? 1 : 0);
    EXPECT_EQ(o.MaximumXValue, full ? 4 : kWidth - 1);
    EXPECT_EQ(o.MaximumZValue, full ? 6 : kDepth - 1);
    // Long records of older versions hold 0.25, 3 and 0.75 in these places too, but the loader
    // must not use them. It gives the defaults 0.5, 1 and 0.5 instead.
    const bool current = layout.version >= 20050829;
    EXPECT_EQ(o.Opacity, current ? 0.25f : 0.5f);
    EXPECT_EQ(o.OpacityThickness, current ? 3 : 1);
    EXPECT_EQ(o.ColorWeight, current ? 0.75f : 0.5f);
}

class ObjectMapLayouts : public testing::TestWithParam<Layout> {};

TEST_P(ObjectMapLayouts, LoadsEveryFieldAndLabel) {
    const Layout &layout = GetParam();
    ScratchFolder dir;
    const std::string file = dir.write("map.obj", layout_file(layout).bytes());
    Map map(ZEL_LoadObjectMap(file.c_str()));
    ASSERT_NE(map, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(map->Version, layout.version);
    ASSERT_EQ(map->NumberOfObjects, layout.objects);
    ASSERT_EQ(map->NumberOfVolumes, layout.volumes);
    // The first volume is the selected one after a load, whatever was selected when the map was
    // saved.
    EXPECT_EQ(map->Volume, map->Volumes[0]);
    EXPECT_EQ(map->NeedsSaving, 0);
    EXPECT_EQ(map->NeedsRegionsCalculated, 0);
    for (int32_t v = 0; v < layout.volumes; ++v) {
        const ZEL_Volume *labels = map->Volumes[v];
        ASSERT_EQ(labels->Width, kWidth);
        ASSERT_EQ(labels->Height, kHeight);
        ASSERT_EQ(labels->Depth, kDepth);
        std::vector<uint8_t> expected;
        for (int64_t i = 0; i < kVoxels; ++i)
            expected.push_back(expected_label(layout, i, v));
        EXPECT_EQ(labels_of(labels), expected) << "volume " << v;
    }
    for (int32_t i = 0; i < layout.objects; ++i)
        expect_object(layout, *map->Object[i], i);
    // Slots past the count must be null, so code that goes over all 256 slots can tell used from
    // unused ones.
    for (int32_t i = layout.objects; i < 256; ++i)
        EXPECT_EQ(map->Object[i], nullptr);
    // In this table the layouts from 20050829 on hold two or three volumes and the others one, so
    // volume 1 can be selected only in the former.
    EXPECT_EQ(ZEL_SelectObjectMap(map.get(), 1), layout.version >= 20050829 ? 1 : 0);

    int32_t version = 0, width = 0, height = 0, depth = 0, volumes = 0, objects = 0;
    // The header reader has to agree with the loader, including the counts the file does not
    // store: eight objects in the oldest layouts and one volume.
    ASSERT_EQ(
        ZEL_GetObjectMapInfo(file.c_str(), &version, &width, &height, &depth, &volumes, &objects),
        1);
    EXPECT_EQ(version, layout.version);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(volumes, layout.volumes);
    EXPECT_EQ(objects, layout.objects);
}

// Saving a loaded map of any layout writes the current one, which loads
// back to the same map.
TEST_P(ObjectMapLayouts, SavesAsTheCurrentLayout) {
    const Layout &layout = GetParam();
    ScratchFolder dir;
    const std::string file = dir.write("old.obj", layout_file(layout).bytes());
    Map map(ZEL_LoadObjectMap(file.c_str()));
    ASSERT_NE(map, nullptr);
    map->NeedsSaving = 1;
    const std::string saved = dir.path("new.obj");
    ASSERT_EQ(ZEL_SaveObjectMap(saved.c_str(), map.get()), 1);
    // Saving updates the version in memory as well as in the file. The layout marked 20100101 goes
    // down to this number too, since there is a single layout for writing.
    EXPECT_EQ(map->Version, 20050829);
    EXPECT_EQ(map->NeedsSaving, 0);
    Map again(ZEL_LoadObjectMap(saved.c_str()));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Version, 20050829);
    ASSERT_EQ(again->NumberOfObjects, map->NumberOfObjects);
    // Whole structures can be compared here because both names come from the loader, which zeroes
    // the bytes behind the text.
    for (int32_t i = 0; i < map->NumberOfObjects; ++i)
        EXPECT_EQ(std::memcmp(again->Object[i], map->Object[i], sizeof(ZEL_Object)), 0) << i;
    for (int32_t v = 0; v < map->NumberOfVolumes; ++v)
        EXPECT_EQ(labels_of(again->Volumes[v]), labels_of(map->Volumes[v]));
}

INSTANTIATE_TEST_SUITE_P(EveryLayout, ObjectMapLayouts, testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.name); });

// Writes one file of each layout into the folder named by
// ZEL_OBJECT_MAP_SEEDS: the fuzz target's seed corpus.
TEST(ObjectMapFileSeeds, DISABLED_WriteOneFileOfEachLayout) {
    // GoogleTest skips names that begin with DISABLED_ unless told to run them. When it is run,
    // the folder has to be given and must already exist, as only the files are created.
    const char *folder = std::getenv("ZEL_OBJECT_MAP_SEEDS");
    ASSERT_NE(folder, nullptr);
    for (const Layout &layout : kLayouts) {
        const std::string file = std::string(folder) + "/" + layout.name;
        const std::vector<uint8_t> bytes = layout_file(layout).bytes();
        std::FILE *stream = std::fopen(file.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
        EXPECT_EQ(std::fclose(stream), 0);
    }
}

// ---------------------------------------------------------------------------
// Round trips of the current layout

// Object i with every member set, and junk after the name's zero byte.
void fill_object(ZEL_Object &o, int32_t i) {
    // The letters fill the whole name first; the text and its zero byte then cover just the start,
    // which leaves junk behind them for the save to drop.
    std::memset(o.Name, 'J', sizeof o.Name);
    std::snprintf(o.Name, 20, "Part %d", i);
    o.DisplayFlag = -i;
    o.TransformFlag = static_cast<uint8_t>(i);
    o.MirrorFlag = 5;
    o.StatusFlag = 200;
    o.NeighborsUsedFlag = 1;
    o.Shades = 1000 + i;
    o.StartRed = -1;
    o.EndBlue = std::numeric_limits<int32_t>::max();
    // The values sit at the ends of their types, such as the smallest 32-bit number here and the
    // 16-bit limits in the box. A lost sign or a narrowed member would not survive the round trip.
    o.XRotation = std::numeric_limits<int32_t>::min();
    o.YTranslationIncrement = 77;
    o.MinimumYValue = -32768;
    o.MaximumZValue = 32767;
    o.Opacity = -3.5f;
    o.OpacityThickness = 9;
    // Zero and one are the ends of the range the loader accepts, so neither may be replaced by the
    // default.
    o.ColorWeight = i % 2 ? 1.0f : 0.0f;
}

struct RoundTrip {
    const char *name;
    // A function rather than a finished map, so each map is built when its test runs and belongs
    // to that test alone.
    std::function<Map()> build;
};

Map drawn(int32_t w, int32_t h, int32_t d, int32_t objects, int32_t volumes,
          const std::function<int(int32_t, int32_t, int32_t, int32_t)> &f) {
    Map map(ZEL_Create4DObjectMap(w, h, d, volumes));
    // A failed creation is passed on as a null map, which the test then reports at its first
    // assertion.
    if (!map) return map;
    // A new map already has object 0, so the loop adds one object fewer than asked for.
    while (map->NumberOfObjects < objects)
        ZEL_AddObject(map.get());
    for (int32_t i = 0; i < objects; ++i)
        fill_object(*map->Object[i], i);
    for (int32_t v = 0; v < volumes; ++v)
        zel_test::draw(map->Volumes[v],
                       [&](int32_t x, int32_t y, int32_t z) { return f(x, y, z, v); });
    return map;
}

const RoundTrip kRoundTrips[] = {
    {"one_voxel", [] { return drawn(1, 1, 1, 1, 1, [](int, int, int, int) { return 0; }); }},
    {"placement",
     [] {
         return drawn(4, 3, 5, 7, 1,
                      [](int x, int y, int z, int) { return (x + 10 * y + 100 * z) % 7; });
     }},
    {"four_d",
     [] {
         Map map =
             drawn(5, 4, 3, 4, 3, [](int x, int y, int z, int v) { return (x * y + z + v) % 4; });
         // Selects the last volume before saving. The selection is not part of the file, so the
         // loaded map must point at volume 0 again while all three volumes keep their order.
         if (map) map->Volume = map->Volumes[2];
         return map;
     }},
    {"long_runs",
     [] {
         // In the first row of volume 0, slice 0, label 0 covers x = 0 to 650. These 651 voxels
         // need three runs, 255 + 255 + 141, before the 49 voxels of label 1. Slice 1 holds
         // nothing but ones.
         return drawn(700, 3, 2, 2, 2,
                      [](int x, int y, int z, int v) { return x > 650 - y - v ? 1 : z; });
     }},
    {"every_label",
     [] {
         // Each slice holds every label from 0 to 255 once, so no two neighbouring voxels match
         // and each run is one voxel long. This is the largest object count a map can have.
         return drawn(16, 16, 2, 256, 1,
                      [](int x, int y, int z, int) { return (x + 16 * y + z) % 256; });
     }},
    {"rows_of_no_voxel", [] { return drawn(0, 3, 2, 1, 2, [](int, int, int, int) { return 0; }); }},
    // The fewest label bytes for their rows, slices and volumes: the loader's
    // bound on tables against the file length must still take them.
    {"rows_of_one_voxel",
     [] { return drawn(1, 100000, 1, 2, 1, [](int, int, int, int) { return 1; }); }},
    {"slices_of_one_voxel",
     [] { return drawn(1, 1, 100000, 2, 1, [](int, int, int, int) { return 1; }); }},
    {"volumes_of_one_voxel",
     [] { return drawn(1, 1, 1, 2, 20000, [](int, int, int, int v) { return v % 2; }); }},
    {"no_slice", [] { return drawn(3, 3, 0, 2, 1, [](int, int, int, int) { return 0; }); }},
    {"no_object",
     [] {
         Map map = drawn(3, 2, 2, 1, 1, [](int, int, int, int) { return 200; });
         // Label 200 has no object, so object 0 has no voxels and is removed. The map saved has a
         // count of zero while its voxels still carry labels, and both have to come back.
         if (map) ZEL_RemoveUnusedObjects(map.get());
         return map;
     }},
};

class ObjectMapRoundTrips : public testing::TestWithParam<RoundTrip> {};

TEST_P(ObjectMapRoundTrips, LoadsWhatWasSaved) {
    Map map = GetParam().build();
    ASSERT_NE(map, nullptr);
    // An old version number is put in so that the save can be seen to replace it; the flag below
    // is set for the same reason.
    map->Version = 910926;
    map->NeedsSaving = 1;
    ScratchFolder dir;
    const std::string file = dir.path("round.obj");
    ASSERT_EQ(ZEL_SaveObjectMap(file.c_str(), map.get()), 1) << ZEL_GetErrorMessage();
    EXPECT_EQ(map->Version, 20050829);
    EXPECT_EQ(map->NeedsSaving, 0);

    Map loaded(ZEL_LoadObjectMap(file.c_str()));
    ASSERT_NE(loaded, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(loaded->Version, 20050829);
    EXPECT_EQ(loaded->Volume, loaded->Volumes[0]);
    ASSERT_EQ(loaded->NumberOfVolumes, map->NumberOfVolumes);
    EXPECT_EQ(loaded->Volume->Width, map->Volume->Width);
    EXPECT_EQ(loaded->Volume->Height, map->Volume->Height);
    EXPECT_EQ(loaded->Volume->Depth, map->Volume->Depth);
    for (int32_t v = 0; v < map->NumberOfVolumes; ++v)
        EXPECT_EQ(labels_of(loaded->Volumes[v]), labels_of(map->Volumes[v])) << "volume " << v;
    ASSERT_EQ(loaded->NumberOfObjects, map->NumberOfObjects);
    for (int32_t i = 0; i < map->NumberOfObjects; ++i) {
        const ZEL_Object &a = *map->Object[i], &b = *loaded->Object[i];
        EXPECT_STREQ(b.Name, a.Name);
        // The saved map still has junk behind its names, so the text and the zeros after it are
        // checked separately instead of comparing the two name arrays.
        EXPECT_EQ(std::string(b.Name + std::strlen(b.Name), 32 - std::strlen(b.Name)),
                  std::string(32 - std::strlen(b.Name), '\0'));
        // Compares everything after the name in one go, which works as long as Name is the first
        // member and DisplayFlag follows it directly.
        EXPECT_EQ(std::memcmp(&b.DisplayFlag, &a.DisplayFlag, sizeof a - sizeof a.Name), 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Maps, ObjectMapRoundTrips, testing::ValuesIn(kRoundTrips),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The runs as written

struct RunCase {
    const char *name;
    int32_t width, height;
    std::function<int(int32_t, int32_t)> label;
    // Count and label alternate, for one slice only; the test doubles the list for its second
    // slice.
    std::vector<uint8_t> pairs;
};

// Six hundred equal voxels take 255 + 255 + 90. The last case draws 0 0 0 2 over 0 0 2 2, which
// gives three 0s, one 2, two 0s and two 2s. A stretch of exactly 255 must not be followed by an
// empty pair.
const RunCase kRunCases[] = {
    {"six_hundred_equal", 600, 1, [](int, int) { return 9; }, {255, 9, 255, 9, 90, 9}},
    {"one_voxel", 1, 1, [](int, int) { return 4; }, {1, 4}},
    {"run_goes_on_across_rows", 3, 2, [](int, int) { return 5; }, {6, 5}},
    {"exactly_255", 255, 1, [](int, int) { return 1; }, {255, 1}},
    {"256", 128, 2, [](int, int) { return 1; }, {255, 1, 1, 1}},
    {"changes", 4, 2, [](int x, int y) { return x < 3 - y ? 0 : 2; }, {3, 0, 1, 2, 2, 0, 2, 2}},
};

class ObjectMapRuns : public testing::TestWithParam<RunCase> {};

TEST_P(ObjectMapRuns, AreWrittenAsPairsThatEndWithTheSlice) {
    const RunCase &c = GetParam();
    Map map(ZEL_CreateObjectMap(c.width, c.height, 2));
    ASSERT_NE(map, nullptr);
    // The label ignores z, so both slices are alike. In the cases of one label the writer could go
    // on with the same run into the second slice, and the doubled list makes sure that it does
    // not.
    zel_test::draw(map->Volume, [&](int x, int y, int) { return c.label(x, y); });
    ScratchFolder dir;
    ASSERT_EQ(ZEL_SaveObjectMap(dir.path("runs.obj").c_str(), map.get()), 1);
    const std::vector<uint8_t> bytes = dir.read("runs.obj");
    std::vector<uint8_t> expected = c.pairs;
    expected.insert(expected.end(), c.pairs.begin(), c.pairs.end());  // the second slice
    // The header is six words, 24 bytes, followed by the 152-byte record of the single object. The
    // labels start right after that and fill the file to its end.
    ASSERT_EQ(bytes.size(), 24 + 152 + expected.size());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 24 + 152, bytes.end()), expected);
    const std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 24);
    // The words are the version, width, height, depth, object count and volume count, in this
    // order and big-endian. The offsets used to spoil files further down rely on it.
    const std::vector<uint8_t> expected_header =
        BigEndianWriter().i32(20050829).i32(c.width).i32(c.height).i32(2).i32(1).i32(1).bytes();
    EXPECT_EQ(header, expected_header);
}

INSTANTIATE_TEST_SUITE_P(Slices, ObjectMapRuns, testing::ValuesIn(kRunCases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Members the loader corrects

struct WeightCase {
    const char *name;
    float stored;
    float loaded;
};

// The ends 0 and 1 are inside the range. Not-a-number compares false with everything, so a test
// that looks only for values below zero or above one would let it through.
const WeightCase kWeights[] = {
    {"inside", 0.3f, 0.3f},      {"zero_kept", 0.0f, 0.0f},
    {"one_kept", 1.0f, 1.0f},    {"above_one", 1.5f, 0.5f},
    {"below_zero", -0.1f, 0.5f}, {"not_a_number", std::numeric_limits<float>::quiet_NaN(), 0.5f},
};

class ObjectMapColourWeights : public testing::TestWithParam<WeightCase> {};

TEST_P(ObjectMapColourWeights, OutsideZeroToOneBecomeOneHalf) {
    const Layout &current = kLayouts[6];
    BigEndianWriter out;
    // The smallest useful file: one voxel, one object, one volume. The pair written after the
    // record covers that voxel with label 0.
    out.i32(20050829).i32(1).i32(1).i32(1).i32(1).i32(1);
    write_object_record(out, current, 0, GetParam().stored);
    out.u8(1).u8(0);
    ScratchFolder dir;
    Map map(ZEL_LoadObjectMap(dir.write("w.obj", out.bytes()).c_str()));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Object[0]->ColorWeight, GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P(Stored, ObjectMapColourWeights, testing::ValuesIn(kWeights),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ObjectMapFile, NameWithoutZeroByteIsCutTo31Characters) {
    BigEndianWriter out;
    out.i32(20050829).i32(1).i32(1).i32(1).i32(1).i32(1);
    out.padded(std::string(32, 'N'), 32);
    // Fills the rest of the record: 152 - 32 = 120 bytes.
    out.padded("", 120);
    out.u8(1).u8(0);
    ScratchFolder dir;
    Map map(ZEL_LoadObjectMap(dir.write("n.obj", out.bytes()).c_str()));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::string(map->Object[0]->Name), std::string(31, 'N'));

    std::memset(map->Object[0]->Name, 'M', 32);  // no zero byte in memory either
    ASSERT_EQ(ZEL_SaveObjectMap(dir.path("m.obj").c_str(), map.get()), 1);
    const std::vector<uint8_t> bytes = dir.read("m.obj");
    ASSERT_GE(bytes.size(), 24u + 32);
    // Saving cuts the name as loading does, so the last of the 32 bytes in the file is zero even
    // when the one in memory is not.
    EXPECT_EQ(std::string(bytes.begin() + 24, bytes.begin() + 24 + 32),
              std::string(31, 'M') + std::string(1, '\0'));
}

// ---------------------------------------------------------------------------
// Corrupt and truncated files

const Layout &kCurrent = kLayouts[6];  // 3 objects, 2 volumes of 4 x 3 x 2
// The labels start at byte 24 + 456 = 480, behind the header and three object records.
constexpr size_t kLabelsAt = 24 + 3 * 152;

std::vector<uint8_t> current_file() {
    return layout_file(kCurrent).bytes();
}

// A change that spoils a file's bytes.
using Spoil = std::function<void(std::vector<uint8_t> &)>;

struct CorruptCase {
    const char *name;
    Spoil spoil;
};

// Keeps the first bytes and drops the rest; the size has to be at most that of the file, or the
// vector would grow with zeros.
Spoil cut_at(size_t size) {
    return [size](std::vector<uint8_t> &b) { b.resize(size); };
}
Spoil cut_end(size_t bytes) {
    return [bytes](std::vector<uint8_t> &b) { b.resize(b.size() - bytes); };
}
// Overwrites four bytes in place, so the length of the file does not change and the loader has to
// notice the mismatch. In the header, offset 4 is the width, 8 the height, 12 the depth, 16 the
// objects and 20 the volumes.
Spoil word_at(size_t offset, int32_t value) {
    return [offset, value](std::vector<uint8_t> &b) {
        const std::vector<uint8_t> word = BigEndianWriter().i32(value).bytes();
        std::copy(word.begin(), word.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    };
}
Spoil byte_at(size_t offset, uint8_t value) {
    return [offset, value](std::vector<uint8_t> &b) { b[offset] = value; };
}
// Applies the changes in the given order. Both functions are captured by value, so nested calls
// can be built from temporaries.
Spoil both(Spoil a, Spoil b) {
    return [a, b](std::vector<uint8_t> &bytes) {
        a(bytes);
        b(bytes);
    };
}

// The first pair at kLabelsAt is the empty one, so the byte at + 2 is the count of the first real
// run, 3. Thirteen passes the slice's 12 voxels; 2 leaves it one short. With a width of zero there
// are no voxels to miss, yet 32768 x 32768 rows would need over a billion table entries, so such
// sizes must be refused before anything is allocated for them.
const CorruptCase kCorrupt[] = {
    {"empty", cut_at(0)},
    {"in_version", cut_at(2)},
    {"after_version", cut_at(4)},
    {"in_width", cut_at(6)},
    {"after_height", cut_at(12)},
    {"after_depth", cut_at(16)},
    {"in_object_count", cut_at(18)},
    {"in_volume_count", cut_at(22)},
    {"no_object_record", cut_at(24)},
    {"in_name", cut_at(24 + 16)},
    {"after_display_flag", cut_at(24 + 36)},
    {"in_box", cut_at(24 + 130)},
    {"in_colour_weight", cut_at(24 + 150)},
    {"in_last_object", cut_at(24 + 2 * 152 + 100)},
    {"no_labels", cut_at(kLabelsAt)},
    {"half_a_pair", cut_at(kLabelsAt + 1)},
    {"last_pair_missing", cut_end(2)},
    {"last_slice_short", cut_end(1)},
    {"negative_width", word_at(4, -1)},
    {"negative_height", word_at(8, -4)},
    {"negative_depth", word_at(12, std::numeric_limits<int32_t>::min())},
    {"negative_objects", word_at(16, -1)},
    {"too_many_objects", word_at(16, 257)},
    {"more_objects_than_stored", word_at(16, 40)},
    {"no_label_volume", word_at(20, 0)},
    {"negative_volumes", word_at(20, -2)},
    {"huge_volume_count", word_at(20, std::numeric_limits<int32_t>::max())},
    {"more_volumes_than_stored", word_at(20, 3)},
    {"volume_beyond_2_GiB", both(word_at(4, 65536), word_at(8, 65536))},
    {"labels_beyond_the_file", both(word_at(4, 1000), word_at(8, 1000))},
    {"many_empty_volumes_of_tall_tables",
     both(word_at(4, 0), both(word_at(8, 1 << 24), word_at(20, 1 << 20)))},
    {"many_rows_without_a_voxel",
     both(word_at(4, 0), both(word_at(8, 1 << 15), word_at(12, 1 << 15)))},
    {"run_passes_the_slice", byte_at(kLabelsAt + 2, 13)},
    {"run_covers_too_few", byte_at(kLabelsAt + 2, 2)},
};

class ObjectMapCorrupt : public testing::TestWithParam<CorruptCase> {};

TEST_P(ObjectMapCorrupt, FailsWithReadErrorAndNoMap) {
    std::vector<uint8_t> bytes = current_file();
    GetParam().spoil(bytes);
    ScratchFolder dir;
    const std::string file = dir.write("bad.obj", bytes);
    // The number is reset so that only this load can have set the read error. A file that opens
    // but cannot be understood must not give the open error.
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(ZEL_LoadObjectMap(file.c_str()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_READ_FAILED);
}

INSTANTIATE_TEST_SUITE_P(Files, ObjectMapCorrupt, testing::ValuesIn(kCorrupt),
                         [](const auto &info) { return std::string(info.param.name); });

// Every layout cut anywhere before its end fails the same way.
TEST_P(ObjectMapLayouts, EveryTruncationFails) {
    const std::vector<uint8_t> whole = layout_file(GetParam()).bytes();
    ScratchFolder dir;
    // Starts with the empty file and stops one byte before the whole one. No layout may therefore
    // end in bytes the loader can do without, and no cut may be taken for another, shorter layout.
    for (size_t size = 0; size < whole.size(); ++size) {
        const std::string file =
            dir.write("cut.obj", std::vector<uint8_t>(whole.begin(), whole.begin() + size));
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(ZEL_LoadObjectMap(file.c_str()), nullptr) << size;
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_READ_FAILED) << size;
    }
}

TEST(ObjectMapFile, HeaderCutShortOrImpossibleLeavesTheOutputs) {
    ScratchFolder dir;
    const std::vector<uint8_t> whole = current_file();
    // The first file ends in the middle of the volume count, the second has a negative width, and
    // the third claims 300 objects in a layout that stores no volume count.
    const std::vector<std::vector<uint8_t>> files = {
        std::vector<uint8_t>(whole.begin(), whole.begin() + 22),
        BigEndianWriter().i32(20050829).i32(-1).i32(1).i32(1).i32(1).i32(1).bytes(),
        BigEndianWriter().i32(910402).i32(1).i32(1).i32(1).i32(300).bytes()};
    for (const auto &bytes : files) {
        // Minus seven is a value no header would give, so any output written before the whole
        // header was accepted would show.
        int32_t out[6] = {-7, -7, -7, -7, -7, -7};
        EXPECT_EQ(ZEL_GetObjectMapInfo(dir.write("h.obj", bytes).c_str(), &out[0], &out[1], &out[2],
                                       &out[3], &out[4], &out[5]),
                  0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_READ_FAILED);
        for (int32_t value : out)
            EXPECT_EQ(value, -7);
    }
}

// ---------------------------------------------------------------------------
// Names, arguments and failed saves

struct NameCase {
    const char *given;
    const char *opened;
};

// A name is left as it is when it holds ".obj" anywhere, not just at the end, and the comparison
// heeds upper and lower case.
const NameCase kNames[] = {
    {"brain", "brain.obj"},
    {"brain.obj", "brain.obj"},
    {"brain.obj.bak", "brain.obj.bak"},
    {"brain.OBJ", "brain.OBJ.obj"},
};

class ObjectMapNames : public testing::TestWithParam<NameCase> {};

TEST_P(ObjectMapNames, GetObjAppendedUnlessTheyHoldIt) {
    ScratchFolder dir;
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    const std::string given = dir.path(GetParam().given);
    ASSERT_EQ(ZEL_SaveObjectMap(given.c_str(), map.get()), 1);
    // The folder holds exactly one file, so the save leaves no helper file behind. The load and
    // the header reader below are given the same short name and must arrive at the same file.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{GetParam().opened});
    Map loaded(ZEL_LoadObjectMap(given.c_str()));
    EXPECT_NE(loaded, nullptr);
    int32_t v, w, h, d, n, o;
    EXPECT_EQ(ZEL_GetObjectMapInfo(given.c_str(), &v, &w, &h, &d, &n, &o), 1);
}

INSTANTIATE_TEST_SUITE_P(Given, ObjectMapNames, testing::ValuesIn(kNames));

TEST(ObjectMapFile, NameTooLongIsRefused) {
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    const std::string name =
        "/tmp/" + std::string(1015, 'a');  // 1024 characters with ".obj": no room for the zero byte
    int32_t v, w, h, d, n, o;
    // All three functions share the limit and answer with the open error instead of cutting the
    // name, which could hit some other file.
    EXPECT_EQ(ZEL_SaveObjectMap(name.c_str(), map.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FILE_OPEN_ERROR);
    EXPECT_EQ(ZEL_LoadObjectMap(name.c_str()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FILE_OPEN_ERROR);
    EXPECT_EQ(ZEL_GetObjectMapInfo(name.c_str(), &v, &w, &h, &d, &n, &o), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FILE_OPEN_ERROR);
}

TEST(ObjectMapFile, BadArgumentsAreRefused) {
    ScratchFolder dir;
    const std::string file = dir.path("a.obj");
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    int32_t v, w, h, d, n, o;
    EXPECT_EQ(ZEL_SaveObjectMap(nullptr, map.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(ZEL_SaveObjectMap(file.c_str(), nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    ZEL_Volume *current = map->Volume;
    // The current volume is taken away only for this one call. It has to be put back before the
    // map is used and released again.
    map->Volume = nullptr;
    EXPECT_EQ(ZEL_SaveObjectMap(file.c_str(), map.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    map->Volume = current;
    EXPECT_EQ(ZEL_LoadObjectMap(nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    ASSERT_EQ(ZEL_SaveObjectMap(file.c_str(), map.get()), 1);
    // A null output is refused even though the file is there and readable; here only the volume
    // count is missing.
    EXPECT_EQ(ZEL_GetObjectMapInfo(file.c_str(), &v, &w, &h, &d, nullptr, &o), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(ZEL_GetObjectMapInfo(nullptr, &v, &w, &h, &d, &n, &o), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

TEST(ObjectMapFile, MissingFilesAndFoldersDoNotOpen) {
    ScratchFolder dir;
    // On Linux a folder can be opened for reading with fopen and fails only when it is read. The
    // functions must recognise it, or the result would be the read error.
    std::filesystem::create_directory(dir.path("folder.obj"));
    int32_t v, w, h, d, n, o;
    for (const char *name : {"missing.obj", "folder.obj"}) {
        const std::string file = dir.path(name);
        EXPECT_EQ(ZEL_LoadObjectMap(file.c_str()), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FILE_OPEN_ERROR) << name;
        EXPECT_EQ(ZEL_GetObjectMapInfo(file.c_str(), &v, &w, &h, &d, &n, &o), 0) << name;
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FILE_OPEN_ERROR) << name;
    }
    EXPECT_EQ(ZEL_GetObjectMapInfo(dir.path("missing").c_str(), &v, &w, &h, &d, &n, &o), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FILE_OPEN_ERROR);
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    // Folders that do not exist are not created by a save.
    EXPECT_EQ(ZEL_SaveObjectMap(dir.path("no/such/folder/x.obj").c_str(), map.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FILE_OPEN_ERROR);
}

TEST(ObjectMapFile, WriteFailureIsReported) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    ScratchFolder dir;
    const std::string link = dir.path("full.obj");
    // Every write to /dev/full fails for lack of space. The link gives it a name that holds
    // ".obj", so nothing is appended. The map makes a very small file, so a writer that buffers
    // may learn of the failure only when it flushes or closes.
    ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
    Map map(ZEL_CreateObjectMap(8, 8, 1));
    map->NeedsSaving = 1;
    EXPECT_EQ(ZEL_SaveObjectMap(link.c_str(), map.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_WRITE_FAILED);
    // The map still counts as unsaved, so a caller can try again or warn before throwing it away.
    EXPECT_EQ(map->NeedsSaving, 1);
}

TEST(ObjectMapFile, ExistingFileThatMayNotBeWrittenIsKept) {
    // The superuser may write in spite of the file mode, so the save would succeed and the test
    // would say nothing.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind this user";
    ScratchFolder dir;
    const std::string file = dir.write("ro.obj", {1, 2, 3});
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    Map map(ZEL_CreateObjectMap(2, 2, 1));
    // Replacing a file by renaming needs permission for the folder only, so the save has to heed
    // the mode of the file itself.
    EXPECT_EQ(ZEL_SaveObjectMap(file.c_str(), map.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FILE_OPEN_ERROR);
    EXPECT_EQ(dir.read("ro.obj"), (std::vector<uint8_t>{1, 2, 3}));
}

// ---------------------------------------------------------------------------
// Progress

std::vector<int32_t> &percents() {
    // The list is static because the progress callback is a plain function without captures and
    // has no other place to put its values.
    static std::vector<int32_t> seen;
    return seen;
}

// Records percentages for as long as it lives. The callback is global, so the destructor takes it
// out again, and two recorders must not overlap because they share one list.
class RecordProgress {
  public:
    RecordProgress() {
        percents().clear();
        ZEL_Progress(-12345);
        ZEL_ProgressFunction([](int32_t percent) -> int32_t {
            percents().push_back(percent);
            // Returning 1 lets the work go on; the tests that stop it use StopAfter.
            return 1;
        });
    }
    ~RecordProgress() {
        ZEL_ProgressFunction(nullptr);
        ZEL_Progress(-12345);
    }
};

TEST(ObjectMapFile, ReportsProgressPerSliceOfEveryVolume) {
    ScratchFolder dir;
    const std::string file = dir.path("p.obj");
    Map map(ZEL_Create4DObjectMap(3, 3, 3, 2));
    // Three slices in each of two volumes make six steps, counted through both volumes: 100 / 6
    // gives 16, 200 / 6 gives 33, and so on up to 100, rounded down.
    const std::vector<int32_t> expected = {16, 33, 50, 66, 83, 100};
    {
        // The block ends the first recorder before the next one starts, so the list for loading
        // begins empty.
        RecordProgress progress;
        ASSERT_EQ(ZEL_SaveObjectMap(file.c_str(), map.get()), 1);
        EXPECT_EQ(percents(), expected);
    }
    {
        RecordProgress progress;
        Map loaded(ZEL_LoadObjectMap(file.c_str()));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(percents(), expected);
    }
    Map flat(ZEL_CreateObjectMap(3, 3, 1));
    RecordProgress progress;
    ASSERT_EQ(ZEL_SaveObjectMap(file.c_str(), flat.get()), 1);
    Map loaded(ZEL_LoadObjectMap(file.c_str()));
    // A map with one slice in one volume reports nothing, neither when saved nor when loaded.
    EXPECT_TRUE(percents().empty());
}

TEST(ObjectMapFile, StopWhileSavingKeepsTheOldFile) {
    ScratchFolder dir;
    const std::string file = dir.path("keep.obj");
    Map old(ZEL_CreateObjectMap(2, 2, 1));
    ASSERT_EQ(ZEL_SaveObjectMap(file.c_str(), old.get()), 1);
    const std::vector<uint8_t> before = dir.read("keep.obj");

    // Larger than the map already in the file, so even a partly written replacement would change
    // the bytes compared below. Its eight slices leave room for a stop after the third.
    Map map(ZEL_Create4DObjectMap(5, 5, 4, 2));
    map->NeedsSaving = 1;
    {
        zel_test::StopAfter stop(3);
        EXPECT_EQ(ZEL_SaveObjectMap(file.c_str(), map.get()), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
    }
    EXPECT_EQ(map->NeedsSaving, 1);
    EXPECT_EQ(dir.read("keep.obj"), before);
    // The old file is alone in the folder, so whatever the stopped save had written elsewhere in
    // it has been removed.
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"keep.obj"});
}

TEST(ObjectMapFile, StopWhileLoadingGivesNoMap) {
    ScratchFolder dir;
    const std::string file = dir.path("stop.obj");
    Map map(ZEL_Create4DObjectMap(5, 5, 4, 2));
    ASSERT_EQ(ZEL_SaveObjectMap(file.c_str(), map.get()), 1);
    // Each volume has four slices, so the stop comes when the first volume is complete and the
    // second has begun. Even then no partial map is returned.
    zel_test::StopAfter stop(5);
    EXPECT_EQ(ZEL_LoadObjectMap(file.c_str()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
}

}  // namespace
