// The native volume file: its header bytes, slice layouts and codecs, read
// back through the public front ends.
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "comma_locale.hpp"
#include "core/number_text.hpp"
#include "native_support.hpp"

namespace {

using native_test::Coding;
using native_test::create_file;
using native_test::file_bytes;
using native_test::Held;
using native_test::open_file;
using native_test::pattern_slice;
using zel_test::TempDir;

// Ends each line with a newline, the last one too, as the header text does.
std::string expected_header_text(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// Fixes the file format: a 2 x 2 slice of 16-bit pixels must give exactly 4096 header bytes and 8
// data bytes, with no tolerance for spacing or order.
TEST(NativeHeader, WorkedExampleByteForByte) {
    TempDir dir;
    const std::string name = dir.file("example.zel");
    {
        Held<ZEL_ImageFile> file = create_file(name, 2, 2, 1, ZEL_UNSIGNED_SHORT);
        ASSERT_NE(file, nullptr);
        ZEL_RemoveInfo("DataFormat", file->Info);  // only private entries are left
        Held<ZEL_Image> slice(ZEL_CreateImage(nullptr, 2, 2, ZEL_UNSIGNED_SHORT));
        // The two bytes of a value differ, so a swapped pair would show, and 0xA0B0 has its top
        // bit set.
        const uint16_t values[4] = {0x0102, 0x0304, 0x0506, 0xA0B0};
        std::memcpy(slice->Mem, values, sizeof values);
        ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1);
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    }
    const std::string text = expected_header_text(
        {"ZEL_ImageFile   1.00     4096", " DataType=ZEL_UNSIGNED_SHORT", " Width=2", " Height=2",
         " Depth=1", " NumVols=1", " Endian=Little", " ColormapSize=0 ", "BeginInformation",
         "EndInformation", "MoreInformation=-1", "Vol Slc  Offset    Length\tCmp Format", ".CONTIG",
         "EndSliceTable"});
    std::vector<uint8_t> want(text.begin(), text.end());
    // The text is followed by "#" up to index 4094 and a zero byte at 4095, which closes the
    // 4096-byte page.
    want.resize(4095, '#');
    want.push_back(0);
    // Low byte first, as "Endian=Little" says: 0x0102 becomes 02 01.
    for (uint8_t b : {0x02, 0x01, 0x04, 0x03, 0x06, 0x05, 0xB0, 0xA0})
        want.push_back(b);
    EXPECT_EQ(file_bytes(name), want);
}

// A new file starts with the layout for raw slices; asking for zlib before the first write turns
// it into a table of rows with packed offsets.
TEST(NativeHeader, NewFileLayoutAndRowTable) {
    TempDir dir;
    const std::string name = dir.file("scan");
    Held<ZEL_ImageFile> file = create_file(name, 256, 256, 10, ZEL_UNSIGNED_CHAR);
    ASSERT_NE(file, nullptr);
    // The name was given without an extension, and the file records the one actually used.
    EXPECT_STREQ(file->FileName, (name + ".zel").c_str());
    const zel::NativeState *state = native_test::state_of(file.get());
    EXPECT_EQ(state->data.HeaderBytes, 4096);
    // A raw slice is 256 x 256 = 65536 bytes, so slice 3 starts at 200704. The table is filled in
    // at creation, before any slice is written.
    EXPECT_EQ(state->data.SliceTable[3].Offset, 4096 + 3 * 65536);
    native_test::ask_for(file.get(), Coding::kZlib);
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    // Ten zlib rows, each slice where the one before it ends.
    const std::vector<uint8_t> bytes = file_bytes(name + ".zel");
    const std::string text = native_test::text_of(bytes, 4096);
    Held<ZEL_ImageFile> again = open_file(name + ".zel");
    ASSERT_NE(again, nullptr);
    const zel::NativeState *read = native_test::state_of(again.get());
    int32_t expected_offset = 4096;
    for (int32_t k = 0; k < 10; ++k) {
        const ZEL_SliceTableEntry &e = read->data.SliceTable[k];
        EXPECT_EQ(e.Compression, 2) << k;
        EXPECT_EQ(e.Offset, expected_offset) << k;
        // Carries the end of this slice forward as the next expected offset, so a gap or an
        // overlap fails from the next row on.
        expected_offset += e.Length;
        // The row is also looked for in the header text, so its column widths are checked as well
        // as the parsed numbers.
        const std::string row =
            zel::format_c_string("%3d %3d %8ld %8ld %3d\n", 0, k, static_cast<long>(e.Offset),
                                 static_cast<long>(e.Length), 2);
        EXPECT_NE(text.find(row), std::string::npos) << row;
    }
    EXPECT_TRUE(native_test::volume_matches(again.get(), 0));
}

TEST(NativeHeader, TextOfExactlyOnePageHasNoFiller) {
    const std::string text(4096, 'x');
    // A text that fills the page leaves no space for "#" or the closing zero, so the area is the
    // text itself.
    EXPECT_EQ(zel::header_area(text, 4096), std::vector<uint8_t>(text.begin(), text.end()));
    // A shorter text after a longer one: filler then "#" up to the area.
    const std::vector<uint8_t> area = zel::header_area("abc\n", 8192);
    ASSERT_EQ(area.size(), 8192u);
    // The zero closes the page that holds the text. The page after it is plain "#" up to its last
    // byte and has no zero of its own.
    EXPECT_EQ(area[4095], 0);
    EXPECT_EQ(area[4096], '#');
    EXPECT_EQ(area[8191], '#');
}

// ---- round trips over type x compression x byte order --------------------------

using RoundTripCase = std::tuple<int32_t, Coding, bool>;

class NativeRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// Writes two volumes, closes, reopens and compares both, so the values pass through the file and
// not through memory left from the write.
TEST_P(NativeRoundTrip, EveryVoxelReadsBack) {
    const auto [type, coding, big_endian] = GetParam();
    TempDir dir;
    const std::string name = dir.file("round.zel");
    {
        Held<ZEL_ImageFile> file = create_file(name, 5, 3, 3, type, coding, big_endian);
        ASSERT_NE(file, nullptr);
        // A second volume, added the way a host grows a file.
        file->NumVols = 2;
        ASSERT_TRUE(native_test::write_volume(file.get(), 0)) << ZEL_GetErrorNumber();
        ASSERT_TRUE(native_test::write_volume(file.get(), 1)) << ZEL_GetErrorNumber();
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    }
    Held<ZEL_ImageFile> file = open_file(name);
    ASSERT_NE(file, nullptr) << ZEL_GetErrorNumber();
    EXPECT_EQ(file->DataType, type);
    EXPECT_EQ(file->NumVols, 2);
    // The state holds the opposite flag, 1 for little-endian files.
    EXPECT_EQ(native_test::state_of(file.get())->data.LittleEndian, big_endian ? 0 : 1);
    EXPECT_TRUE(native_test::volume_matches(file.get(), 0));
    EXPECT_TRUE(native_test::volume_matches(file.get(), 1));
}

// Joins type, coding and byte order, which makes the name unique for each combination, as the test
// framework requires.
std::string round_trip_name(const testing::TestParamInfo<RoundTripCase> &info) {
    const auto [type, coding, big_endian] = info.param;
    return std::string(zel_DataTypeNameFromInt(type)) + "_" + native_test::coding_label(coding) +
           (big_endian ? "_big" : "_little");
}

// 10 types x 3 codings x 2 byte orders give 60 cases. Wavelet slices do not come back exactly, so
// they have their own tests below.
INSTANTIATE_TEST_SUITE_P(
    TypesCodingsOrders, NativeRoundTrip,
    testing::Combine(testing::Values(ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR, ZEL_UNSIGNED_SHORT,
                                     ZEL_SIGNED_SHORT, ZEL_UNSIGNED_INT, ZEL_SIGNED_INT, ZEL_FLOAT,
                                     ZEL_COMPLEX, ZEL_COLOR, ZEL_DOUBLE_FLOAT),
                     testing::Values(Coding::kRaw, Coding::kZlib, Coding::kRunLength),
                     testing::Bool()),
    round_trip_name);

// The other byte order is really the other: big-endian raw and zlib slices
// hold the high byte first.
TEST(NativeByteOrder, BigEndianFilesHoldTheHighByteFirst) {
    TempDir dir;
    for (Coding coding : {Coding::kRaw, Coding::kZlib}) {
        const std::string name = dir.file(std::string("big_") + native_test::coding_label(coding));
        Held<ZEL_ImageFile> file = create_file(name, 2, 1, 1, ZEL_SIGNED_SHORT, coding, true);
        ASSERT_NE(file, nullptr);
        Held<ZEL_Image> slice(ZEL_CreateImage(nullptr, 2, 1, ZEL_SIGNED_SHORT));
        // 0x1234 shows the order of the bytes; -2 is 0xFFFE, which adds a negative value.
        const int16_t values[2] = {0x1234, -2};
        std::memcpy(slice->Mem, values, sizeof values);
        ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1);
        // Writing swaps bytes for the file, and that must not happen in the caller's own buffer.
        EXPECT_EQ(std::memcmp(slice->Mem, values, sizeof values), 0);  // the caller's image
        // Copied before the close, because the name belongs to the file. It differs from the name
        // passed in by the added extension.
        const std::string written = file->FileName;
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
        const std::vector<uint8_t> bytes = file_bytes(written);
        // A big-endian file is marked by the absence of the "Endian" line that little-endian files
        // carry.
        EXPECT_EQ(native_test::text_of(bytes, 4096).find("Endian"), std::string::npos);
        std::vector<uint8_t> raw(bytes.begin() + 4096, bytes.end());
        if (coding == Coding::kZlib) {
            // zlib_uncompress fills a buffer sized beforehand: two pixels of two bytes.
            std::vector<uint8_t> inflated(4);
            ASSERT_EQ(zel::zlib_uncompress(raw, inflated), 0);
            raw = inflated;
        }
        EXPECT_EQ(raw, (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0xFE}));
        // Updated in place, the file keeps its order and reads back.
        Held<ZEL_ImageFile> update = open_file(written, "r+");
        ASSERT_NE(update, nullptr);
        // Opening for update must take the order from the file; writing the machine's own order
        // into it would mix the two.
        EXPECT_EQ(native_test::state_of(update.get())->data.LittleEndian, 0);
        // The coding is asked for again on the reopened file, so that the new slice is written as
        // zlib too.
        if (coding == Coding::kZlib) native_test::ask_for(update.get(), coding);
        const int16_t other[2] = {-300, 0x0102};
        std::memcpy(slice->Mem, other, sizeof other);
        ASSERT_EQ(ZEL_WriteImageFile(update.get(), slice.get()), 1);
        ASSERT_EQ(ZEL_CloseImageFile(update.release()), 1);
        // A fresh open, so the values come from the disk and not from the file that wrote them.
        Held<ZEL_ImageFile> reread = open_file(written);
        Held<ZEL_Image> got(ZEL_ReadImageFile(reread.get(), nullptr));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::memcmp(got->Mem, other, sizeof other), 0);
    }
}

