// Reading, writing, seeking and closing through the front ends: position
// keys, info and colormap carried over, row order of foreign formats, and
// the errors of each step.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "held.hpp"
#include "imagefiles/row_order.hpp"
#include "test_formats.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Fixture;
using zel_test::Held;
using zel_test::make_file;
using zel_test::TempDir;

class ReadWrite : public testing::Test {
  protected:
    void SetUp() override { zel_test::register_test_formats(); }

    // The kind selects which test format handles the file, and a fresh name per call keeps files
    // apart. Opening can fail, so callers assert that the result is not null.
    Held<ZEL_ImageFile> open(zel_test::FormatKind kind, Fixture f) {
        const std::string name =
            make_file(dir_, "f" + std::to_string(count_++), kind, std::move(f));
        return Held<ZEL_ImageFile>(ZEL_OpenImageFile(name.c_str(), "r"));
    }

    TempDir dir_;
    int count_ = 0;
};

double number(const char *key, const char *info) {
    return ZEL_GetNumericInfo(key, info);
}

// Tells a missing key from one whose value is 0, which a numeric lookup alone might not show. The
// holder frees the returned string.
bool has_key(const char *key, const char *info) {
    Held<char> value(ZEL_GetStringInfo(key, info));
    return value != nullptr;
}

// Each read moves on one slice without a seek. The file's ordinary keys reach the image, those
// starting with a dot do not.
TEST_F(ReadWrite, SuccessiveReadsNumberTheSlices) {
    Fixture f = zel_test::counting_fixture(4, 3, 3, 1);
    f.info = " Modality=CT .Private=1";
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, f);
    ASSERT_NE(file, nullptr);
    Held<ZEL_Image> image;
    for (int32_t slice = 0; slice < 3; ++slice) {
        // The previous image goes back in as the output, so ownership passes to the read and
        // returns with its result.
        image.reset(ZEL_ReadImageFile(file.get(), image.release()));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(number("SliceNumber", image->Info), slice);
        EXPECT_FALSE(has_key("VolumeNumber", image->Info));
        EXPECT_FALSE(has_key(".Private", image->Info));
        Held<char> modality(ZEL_GetStringInfo("Modality", image->Info));
        EXPECT_STREQ(modality.get(), "CT");
        // Byte 1 is 1, 17 and 33 in turn, which proves that the pixels advance along with
        // SliceNumber.
        EXPECT_EQ(static_cast<uint8_t *>(image->Mem)[1], slice * 16 + 1);
    }
}

TEST_F(ReadWrite, VolumeNumberOnlyForSeveralVolumes) {
    // Two volumes of one slice each: VolumeNumber must appear and SliceNumber must not, the
    // reverse of the test above. A position key is written only where there is more than one to
    // choose from.
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, zel_test::counting_fixture(2, 2, 1, 2));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ZEL_SeekImageFile(file.get(), 1, 0), 1);
    Held<ZEL_Image> image(ZEL_ReadImageFile(file.get(), nullptr));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(number("VolumeNumber", image->Info), 1);
    EXPECT_FALSE(has_key("SliceNumber", image->Info));
}

TEST_F(ReadWrite, ImageOfAnotherSizeIsReplaced) {
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, zel_test::counting_fixture(4, 3, 1, 1));
    ASSERT_NE(file, nullptr);
    // One column too wide. The read takes this image over, so the pointer must not be used again
    // after the call.
    ZEL_Image *wrong = ZEL_CreateImage(nullptr, 5, 3, ZEL_UNSIGNED_CHAR);
    Held<ZEL_Image> image(ZEL_ReadImageFile(file.get(), wrong));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width, 4);
    EXPECT_EQ(image->Height, 3);
}

TEST_F(ReadWrite, ColormapIsCopied) {
    Fixture f = zel_test::counting_fixture(2, 2, 1, 1);
    f.colormap = true;
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, f);
    ASSERT_NE(file, nullptr);
    Held<ZEL_Image> image(ZEL_ReadImageFile(file.get(), nullptr));
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->Colormap, nullptr);
    EXPECT_NE(image->Colormap, file->Colormap);
    EXPECT_EQ(image->Colormap->Size, 4);
}

