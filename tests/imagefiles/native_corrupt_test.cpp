// Native files that are damaged, and writes that cannot complete: every
// failure is reported with its error, nothing is read from outside the
// file's bytes and nothing leaks.
#include <fcntl.h>
#include <unistd.h>

#include <functional>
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
using native_test::put_file_bytes;
using native_test::state_of;
using zel_test::TempDir;

// A valid file taken apart: its header text (up to and including
// "EndSliceTable\n"), its header size and the slice data behind it.
struct Parts {
    // Has no "#" filler, so an edit may make it longer or shorter; assemble pads it again.
    std::string text;
    // Starts at file offset 4096, so a slice's index in here is its table Offset minus 4096.
    std::vector<uint8_t> data;
    // The rows of slices 0 and 1 as the reader parsed them; the cases use them to find a row in
    // the text and to build its damaged replacement.
    std::vector<ZEL_SliceTableEntry> table;
};

// Writes an 8 x 4 x 2 volume of 16-bit pixels, so a decoded slice is 64 bytes, then reopens it:
// the table comes from the driver's state, while text and data are cut from the raw bytes.
Parts valid_file(const TempDir &dir, Coding coding) {
    const std::string name = dir.file("valid.zel");
    {
        Held<ZEL_ImageFile> file = create_file(name, 8, 4, 2, ZEL_UNSIGNED_SHORT, coding);
        // Without ".CONTIG" the header lists a raw file's slices as rows, so the raw case also
        // goes through row parsing.
        if (coding == Coding::kRaw) ZEL_RemoveInfo(".CONTIG", file->Info);  // a row table
        native_test::write_volume(file.get(), 0);
        // release() gives the file up to the close, so Held does not close it a second time. The
        // close has to come before the file is read back below.
        ZEL_CloseImageFile(file.release());
    }
    Held<ZEL_ImageFile> file(zel_open_ZEL_image(name.c_str(), "r"));
    Parts parts;
    const zel::NativeState *state = state_of(file.get());
    // Copied, because the table belongs to the open file and Parts outlives it.
    parts.table.assign(state->data.SliceTable, state->data.SliceTable + 2);
    const std::vector<uint8_t> bytes = file_bytes(name);
    const std::string area = native_test::text_of(bytes, 4096);
    // 14 is the length of "EndSliceTable\n", so the cut falls right behind the newline and drops
    // the filler.
    parts.text = area.substr(0, area.find("EndSliceTable\n") + 14);
    parts.data.assign(bytes.begin() + 4096, bytes.end());
    return parts;
}

// Rebuilds a whole file. The text is padded to 4096 bytes again, so edits to the header leave the
// slice data at the offsets the table gives.
std::vector<uint8_t> assemble(const Parts &p) {
    std::vector<uint8_t> bytes = zel::header_area(p.text, 4096);
    bytes.insert(bytes.end(), p.data.begin(), p.data.end());
    return bytes;
}