// ---- wavelet slices ---------------------------------------------------------------

class NativeWaveletTypes : public testing::TestWithParam<int32_t> {};

// The coding loses detail, so a slice read back is compared with the same pattern sent through the
// codec in memory, not with the pattern itself.
TEST_P(NativeWaveletTypes, SlicesDecodeAsTheCodecDecodesThem) {
    const int32_t type = GetParam();
    TempDir dir;
    const std::string name = dir.file("wave.zel");
    {
        Held<ZEL_ImageFile> file = create_file(name, 16, 8, 2, type, Coding::kWavelet);
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(native_test::write_volume(file.get(), 0)) << ZEL_GetErrorNumber();
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    }
    Held<ZEL_ImageFile> file = open_file(name);
    ASSERT_NE(file, nullptr);
    for (int32_t z = 0; z < 2; ++z) {
        // Kind 1 in the table marks a wavelet slice. The reads move on by themselves, so z follows
        // the file's position.
        EXPECT_EQ(native_test::state_of(file.get())->data.SliceTable[z].Compression, 1);
        Held<ZEL_Image> got(ZEL_ReadImageFile(file.get(), nullptr));
        ASSERT_NE(got, nullptr);
        Held<ZEL_Image> want = pattern_slice(type, 16, 8, z);
        int32_t size = 0;
        // The settings 2, 0 and 0.5 have to equal the ones create_file asks for with kWavelet, or
        // the two results would differ.
        Held<ZEL_Image> coded(
            ZEL_WaveletCompressAndDecompressImage(want.get(), 2, 0, 0.5, &size, nullptr));
        EXPECT_TRUE(native_test::same_pixels(got.get(), coded.get())) << z;
    }
}