// The stored rows {0, 1}, {2, 3}, {4, 5} come back last row first. Pixels within a row keep their
// order.
TEST_F(ReadWrite, ForeignRowsAreTurnedOnRead) {
    Held<ZEL_ImageFile> file = open(zel_test::kFlipped, zel_test::counting_fixture(2, 3, 1, 1));
    ASSERT_NE(file, nullptr);
    Held<ZEL_Image> image(ZEL_ReadImageFile(file.get(), nullptr));
    ASSERT_NE(image, nullptr);
    const auto *p = static_cast<const uint8_t *>(image->Mem);
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{4, 5, 2, 3, 0, 1}));
}

TEST_F(ReadWrite, ForeignRowsAreTurnedOnWriteWithoutChangingTheImage) {
    Fixture f;
    f.width = 2, f.height = 3;
    // Built by hand instead of through open(), because the test needs the fixture's id to look at
    // the bytes the format received.
    const int id = zel_test::add_fixture(f);
    const std::string name = dir_.file("w.flp");
    zel_test::write_fixture_file(name, zel_test::kFlipped, id);
    Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name.c_str(), "r+"));
    ASSERT_NE(file, nullptr);
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 2, 3, ZEL_UNSIGNED_CHAR));
    auto *p = static_cast<uint8_t *>(image->Mem);
    for (int i = 0; i < 6; ++i)
        p[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(ZEL_WriteImageFile(file.get(), image.get()), 1);
    // The caller's pixels must read the same after the call, although the format was given the
    // rows in reverse.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(zel_test::fixture(id).slices.at(0), (std::vector<uint8_t>{4, 5, 2, 3, 0, 1}));
}

TEST_F(ReadWrite, WriteThenReadGivesTheImageBack) {
    const std::string name = dir_.file("rt.obj");
    // Three columns by two rows, two slices deep. With three bytes per colour pixel an image holds
    // 3 * 2 * 3 = 18 bytes.
    Held<ZEL_ImageFile> file(ZEL_CreateImageFile(name.c_str(), "OBJMAP", 3, 2, 2, ZEL_COLOR));
    ASSERT_NE(file, nullptr);
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 3, 2, ZEL_COLOR));
    // The largest value is 7 * 17 = 119, so nothing wraps and all 18 bytes differ.
    for (int i = 0; i < 18; ++i)
        static_cast<uint8_t *>(image->Mem)[i] = static_cast<uint8_t>(7 * i);
    ASSERT_EQ(ZEL_WriteImageFile(file.get(), image.get()), 1);
    EXPECT_EQ(file->CurrentSlice, 1);
    // The write has moved the position on to slice 1, so without this seek the read would take the
    // slice not yet written.
    ASSERT_EQ(ZEL_SeekImageFile(file.get(), 0, 0), 1);
    Held<ZEL_Image> back(ZEL_ReadImageFile(file.get(), nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back->Mem, image->Mem, 18), 0);
}

