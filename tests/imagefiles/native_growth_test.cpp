// Native files that grow: a header that outgrows its area, more volumes,
// deeper volumes, with raw, colour and compressed slices that must survive
// every move.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_text.hpp"
#include "native_support.hpp"

namespace {

using native_test::Coding;
using native_test::create_file;
using native_test::file_bytes;
using native_test::Held;
using native_test::open_file;
using native_test::state_of;
using native_test::volume_matches;
using zel_test::TempDir;

// The default of 5000 characters alone exceeds the 4096 bytes of a one-page header, so the next
// header write needs a second page, 8192 in total. Nothing reaches the disk here: a flush, a slice
// write or a close has to follow. The returned list replaces file->Info.
void add_long_entry(ZEL_ImageFile *file, size_t length = 5000) {
    file->Info = ZEL_PutStringInfo("Comment", std::string(length, 'c').c_str(), file->Info);
}

// Passes the slice table's own entry count for both counts, since a count that differs from the
// table is refused. A result of 1 means the header was written.
int32_t flush(ZEL_ImageFile *file) {
    const int32_t count = state_of(file)->data.Entries;
    return zel_FlushImageFileHeader(file, count, count, 0);
}

// The pattern depends on slice and volume, so a slice that ends up in another's place no longer
// matches. The seek comes first because it also takes in changes to NumVols or Depth; when it
// fails, nothing is written.
bool write_slice(ZEL_ImageFile *file, int32_t volume, int32_t z) {
    Held<ZEL_Image> slice =
        native_test::pattern_slice(file->DataType, file->Width, file->Height, z, volume);
    return ZEL_SeekImageFile(file, volume, z) && ZEL_WriteImageFile(file, slice.get());
}

struct GrowthCase {
    // Becomes the test name's suffix, so it must be unique in the list and hold just letters,
    // digits and underscores.
    const char *label;
    int32_t type;
    Coding coding;
    // Puts ".InterlaceType" 1 into the info before the first slice is written.
    bool interlaced;
};

class NativeHeaderGrowth : public testing::TestWithParam<GrowthCase> {};

// Three slices written, then the info outgrows the first page: the header
// area doubles and the stored slices move behind it.
TEST_P(NativeHeaderGrowth, StoredSlicesSurviveALargerHeader) {
    const GrowthCase &c = GetParam();
    TempDir dir;
    const std::string name = dir.file("grow.zel");
    {
        Held<ZEL_ImageFile> file = create_file(name, 6, 4, 5, c.type, c.coding);
        ASSERT_NE(file, nullptr);
        // Set ahead of the first write so that all five slices are stored in the same layout.
        if (c.interlaced) file->Info = ZEL_PutNumericInfo(".InterlaceType", 1, file->Info);
        // Three of five slices are stored, so the growth meets both slices to move and table rows
        // whose slices are still to come.
        for (int32_t z = 0; z < 3; ++z)
            ASSERT_TRUE(write_slice(file.get(), 0, z)) << ZEL_GetErrorNumber();
        add_long_entry(file.get());
        ASSERT_EQ(flush(file.get()), 1) << ZEL_GetErrorNumber();
        EXPECT_EQ(state_of(file.get())->data.HeaderBytes, 8192);
        // Slice 2 is the last one stored. Reading it through the open handle shows that the table
        // in memory follows the move, before further writes could hide a wrong offset.
        EXPECT_TRUE(native_test::slice_matches(file.get(), 0, 2));
        // These slices must land by the moved table; at their old offsets they would be 4096 bytes
        // too low and hit the header or earlier slices.
        for (int32_t z = 3; z < 5; ++z)
            ASSERT_TRUE(write_slice(file.get(), 0, z)) << ZEL_GetErrorNumber();
        // release() gives up ownership before the close, so the holder does not close the file a
        // second time.
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    }
    const std::vector<uint8_t> bytes = file_bytes(name);
    // The first 30 characters are the whole first line with its newline. It names the header size
    // in text, and it must agree with the offsets in the table.
    EXPECT_EQ(native_test::text_of(bytes, 30), "ZEL_ImageFile   1.00     8192\n");
    Held<ZEL_ImageFile> file = open_file(name);
    ASSERT_NE(file, nullptr) << ZEL_GetErrorNumber();
    EXPECT_EQ(state_of(file.get())->data.HeaderBytes, 8192);
    // Slice 0 started at 4096 behind a one-page header; one page more puts it at 8192.
    EXPECT_EQ(state_of(file.get())->data.SliceTable[0].Offset, 8192);
    EXPECT_TRUE(volume_matches(file.get(), 0));
}

// Covers one, two and four byte pixels, both colour layouts and both compressions, since raw
// slices have computed sizes while compressed ones have the lengths kept in their rows.
INSTANTIATE_TEST_SUITE_P(
    Layouts, NativeHeaderGrowth,
    testing::Values(GrowthCase{"raw", ZEL_UNSIGNED_CHAR, Coding::kRaw, false},
                    GrowthCase{"raw_float", ZEL_FLOAT, Coding::kRaw, false},
                    GrowthCase{"planar_colour", ZEL_COLOR, Coding::kRaw, false},
                    GrowthCase{"interlaced_colour", ZEL_COLOR, Coding::kRaw, true},
                    GrowthCase{"zlib", ZEL_SIGNED_SHORT, Coding::kZlib, false},
                    GrowthCase{"runlength", ZEL_UNSIGNED_INT, Coding::kRunLength, false},
                    GrowthCase{"zlib_colour", ZEL_COLOR, Coding::kZlib, false}),
    [](const testing::TestParamInfo<GrowthCase> &info) { return std::string(info.param.label); });

// A compressed file whose first slice is written after the info outgrew the
// page: the header takes its room before the slice is placed.
TEST(NativeHeaderGrowthBeforeFirstSlice, CompressedSlicesStartBehindTheLargerHeader) {
    TempDir dir;
    const std::string name = dir.file("z.zel");
    Held<ZEL_ImageFile> file = create_file(name, 8, 8, 2, ZEL_UNSIGNED_SHORT, Coding::kZlib);
    // No flush follows, so the first slice write has to notice by itself that the header needs
    // more room.
    add_long_entry(file.get());
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    EXPECT_EQ(state_of(file.get())->data.HeaderBytes, 8192);
    // Had the slice been placed before the header grew, it would sit at 4096, inside the second
    // header page.
    EXPECT_EQ(state_of(file.get())->data.SliceTable[0].Offset, 8192);
    EXPECT_TRUE(volume_matches(file.get(), 0));
}

// An 8 x 8 x 2 run-length file with volume 0 written, and its bytes (none
// when it could not be made).
std::vector<uint8_t> run_length_file(const std::string &name) {
    {
        Held<ZEL_ImageFile> file =
            create_file(name, 8, 8, 2, ZEL_UNSIGNED_CHAR, Coding::kRunLength);
        // The order matters: a null file is caught before the write, and the close runs once the
        // write has succeeded. If the write fails, the holder still owns the file and disposes of
        // it on return.
        if (!file || !native_test::write_volume(file.get(), 0) ||
            ZEL_CloseImageFile(file.release()) != 1) {
            return {};
        }
    }
    // Read after the close, so the bytes include the final header and table.
    return file_bytes(name);
}

// A damaged row may claim far more bytes than the file holds: a header
// growth moves only the bytes that were there before it, even when a slice
// behind the damaged one has already moved up and lengthened the file.
class NativeHeaderGrowthDamagedRow : public testing::TestWithParam<int32_t> {};

TEST_P(NativeHeaderGrowthDamagedRow, MovesOnlyTheBytesTheFileHolds) {
    // Volume 0 has two slices, so the other row is 1 - damaged: 0 gives 1, and 1 gives 0. With row
    // 0 damaged, slice 1 behind it can move first and make the file longer.
    const int32_t damaged = GetParam(), intact = 1 - damaged;
    TempDir dir;
    const std::string name = dir.file("big.zel");
    std::vector<uint8_t> bytes = run_length_file(name);
    ASSERT_FALSE(bytes.empty());
    const std::string text = native_test::text_of(bytes, 4096);
    // The leading newline ties the match to the start of a table row, so the same digits further
    // along a line are not taken for it.
    const size_t row = text.find(damaged == 0 ? "\n  0   0 " : "\n  0   1 ");
    ASSERT_NE(row, std::string::npos) << text;
    // Skips the newline, then 8 characters for two three-wide columns with their spaces, then 9
    // for the eight-wide offset and its space. A newline at 100 puts the length digits at 118 to
    // 125.
    const size_t length_at = row + 1 + 8 + 9;  // volume, slice, offset columns
    // Eight nines fill the column exactly, so the columns after it keep their places.
    for (size_t i = 0; i < 8; ++i)
        bytes[length_at + i] = '9';
    native_test::put_file_bytes(name, bytes);
    const size_t before = bytes.size();
    Held<ZEL_ImageFile> file = open_file(name, "r+");
    ASSERT_NE(file, nullptr) << ZEL_GetErrorNumber();
    // Confirms that the edit hit the length column and that opening keeps the claimed value;
    // otherwise the growth below would prove nothing.
    ASSERT_EQ(state_of(file.get())->data.SliceTable[damaged].Length, 99999999);
    add_long_entry(file.get());
    ASSERT_EQ(flush(file.get()), 1) << ZEL_GetErrorNumber();
    EXPECT_EQ(state_of(file.get())->data.HeaderBytes, 8192);
    // The header gains one page, so the moved data may end at most 4096 bytes further on. Trusting
    // the row's length would let the file grow far beyond that.
    EXPECT_LE(file_bytes(name).size(), before + 4096);
    // Just the undamaged row is compared, as its length still describes its slice.
    EXPECT_TRUE(native_test::slice_matches(file.get(), 0, intact));
}

INSTANTIATE_TEST_SUITE_P(Rows, NativeHeaderGrowthDamagedRow, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int32_t> &info) {
                             return info.param == 0 ? std::string("first") : std::string("last");
                         });