// Changes the first match. The ASSERT leaves this function alone, not its caller, but it marks the
// test as failed, so a case whose pattern is missing cannot pass on an undamaged file.
void replace(std::string &text, const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// The table row exactly as the header holds it. The field widths must match the writer's, or
// replace will not find the row.
std::string row(const ZEL_SliceTableEntry &e, int32_t slice) {
    return zel::format_c_string("%3d %3d %8ld %8ld %3d\n", 0, slice, static_cast<long>(e.Offset),
                                static_cast<long>(e.Length), e.Compression);
}

// A row of the same form with chosen numbers. A number wider than its field lengthens the row,
// which the padding in assemble absorbs.
std::string row_with(int32_t slice, long offset, long length, int32_t kind) {
    return zel::format_c_string("%3d %3d %8ld %8ld %3d\n", 0, slice, offset, length, kind);
}

struct CorruptCase {
    const char *label;
    Coding coding;
    // Takes Parts by value, so a case edits its own copy and the test's parts stay as they were.
    std::function<std::vector<uint8_t>(Parts)> damage;
    int32_t open_error;  // 0: the file opens
    int32_t read_error;  // of slice 0 once open; 0: it reads
};

// The common case: one change to the header text, slice data untouched.
std::vector<uint8_t> edit(Parts p, const std::string &from, const std::string &to) {
    replace(p.text, from, to);
    return assemble(p);
}

// Slice 0's wavelet buffer declaring another image size (its little-endian
// width and height fields, bytes 6 to 13 of the buffer).
std::vector<uint8_t> wavelet_declaring(Parts p, int32_t width, int32_t height) {
    // With slice 0 at offset 4096 this gives 6, so the width goes to data[6] to data[9] and the
    // height to data[10] to data[13].
    const size_t at = static_cast<size_t>(p.table[0].Offset) - 4096 + 6;
    for (int b = 0; b < 4; ++b) {
        // Low byte first: 20000 is 0x4E20 and is stored as 20 4E 00 00.
        p.data[at + b] = static_cast<uint8_t>(static_cast<uint32_t>(width) >> (8 * b));
        p.data[at + 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(height) >> (8 * b));
    }
    return assemble(p);
}

// Rows with an open error must be refused by the open itself. Rows with 0 and a read error have a
// header that is accepted and a slice 0 that cannot be decoded. The two rows ending in 0, 0 must
// open and read. In the table rows, kind 1 is wavelet, 2 zlib and 3 run length.
const CorruptCase kCases[] = {
    {"truncated_header", Coding::kZlib,
     [](Parts p) {
         std::vector<uint8_t> bytes = assemble(p);
         // Ends the file inside its header area, while the first line still declares 4096 bytes.
         bytes.resize(300);
         return bytes;
     },
     ZEL_CORRUPT_FILE, 0},
    {"header_ends_early", Coding::kZlib,
     [](Parts p) {
         // Drops "EndInformation" and the slice table behind it. Padding restores the 4096 bytes,
         // so the size is right and the content is what fails.
         p.text = p.text.substr(0, p.text.find("EndInformation"));
         return assemble(p);
     },
     ZEL_FILE_OPEN_ERROR, 0},
    {"no_magic", Coding::kZlib, [](Parts p) { return edit(p, "ZEL_ImageFile", "ZEL_ImagoFile"); },
     ZEL_FILE_OPEN_ERROR, 0},
    {"first_line_without_size", Coding::kZlib,
     [](Parts p) { return edit(p, "1.00     4096", "1.00"); }, ZEL_FILE_OPEN_ERROR, 0},
    {"header_size_zero", Coding::kZlib,
     [](Parts p) { return edit(p, "     4096\n", "        0\n"); }, ZEL_CORRUPT_FILE, 0},
    {"header_size_past_end", Coding::kZlib,
     [](Parts p) { return edit(p, "     4096\n", "  9999999\n"); }, ZEL_CORRUPT_FILE, 0},
    {"unknown_type", Coding::kZlib,
     [](Parts p) { return edit(p, "ZEL_UNSIGNED_SHORT", "ZEL_UNSIGNED_SHRT"); },
     ZEL_FILE_OPEN_ERROR, 0},
    {"negative_width", Coding::kZlib, [](Parts p) { return edit(p, " Width=8", " Width=-8"); },
     ZEL_CORRUPT_FILE, 0},
    {"width_not_a_number", Coding::kZlib,
     [](Parts p) { return edit(p, " Width=8", " Width=eight"); }, ZEL_CORRUPT_FILE, 0},
    {"slice_beyond_32_bits", Coding::kZlib,
     [](Parts p) { return edit(p, " Width=8", " Width=300000000"); }, ZEL_CORRUPT_FILE, 0},
    {"slice_beyond_64_bits", Coding::kZlib,
     [](Parts p) {
         replace(p.text, "ZEL_UNSIGNED_SHORT", "ZEL_DOUBLE_FLOAT");
         // 8 bytes times 2147483647 squared is just under 2^65, so a product taken in 64 bits
         // would wrap and could look small.
         replace(p.text, " Width=8", " Width=2147483647");
         replace(p.text, " Height=4", " Height=2147483647");
         return assemble(p);
     },
     ZEL_CORRUPT_FILE, 0},
    {"no_slices_but_a_slice_beyond_32_bits", Coding::kZlib,
     [](Parts p) {
         replace(p.text, " Width=8", " Width=1000000000");
         replace(p.text, " Height=4", " Height=2");
         // With no slices the volume size is 0, so a check of the total would pass. One slice is
         // still 1000000000 x 2 x 2 = 4000000000 bytes, above 2147483647.
         replace(p.text, " Depth=2", " Depth=0");
         return assemble(p);
     },
     ZEL_CORRUPT_FILE, 0},
    {"too_many_volumes", Coding::kZlib,
     [](Parts p) { return edit(p, " NumVols=1", " NumVols=2000000000"); }, ZEL_CORRUPT_FILE, 0},
    {"more_slices_than_rows", Coding::kZlib,
     [](Parts p) { return edit(p, " Depth=2", " Depth=3"); }, ZEL_CORRUPT_FILE, 0},
    {"colormap_lines_missing", Coding::kZlib,
     [](Parts p) { return edit(p, " ColormapSize=0 ", " ColormapSize=100000"); },
     ZEL_FILE_OPEN_ERROR, 0},
    {"contig_layout_beyond_32_bits", Coding::kZlib,
     [](Parts p) {
         replace(p.text, " Width=8", " Width=20000");
         replace(p.text, " Height=4", " Height=20000");
         // A slice is 20000 x 20000 x 2 = 800000000 bytes and fits in 32 bits; four of them, two
         // slices in two volumes, take 3200000000 and do not.
         replace(p.text, " NumVols=1", " NumVols=2");
         const std::string heads = "Cmp Format\n";
         // Keeps the text through the column headings and puts ".CONTIG" in place of the rows, so
         // the slice places have to be computed from the sizes.
         p.text = p.text.substr(0, p.text.find(heads) + heads.size()) + ".CONTIG\nEndSliceTable\n";
         return assemble(p);
     },
     ZEL_CORRUPT_FILE, 0},
    {"row_of_four_numbers", Coding::kZlib,
     [](Parts p) {
         const ZEL_SliceTableEntry e = p.table[0];
         // The first four fields with their spaces take 3+1+3+1+8+1+8 = 25 characters, so the cut
         // leaves out the compression kind.
         return edit(p, row(e, 0), row_with(0, e.Offset, e.Length, 2).substr(0, 25) + "\n");
     },
     ZEL_CORRUPT_FILE, 0},
    {"negative_offset", Coding::kZlib,
     [](Parts p) { return edit(p, row(p.table[0], 0), row_with(0, -5, p.table[0].Length, 2)); },
     ZEL_CORRUPT_FILE, 0},
    {"slice_ends_beyond_32_bits", Coding::kZlib,
     [](Parts p) { return edit(p, row(p.table[0], 0), row_with(0, 2147483000L, 1000, 2)); },
     ZEL_CORRUPT_FILE, 0},
    {"offset_past_the_end", Coding::kZlib,
     [](Parts p) {
         // The offset fits in 32 bits, so the header is accepted; the file is far shorter than
         // 1000000 bytes, and that shows at the read.
         return edit(p, row(p.table[0], 0), row_with(0, 1000000, p.table[0].Length, 2));
     },
     0, ZEL_IMAGE_READ_FAILED},
    {"length_past_the_end", Coding::kZlib,
     [](Parts p) {
         // The slice would end at 100004096, within 32 bits, so the open succeeds, unlike the row
         // before that ends at 2147484000. The read has to notice that the bytes are not there.
         return edit(p, row(p.table[0], 0), row_with(0, p.table[0].Offset, 100000000L, 2));
     },
     0, ZEL_IMAGE_READ_FAILED},
    {"raw_slice_past_the_end", Coding::kRaw,
     [](Parts p) {
         // Slice 0 needs 64 bytes and finds 10.
         p.data.resize(10);
         return assemble(p);
     },
     0, ZEL_IMAGE_READ_FAILED},
    {"bad_zlib_payload", Coding::kZlib,
     [](Parts p) {
         // Bytes 0 and 1 are the zlib stream header and stay intact, so the damage lies in the
         // compressed data behind it.
         for (size_t i = 2; i < 12; ++i)
             p.data[i] ^= 0x5A;
         return assemble(p);
     },
     0, ZEL_IMAGE_READ_FAILED},
    {"zlib_payload_too_short", Coding::kZlib,
     [](Parts p) {
         std::vector<uint8_t> half(32);  // inflates to half a slice
         std::vector<uint8_t> coded;
         zel::zlib_compress(half, coded);
         // Slice 0 starts at data[0]. The new stream, 32 zeros compressed, is short enough to
         // overwrite it in place.
         std::copy(coded.begin(), coded.end(), p.data.begin());
         // The row gets the new stream's own length, so the stream is complete and the one thing
         // wrong is its output: 32 bytes instead of 64.
         return edit(p, row(p.table[0], 0), row_with(0, 4096, static_cast<long>(coded.size()), 2));
     },
     0, ZEL_IMAGE_READ_FAILED},
    {"run_length_zero_count", Coding::kRunLength,
     [](Parts p) {
         // Runs are stored as pairs of a count and a value; this makes the first count zero.
         p.data[0] = 0;
         return assemble(p);
     },
     0, ZEL_IMAGE_READ_FAILED},
    {"run_length_odd_length", Coding::kRunLength,
     [](Parts p) {
         const ZEL_SliceTableEntry e = p.table[0];
         // One byte less cuts the last pair in half.
         return edit(p, row(e, 0), row_with(0, e.Offset, e.Length - 1, 3));
     },
     0, ZEL_IMAGE_READ_FAILED},
    {"run_length_expands_short", Coding::kRunLength,
     [](Parts p) {
         const ZEL_SliceTableEntry e = p.table[0];
         // One pair less: the pairs are well formed but give fewer than 64 bytes.
         return edit(p, row(e, 0), row_with(0, e.Offset, e.Length - 2, 3));
     },
     0, ZEL_IMAGE_READ_FAILED},
    {"run_length_expands_long", Coding::kRunLength,
     [](Parts p) {
         const ZEL_SliceTableEntry e = p.table[0];
         // Two bytes more take in what follows slice 0 as a further pair, so the runs would fill
         // more than the 64 bytes of the slice.
         return edit(p, row(e, 0), row_with(0, e.Offset, e.Length + 2, 3));
     },
     0, ZEL_IMAGE_READ_FAILED},
    {"wavelet_garbage", Coding::kZlib,
     [](Parts p) {
         const ZEL_SliceTableEntry e = p.table[0];
         // Kind 1 sends zlib bytes to the wavelet decoder.
         return edit(p, row(e, 0), row_with(0, e.Offset, e.Length, 1));
     },
     0, ZEL_IMAGE_READ_FAILED},
    // A few bytes declaring a plane of gigabytes are refused before the
    // decoder allocates it.
    {"wavelet_declares_a_huge_plane", Coding::kWavelet,
     [](Parts p) { return wavelet_declaring(p, 20000, 20000); }, 0, ZEL_IMAGE_READ_FAILED},
    {"wavelet_declares_another_width", Coding::kWavelet,
     [](Parts p) { return wavelet_declaring(p, 9, 4); }, 0, ZEL_IMAGE_READ_FAILED},
    {"unsupported_kind", Coding::kZlib,
     [](Parts p) {
         const ZEL_SliceTableEntry e = p.table[0];
         // Kind 4 passes the open and is refused when the slice is read, whereas kind 9 in the
         // last case is expected to read.
         return edit(p, row(e, 0), row_with(0, e.Offset, e.Length, 4));
     },
     0, ZEL_IMAGE_READ_FAILED},
    // Not damaged: other writers may space the first line more widely.
    {"wide_first_line", Coding::kZlib,
     [](Parts p) {
         // More spaces, a shorter version number and a hexadecimal size: 0x1000 is 4096, so the
         // slice data is still found at the same place.
         return edit(p, "ZEL_ImageFile   1.00     4096", "ZEL_ImageFile        1.0      0x1000");
     },
     0, 0},
    {"undefined_kind", Coding::kZlib,
     [](Parts p) {
         const ZEL_SliceTableEntry e = p.table[0];
         return edit(p, row(e, 0), row_with(0, e.Offset, e.Length, 9));
     },
     0, 0},
};

class NativeCorrupt : public testing::TestWithParam<CorruptCase> {};

// Builds a valid file, damages a copy and opens that with the driver itself. A refused file is
// then tried through ZEL_OpenImageFile too; an accepted one has slice 0 read.
TEST_P(NativeCorrupt, FailsWithItsErrorAndReadsNothingOutside) {
    const CorruptCase &c = GetParam();
    TempDir dir;
    const Parts parts = valid_file(dir, c.coding);
    // Several cases index into data directly, so an empty vector must stop the test here.
    ASSERT_FALSE(parts.data.empty());
    const std::string name = dir.file("damaged.zel");
    put_file_bytes(name, c.damage(parts));
    Held<ZEL_ImageFile> file(zel_open_ZEL_image(name.c_str(), "r"));
    if (c.open_error) {
        EXPECT_EQ(file, nullptr);
        // Checked before the second open, which may set an error number of its own.
        EXPECT_EQ(ZEL_GetErrorNumber(), c.open_error);
        // Through the front end the same file is refused as well.
        Held<ZEL_ImageFile> probed(ZEL_OpenImageFile(name.c_str(), "r"));
        EXPECT_EQ(probed, nullptr);
        return;
    }
    ASSERT_NE(file, nullptr) << ZEL_GetErrorNumber();
    // The file came straight from zel_open_ZEL_image, so its format index is set by hand before
    // the front end's read is called on it.
    file->DataFormat = zel_GetFormatIndex("TelvoraZEL");
    Held<ZEL_Image> image(ZEL_ReadImageFile(file.get(), nullptr));
    if (c.read_error) {
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), c.read_error);
        EXPECT_EQ(file->CurrentSlice, 0);  // the position stays
    } else {
        EXPECT_NE(image, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Damage, NativeCorrupt, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CorruptCase> &info) {
                             // Becomes part of the test name, so labels must be unique and made of
                             // letters, digits and underscores.
                             return std::string(info.param.label);
                         });

