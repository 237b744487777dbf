// Reading a whole volume: the three slice orientations turned transverse,
// voxel sizes and metadata, progress and its interruption, the output rule.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "held.hpp"
#include "test_formats.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Fixture;
using zel_test::Held;
using zel_test::make_file;
using zel_test::TempDir;

// Percentages in the order the callback received them. This state is global because the callback
// is a plain function with no context argument, so SetUp has to reset it for each test.
std::vector<int32_t> g_reports;
int32_t g_stop_at = -1;  // the report (counted from 0) that answers 0

// With -1 here or in g_stop_at no report matches, because the index compared is the size of
// g_reports less one, at least 0 once the push is done.
int32_t g_disable_at = -1;  // the report at which the plain format is disabled
// What the disabling call returned, kept so that the test can hand the same flags back when it
// enables the format again.
int32_t g_disabled_flags = 0;

// The percentage is pushed first, so size - 1 is the index of the current report: the second
// report has index 1. Returning 0 asks the library to stop, 1 to go on.
int32_t record_progress(int32_t percent) {
    g_reports.push_back(percent);
    if (static_cast<int32_t>(g_reports.size()) - 1 == g_disable_at) {
        g_disabled_flags = ZEL_DisableImageFileFormat("OBJMAP");
    }
    return static_cast<int32_t>(g_reports.size()) - 1 == g_stop_at ? 0 : 1;
}

class ReadVolume : public testing::Test {
  protected:
    void SetUp() override {
        zel_test::register_test_formats();
        g_stop_at = -1;
        g_disable_at = -1;
        // The earlier callback is kept and put back in TearDown, so record_progress does not stay
        // installed for other tests in the process.
        previous_ = ZEL_ProgressFunction(record_progress);
        ZEL_Progress(-1);  // the next report is always passed on
        // Cleared last, so that index 0 is the first report made by the test body, whatever the
        // reset call above passed on.
        g_reports.clear();
    }
    void TearDown() override { ZEL_ProgressFunction(previous_); }

    // Every call makes a new file name, v0, v1 and so on, so one test can hold several files open,
    // as ProgressOncePerSlice does. The result can be null, so tests assert on it before use.
    Held<ZEL_ImageFile> open(Fixture f) {
        const std::string name =
            make_file(dir_, "v" + std::to_string(count_++), zel_test::kPlain, f);
        return Held<ZEL_ImageFile>(ZEL_OpenImageFile(name.c_str(), "r"));
    }

    // Belongs to the fixture object, so it outlives the file and volume holders that are locals of
    // a test body.
    TempDir dir_;
    int count_ = 0;
    ZEL_ProgressCallback previous_ = nullptr;
};

// Coordinates are narrowed to 16 bits without a check; the tests stay far below that limit.
double voxel(const ZEL_Volume *v, int x, int y, int z) {
    const ZEL_Point3 p{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z),
                       0};
    return ZEL_GetVoxel(v, &p);
}

std::string text(const char *key, const char *info) {
    Held<char> value(ZEL_GetStringInfo(key, info));
    return value ? value.get() : "<none>";
}

struct OrientationCase {
    const char *orientation;  // null: no key
    // Expected Width, Height and Depth of the volume, after turning.
    int32_t size[3];
    // Expected VoxelWidth, VoxelHeight and VoxelDepth, as text because info values are compared as
    // strings.
    const char *voxel[3];
};

class Orientations : public ReadVolume, public testing::WithParamInterface<OrientationCase> {};

// Axes and voxel sizes must turn together. For Coronal the 20 slices become the height with their
// spacing 3, and the 40 rows become the depth with spacing 2, while the 64 columns stay the width
// with spacing 1.
TEST_P(Orientations, VolumeIsTransverse) {
    const OrientationCase &c = GetParam();
    // Three different extents and three different voxel sizes make any swapped pair of axes show
    // up.
    Fixture f = zel_test::counting_fixture(64, 40, 20, 1);
    f.info = " VoxelWidth=1 VoxelHeight=2 VoxelDepth=3 TelvoraOrient=1 Modality=MR";
    if (c.orientation) f.info += std::string(" Orientation=") + c.orientation;
    Held<ZEL_ImageFile> file = open(f);
    ASSERT_NE(file, nullptr);
    Held<ZEL_Volume> volume(ZEL_ReadVolume(file.get(), 0, nullptr));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->Width, c.size[0]);
    EXPECT_EQ(volume->Height, c.size[1]);
    EXPECT_EQ(volume->Depth, c.size[2]);
    EXPECT_EQ(text("VoxelWidth", volume->Info), c.voxel[0]);
    EXPECT_EQ(text("VoxelHeight", volume->Info), c.voxel[1]);
    EXPECT_EQ(text("VoxelDepth", volume->Info), c.voxel[2]);
    EXPECT_EQ(text("Orientation", volume->Info), "Transverse");
    // The file's own value survives under the dotted key exactly as spelled, even "coronal", while
    // Orientation describes the volume in memory.
    EXPECT_EQ(text(".FileOrientation", volume->Info), c.orientation ? c.orientation : "<none>");
    EXPECT_EQ(text("TelvoraOrient", volume->Info), "<none>");
    EXPECT_EQ(text("Modality", volume->Info), "MR");
    EXPECT_EQ(text(".VolumeNumber", volume->Info), "0");
    EXPECT_EQ(text(".FileName", volume->Info), file->FileName);
    // Pixel (c, r) of slice i, byte i * 16 + r * 64 + c, lands by orientation.
    for (int i : {0, 7, 19}) {
        for (int r : {0, 39}) {
            for (int col : {0, 63}) {
                // The byte wraps at 256: slice 19, row 39, column 63 gives 304 + 2496 + 63 = 2863,
                // stored as 47.
                const double expected = static_cast<uint8_t>(i * 16 + r * 64 + col);
                const std::string plane = c.orientation ? c.orientation : "";
                if (plane == "Coronal") {
                    // Columns stay x, the slice index becomes y and the row becomes z.
                    EXPECT_EQ(voxel(volume.get(), col, i, r), expected);
                } else if (plane == "Sagittal") {
                    // The slice index becomes x, the column y and the row z.
                    EXPECT_EQ(voxel(volume.get(), i, col, r), expected);
                } else {
                    EXPECT_EQ(voxel(volume.get(), col, r, i), expected);
                }
            }
        }
    }
}

