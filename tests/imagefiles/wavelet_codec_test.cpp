// The wavelet buffer through the public functions: its layout byte for byte,
// round trips of every codable type, the byte-swapped and table forms, and
// the refusals of bad arguments and bad buffers.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "core/byte_reader.hpp"
#include "imagefiles/huffman.hpp"
#include "imagefiles/wavelet_quantizer.hpp"
#include "wavelet_support.hpp"
#include "zel/zel.h"

namespace {

using zel_test::compress;
using zel_test::decompress;
using zel_test::Held;
using zel_test::HeldBuffer;
using zel_test::phantom;

// Reads four bytes as little-endian whatever the host's byte order, from the highest byte down: 41
// 42 0F 00 gives 0x000F4241, which is 1000001.
int32_t read_i32(const std::vector<uint8_t> &b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | b[at + i];
    return static_cast<int32_t>(v);
}

// Counterpart of read_i32. It overwrites bytes that already exist, so a caller has to resize the
// buffer first. A failed ASSERT returns from this helper only; the calling test goes on.
void write_i32(std::vector<uint8_t> &b, size_t at, int32_t value) {
    ASSERT_LE(at + 4, b.size());
    for (size_t i = 0; i < 4; ++i) {
        b.at(at + i) = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    }
}

void swap32(std::vector<uint8_t> &b, size_t at) {
    std::swap(b[at], b[at + 3]);
    std::swap(b[at + 1], b[at + 2]);
}

// Offsets of the variable parts of a buffer this library wrote.
struct Layout {
    bool table;
    // Number of entries in the byte table, 0 when the buffer has none.
    int32_t n;
    size_t count_at;  // the code count S
    size_t tree_at;
    size_t bits_at;
};

// Byte 22 tells whether a table follows. Without one the code count is at 23 and the tree at 27; a
// table of 16 entries puts its length at 23, the entries at 27, the count at 43 and the tree at
// 47. All counts are read as little-endian, so pass a buffer that is not swapped.
Layout layout_of(const std::vector<uint8_t> &b) {
    Layout l{};
    l.table = b[22] != 0;
    l.n = l.table ? read_i32(b, 23) : 0;
    l.count_at = l.table ? 27 + static_cast<size_t>(l.n) : 23;
    l.tree_at = l.count_at + 4;
    // The length of the tree is not stored. It has to be parsed to learn where the bits begin.
    zel::ByteReader in(std::span<const uint8_t>(b).subspan(l.tree_at), ZEL_ILLEGAL_PARAMETER);
    zel::HuffmanReadTree tree;
    EXPECT_EQ(zel::zel_HuffmanReadTree(in, &tree), zel::TreeRead::kOk);
    l.bits_at = l.tree_at + in.offset();
    return l;
}

TEST(WaveletBuffer, FixedFieldsOfA64By64ByteImage) {
    Held<ZEL_Image> image = phantom(64, 64, ZEL_UNSIGNED_CHAR, 255);
    const std::vector<uint8_t> b = compress(image.get(), 2, 1, 4.0);
    ASSERT_GT(b.size(), 27u);
    // Three fixed bytes, then 2 levels, the weighting flag 1 and the type code 1, then width and
    // height as little-endian 64.
    const uint8_t start[] = {0x40, 0x1F, 0x50, 0x02, 0x01, 0x01, 64, 0, 0, 0, 64, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 14),
              std::vector<uint8_t>(std::begin(start), std::end(start)));
    float step = 0;
    std::memcpy(&step, &b[18], 4);
    EXPECT_EQ(step, 4.0f);
    EXPECT_EQ(b[22], 0);  // no LL table below 4 levels
    const Layout l = layout_of(b);
    const auto tree_bytes = static_cast<int64_t>(l.bits_at - l.tree_at);
    // A leaf takes three bytes and an inner node one. k leaves come with k - 1 inner nodes, so the
    // tree has 3k + k - 1 bytes: 3 for one leaf, 7 for two.
    EXPECT_EQ((tree_bytes + 1) % 4, 0);  // 4k - 1 bytes
    EXPECT_GE(b.size(), l.bits_at + 1);  // B is at least one byte
    EXPECT_GT(read_i32(b, l.count_at), 0);
}