// Leaves out ZEL_COMPLEX, ZEL_COLOR and ZEL_DOUBLE_FLOAT from the types of the round-trip test.
INSTANTIATE_TEST_SUITE_P(CodableTypes, NativeWaveletTypes,
                         testing::Values(ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR, ZEL_UNSIGNED_SHORT,
                                         ZEL_SIGNED_SHORT, ZEL_UNSIGNED_INT, ZEL_SIGNED_INT,
                                         ZEL_FLOAT),
                         [](const testing::TestParamInfo<int32_t> &info) {
                             return std::string(zel_DataTypeNameFromInt(info.param));
                         });

TEST(NativeWavelet, TypesTheCodecCannotTakeAreRefused) {
    TempDir dir;
    Held<ZEL_ImageFile> file =
        create_file(dir.file("double.zel"), 8, 8, 1, ZEL_DOUBLE_FLOAT, Coding::kWavelet);
    // The create succeeds although the type cannot be coded; the refusal comes with the first
    // write.
    ASSERT_NE(file, nullptr);
    Held<ZEL_Image> slice = pattern_slice(ZEL_DOUBLE_FLOAT, 8, 8, 0);
    // The codec prints its complaint to standard output. Capturing it keeps the test log tidy and
    // lets the text be checked, trailing space included.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error from WaveletCompressImage \n");
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
}

