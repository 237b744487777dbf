// Slice-file lists through two single-slice formats and the volume-file
// driver the tests register: spacing, orientation, sorting, the numbered
// info keys, and the members that end the open.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "held.hpp"
#include "test_formats.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Fixture;
using zel_test::Held;
using zel_test::TempDir;

std::string text(const char *key, const char *info) {
    Held<char> value(ZEL_GetStringInfo(key, info));
    return value ? value.get() : "<none>";
}

// Number of records the test formats currently hold open, read under the store's lock. Tests
// compare it before and after a failed open to show that members opened on the way were closed
// again.
int open_records() {
    std::lock_guard<std::mutex> lock(zel_test::store().mutex);
    return zel_test::store().open_records;
}

// Shared steps of the list tests: members() writes one file per info text, open() joins the names
// and opens them as one volume, and order() reads back the sequence the driver settled on.
class SliceList : public testing::Test {
  protected:
    void SetUp() override { zel_test::register_test_formats(); }

    // One member per info text, alternating between the two slice formats;
    // every pixel of member j holds j.
    std::vector<std::string> members(const std::vector<std::string> &infos, int32_t width = 4) {
        std::vector<std::string> names;
        for (size_t j = 0; j < infos.size(); ++j) {
            Fixture f;
            f.width = width;
            f.info = infos[j];
            // One slice of width times 3 one-byte pixels, so the default width of 4 gives 12 bytes
            // per member. The fill value is the member's position in the input, which later shows
            // where a slice came from.
            f.slices.assign(
                1, std::vector<uint8_t>(static_cast<size_t>(width * 3), static_cast<uint8_t>(j)));
            const auto kind = j % 2 ? zel_test::kSliceB : zel_test::kSliceA;
            // count_ runs on across calls, so a second members() call in one test writes new
            // files, m3 to m5 after m0 to m2, instead of overwriting files that an open volume may
            // still list.
            names.push_back(zel_test::make_file(dir_, "m" + std::to_string(count_++), kind, f));
        }
        return names;
    }

    // Puts a newline between names, which is how several files are passed to ZEL_OpenImageFile. A
    // single name comes out unchanged, so a list of one has to go through ZEL_OpenImageFileList
    // instead.
    static std::string joined(const std::vector<std::string> &names) {
        std::string all;
        for (const std::string &name : names)
            all += (all.empty() ? "" : "\n") + name;
        return all;
    }

    Held<ZEL_ImageFile> open(const std::vector<std::string> &names, const char *modes = "r") {
        return Held<ZEL_ImageFile>(ZEL_OpenImageFile(joined(names).c_str(), modes));
    }

    // Call this only on a file opened through the volume-file driver: FormatData is cast to the
    // name list without a check. The names are copied, so the result outlives the file.
    static std::vector<std::string> order(const ZEL_ImageFile &file) {
        const auto *list = static_cast<const ZEL_List *>(file.FormatData);
        return std::vector<std::string>(list->Items, list->Items + list->NumberOfItems);
    }

    TempDir dir_;
    int count_ = 0;
};

// Builds texts such as " SliceNumber=1 SliceLocation=2.5". The slice number is the same in each
// member, so it says nothing about the order.
std::vector<std::string> locations(const std::vector<const char *> &values) {
    std::vector<std::string> infos;
    for (const char *v : values)
        infos.push_back(std::string(" SliceNumber=1 SliceLocation=") + v);
    return infos;
}

