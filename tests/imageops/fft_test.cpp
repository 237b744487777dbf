// ZEL_FFT2D and ZEL_QuadSwapImage through the public API: the transform
// matches a plain scalar transcription of its kernel bit for bit, pads and
// refuses as documented, and the quadrant swap moves pixels by coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "failing_buffer.hpp"
#include "fft_reference.hpp"
#include "held.hpp"
#include "zel/zel.h"

namespace {

using fft_reference::random_values;
using zel_test::Held;

// A float image of w x h from `values` (row-major).
Held<ZEL_Image> float_image(int32_t w, int32_t h, const std::vector<float> &values) {
    // A helper that returns a value cannot use ASSERT_NE, so a failed creation is recorded here
    // and the null image is handed on. The caller must pass exactly w * h values, or none to leave
    // the pixels as created.
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, w, h, ZEL_FLOAT));
    EXPECT_NE(image, nullptr);
    if (image && !values.empty()) std::memcpy(image->Mem, values.data(), values.size() * 4);
    return image;
}

// Reads the buffer as floats without checking DataType: one float per pixel for ZEL_FLOAT, a real
// and imaginary pair for ZEL_COMPLEX.
const float *floats(const ZEL_Image &image) {
    return static_cast<const float *>(image.Mem);
}

// Width counts complex elements, hence the factor of two: with Width 5, element u = 3 of row v = 2
// starts at float 2 * (2 * 5 + 3) = 26. Rows are taken in memory order, not through the row table.
std::complex<float> coefficient(const ZEL_Image &spectrum, int32_t u, int32_t v) {
    const float *p = floats(spectrum) + 2 * (int64_t{v} * spectrum.Width + u);
    return {p[0], p[1]};
}

// Every allowed size up to 512 x 512, forward and backward, against the
// scalar transcription: identical bits.
TEST(Fft2d, MatchesTheScalarKernelBitForBit) {
    // The seed advances with each size, so no two sizes share a random sequence, and a failing
    // size can be reproduced from its place in the loops.
    uint32_t seed = 1;
    for (int32_t w = 1; w <= 512; w *= 2) {
        for (int32_t h = 1; h <= 512; h *= 2) {
            SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
            const std::vector<float> values = random_values(int64_t{w} * h, seed++);
            Held<ZEL_Image> image = float_image(w, h, values);
            Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
            ASSERT_NE(spectrum, nullptr);
            ASSERT_EQ(spectrum->DataType, ZEL_COMPLEX);
            ASSERT_EQ(spectrum->Width, w / 2 + 1);
            ASSERT_EQ(spectrum->Height, h);
            // Comparing bytes rather than values also tells -0 from +0. It needs the spectrum's
            // rows to lie without gaps, as the reference writes them.
            const std::vector<float> expected = fft_reference::forward(values, w, h);
            ASSERT_EQ(std::memcmp(spectrum->Mem, expected.data(), expected.size() * 4), 0);

            Held<ZEL_Image> back(ZEL_FFT2D(spectrum.get(), ZEL_BACKWARD, nullptr));
            ASSERT_NE(back, nullptr);
            ASSERT_EQ(back->DataType, ZEL_FLOAT);
            ASSERT_EQ(back->Width, w);
            ASSERT_EQ(back->Height, h);
            // The reference starts from its own spectrum, which the comparison above has shown to
            // equal the library's, so a mismatch here belongs to the backward transform alone.
            const std::vector<float> restored = fft_reference::backward(expected, w, h);
            ASSERT_EQ(std::memcmp(back->Mem, restored.data(), restored.size() * 4), 0);
        }
    }
}

// The pixels are 0 to 3, so their sum is at most 3 * 65536 = 196608. Floats hold integers exactly
// up to 2^24, so additions of these pixels round nothing and the coefficient can be compared with
// exact equality.
TEST(Fft2d, ZeroFrequencyIsTheSumOfThePixels) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 256, 256, ZEL_UNSIGNED_CHAR));
    ASSERT_NE(image, nullptr);
    auto *p = static_cast<uint8_t *>(image->Mem);
    double sum = 0;
    for (int i = 0; i < 256 * 256; ++i) {
        p[i] = static_cast<uint8_t>((i * 7 + i / 256) % 4);
        sum += p[i];
    }
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->Width, 129);
    EXPECT_EQ(spectrum->Height, 256);
    EXPECT_EQ(coefficient(*spectrum, 0, 0), std::complex<float>(static_cast<float>(sum), 0.0f));
}