TEST(NativeWavelet, CompressImageFileCopiesTheFirstVolume) {
    TempDir dir;
    const std::string input = dir.file("in.zel");
    {
        Held<ZEL_ImageFile> file = create_file(input, 16, 16, 3, ZEL_UNSIGNED_CHAR);
        ASSERT_NE(file, nullptr);
        // An ordinary entry, expected again in the output's header.
        file->Info = ZEL_PutStringInfo("Modality", "MR", file->Info);
        file->NumVols = 3;
        for (int32_t v = 0; v < 3; ++v)
            ASSERT_TRUE(native_test::write_volume(file.get(), v));
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    }
    // The output name has no extension; the result is found as "out.zel".
    ASSERT_EQ(ZEL_WaveletCompressImageFile(input.c_str(), 2, 0, 1.0, dir.file("out").c_str()), 1)
        << ZEL_GetErrorNumber();
    Held<ZEL_ImageFile> out = open_file(dir.file("out.zel"));
    ASSERT_NE(out, nullptr);
    // The input has three volumes and the output one; the depth of 3 is kept.
    EXPECT_EQ(out->NumVols, 1);
    EXPECT_EQ(out->Depth, 3);
    const std::string text = native_test::text_of(file_bytes(dir.file("out.zel")), 4096);
    // The levels and the WAVELET_MB value are those passed in, 2 and 1.0. Keys that end in "=" are
    // checked for presence, whatever their value.
    for (const char *key :
         {"WAVELET_COMPRESS=", "WAVELET_HVSFlag=", "WAVELET_LEVELS=2", "WAVELET_MB=1",
          "MaximumDataValue=", "MinimumDataValue=0", "Modality="}) {
        EXPECT_NE(text.find(key), std::string::npos) << key;
    }
    // Checks that the slices decode, not their values, since the coding is lossy.
    for (int32_t z = 0; z < 3; ++z) {
        Held<ZEL_Image> got(ZEL_ReadImageFile(out.get(), nullptr));
        ASSERT_NE(got, nullptr) << z;
    }
}

// A return of 1 lets the work go on and 0 stops it: 49 gives 1, 50 gives 0.
int stop_at_half(int32_t percent) {
    return percent < 50 ? 1 : 0;
}

