// Geometry, mean removal, the step schedule, the symbol order, zero-run
// codes and the conversion back to pixels.
#include "imagefiles/wavelet_quantizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "held.hpp"
#include "imagefiles/wavelet_transform.hpp"

namespace {

using zel::WaveletGeometry;
using zel_test::Held;

// Checks the steps between wavelet coefficients, stored codes and pixels on small planes whose
// results can be worked out by hand. A geometry fixes the padded plane and the image's place in
// it, with the low band in the plane's top left corner. Quantizing turns the plane into one symbol
// list, the zero-run coder turns symbols into 16-bit codes, and the reverse calls are compared
// with what went in. This helper reports a refused geometry as a non-fatal failure, so the calling
// test still runs on.
WaveletGeometry geometry(int32_t width, int32_t height, int32_t levels) {
    WaveletGeometry g;
    EXPECT_EQ(zel::wavelet_geometry(width, height, levels, &g), 0);
    return g;
}

// Sides round up to a multiple of 2^(levels + 1), and half the added size, rounded down, is the
// offset. For 100 x 60 at 3 levels the multiple is 16, giving 112 x 64 with offsets 12 / 2 = 6 and
// 4 / 2 = 2. A zero side still gets one full multiple.
TEST(WaveletGeometry, PadsToMultiplesOfTwiceTheLevels) {
    struct Case {
        int32_t width, height, levels;
        int32_t wp, hp, ox, oy;
    };
    const Case cases[] = {{100, 60, 3, 112, 64, 6, 2},
                          {64, 64, 2, 64, 64, 0, 0},
                          {1, 1, 0, 2, 2, 0, 0},
                          {0, 5, 1, 4, 8, 2, 1},
                          {17, 3, 4, 32, 32, 7, 14}};
    for (const Case &c : cases) {
        const WaveletGeometry g = geometry(c.width, c.height, c.levels);
        EXPECT_EQ(g.padded_width, c.wp);
        EXPECT_EQ(g.padded_height, c.hp);
        EXPECT_EQ(g.x_offset, c.ox);
        EXPECT_EQ(g.y_offset, c.oy);
    }
}

TEST(WaveletGeometry, RefusesWhatCannotBePadded) {
    WaveletGeometry g;
    EXPECT_EQ(zel::wavelet_geometry(-1, 4, 1, &g), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(zel::wavelet_geometry(4, -1, 1, &g), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(zel::wavelet_geometry(4, 4, -1, &g), ZEL_ILLEGAL_PARAMETER);
    // A multiple of 2^256 cannot be formed by shifting an integer, so the level count has to be
    // refused before it is used.
    EXPECT_EQ(zel::wavelet_geometry(4, 4, 255, &g), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(zel::wavelet_geometry(4, 4, 14, &g), ZEL_ILLEGAL_PARAMETER);  // 32768^2 floats
    EXPECT_EQ(zel::wavelet_geometry(40000, 40000, 1, &g), ZEL_ILLEGAL_PARAMETER);
}

TEST(WaveletStepSchedule, VisualWeightingCoarsensFinerBands) {
    // Index 2 keeps the base step and each lower index doubles the detail step: 2, 4, 8. The
    // diagonal step is sqrt(2) times the detail step beside it, such as 4 * 1.414214 = 5.656854.
    const auto steps = zel::wavelet_step_schedule(2.0f, 3, true);
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_FLOAT_EQ(steps[2].detail, 2.0f);
    EXPECT_NEAR(steps[2].diagonal, 2.828427, 1e-6);
    EXPECT_NEAR(steps[1].detail, 4.0, 1e-6);
    EXPECT_NEAR(steps[1].diagonal, 5.656854, 1e-5);
    EXPECT_NEAR(steps[0].detail, 8.0, 1e-5);
    EXPECT_NEAR(steps[0].diagonal, 11.313708, 1e-5);
    for (const auto &s : zel::wavelet_step_schedule(2.0f, 3, false)) {
        EXPECT_EQ(s.detail, 2.0f);
        EXPECT_EQ(s.diagonal, 2.0f);
    }
}

TEST(WaveletMean, RoundsHalfAwayFromZeroAndIsAddedBack) {
    const WaveletGeometry g = geometry(8, 8, 2);  // LL band 2 x 2
    // The means are 3, -3, 7 and 0, which leaves -0.5, 0.5, 0.25 and -0.4 in the band.
    for (const float ll : {2.5f, -2.5f, 7.25f, -0.4f}) {
        std::vector<float> plane(64, 100.0f);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 2; ++x)
                plane[y * 8 + x] = ll;
        }
        int32_t mean = 0;
        ASSERT_TRUE(zel::zel_WaveletRemoveMean(plane, g, &mean));
        const double average = ll;
        EXPECT_EQ(mean, static_cast<int32_t>(average >= 0 ? average + 0.5 : average - 0.5));
        EXPECT_FLOAT_EQ(plane[0], ll - static_cast<float>(mean));
        EXPECT_EQ(plane[2], 100.0f);  // outside the LL band
        zel::zel_WaveletAddMean(plane, g, mean);
        EXPECT_FLOAT_EQ(plane[9], ll);
    }
    // An average of 3e38 is far outside int32_t and NaN has no integer value. Both must be
    // reported, because converting them is undefined.
    std::vector<float> huge(64, 3e38f);
    int32_t mean = 0;
    EXPECT_FALSE(zel::zel_WaveletRemoveMean(huge, g, &mean));
    std::vector<float> nan(64, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE(zel::zel_WaveletRemoveMean(nan, g, &mean));
}

// A plane whose coefficient values name their own position, quantised at
// step 1, shows the symbol order.
TEST(WaveletQuantize, SymbolOrderAndLowBandDifferences) {
    const WaveletGeometry g = geometry(8, 8, 1);  // LL 4 x 4 would need 2 levels
    std::vector<float> plane(64);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            plane[y * 8 + x] = static_cast<float>(y * 8 + x);
    }
    zel::QuantizedPlane q;
    ASSERT_TRUE(zel::zel_WaveletQuantize(plane, g, 1.0f, false, &q));
    ASSERT_EQ(q.symbols.size(), 64u);
    // LL 4 x 4 row by row as differences.
    std::vector<int16_t> expected;
    // The running value carries over from row to row: the second row opens with 8 - 3 = 5, not
    // with 8.
    int previous = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            expected.push_back(static_cast<int16_t>(y * 8 + x - previous));
            previous = y * 8 + x;
        }
    }
    // Band 12 is the upper right quarter, and its column order gives 4, 12, 20, 28, 5 and so on.
    for (int x = 4; x < 8; ++x) {  // band 12 column by column
        for (int y = 0; y < 4; ++y)
            expected.push_back(static_cast<int16_t>(y * 8 + x));
    }
    for (int y = 4; y < 8; ++y) {  // band 13 row by row
        for (int x = 0; x < 4; ++x)
            expected.push_back(static_cast<int16_t>(y * 8 + x));
    }
    for (int y = 4; y < 8; ++y) {  // band 14 row by row
        for (int x = 4; x < 8; ++x)
            expected.push_back(static_cast<int16_t>(y * 8 + x));
    }
    EXPECT_EQ(q.symbols, expected);
    EXPECT_EQ(q.ll_count, 16);
    EXPECT_FALSE(q.ll_table);  // fewer than 4 levels

