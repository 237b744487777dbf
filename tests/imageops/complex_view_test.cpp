// ZEL_MakeComplexImageViewable: sizes, the grey and colour values of each
// mode at their single-precision rounding points, the mirrored full
// display, the quadrant swap of grey displays, the colour ramp, and the
// output rule with its refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "failing_buffer.hpp"
#include "held.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

// A w x h complex image, zero except the listed pixels.
struct Coefficient {
    int32_t x, y;
    float re, im;
};

Held<ZEL_Image> complex_image(int32_t w, int32_t h, std::vector<Coefficient> set) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, w, h, ZEL_COMPLEX));
    EXPECT_NE(image, nullptr);
    EXPECT_EQ(ZEL_SetImage(image.get(), 0.0), 1);
    auto *p = static_cast<float *>(image->Mem);
    for (const Coefficient &c : set) {
        p[2 * (c.y * w + c.x)] = c.re;
        p[2 * (c.y * w + c.x) + 1] = c.im;
    }
    return image;
}

uint8_t grey(const ZEL_Image &image, int32_t x, int32_t y) {
    return static_cast<const uint8_t *>(image.Mem)[y * image.Width + x];
}

struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb &) const = default;
};

Rgb colour(const ZEL_Image &image, int32_t x, int32_t y) {
    const auto *p = static_cast<const uint8_t *>(image.Mem);
    const int64_t at = int64_t{y} * image.Width + x;
    return {p[at], p[at + image.PixelsPerImage], p[at + 2 * image.PixelsPerImage]};
}

struct GreyCase {
    int32_t mode;
    uint8_t zero_frequency;  // the pixel (0, 0) of magnitude s
    uint8_t zero;            // a coefficient of exactly 0
};

class GreyModes : public testing::TestWithParam<GreyCase> {};

// Only (0, 0) is nonzero: after the swap it sits at (W/2, H/2) = (2, 4) of a
// 5 x 8 display.
TEST_P(GreyModes, ZeroFrequencyAndZeroCoefficients) {
    const GreyCase c = GetParam();
    Held<ZEL_Image> input = complex_image(5, 8, {{0, 0, 3.5f, 0.0f}});
    Held<ZEL_Image> view(ZEL_MakeComplexImageViewable(input.get(), c.mode, 0, nullptr));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->DataType, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(view->Width, 5);
    EXPECT_EQ(view->Height, 8);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            const uint8_t expected = (x == 2 && y == 4) ? c.zero_frequency : c.zero;
            EXPECT_EQ(grey(*view, x, y), expected) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, GreyModes,
                         testing::Values(GreyCase{ZEL_SPECTRUM_LOG_MAGNITUDE, 255, 135},
                                         GreyCase{ZEL_SPECTRUM_MAGNITUDE, 255, 0},
                                         GreyCase{ZEL_SPECTRUM_REAL, 255, 0},
                                         GreyCase{ZEL_SPECTRUM_IMAGINARY, 0, 0},
                                         GreyCase{ZEL_SPECTRUM_LOG_COLOR, 255, 135}));

struct ValueCase {
    int32_t mode;
    float re, im;  // of pixel (1, 0); pixel (0, 0) is (2, 0), so s = 2
    uint8_t expected;
};

class GreyValues : public testing::TestWithParam<ValueCase> {};

// A 2 x 1 display is left as it is by the swap (hh = 0), so the value of
// pixel (1, 0) is read at (1, 0).
TEST_P(GreyValues, ValueOfOneCoefficient) {
    const ValueCase c = GetParam();
    Held<ZEL_Image> input = complex_image(2, 1, {{0, 0, 2.0f, 0.0f}, {1, 0, c.re, c.im}});
    Held<ZEL_Image> view(ZEL_MakeComplexImageViewable(input.get(), c.mode, 0, nullptr));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(grey(*view, 1, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Values, GreyValues,
                         testing::Values(
                             // 10 log10(0.25 + e) + 255 = 248.979...
                             ValueCase{ZEL_SPECTRUM_LOG_MAGNITUDE, 1.0f, 0.0f, 248},
                             // 255 (0.25 + 0.25) = 127.5
                             ValueCase{ZEL_SPECTRUM_MAGNITUDE, 1.0f, 1.0f, 127},
                             // negative real part shows 0
                             ValueCase{ZEL_SPECTRUM_REAL, -1.0f, 0.0f, 0},
                             ValueCase{ZEL_SPECTRUM_REAL, 1.0f, 0.0f, 127},
                             ValueCase{ZEL_SPECTRUM_IMAGINARY, 0.0f, 0.5f, 63},
                             // above the scale: 255 (4 + 0) = 1020 shows 255, not its low byte
                             ValueCase{ZEL_SPECTRUM_MAGNITUDE, 4.0f, 0.0f, 255},
                             ValueCase{ZEL_SPECTRUM_REAL, 40.0f, 0.0f, 255}));

TEST(ComplexView, FullDisplayOfAHalfSpectrumCentresTheZeroFrequency) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 256, 256, ZEL_UNSIGNED_CHAR));
    ASSERT_NE(image, nullptr);
    auto *p = static_cast<uint8_t *>(image->Mem);
    for (int i = 0; i < 256 * 256; ++i)
        p[i] = static_cast<uint8_t>((i * 31) % 200);
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    Held<ZEL_Image> full(ZEL_MakeComplexImageViewable(spectrum.get(), 1, 1, nullptr));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->Width, 256);
    EXPECT_EQ(full->Height, 256);
    EXPECT_EQ(grey(*full, 128, 128), 255);
    Held<ZEL_Image> half(ZEL_MakeComplexImageViewable(spectrum.get(), 1, 0, nullptr));
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(half->Width, 129);
    EXPECT_EQ(half->Height, 256);
    EXPECT_EQ(grey(*half, 64, 128), 255);
}