// A damaged row marks slice 0 of a run-length file raw with a length of one
// byte: a raw write stores the whole slice there, and a header growth must
// move all of it.
TEST(NativeHeaderGrowthRawRowAmongAppended, MovesTheWholeRawSlice) {
    TempDir dir;
    const std::string name = dir.file("mixed.zel");
    std::vector<uint8_t> bytes = run_length_file(name);
    ASSERT_FALSE(bytes.empty());
    std::string text = native_test::text_of(bytes, 4096);
    const size_t row = text.find("\n  0   0 ");
    ASSERT_NE(row, std::string::npos) << text;
    // Builds a complete row of the same column widths: volume 0, slice 0, offset 4096, length 1,
    // compression 0. The long constants match the %ld columns.
    const std::string damaged = zel::format_c_string("%3d %3d %8ld %8ld %3d", 0, 0, 4096L, 1L, 0);
    // Overwrites the row in place from the character after the newline; the equal width leaves the
    // rest of the table unshifted.
    std::copy(damaged.begin(), damaged.end(), bytes.begin() + static_cast<std::ptrdiff_t>(row + 1));
    native_test::put_file_bytes(name, bytes);
    Held<ZEL_ImageFile> file = open_file(name, "r+");
    ASSERT_NE(file, nullptr) << ZEL_GetErrorNumber();
    ASSERT_EQ(state_of(file.get())->data.SliceTable[0].Compression, 0);
    // With this key still in the info the slice would be written run-length coded; without it the
    // write is raw and uses the offset in the row.
    ZEL_RemoveInfo("RL_COMPRESS", file->Info);
    // A raw 8 x 8 slice of one-byte pixels fills 64 bytes, although the damaged row spoke of 1.
    ASSERT_TRUE(write_slice(file.get(), 0, 0)) << ZEL_GetErrorNumber();
    add_long_entry(file.get());
    ASSERT_EQ(flush(file.get()), 1) << ZEL_GetErrorNumber();
    EXPECT_EQ(state_of(file.get())->data.HeaderBytes, 8192);
    // Moving by the row's length of 1 would leave 63 of the 64 bytes behind, and the pattern would
    // not match.
    EXPECT_TRUE(native_test::slice_matches(file.get(), 0, 0));
}