    // The plane holds no -1, so a position the dequantizer skipped would show. Step 1 loses
    // nothing on whole numbers, hence the exact comparison.
    std::vector<float> back(64, -1.0f);
    zel::zel_WaveletDequantize(q.symbols, g, 1.0f, false, back);
    EXPECT_EQ(back, plane);
}

TEST(WaveletQuantize, RoundsQuotientsHalfAwayFromZero) {
    const WaveletGeometry g = geometry(4, 4, 1);
    struct Case {
        float value, step;
        int16_t q;
    };
    // 5 / 2 = 2.5 goes to 3 and 4.9 / 2 = 2.45 to 2; the negative quotients mirror them.
    const Case cases[] = {{5.0f, 2.0f, 3},   {-5.0f, 2.0f, -3}, {4.9f, 2.0f, 2},
                          {-4.9f, 2.0f, -2}, {0.4f, 1.0f, 0},   {-0.5f, 1.0f, -1}};
    for (const Case &c : cases) {
        std::vector<float> plane(16, 0.0f);
        plane[3] = c.value;  // band 12, row 0, column 3: symbol 4 + 2 (second column)
        zel::QuantizedPlane q;
        ASSERT_TRUE(zel::zel_WaveletQuantize(plane, g, c.step, false, &q));
        EXPECT_EQ(q.symbols[6], c.q) << c.value << " / " << c.step;
    }
}