// ---- writes that cannot complete --------------------------------------------------

TEST(NativeWriteFailure, CreateOnAFullDevice) {
    TempDir dir;
    const std::string name = dir.file("full.zel");
    // Writes to /dev/full fail with "no space". The name already ends in ".zel", so no extension
    // is added and the create goes through the link.
    ASSERT_EQ(::symlink("/dev/full", name.c_str()), 0);
    Held<ZEL_ImageFile> file(
        ZEL_CreateImageFile(name.c_str(), "TelvoraZEL", 4, 4, 1, ZEL_UNSIGNED_CHAR));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_SPACE_ON_DEVICE);
}

// The file's descriptor replaced by /dev/full: every later write fails.
void fill_the_disk(ZEL_ImageFile *file) {
    std::FILE *stream = state_of(file)->data.File;
    // Earlier slices must reach the real file first; left in the buffer, they would fail later
    // along with the write under test.
    std::fflush(stream);
    const int full = ::open("/dev/full", O_RDWR);
    ASSERT_GE(full, 0);
    // The stream keeps its descriptor number, which now refers to /dev/full, so the driver's FILE
    // pointer stays valid.
    ASSERT_GE(::dup2(full, ::fileno(stream)), 0);
    ::close(full);
}

struct FailureCase {
    const char *label;
    Coding coding;
    int32_t slices_before;  // written before the disk fills
};