TEST(NativeWavelet, CompressImageFileStoppedOrRefusedLeavesNoOutput) {
    TempDir dir;
    const std::string input = dir.file("in.zel");
    {
        // The file is closed at the end of this block, before the compressor opens it by name.
        Held<ZEL_ImageFile> file = create_file(input, 16, 16, 3, ZEL_UNSIGNED_CHAR);
        ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    }
    ZEL_ProgressFunction(stop_at_half);
    EXPECT_EQ(ZEL_WaveletCompressImageFile(input.c_str(), 2, 0, 1.0, dir.file("out").c_str()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
    // The callback is not tied to a file and stays set until replaced; left in place, it would
    // also stop later work that reports progress.
    ZEL_ProgressFunction(nullptr);
    // Opening for reading does not create the file, so a failed stream shows that no partial
    // output was left.
    EXPECT_FALSE(std::ifstream(dir.file("out.zel")).good());

    const std::string colour = dir.file("colour.zel");
    {
        Held<ZEL_ImageFile> file = create_file(colour, 4, 4, 1, ZEL_COLOR);
        ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    }
    // Here the cause is the pixel type, not the user, and again no output may remain.
    EXPECT_EQ(ZEL_WaveletCompressImageFile(colour.c_str(), 2, 0, 1.0, dir.file("c").c_str()), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
    EXPECT_FALSE(std::ifstream(dir.file("c.zel")).good());
}

// ---- layouts, names, keys ----------------------------------------------------------------

TEST(NativeLayout, IncompressibleSlicesAreStoredAndRunLengthDoublesThem) {
    // Noise is the worst case for both codings: zlib must still store it, and run length needs two
    // bytes for nearly every pixel. Both must read back exactly.
    TempDir dir;
    std::vector<uint8_t> noise(64 * 64);
    uint32_t seed = 12345;
    for (uint8_t &b : noise) {
        // The seed is fixed and unsigned arithmetic wraps, so the noise is the same in every run.
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so the byte is taken from bits 16 to
        // 23.
        b = static_cast<uint8_t>(seed >> 16);
    }
    for (Coding coding : {Coding::kZlib, Coding::kRunLength}) {
        const std::string name = dir.file(native_test::coding_label(coding));
        Held<ZEL_ImageFile> file = create_file(name, 64, 64, 1, ZEL_UNSIGNED_CHAR, coding);
        Held<ZEL_Image> slice(ZEL_CreateImage(nullptr, 64, 64, ZEL_UNSIGNED_CHAR));
        std::memcpy(slice->Mem, noise.data(), noise.size());
        ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1);
        const ZEL_SliceTableEntry &e = native_test::state_of(file.get())->data.SliceTable[0];
        if (coding == Coding::kRunLength) {
            int32_t runs = 0;
            // A run starts at the first byte and wherever a byte differs from the one before it: 7
            // 7 9 has two runs and takes 4 bytes.
            for (size_t i = 0; i < noise.size(); ++i)
                runs += i == 0 || noise[i] != noise[i - 1];
            EXPECT_EQ(e.Length, 2 * runs);
        } else {
            // The zlib stream adds its own header and checksum, so incompressible data ends up
            // longer than the 4096 bytes of pixels.
            EXPECT_GT(e.Length, 64 * 64);
        }
        ASSERT_TRUE(ZEL_SeekImageFile(file.get(), 0, 0));
        Held<ZEL_Image> got(ZEL_ReadImageFile(file.get(), nullptr));
        EXPECT_TRUE(native_test::same_pixels(got.get(), slice.get()));
    }
}

TEST(NativeLayout, PlanarAndInterlacedColourPlaces) {
    TempDir dir;
    // ".BYSLICE" keeps the planar places that every read uses.
    enum Layout { kPlanar, kInterlaced, kBySlice };
    // Writes the same two colour slices in the three layouts, checks where the bands lie in the
    // file, then reads back: the image in memory must be the same whatever the layout.
    for (Layout layout : {kPlanar, kInterlaced, kBySlice}) {
        const bool interlaced = layout == kInterlaced;
        const char *names[] = {"planar.zel", "inter.zel", "byslice.zel"};
        const std::string name = dir.file(names[layout]);
        {
            Held<ZEL_ImageFile> file = create_file(name, 2, 2, 2, ZEL_COLOR);
            // Has to be set before the first write, which already needs the layout to place its
            // bands.
            if (interlaced) file->Info = ZEL_PutNumericInfo(".InterlaceType", 1, file->Info);
            if (layout == kBySlice) native_test::put_string(file.get(), ".BYSLICE", "YES");
            for (int32_t z = 0; z < 2; ++z) {
                Held<ZEL_Image> slice(ZEL_CreateImage(nullptr, 2, 2, ZEL_COLOR));
                for (int32_t i = 0; i < 12; ++i)  // band b of slice z: 16 z + 4 b + pixel
                    static_cast<uint8_t *>(slice->Mem)[i] = static_cast<uint8_t>(16 * z + i);
                ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1);
            }
            ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
        }
        const std::vector<uint8_t> bytes = file_bytes(name);
        // 2 x 2 pixels x 3 bands x 2 slices are 24 bytes, stored raw.
        ASSERT_EQ(bytes.size(), 4096u + 24u);
        for (int32_t z = 0; z < 2; ++z) {
            for (int32_t b = 0; b < 3; ++b) {
                // Interlaced keeps the three bands of a slice together, 12 bytes per slice. Planar
                // stores a band for the whole volume, 8 bytes, before the next band. For slice 1,
                // band 0 that is 4108 against 4100.
                const size_t at = interlaced ? 4096 + z * 12 + b * 4 : 4096 + b * 8 + z * 4;
                EXPECT_EQ(bytes[at], 16 * z + 4 * b) << interlaced << z << b;
            }
        }
        if (interlaced) {
            const std::string text = native_test::text_of(bytes, 4096);
            // The layout key is written although its name starts with a dot, because a reader
            // could not place the bands without it.
            EXPECT_NE(text.find("  .InterlaceType=1 \n"), std::string::npos);
            EXPECT_NE(text.find("\n.CONTIG\n"), std::string::npos);
        }
        Held<ZEL_ImageFile> file = open_file(name);
        ASSERT_NE(file, nullptr);
        for (int32_t z = 0; z < 2; ++z) {
            Held<ZEL_Image> got(ZEL_ReadImageFile(file.get(), nullptr));
            ASSERT_NE(got, nullptr);
            for (int32_t i = 0; i < 12; ++i)
                EXPECT_EQ(static_cast<uint8_t *>(got->Mem)[i], 16 * z + i) << layout << z << i;
        }
    }
}

TEST(NativeLayout, ColormapAndInfoTravelThroughTheHeader) {
    TempDir dir;
    const std::string name = dir.file("map.zel");
    {
        Held<ZEL_ImageFile> file = create_file(name, 3, 2, 1, ZEL_UNSIGNED_CHAR);
        Held<ZEL_Image> slice = pattern_slice(ZEL_UNSIGNED_CHAR, 3, 2, 0);
        // The map is attached to the slice, not to the file; writing the slice must carry it into
        // the header.
        slice->Colormap = ZEL_CreateColormap(4);
        file->Info = ZEL_PutStringInfo("Patient", "two words", file->Info);
        // The header is made of lines, so a newline inside a value would break it; it is expected
        // back as a space.
        file->Info = ZEL_PutStringInfo("Note", "line\nfeed", file->Info);
        // Keys that start with a dot are private to the program, and this one must not reach the
        // file.
        file->Info = ZEL_PutNumericInfo(".Private", 7, file->Info);
        ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1);
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);
    }
    const std::string text = native_test::text_of(file_bytes(name), 4096);
    // Four entries step by 255 / 3 = 85, which gives 0, 85, 170 and 255.
    EXPECT_NE(text.find(" ColormapSize=4\n    0   0   0\n   85  85  85\n"), std::string::npos);
    EXPECT_NE(text.find("  Note=\"line feed\" \n"), std::string::npos);
    EXPECT_EQ(text.find(".Private"), std::string::npos);
    Held<ZEL_ImageFile> file = open_file(name);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(file->Colormap, nullptr);
    EXPECT_EQ(file->Colormap->Size, 4);
    EXPECT_EQ(file->Colormap->Green[3], 255);
    // Held frees the string, which is the caller's to release.
    Held<char> patient(ZEL_GetStringInfo("Patient", file->Info));
    EXPECT_STREQ(patient.get(), "two words");
    Held<char> format(ZEL_GetStringInfo(".DataFormat", file->Info));
    EXPECT_STREQ(format.get(), "TelvoraZEL");
    EXPECT_EQ(file->DataFormat, 0);
    // Raw slices start right behind the header, so a host can map the pixels from byte 4096 of the
    // descriptor checked next.
    EXPECT_EQ(ZEL_GetNumericInfo(".MMAP_OFFSET", file->Info), 4096.0);
    EXPECT_EQ(ZEL_GetNumericInfo(".MMAP_FILENO", file->Info),
              ::fileno(native_test::state_of(file.get())->data.File));
}