TEST_F(ReadWrite, WriteRefusals) {
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, zel_test::counting_fixture(4, 3, 2, 1));
    ASSERT_NE(file, nullptr);
    struct Row {
        int32_t width, height, type, error;
    };
    // Each row departs from the 4 by 3 unsigned char file in one property: type, then width, then
    // height. All three give the same error.
    for (const Row &row : {Row{4, 3, ZEL_SIGNED_CHAR, 1006}, Row{5, 3, ZEL_UNSIGNED_CHAR, 1006},
                           Row{4, 2, ZEL_UNSIGNED_CHAR, 1006}}) {
        Held<ZEL_Image> image(ZEL_CreateImage(nullptr, row.width, row.height, row.type));
        EXPECT_EQ(ZEL_WriteImageFile(file.get(), image.get()), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), row.error);
        // A refused write must not move the position, or a later write would skip a slice.
        EXPECT_EQ(file->CurrentSlice, 0);
    }
    EXPECT_EQ(ZEL_WriteImageFile(file.get(), nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

TEST_F(ReadWrite, FormatsThatCannotWrite) {
    Held<ZEL_ImageFile> file = open(zel_test::kReadOnly, zel_test::counting_fixture(4, 3, 1, 1));
    ASSERT_NE(file, nullptr);
    // The image fits the file, so the refusal can only come from the format's lack of write
    // support.
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 4, 3, ZEL_UNSIGNED_CHAR));
    EXPECT_EQ(ZEL_WriteImageFile(file.get(), image.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
}

TEST_F(ReadWrite, WriteFailureMapsTheSystemError) {
    Fixture f = zel_test::counting_fixture(4, 3, 1, 1);
    f.fail_write = true;
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, f);
    ASSERT_NE(file, nullptr);
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 4, 3, ZEL_UNSIGNED_CHAR));
    EXPECT_EQ(ZEL_WriteImageFile(file.get(), image.get()), 0);
    // The caller sees the system's reason, a full device, rather than a general write failure.
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_SPACE_ON_DEVICE);
}

TEST_F(ReadWrite, DisabledFormatNeitherReadsNorWrites) {
    // Opened while the format is still enabled, so that the checks below reach reading and writing
    // and do not stop at opening.
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, zel_test::counting_fixture(4, 3, 1, 1));
    ASSERT_NE(file, nullptr);
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 4, 3, ZEL_UNSIGNED_CHAR));
    const int32_t old = ZEL_DisableImageFileFormat("OBJMAP");
    ZEL_Image *kept = image.get();
    // The refusal comes before the image is taken over, so the holder still owns it. A read that
    // fails inside the format destroys it instead.
    EXPECT_EQ(ZEL_ReadImageFile(file.get(), kept), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FORMAT_DOES_NOT_SUPPORT_READ);
    EXPECT_EQ(ZEL_WriteImageFile(file.get(), kept), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
    // Puts the old flags back, since other tests in this process use the same format. Only EXPECT
    // checks stand between the two calls, so a failure cannot skip this one.
    ZEL_EnableImageFileFormat("OBJMAP", static_cast<uint32_t>(old));
    EXPECT_EQ(kept->Width, 4);  // the image passed in was left alone
}

TEST_F(ReadWrite, FailedReadDestroysTheImageAndKeepsTheFormatsError) {
    Fixture f = zel_test::counting_fixture(4, 3, 2, 1);
    // Counted from 0: the first read succeeds and the second fails.
    f.fail_read_at = 1;
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, f);
    ASSERT_NE(file, nullptr);
    // Not put in a holder, because the failing read below destroys the image and a holder would
    // free it again.
    ZEL_Image *image = ZEL_ReadImageFile(file.get(), nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ZEL_ReadImageFile(file.get(), image), nullptr);  // image destroyed (ASan checks)
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_CORRUPT_FILE);
}

TEST_F(ReadWrite, SeekOutsideTheFile) {
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, zel_test::counting_fixture(4, 3, 3, 2));
    ASSERT_NE(file, nullptr);
    struct Row {
        int32_t volume, slice, result, error;
    };
    // Volumes 0 to 1 and slices 0 to 2 exist. The one valid row must come first: it moves to
    // volume 1, slice 2, and the four refused seeks after it must leave the position there.
    for (const Row &row : {Row{1, 2, 1, 0}, Row{2, 0, 0, 1008}, Row{-1, 0, 0, 1008},
                           Row{0, 3, 0, 1009}, Row{0, -1, 0, 1009}}) {
        // Clears what an earlier row left, so that each row shows its own error and the valid one
        // shows 0.
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(ZEL_SeekImageFile(file.get(), row.volume, row.slice), row.result);
        EXPECT_EQ(ZEL_GetErrorNumber(), row.error);
    }
    EXPECT_EQ(file->CurrentVolume, 1);
    EXPECT_EQ(file->CurrentSlice, 2);
}