// A file that holds one slice of the 64 its header counts: a header growth
// moves what is there and writes nothing for the slices the file never
// held, which still fail to read afterwards.
TEST(NativeHeaderGrowthShortFile, WritesOnlyWhatTheFileHeld) {
    TempDir dir;
    const std::string name = dir.file("short.zel");
    // One slice is 512 * 512 = 262144 bytes, so all 64 would make 16 MiB; filling in absent slices
    // would show clearly in the file size.
    const int32_t side = 512, depth = 64;
    {
        Held<ZEL_ImageFile> file = create_file(name, side, side, depth, ZEL_UNSIGNED_CHAR);
        ASSERT_TRUE(write_slice(file.get(), 0, 0));
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    }
    const size_t before = file_bytes(name).size();
    // 4096 + 262144 = 266240 bytes: neither creating nor closing a raw file reserves room for
    // slices that were not written.
    ASSERT_EQ(before, size_t{4096} + side * side);
    {
        Held<ZEL_ImageFile> file = open_file(name, "r+");
        ASSERT_NE(file, nullptr) << ZEL_GetErrorNumber();
        add_long_entry(file.get());
        // No flush is called here, so the close itself must grow the header and move the stored
        // slice.
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1) << ZEL_GetErrorNumber();
    }
    EXPECT_EQ(file_bytes(name).size(), before + 4096);
    Held<ZEL_ImageFile> file = open_file(name);
    ASSERT_NE(file, nullptr) << ZEL_GetErrorNumber();
    EXPECT_EQ(state_of(file.get())->data.HeaderBytes, 8192);
    EXPECT_TRUE(native_test::slice_matches(file.get(), 0, 0));
    // Seeking to the last slice succeeds because the header counts it; the lack of data shows up
    // at the read.
    ASSERT_EQ(ZEL_SeekImageFile(file.get(), 0, depth - 1), 1);
    const Held<ZEL_Image> missing(ZEL_ReadImageFile(file.get(), nullptr));
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_READ_FAILED);
}