TEST(WaveletQuantize, LowBandByteTableFromFourLevels) {
    const WaveletGeometry g = geometry(32, 32, 4);  // LL 2 x 2
    std::vector<float> plane(32 * 32, 0.0f);
    // The four differences are 100, 20 - 100 = -80, 0 - 20 = -20 and 0, all within a signed byte.
    plane[0] = 100.0f;
    plane[1] = 20.0f;
    zel::QuantizedPlane q;
    ASSERT_TRUE(zel::zel_WaveletQuantize(plane, g, 1.0f, false, &q));
    EXPECT_TRUE(q.ll_table);
    EXPECT_EQ(q.ll_count, 4);
    plane[1] = 300.0f;  // a difference of 200 does not fit a byte
    ASSERT_TRUE(zel::zel_WaveletQuantize(plane, g, 1.0f, false, &q));
    EXPECT_FALSE(q.ll_table);
    // With one level fewer the same small differences no longer select the table.
    const WaveletGeometry three = geometry(32, 32, 3);
    plane[1] = 20.0f;
    ASSERT_TRUE(zel::zel_WaveletQuantize(plane, three, 1.0f, false, &q));
    EXPECT_FALSE(q.ll_table);
}

TEST(WaveletQuantize, ValuesBeyondTheSymbolsFail) {
    const WaveletGeometry g = geometry(4, 4, 1);
    struct Case {
        int index;
        float value;
        bool fits;
    };
    // Index 3 lies in a detail band, where magnitudes stop at 16383 because the zero-run codes
    // leave 14 bits for them. Index 0 lies in the low band, which accepts the whole int16_t range.
    const Case cases[] = {
        {3, 16383.0f, true},
        {3, -16383.0f, true},
        {3, 16384.0f, false},
        {3, -16384.0f, false},
        {3, 1e30f, false},
        {0, 32767.0f, true},
        {0, -32768.0f, true},
        {0, 32768.0f, false},
        {0, 70000.0f, false},
        {3, std::numeric_limits<float>::quiet_NaN(), false},
        {0, std::numeric_limits<float>::infinity(), false},
    };
    for (const Case &c : cases) {
        std::vector<float> plane(16, 0.0f);
        plane[c.index] = c.value;
        zel::QuantizedPlane q;
        // A refused value must also print a message and an accepted one must print nothing, so the
        // output is captured around the call.
        testing::internal::CaptureStdout();
        EXPECT_EQ(zel::zel_WaveletQuantize(plane, g, 1.0f, false, &q), c.fits) << c.value;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.empty(), c.fits);
    }
}

// A code with 0x8000 set stands for 2^k zeros, k being its low bits. Otherwise 0x4000 marks a
// negative value and the low 14 bits hold the magnitude. Runs split into powers of two, lowest
// first: 5 = 1 + 4 becomes 0x8000, 0x8002.
TEST(ZeroRunCodes, WorkedCodes) {
    struct Case {
        std::vector<int16_t> symbols;
        std::vector<uint16_t> codes;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, {0x8000, 0x8002}},
        {{0}, {0x8000}},
        {{-3}, {0x4003}},
        {{7, 0, -1, 16383, -16383}, {7, 0x8000, 0x4001, 16383, 0x7FFF}},
        {{0, 0, 5, 0, 0, 0}, {0x8001, 5, 0x8000, 0x8001}},
    };
    for (const Case &c : cases) {
        std::vector<uint16_t> codes;
        ASSERT_TRUE(zel::run_length_encode_zeros(c.symbols, &codes));
        EXPECT_EQ(codes, c.codes);
        std::vector<int16_t> back(c.symbols.size(), 0);
        zel::run_length_decode_zeros(codes, back);
        EXPECT_EQ(back, c.symbols);
    }
}

TEST(ZeroRunCodes, LongRunsUseEveryBit) {
    // The run length 99999 = 65536 + 32768 + 1024 + 512 + 128 + 31 has ten bits set, so it takes
    // ten codes, from 0x8000 to 0x8010.
    std::vector<int16_t> symbols(100000, 0);
    symbols.back() = 1;
    std::vector<uint16_t> codes;
    ASSERT_TRUE(zel::run_length_encode_zeros(symbols, &codes));
    std::vector<uint16_t> expected;
    for (int bit = 0; bit < 32; ++bit) {
        if (99999 >> bit & 1) expected.push_back(static_cast<uint16_t>(0x8000 | bit));
    }
    expected.push_back(1);
    EXPECT_EQ(codes, expected);
}

TEST(ZeroRunCodes, MagnitudeAbove14BitsFails) {
    // 16384 is 0x4000, the sign bit of a code, and -32768 has no positive counterpart in int16_t.
    for (const int16_t v : {int16_t{16384}, int16_t{-16384}, int16_t{-32768}, int16_t{32767}}) {
        const std::vector<int16_t> symbols{1, v};
        std::vector<uint16_t> codes;
        testing::internal::CaptureStdout();
        EXPECT_FALSE(zel::run_length_encode_zeros(symbols, &codes));
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Value overflow error in run_length_encode_zeros!\n");
    }
}