TEST(NativeLayout, CompressedFilesGiveNoMappingHint) {
    TempDir dir;
    const std::string name = dir.file("z.zel");
    {
        Held<ZEL_ImageFile> file = create_file(name, 4, 4, 1, ZEL_UNSIGNED_CHAR, Coding::kZlib);
        ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    }
    Held<ZEL_ImageFile> file = open_file(name);
    ASSERT_NE(file, nullptr);
    // Compressed bytes are not pixels, so no offset for mapping them may be offered.
    Held<char> hint(ZEL_GetStringInfo(".MMAP_OFFSET", file->Info));
    EXPECT_EQ(hint, nullptr);
}

struct NameCase {
    const char *name;
    const char *disable;  // DISABLE_AUTO_ZEL_FILE_EXTENSION, null: unset
    // The name the file must have on disk, in the same directory.
    const char *created;
};

class NativeNames : public testing::TestWithParam<NameCase> {};

TEST_P(NativeNames, ExtensionIsAddedUnlessPresentOrDisabled) {
    const NameCase &c = GetParam();
    TempDir dir;
    if (c.disable) {
        // Has to be set before create_file, which is where the name is settled.
        setenv("DISABLE_AUTO_ZEL_FILE_EXTENSION", c.disable, 1);
    } else {
        // Clears a value that may come from the environment the tests were started in.
        unsetenv("DISABLE_AUTO_ZEL_FILE_EXTENSION");
    }
    Held<ZEL_ImageFile> file = create_file(dir.file(c.name), 1, 1, 1, ZEL_UNSIGNED_CHAR);
    // Unset before the first ASSERT, which could leave the test early and pass the setting on to
    // later ones.
    unsetenv("DISABLE_AUTO_ZEL_FILE_EXTENSION");
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->FileName, dir.file(c.created).c_str());
    // The header is on disk as soon as the file is created, with no slice written.
    EXPECT_FALSE(file_bytes(dir.file(c.created)).empty());
}