TEST(NativeHeaderShrink, ShorterTextIsFollowedByFillerUpToTheArea) {
    TempDir dir;
    for (const Coding coding : {Coding::kRaw, Coding::kZlib}) {
        const std::string name = dir.file(std::string("s_") + native_test::coding_label(coding));
        Held<ZEL_ImageFile> file = create_file(name + ".zel", 4, 4, 2, ZEL_UNSIGNED_CHAR, coding);
        add_long_entry(file.get());
        // Writing the slices with the long entry present fixes their start at 8192, which the
        // later header has to respect.
        ASSERT_TRUE(native_test::write_volume(file.get(), 0));
        ASSERT_EQ(state_of(file.get())->data.HeaderBytes, 8192);
        // The text fits one page again, but the slices already lie behind two. The area must keep
        // its size, or its stated length would no longer lead to them.
        ZEL_RemoveInfo("Comment", file->Info);
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
        const std::vector<uint8_t> bytes = file_bytes(name + ".zel");
        // Raw data has a known size, 4 * 4 * 2 = 32 bytes. The compressed size depends on the
        // coder, so that case is held to the lower bound below, which also keeps the indexing in
        // range.
        if (coding == Coding::kRaw) {
            ASSERT_EQ(bytes.size(), 8192u + 32u);
        }
        ASSERT_GT(bytes.size(), 8192u);
        EXPECT_EQ(native_test::text_of(bytes, 30), "ZEL_ImageFile   1.00     8192\n");
        // The first page ends in a zero byte, and the filler starts with the second page.
        EXPECT_EQ(bytes[4095], 0);
        for (size_t i = 4096; i < 8192; ++i)
            ASSERT_EQ(bytes[i], '#') << i;
        Held<ZEL_ImageFile> again = open_file(name + ".zel");
        EXPECT_TRUE(volume_matches(again.get(), 0)) << native_test::coding_label(coding);
    }
}

TEST(NativeVolumeGrowth, RawFileGainsAVolume) {
    TempDir dir;
    const std::string name = dir.file("v.zel");
    Held<ZEL_ImageFile> file = create_file(name, 4, 3, 3, ZEL_SIGNED_SHORT);
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    // Changes just the public record; the table still has 3 rows until the seek compares the two
    // and grows it.
    file->NumVols = 2;
    ASSERT_EQ(ZEL_SeekImageFile(file.get(), 1, 0), 1);
    const zel::NativeState *state = state_of(file.get());
    EXPECT_EQ(state->data.Entries, 6);
    EXPECT_EQ(state->data.numVols, 2);
    // A slice takes 4 * 3 * 2 = 24 bytes. Entry 4 is volume 1, slice 1, so it lies behind three
    // slices of volume 0 and one of volume 1: 4096 + 72 + 24 = 4192.
    EXPECT_EQ(state->data.SliceTable[4].Offset, 4096 + 24 * 3 + 24);
    // The header on disk already names the second volume, before a single slice of it is written.
    EXPECT_NE(native_test::text_of(file_bytes(name), 4096).find(" NumVols=2\n"), std::string::npos);
    EXPECT_TRUE(volume_matches(file.get(), 0));
    ASSERT_TRUE(native_test::write_volume(file.get(), 1));
    ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    Held<ZEL_ImageFile> again = open_file(name);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(volume_matches(again.get(), 0));
    EXPECT_TRUE(volume_matches(again.get(), 1));
}