TEST_F(SliceList, TwoLocationsMakeARegularVolume) {
    const std::vector<std::string> names = members(locations({"0", "2.5"}));
    Held<ZEL_ImageFile> file = open(names);
    ASSERT_NE(file, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    EXPECT_EQ(file->DataFormat, zel_GetFormatIndex("ZEL_VolumeFile"));
    EXPECT_STREQ(file->FileName, "");
    EXPECT_STREQ(file->FileModes, "r");
    EXPECT_EQ(file->Depth, 2);
    EXPECT_EQ(file->NumVols, 1);
    EXPECT_EQ(file->Width, 4);
    // 4 x 3 x 2 voxels of one byte each.
    EXPECT_EQ(file->BytesPerVolume, 24);
    EXPECT_EQ(file->VoxelsPerFile, 24);
    EXPECT_EQ(file->BytesPerFile, 0);
    EXPECT_EQ(text(".DataFormat", file->Info), "ZEL_VolumeFile");
    // The distance between the two locations, 2.5 - 0.
    EXPECT_EQ(text("VoxelDepth", file->Info), "2.5");
    EXPECT_EQ(text("SliceLocation0001", file->Info), "0");
    EXPECT_EQ(text("SliceLocation0002", file->Info), "2.5");
    EXPECT_EQ(text("SliceSpacing", file->Info), "REGULAR");
    // Slices that already run in order get no SlicesSorted key; it appears as Yes or No when the
    // order needed attention.
    EXPECT_EQ(text("SlicesSorted", file->Info), "<none>");
    // Keys that describe one member are dropped from the volume's info; the location lives on in
    // the numbered keys checked above.
    EXPECT_EQ(text("SliceNumber", file->Info), "<none>");
    EXPECT_EQ(text("SliceLocation", file->Info), "<none>");
    EXPECT_EQ(order(*file), names);
}

struct LocationCase {
    std::vector<const char *> locations;
    const char *modes;
    const char *spacing;
    const char *sorted;
    std::vector<int> order;
};

class Locations : public SliceList, public testing::WithParamInterface<LocationCase> {};

TEST_P(Locations, SpacingAndOrder) {
    const LocationCase &c = GetParam();
    const std::vector<std::string> names = members(locations(c.locations));
    Held<ZEL_ImageFile> file = open(names, c.modes);
    ASSERT_NE(file, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(text("SliceSpacing", file->Info), c.spacing);
    EXPECT_EQ(text("SlicesSorted", file->Info), c.sorted);
    std::vector<std::string> expected;
    for (int j : c.order)
        expected.push_back(names[j]);
    EXPECT_EQ(order(*file), expected);
}

// Gaps of 1 and 2 are irregular, while an even descent counts as regular and in order. For 0, 2, 1
// the direction changes: mode r keeps the order and says No, mode R sorts and says Yes, yet the
// spacing stays IRREGULAR because it describes the input order. NOVERIFY does not look at the
// third member and so notices nothing. In the last row the gaps 1 and 1.0005 are close enough to
// count as equal.
INSTANTIATE_TEST_SUITE_P(
    Cases, Locations,
    testing::Values(LocationCase{{"0", "1", "3"}, "r", "IRREGULAR", "<none>", {0, 1, 2}},
                    LocationCase{{"3", "2", "1"}, "r", "REGULAR", "<none>", {0, 1, 2}},
                    LocationCase{{"0", "2", "1"}, "r", "IRREGULAR", "No", {0, 1, 2}},
                    LocationCase{{"0", "2", "1"}, "R", "IRREGULAR", "Yes", {0, 2, 1}},
                    LocationCase{{"0", "2", "1"}, "NOVERIFY", "REGULAR", "<none>", {0, 1, 2}},
                    LocationCase{{"0", "1", "2.0005"}, "r", "REGULAR", "<none>", {0, 1, 2}}));

// The times are t0, t1, t2 in input order. Sorting by location moves the third member to second
// place, and its file name, location and time must all move with it, so key 0002 reads 1 and t2.
TEST_F(SliceList, SortByLocationRenumbersTheKeys) {
    std::vector<std::string> infos = locations({"0", "2", "1"});
    for (size_t j = 0; j < infos.size(); ++j)
        infos[j] += " AcqTime=t" + std::to_string(j);
    const std::vector<std::string> names = members(infos);
    Held<ZEL_ImageFile> file = open(names, "R");
    ASSERT_NE(file, nullptr);
    // The sorting mode R is used up by the open; the file itself reports plain r.
    EXPECT_STREQ(file->FileModes, "r");
    EXPECT_EQ(text("SliceLocation0002", file->Info), "1");
    EXPECT_EQ(text("SliceLocation0003", file->Info), "2");
    EXPECT_EQ(text(".sf0002", file->Info), names[2]);
    EXPECT_EQ(text("AcqTime0002", file->Info), "t2");
    EXPECT_EQ(text("AcqTime0003", file->Info), "t1");
}

TEST_F(SliceList, NoverifyReadsOnlyTwoMembers) {
    std::vector<std::string> names = members(locations({"0", "2"}));
    // This path is never created, so opening it would fail the whole list. It still counts towards
    // the depth of 3, which therefore comes from the number of names.
    names.push_back(dir_.file("never_opened"));
    Held<ZEL_ImageFile> file = open(names, "NOVERIFY");
    ASSERT_NE(file, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(file->Depth, 3);
    EXPECT_EQ(order(*file), names);
}

// Builds position texts with x, y and z separated by backslashes. With numbered set, the image
// numbers count down from the list length, 3, 2, 1 for three values, so sorting by number reverses
// the input.
std::vector<std::string> positions(const std::vector<const char *> &values, bool numbered = false) {
    std::vector<std::string> infos;
    int n = static_cast<int>(values.size());
    for (const char *v : values) {
        infos.push_back(std::string(" RelativeImagePositionPatient=\"") + v + "\"");
        if (numbered) infos.back() += " ImageNumber=" + std::to_string(n--);
    }
    return infos;
}

// Only z changes, by 10 and then by -5, which gives the axial orientation and an irregular
// spacing. Unlike slice locations, positions along one axis are sorted even in mode r.
TEST_F(SliceList, PositionsAlongZ) {
    const std::vector<std::string> names = members(positions({"0\\0\\0", "0\\0\\10", "0\\0\\5"}));
    Held<ZEL_ImageFile> file = open(names);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(text("Orientation", file->Info), "ObliqueAxial");
    EXPECT_EQ(text("SliceSpacing", file->Info), "IRREGULAR");
    EXPECT_EQ(text("SlicesSorted", file->Info), "Yes");
    EXPECT_EQ(order(*file), (std::vector<std::string>{names[0], names[2], names[1]}));
    // The numbered position keys keep the input order: 0002 is still the second input member,
    // although that member is now the third slice.
    EXPECT_EQ(text("RelativeImagePositionPatient0002", file->Info), "0\\0\\10");
    EXPECT_EQ(text("RelativeImagePositionPatient", file->Info), "<none>");
    EXPECT_EQ(text("SliceLocation0001", file->Info), "<none>");
}

// x and y change by the same amount, so no single axis leads and the positions give neither an
// orientation nor a sorting order. Without image numbers the input order stays and is marked No.
TEST_F(SliceList, PositionsAlongTwoAxesAreNotSortedByPosition) {
    const std::vector<const char *> along_two = {"0\\0\\0", "2\\2\\0", "1\\1\\0"};
    Held<ZEL_ImageFile> file = open(members(positions(along_two)));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(text("Orientation", file->Info), "<none>");
    EXPECT_EQ(text("SlicesSorted", file->Info), "No");
    EXPECT_EQ(text("SliceSpacing", file->Info), "IRREGULAR");
    // With image numbers 3, 2, 1 the numbers decide.
    const std::vector<std::string> names = members(positions(along_two, true));
    file = open(names);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(text("SlicesSorted", file->Info), "Yes");
    EXPECT_EQ(order(*file), (std::vector<std::string>{names[2], names[1], names[0]}));
}

// Positions that cannot be parsed do not fail the open. They leave spacing and orientation unset
// and the order marked as unsorted.
TEST_F(SliceList, PositionsThatAreNotNumbers) {
    Held<ZEL_ImageFile> file = open(members(positions({"0\\0\\0", "a\\b\\c"})));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(text("SliceSpacing", file->Info), "<none>");
    EXPECT_EQ(text("Orientation", file->Info), "<none>");
    EXPECT_EQ(text("SlicesSorted", file->Info), "No");
}

TEST_F(SliceList, VoxelSizesOnlyWhenAllAgree) {
    struct Row {
        std::vector<std::string> infos;
        const char *width, *height;
    };
    // Width and height are judged separately. A key survives only if every member has it with the
    // same value, so 0.5 against 0.6 drops the width, and a second member without a height drops
    // the height.
    const Row rows[] = {
        {{" VoxelWidth=0.5 VoxelHeight=1", " VoxelWidth=0.5 VoxelHeight=1"}, "0.5", "1"},
        {{" VoxelWidth=0.5 VoxelHeight=1", " VoxelWidth=0.6 VoxelHeight=1"}, "<none>", "1"},
        {{" VoxelWidth=0.5 VoxelHeight=1", " VoxelWidth=0.5"}, "0.5", "<none>"},
    };
    for (const Row &row : rows) {
        Held<ZEL_ImageFile> file = open(members(row.infos));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(text("VoxelWidth", file->Info), row.width);
        EXPECT_EQ(text("VoxelHeight", file->Info), row.height);
    }
}

TEST_F(SliceList, AcquisitionTimesAreNumbered) {
    Held<ZEL_ImageFile> file = open(members({" AcqTime=101", " Other=1", " AcqTime=103"}));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(text("AcqTime0001", file->Info), "101");
    // The number names the member, not the count of times found: the second member has no time, so
    // 0002 is left out and the third stays 0003.
    EXPECT_EQ(text("AcqTime0002", file->Info), "<none>");
    EXPECT_EQ(text("AcqTime0003", file->Info), "103");
    EXPECT_EQ(text("Other", file->Info), "1");
}

// Each row adds one bad member to two good ones and checks the error code, the printed line and
// that no record stays open. An empty message means that nothing may be printed.
TEST_F(SliceList, MembersThatEndTheOpen) {
    struct Row {
        const char *what;
        int32_t error;
        const char *message;
    };
    const Row rows[] = {
        {"narrow", ZEL_INCOMPATIBLE_FILE, "(inconsistant dimensions) Incompatible file <"},
        {"deep", ZEL_FORMAT_DOES_NOT_SUPPORT_4D, "3D File <"},
        {"missing", ZEL_FILE_DOESNT_EXIST, ""},
        {"deep first", ZEL_FORMAT_DOES_NOT_SUPPORT_4D, ""},
    };
    for (const Row &row : rows) {
        std::vector<std::string> names = members(locations({"0", "1"}));
        const std::string what = row.what;
        if (what == "narrow") {
            // Five pixels wide, against four in the members before it.
            names.push_back(members({" "}, 5)[0]);
        } else if (what == "missing") {
            names.push_back(dir_.file("missing"));
        } else {
            // Two slices in one file, which cannot serve as a single slice of a list.
            Fixture deep = zel_test::counting_fixture(4, 3, 2, 1);
            const std::string name =
                zel_test::make_file(dir_, "deep" + what, zel_test::kPlain, deep);
            if (what == "deep") {
                names.push_back(name);
            } else {
                // With the deep file in front, the open fails with the same code but prints
                // nothing.
                names.insert(names.begin(), name);
            }
        }
        // Taken after the files are written and right before the open, so a difference afterwards
        // can only come from members that the failed open left behind.
        const int records = open_records();
        testing::internal::CaptureStderr();
        Held<ZEL_ImageFile> file = open(names);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(file, nullptr) << row.what;
        EXPECT_EQ(ZEL_GetErrorNumber(), row.error) << row.what;
        EXPECT_EQ(open_records(), records) << row.what;
        if (*row.message) {
            // In the rows with a message the bad member was added last, so names.back() is the
            // name the message must carry.
            EXPECT_EQ(printed,
                      "ZEL_OpenImageFileList() " + std::string(row.message) + names.back() + ">\n");
        } else {
            EXPECT_EQ(printed, "") << row.what;
        }
    }
}

// The progress callback is a plain function without a user pointer, so its reports are collected
// in a global that the test clears first.
std::vector<int32_t> g_reports;
// Returns 0, the request to stop, at the second report and 1 at any other.
int32_t stop_at_second(int32_t percent) {
    g_reports.push_back(percent);
    return g_reports.size() == 2 ? 0 : 1;
}

TEST_F(SliceList, InterruptedByTheProgressCallback) {
    const std::vector<std::string> names = members(locations({"0", "1", "2", "3"}));
    ZEL_ProgressCallback previous = ZEL_ProgressFunction(stop_at_second);
    // Comes before the clear, so a report caused by this call is not counted among those of the
    // open.
    ZEL_Progress(-1);
    g_reports.clear();
    const int records = open_records();
    Held<ZEL_ImageFile> file = open(names);
    // The earlier callback goes back in right after the open, before any check and before other
    // tests run.
    ZEL_ProgressFunction(previous);
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
    // Four members report in thirds. The callback asks to stop at 66, and the open still reports
    // 100 on its way out.
    EXPECT_EQ(g_reports, (std::vector<int32_t>{33, 66, 100}));
    EXPECT_EQ(open_records(), records);
}

TEST_F(SliceList, ListOfOneName) {
    const std::vector<std::string> names = members(locations({"4"}));
    Held<ZEL_List> list(ZEL_CreateList(1));
    // The list gets its own heap copy of the name rather than a pointer into the std::string.
    list->Items[0] = zel_test::heap_text(names[0]);
    Held<ZEL_ImageFile> file(ZEL_OpenImageFileList(list.get(), "r"));
    ASSERT_NE(file, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(file->Depth, 1);
    EXPECT_EQ(text("SliceLocation0001", file->Info), "4");
    // One location gives no distance, so neither a voxel depth nor a spacing is set.
    EXPECT_EQ(text("VoxelDepth", file->Info), "<none>");
    EXPECT_EQ(text("SliceSpacing", file->Info), "<none>");
}

TEST_F(SliceList, RefusedArguments) {
    Held<ZEL_List> empty(ZEL_CreateList(0));
    EXPECT_EQ(ZEL_OpenImageFileList(empty.get(), "r"), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(ZEL_OpenImageFileList(nullptr, "r"), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// Member j is filled with j, so sorting locations 0, 2, 1 must give slices that hold 0, 2, 1.
// ZTable gives the offset of each slice in Mem, usable as a byte index here because voxels are one
// byte.
TEST_F(SliceList, VolumeReadsTheMembersInSliceOrder) {
    const std::vector<std::string> names = members(locations({"0", "2", "1"}));
    Held<ZEL_ImageFile> file = open(names, "R");
    ASSERT_NE(file, nullptr);
    Held<ZEL_Volume> volume(ZEL_ReadVolume(file.get(), 0, nullptr));
    ASSERT_NE(volume, nullptr) << ZEL_GetErrorMessage();
    const uint8_t *mem = static_cast<const uint8_t *>(volume->Mem);
    EXPECT_EQ(mem[volume->ZTable[0]], 0);
    EXPECT_EQ(mem[volume->ZTable[1]], 2);
    EXPECT_EQ(mem[volume->ZTable[2]], 1);
}

// The result lists input positions: -5 at 4, then the two 1s at 1 and 3, the 2 at 2 and the two 3s
// at 0 and 5. Equal values keep their input order. The array is released with ZEL_Free, and a
// count of 0 is refused.
TEST(SortIndices, AscendingAndStable) {
    const double values[] = {3, 1, 2, 1, -5, 3};
    const std::unique_ptr<int32_t, void (*)(void *)> order(zel_SortIndices(values, 6), ZEL_Free);
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(std::vector<int32_t>(order.get(), order.get() + 6),
              (std::vector<int32_t>{4, 1, 3, 2, 0, 5}));
    EXPECT_EQ(zel_SortIndices(values, 0), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

TEST(SliceSpacing, AxisAndRegularity) {
    struct Row {
        std::vector<const char *> positions;
        int32_t result, regular, axis;
    };
    // Axis 0 is z, 1 is y, 2 is x and 3 means none. Steps of 5, 1, 1 are led by x, while equal
    // steps in x and y have no leader. A position with two numbers fails the call. A single
    // position is regular with no axis, and blanks around its numbers are accepted.
    const Row rows[] = {
        {{"0\\0\\0", "0\\0\\1", "0\\0\\2"}, 1, 1, 0},
        {{"0\\0\\0", "0\\1\\0", "0\\3\\0"}, 1, 0, 1},
        {{"0\\0\\0", "5\\1\\1", "10\\2\\2"}, 1, 1, 2},
        {{"0\\0\\0", "1\\1\\0"}, 1, 1, 3},
        {{"0\\0\\0", "1\\1"}, 0, 0, 3},
        {{" 1.5\\ 2\\3"}, 1, 1, 3},
    };
    for (const Row &row : rows) {
        // Starting at -1, which no row expects, shows an output the call left unwritten; the
        // failing row must set both as well.
        int32_t regular = -1, axis = -1;
        EXPECT_EQ(
            zel_SliceSpacingFromPositions(
                row.positions.data(), static_cast<int32_t>(row.positions.size()), &regular, &axis),
            row.result);
        EXPECT_EQ(regular, row.regular);
        EXPECT_EQ(axis, row.axis);
    }
}

}  // namespace