class NativeFullDisk : public testing::TestWithParam<FailureCase> {};

// After the given number of good writes the next one must fail, leave the position and table row
// alone, and the close must report the failure again.
TEST_P(NativeFullDisk, WriteAndCloseReportNoSpace) {
    const FailureCase &c = GetParam();
    TempDir dir;
    Held<ZEL_ImageFile> file = create_file(dir.file("f"), 16, 16, 3, ZEL_UNSIGNED_SHORT, c.coding);
    for (int32_t z = 0; z < c.slices_before; ++z) {
        Held<ZEL_Image> slice = native_test::pattern_slice(ZEL_UNSIGNED_SHORT, 16, 16, z);
        ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1);
    }
    fill_the_disk(file.get());
    // Copied before the failing write, since the live table is compared with it afterwards.
    const std::vector<ZEL_SliceTableEntry> before(state_of(file.get())->data.SliceTable,
                                                  state_of(file.get())->data.SliceTable + 5);
    Held<ZEL_Image> slice = native_test::pattern_slice(ZEL_UNSIGNED_SHORT, 16, 16, 0);
    EXPECT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_SPACE_ON_DEVICE);
    // A good write moves on by one slice, so after slices_before writes this is the slice that
    // failed.
    EXPECT_EQ(file->CurrentSlice, c.slices_before);
    if (c.slices_before > 0) {
        const ZEL_SliceTableEntry *table = state_of(file.get())->data.SliceTable;
        EXPECT_EQ(table[c.slices_before].Length, before[c.slices_before].Length);
    }
    // The close takes the file over although it is expected to return 0, so Held must let go of it
    // first.
    EXPECT_EQ(ZEL_CloseImageFile(file.release()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_SPACE_ON_DEVICE);
}