// A single 1 at (1, 0) leaves one term in each sum, so coefficient (u, v) is exp(+2 pi i u / 8)
// whatever v is; u = 2, for example, gives i. The image is real, so u stops at 8 / 2 = 4.
TEST(Fft2d, PositiveExponentSign) {
    std::vector<float> values(64, 0.0f);
    values[1] = 1.0f;  // pixel (1, 0)
    Held<ZEL_Image> image = float_image(8, 8, values);
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    for (int32_t v = 0; v < 8; ++v) {
        for (int32_t u = 0; u <= 4; ++u) {
            const std::complex<double> expected = std::polar(1.0, 2.0 * M_PI * u / 8.0);
            const std::complex<float> got = coefficient(*spectrum, u, v);
            EXPECT_NEAR(got.real(), expected.real(), 1e-6) << u << "," << v;
            EXPECT_NEAR(got.imag(), expected.imag(), 1e-6) << u << "," << v;
        }
    }
    // The sign on its own: a positive exponent gives about +0.707 here, a negative one -0.707.
    EXPECT_NEAR(coefficient(*spectrum, 1, 0).imag(), std::sin(M_PI / 4), 1e-6);
}

// The offset is half the added size rounded down: 200 widened to 256 gives x0 = 28, while 5 raised
// to 8 adds three rows and gives y0 = 1, leaving the larger margin after the content.
struct PadCase {
    int32_t width, height;       // of the image
    int32_t padded_w, padded_h;  // of the transform
    int32_t x0, y0;              // where the content lands
};

class Fft2dPadding : public testing::TestWithParam<PadCase> {};

// The backward transform returns the padded image: the content at the
// centring offset and zeros around it.
TEST_P(Fft2dPadding, ContentLandsAtTheCentringOffset) {
    const PadCase c = GetParam();
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, c.width, c.height, ZEL_UNSIGNED_SHORT));
    ASSERT_NE(image, nullptr);
    auto *p = static_cast<uint16_t *>(image->Mem);
    // Pixels run from 1 to 97 and are never zero, so content cannot be mistaken for padding.
    for (int32_t i = 0; i < c.width * c.height; ++i)
        p[i] = static_cast<uint16_t>(1 + i % 97);
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->Width, c.padded_w / 2 + 1);
    EXPECT_EQ(spectrum->Height, c.padded_h);
    Held<ZEL_Image> back(ZEL_FFT2D(spectrum.get(), ZEL_BACKWARD, nullptr));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->Width, c.padded_w);
    ASSERT_EQ(back->Height, c.padded_h);
    ASSERT_EQ(back->DataType, ZEL_FLOAT);
    for (int32_t y = 0; y < c.padded_h; ++y) {
        for (int32_t x = 0; x < c.padded_w; ++x) {
            // Maps a padded position back to the source pixel. With x0 = 28, x = 27 gives sx = -1,
            // which is margin and must be zero, and x = 28 gives column 0.
            const int32_t sx = x - c.x0, sy = y - c.y0;
            const bool inside = sx >= 0 && sx < c.width && sy >= 0 && sy < c.height;
            const float expected = inside ? p[sy * c.width + sx] : 0.0f;
            // The round trip rounds, so equality is approximate; horizontal neighbours in the
            // content differ by at least 1, far more than the tolerance.
            ASSERT_NEAR(floats(*back)[y * c.padded_w + x], expected, 1e-3) << x << "," << y;
        }
    }
}

// The cases cover padding on both axes, a single added row and column that leave the offset at
// zero, odd remainders, and images one pixel wide or one pixel high, where that axis stays at 1.
INSTANTIATE_TEST_SUITE_P(Sizes, Fft2dPadding,
                         testing::Values(PadCase{200, 100, 256, 128, 28, 14},
                                         PadCase{255, 255, 256, 256, 0, 0},
                                         PadCase{3, 5, 4, 8, 0, 1}, PadCase{1, 3, 1, 4, 0, 0},
                                         PadCase{6, 1, 8, 1, 1, 0}));