// ".ZEL" counts in upper case and in the middle of a name, and ".mmap" is left alone too. The
// value "FALSE" does not switch the extension off; "1" does.
INSTANTIATE_TEST_SUITE_P(Names, NativeNames,
                         testing::Values(NameCase{"scan", nullptr, "scan.zel"},
                                         NameCase{"scan.ZEL.old", nullptr, "scan.ZEL.old"},
                                         NameCase{"a.mmap", nullptr, "a.mmap"},
                                         NameCase{"scan", "FALSE", "scan.zel"},
                                         NameCase{"scan", "1", "scan"}));

TEST(NativePosition, ReadingPastTheLastSliceStaysThere) {
    TempDir dir;
    Held<ZEL_ImageFile> file = create_file(dir.file("p"), 2, 2, 2, ZEL_UNSIGNED_CHAR);
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    EXPECT_EQ(file->CurrentVolume, 0);
    // After the last slice is written the position stays on it rather than moving to 2.
    EXPECT_EQ(file->CurrentSlice, 1);
    // Three reads in a row all succeed, since a read at the end gives the last slice again instead
    // of failing.
    for (int i = 0; i < 3; ++i) {
        Held<ZEL_Image> got(ZEL_ReadImageFile(file.get(), nullptr));
        ASSERT_NE(got, nullptr);
    }
    EXPECT_EQ(file->CurrentSlice, 1);
    // Numbers count from 0, so volume 1 of one and slice 2 of two are the first ones out of range.
    EXPECT_EQ(ZEL_SeekImageFile(file.get(), 1, 0), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_BAD_VOLUME_NUMBER);
    EXPECT_EQ(ZEL_SeekImageFile(file.get(), 0, 2), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_BAD_SLICE_NUMBER);
}

TEST(NativeOpen, ByFormatNameOrByProbing) {
    TempDir dir;
    const std::string name = dir.file("f.zel");
    {
        Held<ZEL_ImageFile> file = create_file(name, 2, 2, 1, ZEL_UNSIGNED_CHAR);
        ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    }
    // The second argument may name the format or give a stream mode; with a mode the format is
    // found by probing the file.
    for (const char *modes : {"TelvoraZEL", "r", "rb", "r+"}) {
        Held<ZEL_ImageFile> file = open_file(name, modes);
        ASSERT_NE(file, nullptr) << modes;
        EXPECT_EQ(file->DataFormat, 0);
        EXPECT_EQ(file->BitsPerPixel, 8);
        EXPECT_EQ(file->BytesPerFile, -1);
        EXPECT_TRUE(native_test::volume_matches(file.get(), 0)) << modes;
    }
    // Modes that would create or truncate never reach the stream.
    for (const char *modes : {"w", "w+", "a"}) {
        Held<ZEL_ImageFile> file(zel_open_ZEL_image(name.c_str(), modes));
        EXPECT_EQ(file, nullptr) << modes;
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FILE_OPEN_ERROR);
    }
    // Reads the file again after the refused modes, which would have emptied it had one of them
    // reached the stream.
    Held<ZEL_ImageFile> file = open_file(name);
    EXPECT_TRUE(native_test::volume_matches(file.get(), 0));
    Held<ZEL_ImageFile> created(
        ZEL_CreateImageFile(dir.file("g").c_str(), "ZEL_ImageFile", 1, 1, 1, ZEL_FLOAT));
    ASSERT_NE(created, nullptr);
    // "ZEL_ImageFile" is accepted as a name for the format, and the entry keeps the name the
    // caller used.
    Held<char> format(ZEL_GetStringInfo("DataFormat", created->Info));
    EXPECT_STREQ(format.get(), "ZEL_ImageFile");
}

TEST(NativeDebug, LinesOnlyWhileTheSwitchIsOn) {
    TempDir dir;
    Held<ZEL_ImageFile> file = create_file(dir.file("d"), 2, 1, 1, ZEL_UNSIGNED_CHAR);
    Held<ZEL_Image> slice = pattern_slice(ZEL_UNSIGNED_CHAR, 2, 1, 0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ZEL_SeekImageFile(file.get(), 0, 0));
    // With the switch off a seek prints nothing at all.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    zel::set_native_debug(true);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ZEL_SeekImageFile(file.get(), 0, 0));
    ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1);
    const std::string lines = testing::internal::GetCapturedStdout();
    // The switch is not tied to a file, so it is turned off again here to keep later tests quiet.
    zel::set_native_debug(false);
    // A search backwards from position 0 can match there alone, so this checks that the output
    // begins with the line.
    EXPECT_EQ(lines.rfind("Start zel_seek_ZEL_image 0 0 \n", 0), 0u);
    EXPECT_NE(lines.find("**writing vol:0 slc:0 at:4096 \n"), std::string::npos);
}

}  // namespace