// The mirrored half carries the same values, not those of the conjugates:
// (x, r) also goes to (W - x, (H - r) mod H).  Checked before the swap by
// undoing it (the 6 x 4 display swaps evenly).
TEST(ComplexView, FullGreyDisplayMirrorsByPointReflection) {
    Held<ZEL_Image> input = complex_image(4, 4, {{0, 0, 1.0f, 0.0f}, {1, 1, 0.0f, 0.5f}});
    Held<ZEL_Image> view(
        ZEL_MakeComplexImageViewable(input.get(), ZEL_SPECTRUM_IMAGINARY, 1, nullptr));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Width, 6);
    ASSERT_EQ(ZEL_QuadSwapImage(view.get()), 1);
    EXPECT_EQ(grey(*view, 1, 1), 127);  // 255 * 0.5
    EXPECT_EQ(grey(*view, 5, 3), 127);  // the mirror, same sign
}

TEST(ComplexView, LogColourDisplayCarriesTheRamp) {
    Held<ZEL_Image> input = complex_image(3, 2, {{0, 0, 1.0f, 0.0f}});
    Held<ZEL_Image> view(
        ZEL_MakeComplexImageViewable(input.get(), ZEL_SPECTRUM_LOG_COLOR, 0, nullptr));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->Colormap, nullptr);
    const ZEL_Colormap &map = *view->Colormap;
    ASSERT_EQ(map.Size, 255);
    auto entry = [&](int i) { return Rgb{map.Red[i], map.Green[i], map.Blue[i]}; };
    EXPECT_EQ(entry(0), (Rgb{0, 0, 0}));
    EXPECT_EQ(entry(1), (Rgb{1, 0, 0}));
    EXPECT_EQ(entry(154), (Rgb{253, 0, 0}));
    EXPECT_EQ(entry(155), (Rgb{128, 64, 0}));
    EXPECT_EQ(entry(158), (Rgb{147, 83, 0}));
    EXPECT_EQ(entry(174), (Rgb{249, 185, 0}));
    EXPECT_EQ(entry(175), (Rgb{128, 128, 0}));
    EXPECT_EQ(entry(195), (Rgb{0, 128, 0}));
    EXPECT_EQ(entry(215), (Rgb{0, 0, 128}));
    EXPECT_EQ(entry(235), (Rgb{128, 0, 128}));
    EXPECT_EQ(entry(254), (Rgb{249, 0, 249}));
}

struct ColourCase {
    int32_t mode;
    float re, im;  // pixel (1, 0); pixel (0, 0) is (1, 0), s = 1
    Rgb expected;
};

class ColourModes : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourModes, ValuesInNaturalOrder) {
    const ColourCase c = GetParam();
    Held<ZEL_Image> input = complex_image(2, 2, {{0, 0, 1.0f, 0.0f}, {1, 0, c.re, c.im}});
    Held<ZEL_Image> view(ZEL_MakeComplexImageViewable(input.get(), c.mode, 0, nullptr));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->DataType, ZEL_COLOR);
    EXPECT_EQ(colour(*view, 1, 0), c.expected);
    // Not swapped: the zero frequency (1, 0) stays at the top left, with
    // X = 0.7, Y = 1, Z = 0.4 (G = 331.3 shows 255).
    EXPECT_EQ(colour(*view, 0, 0), (Rgb{173, 255, 71}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ColourModes,
    testing::Values(ColourCase{ZEL_SPECTRUM_PHASE_COLOR, 1.0f, 0.0f, {173, 255, 71}},
                    ColourCase{ZEL_SPECTRUM_LOG_PHASE, 1.0f, 0.0f, {173, 255, 71}},
                    // magnitude 0: no chroma, X = Z = 0.4, Y = 0
                    ColourCase{ZEL_SPECTRUM_PHASE_COLOR, 0.0f, 0.0f, {164, 0, 97}},
                    // phase pi/2, magnitude 0.5: X = 0.4, Z = 0.7, Y = 0.5
                    ColourCase{ZEL_SPECTRUM_PHASE_COLOR, 0.0f, 0.5f, {74, 149, 150}}));

TEST(ComplexView, FullColourDisplayMirrorsInTheSameRow) {
    Held<ZEL_Image> input = complex_image(3, 2, {{0, 0, 1.0f, 0.0f}, {1, 1, 0.0f, 0.5f}});
    Held<ZEL_Image> view(
        ZEL_MakeComplexImageViewable(input.get(), ZEL_SPECTRUM_PHASE_COLOR, 1, nullptr));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->Width, 4);
    EXPECT_EQ(colour(*view, 1, 1), (Rgb{74, 149, 150}));
    EXPECT_EQ(colour(*view, 3, 1), (Rgb{74, 149, 150}));
}