// slices_before stays below the depth of 3, so one slice is left to write when the disk fills.
// Both TEST_P bodies of this fixture run with these five cases.
INSTANTIATE_TEST_SUITE_P(Writes, NativeFullDisk,
                         testing::Values(FailureCase{"raw_first", Coding::kRaw, 0},
                                         FailureCase{"raw_later", Coding::kRaw, 1},
                                         FailureCase{"zlib_first", Coding::kZlib, 0},
                                         FailureCase{"zlib_later", Coding::kZlib, 2},
                                         FailureCase{"runlength_later", Coding::kRunLength, 1}),
                         [](const testing::TestParamInfo<FailureCase> &info) {
                             return std::string(info.param.label);
                         });

// A header that outgrows its area on a full disk: the slice moves and the
// header write fail, and the rewrite says so.
TEST_P(NativeFullDisk, HeaderGrowthReportsNoSpace) {
    const FailureCase &c = GetParam();
    TempDir dir;
    Held<ZEL_ImageFile> file = create_file(dir.file("g"), 16, 16, 3, ZEL_UNSIGNED_SHORT, c.coding);
    for (int32_t z = 0; z < c.slices_before; ++z) {
        Held<ZEL_Image> slice = native_test::pattern_slice(ZEL_UNSIGNED_SHORT, 16, 16, z);
        ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1);
    }
    fill_the_disk(file.get());
    // 5000 characters cannot fit in the 4096-byte header area, so the rewrite has to make room by
    // moving the slices.
    file->Info = ZEL_PutStringInfo("Comment", std::string(5000, 'c').c_str(), file->Info);
    const int32_t count = state_of(file.get())->data.Entries;
    EXPECT_EQ(zel_FlushImageFileHeader(file.get(), count, count, 0), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_SPACE_ON_DEVICE);
    EXPECT_EQ(ZEL_CloseImageFile(file.release()), 0);
}