namespace {

TEST(NativeVolumes, ReadVolumeGivesEveryVoxelOfTheVolumeAsked) {
    TempDir dir;
    const std::string name = dir.file("vol.zel");
    {
        // Three different sizes, 5, 4 and 3, so a mix-up of axes would show.
        Held<ZEL_ImageFile> file = create_file(name, 5, 4, 3, ZEL_SIGNED_SHORT, Coding::kZlib);
        file->NumVols = 2;
        ASSERT_TRUE(native_test::write_volume(file.get(), 0));
        ASSERT_TRUE(native_test::write_volume(file.get(), 1));
    }
    Held<ZEL_ImageFile> file = open_file(name);
    // Asks for volume 1, whose voxel values are made with the volume number, so reading from
    // volume 0 would fail the comparison.
    Held<ZEL_Volume> volume(ZEL_ReadVolume(file.get(), 1, nullptr));
    ASSERT_NE(volume, nullptr) << ZEL_GetErrorNumber();
    for (int16_t z = 0; z < 3; ++z) {
        for (int16_t y = 0; y < 4; ++y) {
            for (int16_t x = 0; x < 5; ++x) {
                const ZEL_Point3 p{x, y, z, 0};
                EXPECT_EQ(ZEL_GetVoxel(volume.get(), &p), native_test::voxel_value(x, y, z, 1));
            }
        }
    }
}

TEST(NativeVolumes, DisabledFormatNeitherCreatesNorReads) {
    TempDir dir;
    const std::string name = dir.file("dis.zel");
    // Created while the format is still enabled, so that the read below is refused on a file that
    // is already open.
    Held<ZEL_ImageFile> file = create_file(name, 2, 2, 1, ZEL_UNSIGNED_CHAR);
    ASSERT_TRUE(native_test::write_volume(file.get(), 0));
    EXPECT_EQ(ZEL_DisableImageFileFormat("TelvoraZEL"), 0xFFFF);
    Held<ZEL_ImageFile> created = create_file(dir.file("other"), 2, 2, 1, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(created, nullptr);
    // Creating and reading report different errors for the same disabled format.
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_FILE_CREATE_FAILED);
    Held<ZEL_Image> image(ZEL_ReadImageFile(file.get(), nullptr));
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_FORMAT_DOES_NOT_SUPPORT_READ);
    // The setting outlives this test, so the format gets back the value the disable returned.
    ZEL_EnableImageFileFormat("TelvoraZEL", 0xFFFF);
}

}  // namespace

namespace {

// Header numbers are written and read in the C locale whatever the process
// has set: the same bytes, the same values.
TEST(NativeLocale, DecimalCommaLocaleWritesTheSameHeader) {
    TempDir dir;
    const auto write = [&](const std::string &name) {
        // The wavelet setting of 0.5 and the voxel width of 0.75 put two decimal fractions into
        // the header.
        Held<ZEL_ImageFile> file = create_file(name, 4, 4, 1, ZEL_FLOAT, Coding::kWavelet);
        file->Info = ZEL_PutNumericInfo("VoxelWidth", 0.75, file->Info);
        ZEL_RemoveInfo("DataFormat", file->Info);
        // The file is closed as the lambda returns, so the caller finds it complete on disk.
        return native_test::write_volume(file.get(), 0);
    };
    // The reference file has to be written before the locale changes.
    ASSERT_TRUE(write(dir.file("c.zel")));
    zel_test::CommaLocale comma;
    // The locale may not be installed on the machine; without it the comparison would prove
    // nothing.
    if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale";
    ASSERT_TRUE(write(dir.file("comma.zel")));
    EXPECT_EQ(file_bytes(dir.file("c.zel")), file_bytes(dir.file("comma.zel")));
    // The comma locale is still active here, so parsing is tested as well: a reader that follows
    // it would stop at the point in "0.75".
    Held<ZEL_ImageFile> file = open_file(dir.file("comma.zel"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ZEL_GetNumericInfo("VoxelWidth", file->Info), 0.75);
    EXPECT_EQ(ZEL_GetNumericInfo("WAVELET_MB", file->Info), 0.5);
}

}  // namespace