TEST(Fft2d, ForwardThenBackwardReturnsTheImage) {
    const std::vector<float> values = random_values(64 * 32, 99);
    Held<ZEL_Image> image = float_image(64, 32, values);
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    Held<ZEL_Image> back(ZEL_FFT2D(spectrum.get(), ZEL_BACKWARD, nullptr));
    ASSERT_NE(back, nullptr);
    for (size_t i = 0; i < values.size(); ++i) {
        // The values reach 1000 in magnitude, so the bound is 1e-5 relative to that range, 0.01 in
        // absolute terms.
        ASSERT_NEAR(floats(*back)[i], values[i], 1e-5 * 1000) << i;
    }
}

// The values 0 to 49 fit even a signed char and are exact in float, so one expected spectrum
// serves all the types, bit for bit. ZEL_PutPixel stores them in the type of the image.
TEST(Fft2d, IntegerInputsTransformAsTheirFloatValues) {
    const int32_t types[] = {ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR,  ZEL_UNSIGNED_SHORT,
                             ZEL_SIGNED_SHORT,  ZEL_UNSIGNED_INT, ZEL_SIGNED_INT,
                             ZEL_DOUBLE_FLOAT};
    std::vector<float> values(16 * 8);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 50);
    const std::vector<float> expected = fft_reference::forward(values, 16, 8);
    for (int32_t type : types) {
        SCOPED_TRACE(type);
        Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 16, 8, type));
        ASSERT_NE(image, nullptr);
        for (int16_t y = 0; y < 8; ++y) {
            for (int16_t x = 0; x < 16; ++x) {
                const ZEL_Point2 at{x, y};
                ASSERT_EQ(ZEL_PutPixel(image.get(), &at, values[y * 16 + x]), 1);
            }
        }
        Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
        ASSERT_NE(spectrum, nullptr);
        EXPECT_EQ(std::memcmp(spectrum->Mem, expected.data(), expected.size() * 4), 0);
    }
}

// At size 1 the reference's row and column passes both return at once, so no arithmetic touches
// the value and exact equality holds in both directions.
TEST(Fft2d, OneByOneIsTheIdentity) {
    Held<ZEL_Image> image = float_image(1, 1, {42.5f});
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->Width, 1);
    EXPECT_EQ(spectrum->Height, 1);
    EXPECT_EQ(coefficient(*spectrum, 0, 0), std::complex<float>(42.5f, 0.0f));
    Held<ZEL_Image> back(ZEL_FFT2D(spectrum.get(), ZEL_BACKWARD, nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(floats(*back)[0], 42.5f);
}

// A width of 0 is padded to 1 and a height of 3 to 4, which makes a spectrum of 1 / 2 + 1 = 1 by 4
// coefficients. There are no pixels to add up, so all four are zero.
TEST(Fft2d, EmptyImageGivesTheZeroSpectrumOfOnePoint) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 0, 3, ZEL_UNSIGNED_CHAR));
    ASSERT_NE(image, nullptr);
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(spectrum->Width, 1);
    EXPECT_EQ(spectrum->Height, 4);
    for (int32_t v = 0; v < 4; ++v)
        EXPECT_EQ(coefficient(*spectrum, 0, v), std::complex<float>());
}

TEST(Fft2d, ResultCarriesColormapAndInfoWithoutTheRangeKeys) {
    Held<ZEL_Image> image = float_image(4, 4, std::vector<float>(16, 1.0f));
    // Each call returns the list to use from then on, so the result is stored back into the image
    // before the next key is added.
    image->Info = ZEL_PutStringInfo("Modality", "MR", image->Info);
    image->Info = ZEL_PutNumericInfo("MaximumDataValue", 1, image->Info);
    image->Info = ZEL_PutNumericInfo("MinimumDataValue", 0, image->Info);
    image->Colormap = ZEL_CreateColormap(3);
    ASSERT_NE(image->Colormap, nullptr);
    // A mark in the last of the three entries shows that the colormap's contents arrive, not just
    // its size.
    image->Colormap->Red[2] = 77;
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    Held<char> modality(ZEL_GetStringInfo("Modality", spectrum->Info));
    ASSERT_NE(modality, nullptr);
    EXPECT_STREQ(modality.get(), "MR");
    // A missing key yields null. The pixel range of the input would not describe the coefficients
    // of the spectrum.
    Held<char> maximum(ZEL_GetStringInfo("MaximumDataValue", spectrum->Info));
    EXPECT_EQ(maximum, nullptr);
    ASSERT_NE(spectrum->Colormap, nullptr);
    EXPECT_EQ(spectrum->Colormap->Size, 3);
    EXPECT_EQ(spectrum->Colormap->Red[2], 77);
}