TEST(ZeroRunCodes, DecodingStopsAtTheArrayAndLeavesTheRestZero) {
    std::vector<int16_t> out(6, 0);
    zel::run_length_decode_zeros(std::vector<uint16_t>{3, 0x801F, 9}, out);  // 2^31 zeros
    EXPECT_EQ(out, (std::vector<int16_t>{3, 0, 0, 0, 0, 0}));
    std::vector<int16_t> partial(5, 0);
    zel::run_length_decode_zeros(std::vector<uint16_t>{0x4002, 0x8000, 4}, partial);
    EXPECT_EQ(partial, (std::vector<int16_t>{-2, 0, 4, 0, 0}));
    // A new decoder starts at index 0 of an array that already holds values. Two runs of two move
    // it to index 4 without writing, so -2 and 4 survive; an output array therefore has to be
    // zeroed before decoding.
    zel::ZeroRunDecoder decoder(partial);
    EXPECT_TRUE(decoder.put(0x8001));
    EXPECT_TRUE(decoder.put(0x8001));
    // This symbol is stored in the last place; false says that no room is left, not that the value
    // was refused.
    EXPECT_FALSE(decoder.put(1));
    EXPECT_FALSE(decoder.put(1));  // full: ignored
    EXPECT_EQ(partial, (std::vector<int16_t>{-2, 0, 4, 0, 1}));
}

TEST(WaveletFloatToImage, RoundsAndClampsToEachType) {
    struct Case {
        int32_t type;
        float value;
        double expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Integer results match value + 0.5 cut toward zero: 7.49 becomes 7.99 and then 7, while -1.6
    // becomes -1.1 and then -1. 4294967040 is the largest float below 2^32, so it must pass
    // unclamped.
    const Case cases[] = {
        {ZEL_UNSIGNED_CHAR, 254.6f, 255},
        {ZEL_UNSIGNED_CHAR, 300.0f, 255},
        {ZEL_UNSIGNED_CHAR, -2.0f, 0},
        {ZEL_UNSIGNED_CHAR, 7.49f, 7},
        {ZEL_UNSIGNED_CHAR, nan, 0},
        {ZEL_SIGNED_CHAR, -1.6f, -1},
        {ZEL_SIGNED_CHAR, -200.0f, -128},
        {ZEL_SIGNED_CHAR, 126.7f, 127},
        {ZEL_UNSIGNED_SHORT, 70000.0f, 65535},
        {ZEL_UNSIGNED_SHORT, 1000.5f, 1001},
        {ZEL_SIGNED_SHORT, -40000.0f, -32768},
        {ZEL_SIGNED_SHORT, 32766.6f, 32767},
        {ZEL_UNSIGNED_INT, 5e9f, 4294967295.0},
        {ZEL_UNSIGNED_INT, -5.0f, 0},
        {ZEL_UNSIGNED_INT, 4294967040.0f, 4294967040.0},
        {ZEL_SIGNED_INT, -3e9f, -2147483648.0},
        {ZEL_SIGNED_INT, 3e9f, 2147483647.0},
        {ZEL_SIGNED_INT, nan, 0},
        {ZEL_FLOAT, -1.6f, -1.6f},
    };
    for (const Case &c : cases) {
        const WaveletGeometry g = geometry(1, 1, 0);  // 2 x 2 plane, image at (0, 0)
        std::vector<float> plane(4, 99.0f);
        plane[0] = c.value;
        Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 1, 1, c.type));
        zel::zel_WaveletFloatToImage(plane, g, image.get());
        const ZEL_Point2 at{0, 0};
        EXPECT_EQ(ZEL_GetPixel(image.get(), &at), c.expected) << c.type << " " << c.value;
    }
}

TEST(WaveletFloatToImage, TakesTheWindowAtTheOffset) {
    const WaveletGeometry g = geometry(3, 2, 1);  // 4 x 4 plane, offset (0, 1)
    std::vector<float> plane(16);
    for (int i = 0; i < 16; ++i)
        plane[i] = static_cast<float>(i);
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 3, 2, ZEL_UNSIGNED_CHAR));
    zel::zel_WaveletFloatToImage(plane, g, image.get());
    const auto *p = static_cast<const uint8_t *>(image->Mem);
    // The window is rows 1 and 2, columns 0 to 2, so the 7 in padding column 3 is left out.
    // Reading six bytes in one go relies on image rows stored without gaps.
    EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{4, 5, 6, 8, 9, 10}));
}

}  // namespace