TEST(NativeVolumeGrowth, ZlibFileAppendsAfterTheLastStoredSlice) {
    TempDir dir;
    const std::string name = dir.file("vz.zel");
    Held<ZEL_ImageFile> file = create_file(name, 8, 4, 2, ZEL_FLOAT, Coding::kZlib);
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    // Copies the rows by value, because a pointer into the table could not be relied on once the
    // table grows.
    const std::vector<ZEL_SliceTableEntry> before(state_of(file.get())->data.SliceTable,
                                                  state_of(file.get())->data.SliceTable + 2);
    file->NumVols = 2;
    ASSERT_EQ(ZEL_SeekImageFile(file.get(), 1, 0), 1);
    const ZEL_SliceTableEntry *table = state_of(file.get())->data.SliceTable;
    for (int32_t k = 0; k < 2; ++k) {
        EXPECT_EQ(table[k].Offset, before[k].Offset);
        EXPECT_EQ(table[k].Length, before[k].Length);
    }
    // A row added for a slice not yet written has compression code 2 in this zlib file and length
    // 0, as there is no data to describe.
    EXPECT_EQ(table[3].Compression, 2);
    EXPECT_EQ(table[3].Length, 0);
    ASSERT_TRUE(native_test::write_volume(file.get(), 1));
    // Fetched again, since the writes may have changed or replaced the table.
    table = state_of(file.get())->data.SliceTable;
    // Entry 2 is volume 1, slice 0 (1 * 2 + 0). It starts where the last slice of volume 0 ends:
    // an offset of 4300 and a length of 50 would give 4350.
    EXPECT_EQ(table[2].Offset, table[1].Offset + table[1].Length);
    ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    Held<ZEL_ImageFile> again = open_file(name);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(volume_matches(again.get(), 0));
    EXPECT_TRUE(volume_matches(again.get(), 1));
}

TEST(NativeVolumeGrowth, CloseWithoutASeekStillDescribesEveryVolume) {
    TempDir dir;
    const std::string name = dir.file("c.zel");
    Held<ZEL_ImageFile> file = create_file(name, 4, 4, 2, ZEL_UNSIGNED_CHAR, Coding::kRunLength);
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    // No seek or write follows, so the close is the step that has to extend the table to 3 * 2 = 6
    // rows.
    file->NumVols = 3;
    ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    Held<ZEL_ImageFile> again = open_file(name);
    ASSERT_NE(again, nullptr) << ZEL_GetErrorNumber();
    EXPECT_EQ(again->NumVols, 3);
    // Volumes 1 and 2 are described but were not written, so volume 0 alone has pixels to compare.
    EXPECT_TRUE(volume_matches(again.get(), 0));
}