TEST_F(ReadWrite, CloseReportsAnUnfinishedFile) {
    Fixture f;
    f.close_result = 0;
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, f);
    ASSERT_NE(file, nullptr);
    // release() gives the file up to the close call, so the holder does not close it a second
    // time.
    EXPECT_EQ(ZEL_CloseImageFile(file.release()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_WRITE_FAILED);
}

TEST_F(ReadWrite, CompatibleImage) {
    Held<ZEL_ImageFile> file = open(zel_test::kPlain, zel_test::counting_fixture(4, 3, 1, 1));
    ASSERT_NE(file, nullptr);
    Held<ZEL_Image> fits(ZEL_CreateImage(nullptr, 4, 3, ZEL_UNSIGNED_CHAR));
    // Same size as the file but another pixel type, so the size alone does not make an image
    // compatible.
    Held<ZEL_Image> other(ZEL_CreateImage(nullptr, 4, 3, ZEL_COLOR));
    EXPECT_EQ(zel_CompatibleImage(file.get(), fits.get()), 1);
    EXPECT_EQ(zel_CompatibleImage(file.get(), other.get()), 0);
    EXPECT_EQ(zel_CompatibleImage(nullptr, fits.get()), 0);
}

TEST(RowOrder, ByFormatName) {
    struct Row {
        const char *name, *info;
        bool read, write;
    };
    // VolumeFile and UNKNOWN flip on writing only, and an unlisted name flips both ways. For
    // TelvoraImage the info decides: a TelvoraOrient of 2 or a missing key means no flip, while 3
    // and 2.5 flip, so the value is not cut to a whole number first.
    const Row rows[] = {
        {"TelvoraZEL", " ", false, false},
        {"ZEL_ImageFile", " ", false, false},
        {"OBJMAP", " ", false, false},
        {"ZEL_VolumeFile", " ", false, false},
        {"VolumeFile", " ", false, true},
        {"UNKNOWN", " ", false, true},
        {nullptr, " ", false, false},
        {"SomeFormat", " ", true, true},
        {"TelvoraImage", " TelvoraOrient=3", true, true},
        {"TelvoraImage(7.5)", " TelvoraOrient=2.5", true, true},
        {"TelvoraImage", " TelvoraOrient=2", false, false},
        {"TelvoraImage", " ", false, false},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(zel::flips_on_read(row.name, row.info), row.read)
            << (row.name ? row.name : "null");
        EXPECT_EQ(zel::flips_on_write(row.name, row.info), row.write)
            << (row.name ? row.name : "null");
    }
}

TEST(WholeFiles, WriteAndReadBack) {
    TempDir dir;
    const std::string name = dir.file("bytes");
    const char text[] = "0123456789";
    // The size 10 leaves out the terminating zero of the array; the file holds just the digits.
    EXPECT_EQ(zel_WriteFile(name.c_str(), 10, text), 1);
    int32_t size = -1;
    Held<char> back(static_cast<char *>(zel_ReadFile(name.c_str(), &size)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(std::memcmp(back.get(), text, 10), 0);
}

TEST(WholeFiles, EmptyOrMissingGivesNothing) {
    TempDir dir;
    const std::string empty = dir.file("empty");
    zel_test::write_text(empty, "");
    // The third name is the directory itself, which exists but cannot be read as a file.
    for (const std::string &name : {empty, dir.file("missing"), dir.path()}) {
        // Starts at -1 so that the check for 0 proves the size is set even when nothing is
        // returned.
        int32_t size = -1;
        EXPECT_EQ(zel_ReadFile(name.c_str(), &size), nullptr) << name;
        EXPECT_EQ(size, 0);
    }
    // The write does not create the missing parent directory.
    EXPECT_EQ(zel_WriteFile(dir.file("no/such").c_str(), 1, "x"), 0);
    EXPECT_EQ(zel_WriteFile(nullptr, 1, "x"), 0);
    EXPECT_EQ(zel_WriteFile(dir.file("neg").c_str(), -1, "x"), 0);
}

}  // namespace