TEST(NativeWriteFailure, CompressedSliceWithoutItsPredecessorIsRefused) {
    TempDir dir;
    Held<ZEL_ImageFile> file =
        create_file(dir.file("o"), 4, 4, 3, ZEL_UNSIGNED_CHAR, Coding::kZlib);
    Held<ZEL_Image> slice = native_test::pattern_slice(ZEL_UNSIGNED_CHAR, 4, 4, 0);
    // Compressed slices are packed end to end, so the place of slice 1 is unknown until slice 0
    // has a length.
    ASSERT_EQ(ZEL_SeekImageFile(file.get(), 0, 1), 1);
    EXPECT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_WRITE_FAILED);
    EXPECT_EQ(file->CurrentSlice, 1);
    // In order it works, and rewriting a middle slice with a longer one drops
    // the slice it overwrote instead of reading it back wrongly.
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    std::vector<uint8_t> noise(16);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<uint8_t>(i * 97 + 13);
    Held<ZEL_Image> longer(ZEL_CreateImage(nullptr, 4, 4, ZEL_UNSIGNED_CHAR));
    std::memcpy(longer->Mem, noise.data(), noise.size());
    // write_volume left the position at the last slice.
    ASSERT_EQ(ZEL_SeekImageFile(file.get(), 0, 1), 1);
    ASSERT_EQ(ZEL_WriteImageFile(file.get(), longer.get()), 1);
    ASSERT_EQ(ZEL_SeekImageFile(file.get(), 0, 2), 1);
    Held<ZEL_Image> dropped(ZEL_ReadImageFile(file.get(), nullptr));
    EXPECT_EQ(dropped, nullptr);
    // Slice 2 began where the old slice 1 ended, so the longer stream ran over its start. The read
    // must fail rather than decode the mixed bytes.
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_READ_FAILED);
    // Slice 0 lies in front of the rewritten one and must be unchanged.
    EXPECT_TRUE(native_test::slice_matches(file.get(), 0, 0));
}

TEST(NativeWriteFailure, ImagesOfAnotherShapeAreRefused) {
    TempDir dir;
    Held<ZEL_ImageFile> file = create_file(dir.file("s"), 4, 4, 1, ZEL_UNSIGNED_CHAR);
    // One row short: 4 x 3 against the file's 4 x 4. The driver's functions are called directly,
    // so its own shape check is what answers.
    Held<ZEL_Image> wrong = native_test::pattern_slice(ZEL_UNSIGNED_CHAR, 4, 3, 0);
    EXPECT_EQ(zel_write_ZEL_image(file.get(), wrong.get()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // release() hands the image to the read. Nothing in the test frees it afterwards, so the call
    // has to do so even when it refuses.
    EXPECT_EQ(zel_read_ZEL_image(file.get(), wrong.release()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_READ_FAILED);
}

}  // namespace