// The image passed as its own output is replaced by its spectrum.
TEST(Fft2d, ImageAsItsOwnOutputIsReplaced) {
    Held<ZEL_Image> image = float_image(8, 4, random_values(32, 5));
    // Computed from a copy of the pixels before the call, since the transform replaces them.
    const std::vector<float> expected =
        fft_reference::forward(std::vector<float>(floats(*image), floats(*image) + 32), 8, 4);
    // Ownership is given up first: the call takes over the image it gets as output, and a Held
    // still pointing at it would free it a second time. The result is then held again under the
    // same name.
    ZEL_Image *passed = image.release();
    image.reset(ZEL_FFT2D(passed, ZEL_FORWARD, passed));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->DataType, ZEL_COMPLEX);
    EXPECT_EQ(std::memcmp(image->Mem, expected.data(), expected.size() * 4), 0);
}

// One refused call: the image to create, the direction to ask for and the error number expected
// afterwards. The name becomes the test's suffix, so it must be unique and made of letters, digits
// or underscores.
struct RefusalCase {
    const char *name;
    int32_t width, height, type, direction;
    int32_t error;
};

class Fft2dRefusal : public testing::TestWithParam<RefusalCase> {};

// Refusals return null with the error, and the output passed in is gone
// (the leak checker of the sanitizer build sees one left behind).
TEST_P(Fft2dRefusal, FailsWithTheErrorAndDestroysTheOutput) {
    const RefusalCase c = GetParam();
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, c.width, c.height, c.type));
    ASSERT_NE(image, nullptr);
    // A raw pointer on purpose of ownership: the refused call destroys the output, so it must not
    // be freed or read afterwards.
    ZEL_Image *output = ZEL_CreateImage(nullptr, 2, 2, ZEL_COMPLEX);
    ASSERT_NE(output, nullptr);
    // Clears what an earlier call may have left, so the number read below comes from this refusal.
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(ZEL_FFT2D(image.get(), c.direction, output), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
}