TEST(WaveletBuffer, TypeCodes) {
    struct Case {
        int32_t type;
        uint8_t code;
        double peak;
    };
    // The codes stored in byte 5 are a numbering of their own, apart from the library's type
    // constants. Peaks are chosen to fit the type, such as 120 for signed char.
    const Case cases[] = {{ZEL_UNSIGNED_CHAR, 1, 255},   {ZEL_SIGNED_CHAR, 9, 120},
                          {ZEL_UNSIGNED_SHORT, 4, 4000}, {ZEL_SIGNED_SHORT, 3, 4000},
                          {ZEL_UNSIGNED_INT, 25, 4000},  {ZEL_SIGNED_INT, 24, 4000},
                          {ZEL_FLOAT, 26, 4000}};
    for (const Case &c : cases) {
        Held<ZEL_Image> image = phantom(40, 30, c.type, c.peak);
        const std::vector<uint8_t> b = compress(image.get(), 3, 0, 1.0);
        ASSERT_FALSE(b.empty());
        EXPECT_EQ(b[5], c.code);
        Held<ZEL_Image> back = decompress(b);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->DataType, c.type);
        EXPECT_EQ(back->Width, 40);
        EXPECT_EQ(back->Height, 30);
        // Step 1: each coefficient is within half a unit; the synthesis
        // spreads that over a few units at most.
        EXPECT_LE(zel_test::max_difference(image.get(), back.get()), 4.0) << c.type;
    }
}

TEST(WaveletBuffer, OtherCodesReadAsTheirTypes) {
    Held<ZEL_Image> image = phantom(16, 16, ZEL_SIGNED_SHORT, 100);
    std::vector<uint8_t> b = compress(image.get(), 1, 0, 1.0);
    // The reader accepts more codes than the writer produces: 2 and 3 both give signed short,
    // while 0 and the unlisted 77 fall back to unsigned char. Changing just this byte leaves the
    // coefficients decodable, since they are coded alike for all types.
    const std::pair<uint8_t, int32_t> cases[] = {{2, ZEL_SIGNED_SHORT},
                                                 {3, ZEL_SIGNED_SHORT},
                                                 {0, ZEL_UNSIGNED_CHAR},
                                                 {77, ZEL_UNSIGNED_CHAR}};
    for (const auto &[code, type] : cases) {
        b[5] = code;
        Held<ZEL_Image> back = decompress(b);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->DataType, type);
    }
}

TEST(WaveletBuffer, StepOneKeepsBytesWithinAFewGreyLevels) {
    // One and three levels code every band in the stream; five levels can also use the byte table
    // for the low band.
    for (const int32_t levels : {1, 3, 5}) {
        for (const int32_t flag : {0, 1}) {
            Held<ZEL_Image> image = phantom(100, 60, ZEL_UNSIGNED_CHAR, 255, 3, 0.1);
            image->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", image->Info);
            int32_t size = -1;
            Held<ZEL_Image> back(ZEL_WaveletCompressAndDecompressImage(image.get(), levels, flag,
                                                                       1.0, &size, nullptr));
            ASSERT_TRUE(back);
            const std::vector<uint8_t> b = compress(image.get(), levels, flag, 1.0);
            // The size reported by the combined call must match a separate compression with the
            // same arguments.
            EXPECT_EQ(size, static_cast<int32_t>(b.size()));
            // Visual weighting doubles the step per finer level, so it keeps
            // less; without it every band is quantised at step 1.
            EXPECT_LE(zel_test::max_difference(image.get(), back.get()), flag ? 24.0 : 3.0)
                << levels << " levels, flag " << flag;
        }
    }
}

// The decoder sees only the stored byte, so the encoder must choose its steps from the low byte of
// the flag as well. Otherwise the two sides would scale the bands differently.
TEST(WaveletBuffer, WeightingFollowsTheFlagByteTheBufferCarries) {
    Held<ZEL_Image> image = phantom(64, 64, ZEL_UNSIGNED_CHAR, 255);
    const std::vector<uint8_t> off = compress(image.get(), 3, 0, 2.0);
    const std::vector<uint8_t> on = compress(image.get(), 3, 1, 2.0);
    EXPECT_NE(off, on);
    // 256 has a zero low byte: stored as 0, so it must also code as 0.
    EXPECT_EQ(compress(image.get(), 3, 256, 2.0), off);
    EXPECT_EQ(compress(image.get(), 3, 257, 2.0), on);
}