TEST(NativeDepthGrowth, RawSlicesMoveToTheDeeperLayout) {
    TempDir dir;
    const std::string name = dir.file("d.zel");
    struct Layout {
        int32_t type;
        int32_t interlace;  // ".InterlaceType"; only 1 interlaces colour slices
    };
    // The same file name serves every layout; each round closes its file before the next one
    // creates it anew.
    for (const Layout layout : {Layout{ZEL_UNSIGNED_SHORT, 0}, Layout{ZEL_COLOR, 0},
                                Layout{ZEL_COLOR, 1}, Layout{ZEL_COLOR, 2}}) {
        const int32_t type = layout.type;
        Held<ZEL_ImageFile> file = create_file(name, 3, 2, 2, type);
        if (layout.interlace) {
            file->Info = ZEL_PutNumericInfo(".InterlaceType", layout.interlace, file->Info);
        }
        file->NumVols = 2;
        ASSERT_TRUE(native_test::write_volume(file.get(), 0));
        ASSERT_TRUE(native_test::write_volume(file.get(), 1));
        // Entries are numbered volume * depth + slice, so volume 1, slice 0 goes from entry 2 to
        // entry 4. With 3 x 2 unsigned shorts, 12 bytes a slice, its offset goes from 4120 to
        // 4144.
        file->Depth = 4;
        ASSERT_EQ(ZEL_SeekImageFile(file.get(), 1, 3), 1) << ZEL_GetErrorNumber();
        EXPECT_EQ(state_of(file.get())->data.Entries, 8);
        // Volume 1 is checked after volume 0 has received its new slices. Those take over space
        // that volume 1 used before, so a slice left unmoved would be overwritten and found here.
        for (int32_t v = 0; v < 2; ++v) {
            for (int32_t z = 0; z < 2; ++z)
                EXPECT_TRUE(native_test::slice_matches(file.get(), v, z))
                    << type << layout.interlace;
            for (int32_t z = 2; z < 4; ++z)
                ASSERT_TRUE(write_slice(file.get(), v, z));
        }
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
        Held<ZEL_ImageFile> again = open_file(name);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->Depth, 4);
        EXPECT_TRUE(volume_matches(again.get(), 0)) << type << layout.interlace;
        EXPECT_TRUE(volume_matches(again.get(), 1)) << type << layout.interlace;
    }
}