// The lower-case "coronal" row pins that the value is matched by case: it is not turned, just like
// a file with no key.
INSTANTIATE_TEST_SUITE_P(Cases, Orientations,
                         testing::Values(OrientationCase{"Coronal", {64, 20, 40}, {"1", "3", "2"}},
                                         OrientationCase{"Sagittal", {20, 64, 40}, {"3", "1", "2"}},
                                         OrientationCase{
                                             "Transverse", {64, 40, 20}, {"1", "2", "3"}},
                                         OrientationCase{"coronal", {64, 40, 20}, {"1", "2", "3"}},
                                         OrientationCase{nullptr, {64, 40, 20}, {"1", "2", "3"}}));

// Keys the file does not give must stay absent rather than appear with a default value.
TEST_F(ReadVolume, NoVoxelSizesNoKeys) {
    Held<ZEL_ImageFile> file = open(zel_test::counting_fixture(4, 3, 2, 1));
    ASSERT_NE(file, nullptr);
    Held<ZEL_Volume> volume(ZEL_ReadVolume(file.get(), 0, nullptr));
    ASSERT_NE(volume, nullptr);
    for (const char *key : {"VoxelWidth", "VoxelHeight", "VoxelDepth", ".FileOrientation"}) {
        EXPECT_EQ(text(key, volume->Info), "<none>") << key;
    }
}

TEST_F(ReadVolume, SecondVolumeAndBadVolumeNumbers) {
    Held<ZEL_ImageFile> file = open(zel_test::counting_fixture(4, 3, 2, 2));
    ASSERT_NE(file, nullptr);
    Held<ZEL_Volume> volume(ZEL_ReadVolume(file.get(), 1, nullptr));
    ASSERT_NE(volume, nullptr);
    // Slices are counted through the whole file: volume 1, slice 1 of two per volume is slice 3,
    // and column 1 of row 0 holds 3 * 16 + 1 = 49.
    EXPECT_EQ(voxel(volume.get(), 1, 0, 1), 3 * 16 + 1);
    EXPECT_EQ(text(".VolumeNumber", volume->Info), "1");
    for (int32_t bad : {2, -1}) {
        // The holder keeps ownership through get(), which is right only because a bad number is
        // refused before the output is taken over.
        EXPECT_EQ(ZEL_ReadVolume(file.get(), bad, volume.get()), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_BAD_VOLUME_NUMBER);
        EXPECT_EQ(volume->Width, 4);  // the output was left alone
    }
}

// The pixels run from 0 to 16 + 11 = 27, so 200 and 3 can only come from the file's info, not from
// a scan of the data.
TEST_F(ReadVolume, RangeKeysOfTheFileAreKept) {
    Fixture f = zel_test::counting_fixture(4, 3, 2, 1);
    f.info = " MaximumDataValue=200 MinimumDataValue=3";
    Held<ZEL_ImageFile> file = open(f);
    ASSERT_NE(file, nullptr);
    Held<ZEL_Volume> volume(ZEL_ReadVolume(file.get(), 0, nullptr));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(text("MaximumDataValue", volume->Info), "200");
    EXPECT_EQ(text("MinimumDataValue", volume->Info), "3");
}

TEST_F(ReadVolume, ColormapIsCopied) {
    Fixture f = zel_test::counting_fixture(4, 3, 2, 1);
    f.colormap = true;
    Held<ZEL_ImageFile> file = open(f);
    ASSERT_NE(file, nullptr);
    Held<ZEL_Volume> volume(ZEL_ReadVolume(file.get(), 0, nullptr));
    ASSERT_NE(volume, nullptr);
    ASSERT_NE(volume->Colormap, nullptr);
    // Different pointers show that the volume does not share the file's colormap.
    EXPECT_NE(volume->Colormap, file->Colormap);
}