// A first pixel of magnitude 0 shows the values unscaled instead of
// dividing by zero.
TEST(ComplexView, ZeroFirstPixelShowsUnscaledValues) {
    Held<ZEL_Image> input = complex_image(2, 1, {{1, 0, 0.5f, 0.0f}});
    Held<ZEL_Image> log(ZEL_MakeComplexImageViewable(input.get(), 1, 0, nullptr));
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(grey(*log, 0, 0), 135);
    EXPECT_EQ(grey(*log, 1, 0), 248);  // 10 log10(0.25) + 255
    Held<ZEL_Image> power(ZEL_MakeComplexImageViewable(input.get(), 2, 0, nullptr));
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(grey(*power, 1, 0), 63);
}

TEST(ComplexView, MatchingOutputIsReusedAndKeepsItsInfo) {
    Held<ZEL_Image> input = complex_image(3, 2, {{0, 0, 1.0f, 0.0f}});
    Held<ZEL_Image> output(ZEL_CreateImage(nullptr, 3, 2, ZEL_UNSIGNED_CHAR));
    ASSERT_NE(output, nullptr);
    output->Info = ZEL_PutStringInfo("Note", "kept", output->Info);
    ZEL_Image *passed = output.get();
    ZEL_Image *result = ZEL_MakeComplexImageViewable(input.get(), 2, 0, output.release());
    output.reset(result);
    ASSERT_EQ(result, passed);
    Held<char> note(ZEL_GetStringInfo("Note", output->Info));
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(note.get(), "kept");
}

// The input passed as the output gives a new image; the input is destroyed
// (the sanitizer build reports a leak or a double free otherwise).
TEST(ComplexView, InputAsOutputGivesANewImage) {
    ZEL_Image *input = ZEL_CreateImage(nullptr, 3, 2, ZEL_COMPLEX);
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(ZEL_SetImage(input, 1.0), 1);
    Held<ZEL_Image> view(ZEL_MakeComplexImageViewable(input, 1, 0, input));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->DataType, ZEL_UNSIGNED_CHAR);
}

struct RefusalCase {
    int32_t type, width, height, mode, full, error;
};

class ComplexViewRefusal : public testing::TestWithParam<RefusalCase> {};

// Refused arguments return null with the error and leave the output as it
// was.
TEST_P(ComplexViewRefusal, LeavesTheOutput) {
    const RefusalCase c = GetParam();
    Held<ZEL_Image> input(ZEL_CreateImage(nullptr, c.width, c.height, c.type));
    ASSERT_NE(input, nullptr);
    Held<ZEL_Image> output(ZEL_CreateImage(nullptr, 2, 2, ZEL_UNSIGNED_CHAR));
    ASSERT_EQ(ZEL_SetImage(output.get(), 7), 1);
    EXPECT_EQ(ZEL_MakeComplexImageViewable(input.get(), c.mode, c.full, output.get()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    EXPECT_EQ(static_cast<uint8_t *>(output->Mem)[3], 7);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComplexViewRefusal,
                         testing::Values(RefusalCase{ZEL_FLOAT, 4, 4, 1, 0, 4},
                                         RefusalCase{ZEL_UNSIGNED_CHAR, 4, 4, 1, 0, 4},
                                         RefusalCase{ZEL_COMPLEX, 4, 4, 0, 0, 5},
                                         RefusalCase{ZEL_COMPLEX, 4, 4, 8, 0, 5},
                                         RefusalCase{ZEL_COMPLEX, 1, 4, 1, 1, 5},
                                         RefusalCase{ZEL_COMPLEX, 0, 4, 1, 0, 5},
                                         RefusalCase{ZEL_COMPLEX, 4, 0, 1, 0, 5}));

TEST(ComplexView, NullInputIsRefused) {
    EXPECT_EQ(ZEL_MakeComplexImageViewable(nullptr, 1, 0, nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

}  // namespace

namespace {

// The display's buffer cannot be had: null with 1; the input passed as the
// output is destroyed, an input passed apart is kept.
TEST(ComplexView, FailedDisplayBufferIsMallocFailed) {
    Held<ZEL_Image> input = complex_image(3, 2, {{0, 0, 1.0f, 0.0f}});
    zel_test::FailingBuffer failing(3 * 2);
    EXPECT_EQ(ZEL_MakeComplexImageViewable(input.get(), 1, 0, nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
    EXPECT_EQ(input->DataType, ZEL_COMPLEX);
    ZEL_Image *self = input.release();
    EXPECT_EQ(ZEL_MakeComplexImageViewable(self, 1, 0, self), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
}

}  // namespace