TEST(WaveletBuffer, CompressAndDecompressReplacesTheOutput) {
    Held<ZEL_Image> image = phantom(20, 20, ZEL_UNSIGNED_CHAR, 200);
    image->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", image->Info);
    // Held by a raw pointer because a successful call takes the image over and replaces it. The
    // second half uses a holder, since there the call is refused and the image stays with the
    // caller.
    ZEL_Image *old = ZEL_CreateImage(nullptr, 3, 3, ZEL_FLOAT);
    int32_t size = 0;
    Held<ZEL_Image> back(ZEL_WaveletCompressAndDecompressImage(image.get(), 2, 0, 2.0, &size, old));
    ASSERT_TRUE(back);  // `old` was destroyed (the sanitizer build sees a leak otherwise)
    EXPECT_EQ(back->Width, 20);
    // A refused compression leaves the output alone.
    Held<ZEL_Image> kept(ZEL_CreateImage(nullptr, 3, 3, ZEL_FLOAT));
    EXPECT_EQ(ZEL_WaveletCompressAndDecompressImage(image.get(), 2, 0, -1.0, &size, kept.get()),
              nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(kept->Width, 3);
}

// A constant plane has nothing but zero details, which collapse into a few run codes. The 8192
// bytes of pixels shrink to under 64, most of which is the fixed header.
TEST(WaveletBuffer, ConstantImageGivesAShortBuffer) {
    Held<ZEL_Image> image =
        zel_test::make_image(64, 64, ZEL_UNSIGNED_SHORT, [](int, int) { return 1234; });
    const std::vector<uint8_t> b = compress(image.get(), 3, 1, 1.0);
    ASSERT_FALSE(b.empty());
    EXPECT_LT(b.size(), 64u);
    const Layout l = layout_of(b);
    EXPECT_LE(l.bits_at - l.tree_at, 7u);  // one or two leaves
    Held<ZEL_Image> back = decompress(b);
    ASSERT_TRUE(back);
    EXPECT_LE(zel_test::max_difference(image.get(), back.get()), 1.0);
}

TEST(WaveletBuffer, NegativeMeanDecodes) {
    Held<ZEL_Image> image = phantom(48, 40, ZEL_SIGNED_SHORT, 300);
    // Taking 400 from a phantom with peak 300 pushes the mean below zero. The mean is stored at
    // offset 14 and must keep its sign there.
    for (int32_t i = 0; i < image->PixelsPerImage; ++i)
        static_cast<int16_t *>(image->Mem)[i] -= 400;
    const std::vector<uint8_t> b = compress(image.get(), 3, 0, 1.0);
    ASSERT_FALSE(b.empty());
    EXPECT_LT(read_i32(b, 14), 0);
    Held<ZEL_Image> back = decompress(b);
    ASSERT_TRUE(back);
    EXPECT_LE(zel_test::max_difference(image.get(), back.get()), 4.0);
}

// The buffer as a writer of the other byte order stores it.
std::vector<uint8_t> byte_swapped(const std::vector<uint8_t> &b) {
    // Must be read before anything is swapped, because the table length and the position of the
    // count are taken from the little-endian buffer.
    const Layout l = layout_of(b);
    std::vector<uint8_t> s = b;
    // Width, height, mean and step. The table entries, the tree and the coded bits are the same in
    // both byte orders and stay as they are.
    for (size_t at : {6u, 10u, 14u, 18u})
        swap32(s, at);
    if (l.table) swap32(s, 23);
    swap32(s, l.count_at);
    return s;
}

TEST(WaveletBuffer, ByteSwappedBufferDecodesTheSame) {
    // Five levels can carry a byte table, whose length field then has to be swapped too.
    for (const int32_t levels : {2, 5}) {
        Held<ZEL_Image> image = phantom(64, 48, ZEL_UNSIGNED_SHORT, 1000);
        const std::vector<uint8_t> b = compress(image.get(), levels, 1, 2.0);
        Held<ZEL_Image> plain = decompress(b);
        Held<ZEL_Image> swapped = decompress(byte_swapped(b));
        ASSERT_TRUE(plain);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(zel_test::max_difference(plain.get(), swapped.get()), 0.0);
    }
}

TEST(WaveletBuffer, SwappedWidthOf512NeedsAnotherSign) {
    // 512 written big-endian reads 131072 little-endian, a plausible width:
    // the swap shows in a height that reads negative (128) or in a step that
    // reads not above 0 (a float whose lowest byte is 0x80 or more).
    struct Case {
        int32_t height;
        float step;
    };
    // In the second case both sizes read 131072 when swapped, so just the step can give the order
    // away: 0x3F800080 turns into 0x8000803F, whose sign bit is set.
    const Case cases[] = {{128, 2.0f}, {512, std::bit_cast<float>(0x3F800080u)}};
    for (const Case &c : cases) {
        Held<ZEL_Image> image = phantom(512, c.height, ZEL_UNSIGNED_SHORT, 1000);
        const std::vector<uint8_t> b = compress(image.get(), 2, 0, c.step);
        ASSERT_FALSE(b.empty());
        const std::vector<uint8_t> s = byte_swapped(b);
        // Confirms the premise: the swapped width stays under the limit of 1000000 and looks valid
        // on its own.
        EXPECT_EQ(read_i32(s, 6), 131072);
        Held<ZEL_Image> plain = decompress(b);
        Held<ZEL_Image> swapped = decompress(s);
        ASSERT_TRUE(plain);
        ASSERT_TRUE(swapped) << c.height;
        EXPECT_EQ(swapped->Width, 512);
        EXPECT_EQ(swapped->Height, c.height);
        EXPECT_EQ(zel_test::max_difference(plain.get(), swapped.get()), 0.0);
    }
}

TEST(WaveletBuffer, WidthAboveAMillionAloneMeansSwapped) {
    // 1000001 read little-endian is the bytes 41 42 0F 00; swapped it is
    // 0x41420F00, which no plane can hold: the buffer is refused, not read
    // as 1000001 pixels wide.
    Held<ZEL_Image> image = phantom(8, 8, ZEL_UNSIGNED_CHAR, 200);
    std::vector<uint8_t> b = compress(image.get(), 1, 0, 1.0);
    write_i32(b, 6, 1000001);
    EXPECT_EQ(decompress(b), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// The same buffer with the LL differences moved from the byte table into
// the coded stream.
std::vector<uint8_t> without_table(const std::vector<uint8_t> &b) {
    const Layout l = layout_of(b);
    std::vector<int16_t> symbols(static_cast<size_t>(l.n));
    // Table entries are stored with 128 added, so byte 128 is a difference of 0 and byte 130 one
    // of 2.
    for (int32_t i = 0; i < l.n; ++i)
        symbols[i] = static_cast<int16_t>(b[27 + i] - 128);
    const int32_t width = read_i32(b, 6), height = read_i32(b, 10);
    zel::WaveletGeometry g;
    EXPECT_EQ(zel::wavelet_geometry(width, height, b[3], &g), 0);
    // Room for all coefficients outside the low band, preset to zero so that positions the codes
    // do not reach stay zero.
    std::vector<int16_t> rest(static_cast<size_t>(g.count() - l.n), 0);
    zel::ByteReader in(std::span<const uint8_t>(b).subspan(l.tree_at), ZEL_ILLEGAL_PARAMETER);
    zel::HuffmanReadTree tree;
    EXPECT_EQ(zel::zel_HuffmanReadTree(in, &tree), zel::TreeRead::kOk);
    // Reading the tree has left the reader at the first byte of the coded bits.
    zel::BitSource bits(in.rest());
    zel::ZeroRunDecoder decoder(rest);
    // The loop runs over codes, not coefficients: one code can stand for a whole run of zeros,
    // which the decoder expands into rest.
    for (int32_t i = 0; i < read_i32(b, l.count_at); ++i) {
        uint16_t code = 0;
        EXPECT_TRUE(zel::zel_HuffmanDecodeSymbol(tree, bits, &code));
        decoder.put(code);
    }
    // The low band goes in front, the place where a stream without a table carries it.
    symbols.insert(symbols.end(), rest.begin(), rest.end());
    std::vector<uint16_t> codes;
    EXPECT_TRUE(zel::run_length_encode_zeros(symbols, &codes));
    // The added symbols change how often each code occurs, so the tree is built anew rather than
    // taken from the old buffer.
    const zel::HuffmanEncoded encoded = zel::zel_HuffmanEncode(codes);
    // The first 22 bytes are the same with and without a table. A table flag of 0 follows, then
    // the count at 23 and the tree at 27.
    std::vector<uint8_t> out(b.begin(), b.begin() + 22);
    out.push_back(0);
    out.resize(out.size() + 4);
    write_i32(out, 23, static_cast<int32_t>(codes.size()));
    out.insert(out.end(), encoded.tree.begin(), encoded.tree.end());
    out.insert(out.end(), encoded.bits.begin(), encoded.bits.end());
    return out;
}

TEST(WaveletBuffer, FiveLevelsStoreTheLowBandAsAByteTable) {
    // The ramp rises by just 20 across and 10 down, so neighbouring low-band values stay close and
    // their differences fit into bytes.
    Held<ZEL_Image> image = zel_test::make_image(128, 128, ZEL_UNSIGNED_CHAR, [](int x, int y) {
        return 100 + 20.0 * x / 128 + 10.0 * y / 128;
    });
    const std::vector<uint8_t> b = compress(image.get(), 5, 0, 4.0);
    ASSERT_FALSE(b.empty());
    ASSERT_EQ(b[22], 1);
    // Five halvings take 128 to 4 in both directions, so the table has 16 entries.
    EXPECT_EQ(read_i32(b, 23), (128 >> 5) * (128 >> 5));
    Held<ZEL_Image> with = decompress(b);
    Held<ZEL_Image> plain = decompress(without_table(b));
    ASSERT_TRUE(with);
    ASSERT_TRUE(plain);
    // Both buffers carry the same coefficients, just stored differently, so the pixels must match
    // exactly and not merely closely.
    EXPECT_EQ(zel_test::max_difference(with.get(), plain.get()), 0.0);
    EXPECT_LE(zel_test::max_difference(image.get(), with.get()), 12.0);
}

TEST(WaveletBuffer, CodesEndingEarlyLeaveZeros) {
    Held<ZEL_Image> image = phantom(32, 32, ZEL_UNSIGNED_CHAR, 255);
    std::vector<uint8_t> b = compress(image.get(), 2, 0, 1.0);
    const Layout l = layout_of(b);
    // The remaining bits stay in the buffer but are no longer decoded. Stopping early is not an
    // error; the coefficients not reached count as zero.
    write_i32(b, l.count_at, 3);  // only the first three codes
    Held<ZEL_Image> back = decompress(b);
    ASSERT_TRUE(back);
    write_i32(b, l.count_at, 0);
    back.reset(decompress(b).release());
    ASSERT_TRUE(back);
    // All symbols 0: every pixel is the mean spread by the synthesis.
    const double first = zel_test::pixel(back.get(), 16, 16);
    // With two levels the stored mean is four times the grey level, hence the division by 4.
    EXPECT_LE(std::fabs(first - read_i32(b, 14) / 4.0), 2.0);
}

TEST(WaveletBuffer, DebugLineReportsTheCodeCount) {
    Held<ZEL_Image> image = phantom(16, 16, ZEL_UNSIGNED_CHAR, 255);
    const std::vector<uint8_t> b = compress(image.get(), 1, 0, 1.0);
    const int32_t count = read_i32(b, layout_of(b).count_at);
    // Set after the compression, so the captured text comes from the decoder alone, and removed
    // again before the first check that could leave the test.
    setenv("DEBUGIO", "1", 1);
    testing::internal::CaptureStderr();
    Held<ZEL_Image> back = decompress(b);
    const std::string printed = testing::internal::GetCapturedStderr();
    unsetenv("DEBUGIO");
    ASSERT_TRUE(back);
    EXPECT_EQ(printed, "symbol_stream_length=" + std::to_string(count) + " \n");
}

// --- Refusals ------------------------------------------------------------

TEST(WaveletCompress, RefusesBadArguments) {
    Held<ZEL_Image> bytes = phantom(16, 16, ZEL_UNSIGNED_CHAR, 255);
    bytes->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", bytes->Info);
    struct Case {
        int32_t type;
        int32_t levels;
        double step;
        int32_t error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A NaN step fails every comparison, so a check that merely looks for values at or below zero
    // would let it through. As a float, 1e300 becomes infinite and 1e-300 becomes 0, so both are
    // refused although they are valid doubles.
    const Case cases[] = {
        {ZEL_COMPLEX, 2, 1.0, ZEL_ILLEGAL_DATATYPE},
        {ZEL_COLOR, 2, 1.0, ZEL_ILLEGAL_DATATYPE},
        {ZEL_DOUBLE_FLOAT, 2, 1.0, ZEL_ILLEGAL_DATATYPE},
        {ZEL_UNSIGNED_CHAR, 2, 0.0, ZEL_ILLEGAL_PARAMETER},
        {ZEL_UNSIGNED_CHAR, 2, -1.0, ZEL_ILLEGAL_PARAMETER},
        {ZEL_UNSIGNED_CHAR, 2, nan, ZEL_ILLEGAL_PARAMETER},
        {ZEL_UNSIGNED_CHAR, 2, 1e300, ZEL_ILLEGAL_PARAMETER},  // no float step
        {ZEL_UNSIGNED_CHAR, 2, 1e-300, ZEL_ILLEGAL_PARAMETER},
        {ZEL_UNSIGNED_CHAR, -1, 1.0, ZEL_ILLEGAL_PARAMETER},
        {ZEL_UNSIGNED_CHAR, 40, 1.0, ZEL_ILLEGAL_PARAMETER},
    };
    for (const Case &c : cases) {
        Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 16, 16, c.type));
        // Gives the pixels defined values. The allocation of a colour image is three times
        // BytesPerImage.
        std::memset(image->Mem, 0,
                    static_cast<size_t>(image->BytesPerImage) * (c.type == ZEL_COLOR ? 3 : 1));
        // Starts at a value the call never reports here, so the check for 0 shows that a refusal
        // really writes the size.
        int32_t size = 99;
        EXPECT_EQ(ZEL_WaveletCompressImage(image.get(), c.levels, 0, c.step, &size), nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), c.error) << c.type << " " << c.levels << " " << c.step;
    }
    int32_t size = 99;
    EXPECT_EQ(ZEL_WaveletCompressImage(nullptr, 2, 0, 1.0, &size), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(size, 0);
}

TEST(WaveletCompress, SizesAReaderWouldTakeAsSwappedAreRefused) {
    // A width or height above 1000000 marks a buffer of the other byte
    // order, so such a buffer could never be read back.
    struct Case {
        int32_t width, height;
        bool codes;
    };
    // The limit itself still works in both directions and one more is refused. With no levels
    // there is no transform, so at step 1 the constant 7 must come back exactly.
    const Case cases[] = {
        {1000000, 1, true}, {1, 1000000, true}, {1000001, 1, false}, {1, 1000001, false}};
    for (const Case &c : cases) {
        Held<ZEL_Image> image =
            zel_test::make_image(c.width, c.height, ZEL_UNSIGNED_CHAR, [](int, int) { return 7; });
        const std::vector<uint8_t> b = compress(image.get(), 0, 0, 1.0);
        if (!c.codes) {
            EXPECT_TRUE(b.empty()) << c.width << " x " << c.height;
            EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
            continue;
        }
        Held<ZEL_Image> back = decompress(b);
        ASSERT_TRUE(back) << c.width << " x " << c.height;
        EXPECT_EQ(zel_test::max_difference(image.get(), back.get()), 0.0);
    }
}

TEST(WaveletCompress, ValueBeyondFourteenBitsFailsInsteadOfWrapping) {
    Held<ZEL_Image> image = zel_test::make_image(16, 16, ZEL_FLOAT, [](int x, int y) {
        return (x == 8 && y == 8) ? 50000.0 : 0.0;  // a detail coefficient far above 16383
    });
    image->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", image->Info);
    int32_t size = 99;
    // The overflow message goes to standard output, not to standard error.
    testing::internal::CaptureStdout();
    HeldBuffer buffer(ZEL_WaveletCompressImage(image.get(), 2, 0, 1.0, &size));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(printed, "Value overflow error in run_length_encode_zeros!\n");
    // A coarser step codes the same image.
    buffer.reset(ZEL_WaveletCompressImage(image.get(), 2, 0, 8.0, &size));
    EXPECT_NE(buffer, nullptr);
    EXPECT_GT(size, 0);
}

std::vector<int32_t> g_percents;
// A percentage that is never reported, so by default nothing is stopped.
int32_t g_stop_at = -1;
// Records each report and returns 0, the request to stop, at the chosen percentage.
int32_t record_percent(int32_t percent) {
    g_percents.push_back(percent);
    return percent == g_stop_at ? 0 : 1;
}

TEST(WaveletCompress, ReportsProgressAndStopsWhenAsked) {
    Held<ZEL_Image> image = phantom(32, 32, ZEL_UNSIGNED_CHAR, 255);
    ZEL_ProgressFunction(record_percent);
    // Called before the clear, so its own report does not end up in the expected list.
    ZEL_Progress(0);
    g_percents.clear();
    g_stop_at = -1;
    int32_t size = 0;
    HeldBuffer buffer(ZEL_WaveletCompressImage(image.get(), 2, 0, 1.0, &size));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(g_percents, (std::vector<int32_t>{10, 25, 30, 35, 40, 45, 50, 60, 65, 75, 90}));
    // Stops at the first report, at two in between and at the last. Even at 90, with nearly all
    // the work done, the caller gets no buffer and a size of 0.
    for (const int32_t stop : {10, 35, 65, 90}) {
        ZEL_Progress(0);
        g_stop_at = stop;
        size = 99;
        EXPECT_EQ(ZEL_WaveletCompressImage(image.get(), 2, 0, 1.0, &size), nullptr);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
    }
    // With the switch set to NO the callback must not be called at all, although it is still
    // installed.
    image->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", image->Info);
    g_percents.clear();
    buffer.reset(ZEL_WaveletCompressImage(image.get(), 2, 0, 1.0, &size));
    EXPECT_NE(buffer, nullptr);
    EXPECT_TRUE(g_percents.empty());
    // The callback is shared by the whole process, so it is taken out before other tests run.
    ZEL_ProgressFunction(nullptr);
    g_stop_at = -1;
}

TEST(WaveletCompress, SuccessLeavesNoErrorBehind) {
    // An image whose info does not mention the progress switch.
    Held<ZEL_Image> image = phantom(16, 16, ZEL_UNSIGNED_CHAR, 255);
    // Clears what earlier tests left, so the 0 at the end speaks for this call, including its
    // search for a key that is absent.
    ZEL_SetError(0, "");
    int32_t size = 0;
    HeldBuffer buffer(ZEL_WaveletCompressImage(image.get(), 2, 0, 1.0, &size));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
}

TEST(WaveletDecompress, RefusesBadHeaders) {
    Held<ZEL_Image> image = phantom(16, 16, ZEL_UNSIGNED_CHAR, 255);
    const std::vector<uint8_t> good = compress(image.get(), 2, 0, 1.0);
    struct Case {
        size_t at;
        uint8_t value;
    };
    // Changes one byte at a time: each of the three fixed bytes, then a level count of 40 and of
    // 255, far more than a 16 x 16 plane allows.
    const Case cases[] = {{0, 0x41}, {1, 0x00}, {2, 0x51}, {3, 40}, {3, 255}};
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        b[c.at] = c.value;
        EXPECT_EQ(decompress(b), nullptr) << c.at;
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    }
    EXPECT_EQ(ZEL_DecompressWaveletBuffer(nullptr, 10), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(ZEL_DecompressWaveletBuffer(good.data(), -1), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // Counts beyond the bytes: a negative or huge code count or table length.
    std::vector<uint8_t> b = good;
    // The buffer has two levels and no table, so the code count sits at 23.
    write_i32(b, 23, -5);
    EXPECT_EQ(decompress(b), nullptr);
    write_i32(b, 23, 1 << 30);
    EXPECT_EQ(decompress(b), nullptr);
    b = good;
    // With the table flag set, the same four bytes are read as a table length, here about a
    // million entries in a far shorter buffer.
    b[22] = 1;
    write_i32(b, 23, 1 << 20);
    EXPECT_EQ(decompress(b), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // A step of 0 in both byte orders, and an infinite step.
    b = good;
    write_i32(b, 18, 0);
    EXPECT_EQ(decompress(b), nullptr);
    write_i32(
        b, 18,
        static_cast<int32_t>(std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity())));
    EXPECT_EQ(decompress(b), nullptr);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A header of a 16384 x 16384 plane (1.5 GiB of work arrays) followed by a
// tree cut short, decoded with the address space held to what the process
// uses plus 256 MiB: the bad tree is found before any plane-sized array is
// asked for, so the answer is 5, not 1.
void decode_huge_header_with_little_memory() {
    std::vector<uint8_t> b = {0x40, 0x1F, 0x50, 0, 0, 1};
    b.resize(22, 0);
    write_i32(b, 6, 16384);
    write_i32(b, 10, 16384);
    // The step must be valid, or the header would be refused before the tree is looked at.
    write_i32(b, 18, static_cast<int32_t>(std::bit_cast<uint32_t>(1.0f)));
    b.push_back(0);                   // no LL table
    b.insert(b.end(), {1, 0, 0, 0});  // one code
    b.insert(b.end(), {0x00, 0x01});  // an inner node, then a leaf cut short
    long pages = 0;
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    // The first number in statm is the size of the process in pages, which the page size turns
    // into bytes below.
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) std::_Exit(100);
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{256} << 20);
    const rlimit held{limit, limit};
    if (setrlimit(RLIMIT_AS, &held) != 0) std::_Exit(101);
    ZEL_Image *image = ZEL_DecompressWaveletBuffer(b.data(), static_cast<int32_t>(b.size()));
    // The exit status carries the result to the parent: 100 and 101 are failed preparations, 102
    // an unexpected image, and anything else the library's error number. _Exit ends the process
    // without running destructors or exit handlers under the tight limit.
    std::_Exit(image ? 102 : ZEL_GetErrorNumber());
}

TEST(WaveletDecompressDeathTest, CorruptStreamIsFoundBeforeThePlaneIsAllocated) {
    // This style runs the death test in a freshly started copy of the program. The lowered limit
    // applies to that child and does not touch the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decode_huge_header_with_little_memory(),
                testing::ExitedWithCode(ZEL_ILLEGAL_PARAMETER), "");
}
#endif

TEST(WaveletDecompress, BadTreeByteIsReported) {
    Held<ZEL_Image> image = phantom(16, 16, ZEL_UNSIGNED_CHAR, 255);
    std::vector<uint8_t> b = compress(image.get(), 2, 0, 1.0);
    // Nodes begin with 0 for an inner node or 1 for a leaf, so 7 is neither.
    b[layout_of(b).tree_at] = 7;
    testing::internal::CaptureStdout();
    EXPECT_EQ(decompress(b), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error Reading Huffman Tree!\nError Reading HuffmanTree2\n");
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

TEST(WaveletDecompress, EveryTruncationFailsCleanly) {
    Held<ZEL_Image> image = phantom(24, 20, ZEL_UNSIGNED_SHORT, 3000);
    for (const int32_t levels : {2, 4}) {
        const std::vector<uint8_t> b = compress(image.get(), levels, 1, 3.0);
        ASSERT_FALSE(b.empty());
        // Cuts the buffer at every length from 0 up, so each field, the tree and the bits all end
        // early at some point. A cut that removes only the last byte is still decoded, but its
        // outcome is left open.
        for (size_t length = 0; length < b.size(); ++length) {
            Held<ZEL_Image> back(
                ZEL_DecompressWaveletBuffer(b.data(), static_cast<int32_t>(length)));
            // The last byte of the bits is only ever padding.
            if (length + 1 == b.size()) continue;
            EXPECT_EQ(back, nullptr) << "length " << length;
            EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        }
    }
}

TEST(WaveletDecompress, CorruptBytesNeverCrash) {
    Held<ZEL_Image> image = phantom(32, 24, ZEL_SIGNED_SHORT, 2000);
    const std::vector<uint8_t> good = compress(image.get(), 3, 1, 2.0);
    // A fixed seed makes each run try the same 2000 buffers, so a failing round can be repeated.
    std::mt19937 random(21);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> b = good;
        // One to four bytes are changed. The XOR value lies between 1 and 255, never 0, so each
        // step really alters its byte, though two hits on the same byte may cancel out.
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i)
            b[random() % b.size()] ^= static_cast<uint8_t>(1 + random() % 255);
        Held<ZEL_Image> back = decompress(b);
        // Some changes still decode, for example in the coded bits, so an image and a refusal are
        // both accepted. A refusal must come with an error number.
        if (back) {
            EXPECT_GE(back->Width, 0);
        } else {
            EXPECT_NE(ZEL_GetErrorNumber(), 0);
        }
    }
}

}  // namespace