// Backward widths must be w / 2 + 1 for a power of two w: 129 stands for 256, but 128 would mean
// 254 and 4 would mean 6. The largest is 16385, for 32768, so 16386 is refused. The height 200 is
// no power of two, and backFloat has a valid size but the wrong type. Forward, 32769 is one above
// the largest side.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fft2dRefusal,
    testing::Values(RefusalCase{"direction0", 4, 4, ZEL_FLOAT, 0, 5},
                    RefusalCase{"direction2", 4, 4, ZEL_FLOAT, 2, 5},
                    RefusalCase{"complexForward", 4, 4, ZEL_COMPLEX, ZEL_FORWARD, 4},
                    RefusalCase{"tooWide", 32769, 1, ZEL_UNSIGNED_CHAR, ZEL_FORWARD, 5},
                    RefusalCase{"tooHigh", 1, 32769, ZEL_UNSIGNED_CHAR, ZEL_FORWARD, 5},
                    RefusalCase{"backWidth128", 128, 256, ZEL_COMPLEX, ZEL_BACKWARD, 1600},
                    RefusalCase{"backHeight200", 129, 200, ZEL_COMPLEX, ZEL_BACKWARD, 1600},
                    RefusalCase{"backFloat", 129, 256, ZEL_FLOAT, ZEL_BACKWARD, 1600},
                    RefusalCase{"backWidth4", 4, 4, ZEL_COMPLEX, ZEL_BACKWARD, 1600},
                    RefusalCase{"backWidthTooLarge", 16386, 1, ZEL_COMPLEX, ZEL_BACKWARD, 1600},
                    RefusalCase{"backEmpty", 3, 0, ZEL_COMPLEX, ZEL_BACKWARD, 1600}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

// The output is not freed here, because the call consumes it even when there is no image to work
// on.
TEST(Fft2d, NullImageIsRefused) {
    ZEL_Image *output = ZEL_CreateImage(nullptr, 2, 2, ZEL_FLOAT);
    EXPECT_EQ(ZEL_FFT2D(nullptr, ZEL_FORWARD, output), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// A refused image that was also the output is destroyed as well.
TEST(Fft2d, RefusedImageAsItsOwnOutputIsDestroyed) {
    // The one object is both input and output, so it has to be destroyed exactly once; the pointer
    // is dead after the call.
    ZEL_Image *image = ZEL_CreateImage(nullptr, 4, 4, ZEL_FLOAT);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ZEL_FFT2D(image, 3, image), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// The half-spectrum widths of every allowed width are accepted backward.
TEST(Fft2d, BackwardAcceptsEveryHalfSpectrumWidth) {
    // The widths run 1, 2, 3, 5, 9 and so on up to 16385. Twice the width less one gives back w,
    // as 2 * (3 - 1) = 4, except for width 1, where it gives 0 and the result must still be 1
    // wide.
    for (int32_t w = 1; w <= 32768; w *= 2) {
        Held<ZEL_Image> spectrum(ZEL_CreateImage(nullptr, w / 2 + 1, 1, ZEL_COMPLEX));
        ASSERT_NE(spectrum, nullptr);
        ASSERT_EQ(ZEL_SetImage(spectrum.get(), 0.0), 1);
        Held<ZEL_Image> back(ZEL_FFT2D(spectrum.get(), ZEL_BACKWARD, nullptr));
        ASSERT_NE(back, nullptr) << w;
        EXPECT_EQ(back->Width, w);
    }
}

// --- ZEL_QuadSwapImage ---------------------------------------------------

Held<ZEL_Image> numbered(int32_t w, int32_t h, int32_t type) {
    // The value x + 10 * y spells out where a pixel came from, as 31 for (1, 3), as long as w is
    // at most 10. For the sizes used here it also fits every tested type.
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, w, h, type));
    EXPECT_NE(image, nullptr);
    for (int16_t y = 0; y < h; ++y) {
        for (int16_t x = 0; x < w; ++x) {
            const ZEL_Point2 at{x, y};
            ZEL_PutPixel(image.get(), &at, x + 10 * y);
        }
    }
    return image;
}

// Goes through ZEL_GetPixel, so the same expectations serve every pixel type.
double pixel(const ZEL_Image *image, int16_t x, int16_t y) {
    const ZEL_Point2 at{x, y};
    return ZEL_GetPixel(image, &at);
}

class QuadSwap : public testing::TestWithParam<int32_t> {};

// Both halves are 2, so each pixel moves by two columns and two rows. A second swap brings it
// back, and the image is then compared as bytes with a freshly numbered one.
TEST_P(QuadSwap, FourByFourMovesQuadrantsAndUndoesItself) {
    Held<ZEL_Image> image = numbered(4, 4, GetParam());
    ASSERT_EQ(ZEL_QuadSwapImage(image.get()), 1);
    EXPECT_EQ(pixel(image.get(), 2, 2), 0);   // (0, 0) moved to (2, 2)
    EXPECT_EQ(pixel(image.get(), 1, 2), 3);   // (3, 0) moved to (1, 2)
    EXPECT_EQ(pixel(image.get(), 0, 0), 22);  // (2, 2) moved to (0, 0)
    EXPECT_EQ(pixel(image.get(), 3, 1), 31);  // (1, 3) moved to (3, 1)
    ASSERT_EQ(ZEL_QuadSwapImage(image.get()), 1);
    Held<ZEL_Image> original = numbered(4, 4, GetParam());
    EXPECT_EQ(std::memcmp(image->Mem, original->Mem, image->BytesPerImage), 0);
}

INSTANTIATE_TEST_SUITE_P(Types, QuadSwap,
                         testing::Values(ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR, ZEL_UNSIGNED_SHORT,
                                         ZEL_SIGNED_SHORT, ZEL_UNSIGNED_INT, ZEL_SIGNED_INT,
                                         ZEL_FLOAT));

// Odd sizes: the quadrants of hw x hh pixels are exchanged by their
// coordinates; the last column (odd width) and last row (odd height) stay.
TEST(QuadSwapOdd, ExchangesByCoordinates) {
    const int32_t w = 5, h = 3;
    Held<ZEL_Image> image = numbered(w, h, ZEL_UNSIGNED_CHAR);
    ASSERT_EQ(ZEL_QuadSwapImage(image.get()), 1);
    // Halves are rounded down: 5 / 2 = 2 and 3 / 2 = 1, so column 4 and row 2 belong to no
    // quadrant.
    const int32_t hw = 2, hh = 1;
    for (int16_t y = 0; y < h; ++y) {
        for (int16_t x = 0; x < w; ++x) {
            // (sx, sy) is where the pixel now at (x, y) came from, itself unless a quadrant holds
            // it. Position (0, 0) takes from (2, 1) and reads 12, (3, 1) takes from (1, 0) and
            // reads 1, and (4, 0) keeps its 4.
            int32_t sx = x, sy = y;
            if (x < 2 * hw && y < 2 * hh) {
                sx = x < hw ? x + hw : x - hw;
                sy = y < hh ? y + hh : y - hh;
            }
            EXPECT_EQ(pixel(image.get(), x, y), sx + 10 * sy) << x << "," << y;
        }
    }
}

// A half spectrum of a 256 x 256 transform is 129 wide, so the halves are 64 and 128. The zero
// frequency moves from (0, 0) to (64, 128), while column 128 stays in place.
TEST(QuadSwapOdd, HalfSpectrumDisplayMovesZeroFrequencyToItsHalfWidth) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 129, 256, ZEL_UNSIGNED_CHAR));
    ASSERT_EQ(ZEL_SetImage(image.get(), 0), 1);
    static_cast<uint8_t *>(image->Mem)[0] = 9;
    ASSERT_EQ(ZEL_QuadSwapImage(image.get()), 1);
    EXPECT_EQ(pixel(image.get(), 64, 128), 9);
}