TEST_F(ReadVolume, ProgressOncePerSlice) {
    Held<ZEL_ImageFile> one = open(zel_test::counting_fixture(4, 3, 1, 1));
    ASSERT_NE(one, nullptr);
    Held<ZEL_Volume> volume(ZEL_ReadVolume(one.get(), 0, nullptr));
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(g_reports.empty());
    Held<ZEL_ImageFile> eleven = open(zel_test::counting_fixture(4, 3, 11, 1));
    ASSERT_NE(eleven, nullptr);
    // release() runs before the read and empties the holder, so reset() cannot destroy a volume
    // that the read has reused or already replaced.
    volume.reset(ZEL_ReadVolume(eleven.get(), 0, volume.release()));
    ASSERT_NE(volume, nullptr);
    // Slice i of eleven reports i * 10, so 100 comes with the last slice. The single slice above
    // reported nothing.
    EXPECT_EQ(g_reports, (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
}

TEST_F(ReadVolume, InterruptDestroysThePassedOutput) {
    Held<ZEL_ImageFile> file = open(zel_test::counting_fixture(4, 3, 5, 1));
    ASSERT_NE(file, nullptr);
    // A raw pointer, because the read takes the volume over and a holder would free it a second
    // time. Its shape and type already fit the file.
    ZEL_Volume *passed = ZEL_CreateVolume(nullptr, 4, 3, 5, ZEL_UNSIGNED_CHAR);
    g_stop_at = 1;
    EXPECT_EQ(ZEL_ReadVolume(file.get(), 0, passed), nullptr);  // passed destroyed (ASan checks)
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
}

TEST_F(ReadVolume, FailedSliceIsAReadError) {
    Fixture f = zel_test::counting_fixture(4, 3, 3, 1);
    // Slices count from 0, so the last of the three fails, after two good ones.
    f.fail_read_at = 2;
    Held<ZEL_ImageFile> file = open(f);
    ASSERT_NE(file, nullptr);
    ZEL_Volume *passed = ZEL_CreateVolume(nullptr, 1, 1, 1, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(ZEL_ReadVolume(file.get(), 0, passed), nullptr);
    // The volume read gives its own error here, whereas ZEL_ReadImageFile leaves the format's
    // ZEL_CORRUPT_FILE in place.
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_READ_FAILED);
}

TEST_F(ReadVolume, SameVolumeTwiceReusesTheOutput) {
    Held<ZEL_ImageFile> file = open(zel_test::counting_fixture(4, 3, 2, 1));
    ASSERT_NE(file, nullptr);
    Held<ZEL_Volume> volume(ZEL_ReadVolume(file.get(), 0, nullptr));
    ASSERT_NE(volume, nullptr);
    // Kept for comparing addresses only; the holder gives up ownership in the next call.
    ZEL_Volume *first = volume.get();
    volume.reset(ZEL_ReadVolume(file.get(), 0, volume.release()));
    EXPECT_EQ(volume.get(), first);
}

TEST_F(ReadVolume, OutputOfAnotherShapeIsReplaced) {
    Held<ZEL_ImageFile> file = open(zel_test::counting_fixture(4, 3, 2, 1));
    ASSERT_NE(file, nullptr);
    // The unsuitable volume is handed over without being stored, so from here on only the returned
    // pointer may be used.
    Held<ZEL_Volume> volume(
        ZEL_ReadVolume(file.get(), 0, ZEL_CreateVolume(nullptr, 2, 2, 2, ZEL_FLOAT)));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->Width, 4);
    EXPECT_EQ(volume->DataType, ZEL_UNSIGNED_CHAR);
}

TEST_F(ReadVolume, NullFileLeavesTheOutputAlone) {
    Held<ZEL_Volume> output(ZEL_CreateVolume(nullptr, 2, 2, 2, ZEL_FLOAT));
    ASSERT_NE(output, nullptr);
    // get() leaves ownership with the holder: a null file is refused before the output rule
    // applies, unlike a read that fails midway.
    EXPECT_EQ(ZEL_ReadVolume(nullptr, 0, output.get()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // The caller still owns a usable volume.
    EXPECT_EQ(output->Width, 2);
    EXPECT_EQ(output->Depth, 2);
}

// The format stops reading between two slices (another thread disabled it):
// the slice image already made is released with the output.
TEST_F(ReadVolume, FormatDisabledBetweenSlicesLeaksNothing) {
    Held<ZEL_ImageFile> file = open(zel_test::counting_fixture(4, 3, 3, 1));
    ASSERT_NE(file, nullptr);
    // Disabling from inside the progress callback places the change at a fixed point between two
    // slices, with no real second thread and no timing.
    g_disable_at = 1;
    EXPECT_EQ(ZEL_ReadVolume(file.get(), 0, nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_READ_FAILED);
    // The registry is shared by the whole process, so the saved flags go back for later tests. The
    // checks above are EXPECT, not ASSERT, so a failure there does not skip this line.
    EXPECT_NE(ZEL_EnableImageFileFormat("OBJMAP", g_disabled_flags), -1);
}

}  // namespace