TEST(NativeDepthGrowth, CompressedFilesRefuseIt) {
    TempDir dir;
    Held<ZEL_ImageFile> file =
        create_file(dir.file("dz"), 4, 4, 2, ZEL_UNSIGNED_CHAR, Coding::kZlib);
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    file->Depth = 3;
    // Slice 0 exists at either depth, so it is the changed depth that makes the seek fail, not the
    // target.
    EXPECT_EQ(ZEL_SeekImageFile(file.get(), 0, 0), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
    // Putting the old depth back makes the file usable again, which shows that the refusal left
    // table and slices alone.
    file->Depth = 2;
    EXPECT_TRUE(volume_matches(file.get(), 0));
}

TEST(NativePlanarColourGrowth, BluePlanesMoveFirst) {
    TempDir dir;
    Held<ZEL_ImageFile> file = create_file(dir.file("pc"), 2, 2, 2, ZEL_COLOR);
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    add_long_entry(file.get());
    zel::set_native_debug(true);
    // Each move is reported on standard output, so capturing around this one flush yields the
    // order of the moves.
    testing::internal::CaptureStdout();
    const int32_t flushed = flush(file.get());
    const std::string lines = testing::internal::GetCapturedStdout();
    // Switched off before the first assertion, which could leave the test early and keep the
    // output on for later tests.
    zel::set_native_debug(false);
    ASSERT_EQ(flushed, 1);
    const size_t blue = lines.find("move slice! vol:0 slice:1 band:2");
    const size_t green = lines.find("move slice! vol:0 slice:1 band:1");
    const size_t red = lines.find("move slice! vol:0 slice:0 band:0");
    ASSERT_NE(blue, std::string::npos) << lines;
    // Planes move towards the end of the file, so the hindmost goes first; starting at the front
    // could write over planes that have not moved yet.
    EXPECT_LT(blue, green);
    EXPECT_LT(green, red);
    EXPECT_TRUE(volume_matches(file.get(), 0));
}

TEST(NativeFlush, FlushHeaderKeyRewritesAfterTheWriteAndIsRemoved) {
    TempDir dir;
    const std::string name = dir.file("f.zel");
    Held<ZEL_ImageFile> file = create_file(name, 2, 2, 2, ZEL_UNSIGNED_CHAR);
    ASSERT_TRUE(write_slice(file.get(), 0, 0));
    // Added after the first write, so finding it on disk later points to the header rewrite that
    // the second write sets off.
    file->Info = ZEL_PutStringInfo("Series", "7", file->Info);
    native_test::put_string(file.get(), "FlushHeader", "YES");
    ASSERT_TRUE(write_slice(file.get(), 0, 1));
    // The key asks for one rewrite; if it stayed in the info, later writes would rewrite the
    // header too.
    Held<char> key(ZEL_GetStringInfo("FlushHeader", file->Info));
    EXPECT_EQ(key, nullptr);
    // The file is still open here, so the entry got to disk through the slice write and not
    // through a close.
    EXPECT_NE(native_test::text_of(file_bytes(name), 4096).find("  Series=\"7\" \n"),
              std::string::npos);
}

TEST(NativeFlush, RefusesRecordsOfOtherFormats) {
    // A zeroed record has no native state behind it, and the flush must report that instead of
    // using it.
    ZEL_ImageFile record{};
    EXPECT_EQ(zel_FlushImageFileHeader(&record, 1, 1, 0), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(zel_FlushImageFileHeader(nullptr, 1, 1, 0), 0);
    TempDir dir;
    Held<ZEL_ImageFile> file = create_file(dir.file("n"), 2, 2, 2, ZEL_UNSIGNED_CHAR);
    // The table has 2 rows for one volume of depth 2, so 5 does not match.
    EXPECT_EQ(zel_FlushImageFileHeader(file.get(), 2, 5, 0), 0);  // not the table's count
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

}  // namespace

namespace {

// "RL_COMPRESS" is stored in the header, so a file reopened for update goes
// on appending where its last slice ends; ".Z_COMPRESS" is not, and a raw
// write then finds no place for the slice.
TEST(NativeUpdate, ReopenedFileContinuesAsItsHeaderSays) {
    TempDir dir;
    for (Coding coding : {Coding::kRunLength, Coding::kZlib}) {
        const std::string name = dir.file(std::string("u_") + native_test::coding_label(coding));
        {
            Held<ZEL_ImageFile> file = create_file(name, 6, 5, 4, ZEL_SIGNED_INT, coding);
            // Two of four slices are stored, leaving the other two to the reopened file.
            for (int32_t z = 0; z < 2; ++z)
                ASSERT_TRUE(write_slice(file.get(), 0, z));
            ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
        }
        Held<ZEL_ImageFile> file = open_file(name + ".zel", "r+");
        ASSERT_NE(file, nullptr);
        if (coding == Coding::kZlib) {
            EXPECT_FALSE(write_slice(file.get(), 0, 2));
            EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_WRITE_FAILED);
            // The refused write must leave the slices already stored readable.
            EXPECT_TRUE(native_test::slice_matches(file.get(), 0, 1));
            continue;
        }
        for (int32_t z = 2; z < 4; ++z)
            ASSERT_TRUE(write_slice(file.get(), 0, z)) << ZEL_GetErrorNumber();
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
        // The whole volume is compared, so slices from before and after the reopening must both be
        // in place.
        Held<ZEL_ImageFile> again = open_file(name + ".zel");
        EXPECT_TRUE(volume_matches(again.get(), 0));
    }
}

}  // namespace

namespace {

char *heap_text(const char *text) {
    return zel_test::heap_text(text);
}

// A host that prefills a record of two volumes for the driver's create: the
// table covers one volume until the first seek grows it.
TEST(NativeCreate, PrefilledRecordOfTwoVolumesGrowsAtTheFirstSeek) {
    TempDir dir;
    const std::string name = dir.file("two.zel");
    auto *record = static_cast<ZEL_ImageFile *>(ZEL_Calloc(1, sizeof(ZEL_ImageFile)));
    record->FileName = heap_text(name.c_str());
    record->FileModes = heap_text("w+");
    record->Info = heap_text(" ");
    record->DataFormat = zel_GetFormatIndex("TelvoraZEL");
    record->DataType = ZEL_UNSIGNED_SHORT;
    record->Width = 3;
    record->Height = 2;
    record->Depth = 2;
    record->NumVols = 2;
    // Two bytes fit ZEL_UNSIGNED_SHORT; the host states the pixel size itself because it fills in
    // the record by hand.
    record->BytesPerPixel = 2;
    Held<ZEL_ImageFile> file(zel_create_ZEL_image(name.c_str(), record));
    ASSERT_NE(file, nullptr);
    // Creation sets up one volume although the record asks for two; the seek inside the first
    // slice write takes in the difference.
    EXPECT_EQ(state_of(file.get())->data.numVols, 1);
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    ASSERT_TRUE(native_test::write_volume(file.get(), 1));
    // Entry 2 is volume 1, slice 0, behind two slices of 3 * 2 * 2 = 12 bytes: 4096 + 24 = 4120.
    EXPECT_EQ(state_of(file.get())->data.SliceTable[2].Offset, 4096 + 2 * 12);
    ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    Held<ZEL_ImageFile> again = open_file(name);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(volume_matches(again.get(), 0));
    EXPECT_TRUE(volume_matches(again.get(), 1));
}

}  // namespace