TEST(QuadSwapRefusal, UnsupportedTypesLeaveTheImage) {
    for (int32_t type : {ZEL_COMPLEX, ZEL_COLOR, ZEL_DOUBLE_FLOAT}) {
        Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 4, 4, type));
        ASSERT_EQ(ZEL_SetImage(image.get(), 3), 1);
        // The copy spans all bands of the type, so a change in a later colour plane would show as
        // well.
        std::vector<uint8_t> before(
            static_cast<uint8_t *>(image->Mem),
            static_cast<uint8_t *>(image->Mem) + image->BytesPerImage * ZEL_DataTypeToBands(type));
        EXPECT_EQ(ZEL_QuadSwapImage(image.get()), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
        EXPECT_EQ(std::memcmp(image->Mem, before.data(), before.size()), 0);
    }
    // A null image returns 0 like an unsupported type but reports a different error.
    EXPECT_EQ(ZEL_QuadSwapImage(nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

}  // namespace

namespace {

// Rows stored bottom-up, the row table saying so: the transforms read each
// row where the table puts it.
void reverse_rows(ZEL_Image &image, int32_t bytes_per_row) {
    // Row y moves to memory row h - 1 - y and YTable[y] follows it, so the image keeps its meaning
    // while its memory order changes. The table counts pixels, not bytes: for 16 x 8 floats, row 0
    // lands at byte 448 and its entry is 112. The rows must be top-down and without gaps on entry,
    // and the copy keeps them from overwriting each other.
    auto *p = static_cast<uint8_t *>(image.Mem);
    const int32_t h = image.Height;
    std::vector<uint8_t> copy(p, p + int64_t{bytes_per_row} * h);
    for (int32_t y = 0; y < h; ++y) {
        std::memcpy(p + int64_t{h - 1 - y} * bytes_per_row,
                    copy.data() + int64_t{y} * bytes_per_row, bytes_per_row);
        image.YTable[y] = (h - 1 - y) * image.Width;
    }
}

TEST(Fft2d, RowsAreReadThroughTheRowTable) {
    const std::vector<float> values = random_values(16 * 8, 3);
    Held<ZEL_Image> image = float_image(16, 8, values);
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    // Taken while the spectrum's rows are still in their usual order; it is the yardstick for the
    // backward check at the end.
    Held<ZEL_Image> expected(ZEL_FFT2D(spectrum.get(), ZEL_BACKWARD, nullptr));
    ASSERT_NE(expected, nullptr);

    reverse_rows(*image, 16 * 4);
    Held<ZEL_Image> spectrum_of_reversed(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum_of_reversed, nullptr);
    // The reversed image has the same pixels by coordinates, so its spectrum must be identical,
    // with the result's own rows in the usual order.
    EXPECT_EQ(std::memcmp(spectrum_of_reversed->Mem, spectrum->Mem, spectrum->BytesPerImage), 0);

    // Only now may the spectrum be reversed, since the comparison above reads its memory directly.
    reverse_rows(*spectrum, spectrum->BytesPerLine);
    Held<ZEL_Image> back(ZEL_FFT2D(spectrum.get(), ZEL_BACKWARD, nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::memcmp(back->Mem, expected->Mem, expected->BytesPerImage), 0);
}

}  // namespace

namespace {

// A colour image is padded in its own type and then converted (dithered to
// colour indices), so its spectrum is that of the converted padded image.
TEST(Fft2d, ColourImageIsPaddedThenConverted) {
    Held<ZEL_Image> colour(ZEL_CreateImage(nullptr, 5, 3, ZEL_COLOR));
    ASSERT_NE(colour, nullptr);
    auto *p = static_cast<uint8_t *>(colour->Mem);
    // Three bands of 5 * 3 = 15 pixels make 45 bytes.
    for (int i = 0; i < 3 * 15; ++i)
        p[i] = static_cast<uint8_t>(i * 37 % 256);
    Held<ZEL_Image> padded(ZEL_CreateImage(nullptr, 8, 4, ZEL_COLOR));
    ASSERT_NE(padded, nullptr);
    ASSERT_EQ(ZEL_SetImage(padded.get(), 0.0), 1);
    // 5 x 3 is padded to 8 x 4, so the centring offset is (8 - 5) / 2 = 1 column and (4 - 3) / 2 =
    // 0 rows. Padding comes before the conversion, in the same order as the transform under test.
    const ZEL_Point2 offset{1, 0};
    ASSERT_EQ(ZEL_PutSubImage(colour.get(), padded.get(), &offset), 1);
    Held<ZEL_Image> converted(ZEL_ConvertImage(padded.get(), ZEL_FLOAT, nullptr));
    ASSERT_NE(converted, nullptr);
    const std::vector<float> expected = fft_reference::forward(
        std::vector<float>(floats(*converted), floats(*converted) + 32), 8, 4);

    Held<ZEL_Image> spectrum(ZEL_FFT2D(colour.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    EXPECT_EQ(std::memcmp(spectrum->Mem, expected.data(), expected.size() * 4), 0);
}

}  // namespace

namespace {

// The result's buffer cannot be had: null with 1, and the image passed as
// its own output is gone as well (the sanitizer build sees any leak).
TEST(Fft2d, FailedResultBufferIsMallocFailed) {
    for (int32_t direction : {ZEL_FORWARD, ZEL_BACKWARD}) {
        SCOPED_TRACE(direction);
        // Each input has the shape the other direction would produce: an 8 x 4 plane has a half
        // spectrum of 5 x 4.
        Held<ZEL_Image> input(direction == ZEL_FORWARD
                                  ? ZEL_CreateImage(nullptr, 8, 4, ZEL_FLOAT)
                                  : ZEL_CreateImage(nullptr, 5, 4, ZEL_COMPLEX));
        ASSERT_NE(input, nullptr);
        ASSERT_EQ(ZEL_SetImage(input.get(), 1.0), 1);
        // forward: a 5 x 4 complex result; backward: an 8 x 4 float one
        const int32_t result_bytes = direction == ZEL_FORWARD ? 5 * 4 * 8 : 8 * 4 * 4;
        // The refused count is 160 bytes forward and 128 backward. No other image buffer in the
        // loop body has the refused size: the input takes the other of the two counts and the 1 x
        // 1 output takes 4 bytes, so it can still be created while the hooks are in place.
        zel_test::FailingBuffer failing(result_bytes);
        ZEL_Image *other = ZEL_CreateImage(nullptr, 1, 1, ZEL_FLOAT);
        EXPECT_EQ(ZEL_FFT2D(input.get(), direction, other), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
        // Released because the failing call destroys its output, which this time is the input as
        // well. It runs second because the input must outlive the first call.
        ZEL_Image *self = input.release();
        EXPECT_EQ(ZEL_FFT2D(self, direction, self), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
    }
}

}  // namespace
