// Data-type conversion: the table of casts, the colour look-up, the roads
// through dithering and copying, and the output rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;

// NaN compares unequal to itself, so it stands among the inputs of these tables but not among the
// expected values.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct CastCase {
    int32_t from;
    double value;
    int32_t to;
    double expected;  // colour packed; complex: the real part (imaginary must be 0)
};

void PrintTo(const CastCase &c, std::ostream *os) {
    *os << zel_DataTypeNameFromInt(c.from) << " " << c.value << " -> "
        << zel_DataTypeNameFromInt(c.to);
}

class ConvertCast : public testing::TestWithParam<CastCase> {};

TEST_P(ConvertCast, GivesTheTableValue) {
    const CastCase &c = GetParam();
    Image in = zel_test::single(c.from, c.value);
    Image out(ZEL_ConvertImage(in.get(), c.to, nullptr));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->DataType, c.to);
    // A complex pixel is two floats, real part first. The expected number is narrowed to float
    // before comparing, because 0.1 as a double differs from the float that was stored.
    if (c.to == ZEL_COMPLEX) {
        const auto *z = static_cast<const float *>(out->Mem);
        EXPECT_EQ(z[0], static_cast<float>(c.expected));
        EXPECT_EQ(z[1], 0.0f);
    } else {
        EXPECT_EQ(zel_test::pixel(out.get(), 0), c.expected);
    }
}

constexpr int32_t UC = ZEL_UNSIGNED_CHAR, SC = ZEL_SIGNED_CHAR, US = ZEL_UNSIGNED_SHORT,
                  SS = ZEL_SIGNED_SHORT, UI = ZEL_UNSIGNED_INT, SI = ZEL_SIGNED_INT, FL = ZEL_FLOAT,
                  CX = ZEL_COMPLEX, CO = ZEL_COLOR, DB = ZEL_DOUBLE_FLOAT;

// Large values show the order of the steps: 1e10 keeps its low 32 bits, 10000000000 - 2 *
// 4294967296 = 1410065408, of which the low 16 bits are 58368 and the low 8 bits 0. Infinity gives
// the byte 255 and minus infinity 0, which fits a clamp to the signed 64-bit range before the low
// bits are taken. Converting to float rounds instead: 16777217 is 2^24 + 1, needs 25 bits and
// becomes 16777216. For colours the low byte goes to the three bands, so 70000 gives 112 in each.
const CastCase kCasts[] = {
    // The byte, zero-extended, the value.
    {UC, 200, SC, -56},
    {UC, 200, US, 200},
    {UC, 200, SS, 200},
    {UC, 200, UI, 200},
    {UC, 200, SI, 200},
    {UC, 200, FL, 200},
    {UC, 200, DB, 200},
    {UC, 200, CX, 200},
    {UC, 200, CO, zel_test::packed(200, 200, 200)},
    // Sign-extended by the source, whatever the destination.
    {SC, -1, UC, 255},
    {SC, -1, US, 65535},
    {SC, -1, SS, -1},
    {SC, -1, UI, 4294967295.0},
    {SC, -1, SI, -1},
    {SC, -1, FL, -1},
    {SC, -1, DB, -1},
    {SC, -1, CX, -1},
    {SC, -1, CO, zel_test::packed(255, 255, 255)},
    {US, 65535, UC, 255},
    {US, 65535, SC, -1},
    {US, 65535, SS, -1},
    {US, 65535, UI, 65535},
    {US, 65535, SI, 65535},
    {US, 65535, FL, 65535},
    {US, 300, UC, 44},
    {US, 300, CO, zel_test::packed(44, 44, 44)},
    {SS, -1, UC, 255},
    {SS, -1, US, 65535},
    {SS, -1, UI, 4294967295.0},
    {SS, -1, SI, -1},
    {SS, -1, FL, -1},
    {SS, -1, DB, -1},
    {SS, 300, CO, zel_test::packed(44, 44, 44)},
    // 32-bit sources: the low bits; unsigned values stay unsigned.
    {UI, 4294967295.0, DB, 4294967295.0},
    {UI, 4294967295.0, SI, -1},
    {UI, 4294967295.0, US, 65535},
    {UI, 4294967295.0, UC, 255},
    {UI, 4294967295.0, FL, 4294967296.0},
    {UI, 4294967295.0, CX, 4294967296.0},
    {UI, 16777217, FL, 16777216},
    {SI, -2147483648.0, DB, -2147483648.0},
    {SI, -2147483648.0, UI, 2147483648.0},
    {SI, -2147483648.0, SS, 0},
    {SI, 70000, US, 4464},
    {SI, 70000, SS, 4464},
    {SI, 70000, CO, zel_test::packed(112, 112, 112)},
    // Floating sources truncate toward zero, then keep the low bits.
    {FL, 2.7, UC, 2},
    {FL, -2.7, UC, 254},
    {FL, 300, UC, 44},
    {FL, -2.7, SC, -2},
    {FL, 2.7, SI, 2},
    {FL, -1, UI, 4294967295.0},
    {FL, 3e9, UI, 3e9},
    {FL, 1e10, SI, 1410065408},
    {FL, 1e10, US, 58368},
    {FL, 1e10, UC, 0},
    {FL, kNaN, UC, 0},
    {FL, kNaN, SI, 0},
    {FL, kInf, UC, 255},
    {FL, -kInf, UC, 0},
    {FL, 2.5, DB, 2.5},
    {FL, 2.5, CX, 2.5},
    {FL, 300.9, CO, zel_test::packed(44, 44, 44)},
    {DB, 0.1, FL, static_cast<float>(0.1)},
    {DB, -2.7, SS, -2},
    {DB, 5e9, UI, 705032704},
    {DB, 0.1, CX, static_cast<float>(0.1)},
    {DB, -1e30, SI, 0},
};

INSTANTIATE_TEST_SUITE_P(Table, ConvertCast, testing::ValuesIn(kCasts));

// Grey to colour through a colormap of four entries (i + 10, 2i + 20, 3i + 30).
struct LookupCase {
    int32_t from;
    double value;
    int entry;  // -1: black
};

void PrintTo(const LookupCase &c, std::ostream *os) {
    *os << zel_DataTypeNameFromInt(c.from) << " " << c.value;
}

class ConvertLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(ConvertLookup, TakesTheEntryOrBlack) {
    const LookupCase &c = GetParam();
    Image in = zel_test::single(c.from, c.value);
    in->Colormap = ZEL_CreateColormap(4);
    for (int i = 0; i < 4; ++i) {
        // The three ramps rise by 1, 2 and 3 per entry, so a wrong index or swapped bands change
        // the packed colour; entry 3 is 13, 26, 39.
        in->Colormap->Red[i] = static_cast<uint8_t>(i + 10);
        in->Colormap->Green[i] = static_cast<uint8_t>(2 * i + 20);
        in->Colormap->Blue[i] = static_cast<uint8_t>(3 * i + 30);
    }
    Image out(ZEL_ConvertImage(in.get(), ZEL_COLOR, nullptr));
    ASSERT_NE(out, nullptr);
    const int e = c.entry;
    EXPECT_EQ(zel_test::pixel(out.get(), 0),
              e < 0 ? 0.0 : zel_test::packed(e + 10, 2 * e + 20, 3 * e + 30));
    EXPECT_EQ(out->Colormap, nullptr);
}

// -0.5 would truncate to 0 yet is expected black, so the sign has to count before truncating,
// while 0.9 takes entry 0 and 3.99 entry 3. 4 is the first value past the end, and NaN, which
// fails ordinary comparisons, has to land outside as well.
const LookupCase kLookups[] = {
    {UC, 3, 3},
    {UC, 4, -1},
    {UC, 0, 0},
    {SC, -1, -1},
    {SS, 300, -1},
    {SS, 2, 2},
    {UI, 4294967295.0, -1},
    {SI, -5, -1},
    {SI, 1, 1},
    {FL, -0.5, -1},
    {FL, 0.9, 0},
    {FL, kNaN, -1},
    {FL, 4.0, -1},
    {DB, 3.99, 3},
    {DB, 1e300, -1},
};

INSTANTIATE_TEST_SUITE_P(Colormap, ConvertLookup, testing::ValuesIn(kLookups));

TEST(Convert, MalformedColormapIsRefusedInsteadOfRead) {
    // A host-built colormap that claims entries it does not hold.
    for (int32_t from : {UC, SS, FL}) {
        Image in = zel_test::single(from, 2);
        // Claims four entries but has no planes behind them.
        ZEL_Colormap broken{4, nullptr, nullptr, nullptr};
        in->Colormap = &broken;
        EXPECT_REFUSED(ZEL_ConvertImage(in.get(), ZEL_COLOR, ZEL_CreateImage(nullptr, 1, 1, CO)),
                       ZEL_ILLEGAL_PARAMETER);
        // A conversion to float looks up no colours but hands the colormap on to the result, so
        // the malformed one is refused here too.
        EXPECT_REFUSED(ZEL_ConvertImage(in.get(), ZEL_FLOAT, nullptr), ZEL_ILLEGAL_PARAMETER);
        // Detaches the stack object before the image goes out of scope and its destruction tries
        // to free the colormap.
        in->Colormap = nullptr;
    }
}

TEST(Convert, WholeImageKeepsPixelOrder) {
    // 40000 does not fit a signed short and is stored as 40000 - 65536 = -25536, which the
    // conversion then carries over unchanged.
    Image in = zel_test::make_image(3, 2, ZEL_SIGNED_SHORT, {0, 1, -2, 300, 40000, -32768});
    Image out(ZEL_ConvertImage(in.get(), ZEL_DOUBLE_FLOAT, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixels(out.get()),
              (std::vector<double>{0, 1, -2, 300, 40000 - 65536, -32768}));
}

TEST(Convert, LongRunOfFloatsMixesQuickAndSaturatingStores) {
    // More values than one block, a NaN in the middle.
    Image in(ZEL_CreateImage(nullptr, 3000, 1, ZEL_FLOAT));
    auto *v = static_cast<float *>(in->Mem);
    for (int i = 0; i < 3000; ++i)
        v[i] = static_cast<float>(i) + 0.5f;
    // NaN must give 0 while its neighbours still truncate as usual, 1499.5 to 1499 and 1501.5 to
    // 1501, so one special value may not spoil the block around it.
    v[1500] = std::numeric_limits<float>::quiet_NaN();
    Image out(ZEL_ConvertImage(in.get(), ZEL_UNSIGNED_SHORT, nullptr));
    ASSERT_NE(out, nullptr);
    const auto *w = static_cast<const uint16_t *>(out->Mem);
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(w[i], i == 1500 ? 0 : i) << i;
}

// Long runs take the block conversions; single pixels the element rule.
// Both must agree on every value, the ones at and beyond the 32-bit edges
// included.
class ConvertRuns : public testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

TEST_P(ConvertRuns, AgreeWithSinglePixels) {
    const auto [from, to] = GetParam();
    // These lie at the ends of the signed and unsigned 32-bit ranges, beyond the signed 64-bit
    // range (1e19), and just inside the byte and short limits, where clamping, wrapping and
    // truncating give different results.
    const double edges[] = {-2147483648.0, 2147483647.0, 2147483648.0, -2147483649.0, 4294967296.0,
                            kNaN,          kInf,         -kInf,        1e19,          -1e19,
                            255.9,         -0.99,        65535.5};
    Image in(ZEL_CreateImage(nullptr, 700, 1, from));
    for (int i = 0; i < 700; ++i) {
        ZEL_Point2 p{static_cast<int16_t>(i), 0};
        // Pixels 7, 57 and so on up to 657 take the edge values, 14 places for 13 edges, so the
        // first edge comes twice. The rest follow a ramp from -900 to 1371.75 in steps of 3.25,
        // which mixes signs and fractions and surrounds the edges with ordinary values.
        ZEL_PutPixel(in.get(), &p, i % 50 == 7 ? edges[(i / 50) % 13] : i * 3.25 - 900);
    }
    Image out(ZEL_ConvertImage(in.get(), to, nullptr));
    ASSERT_NE(out, nullptr);
    for (int i = 0; i < 700; ++i) {
        Image one = zel_test::single(from, zel_test::pixel(in.get(), i));
        // Copies the stored element itself, so both conversions start from the same value and not
        // from one that went through zel_test::single.
        if (from == ZEL_FLOAT) static_cast<float *>(one->Mem)[0] = static_cast<float *>(in->Mem)[i];
        if (from == ZEL_DOUBLE_FLOAT)
            static_cast<double *>(one->Mem)[0] = static_cast<double *>(in->Mem)[i];
        Image converted(ZEL_ConvertImage(one.get(), to, nullptr));
        ASSERT_EQ(zel_test::pixel(out.get(), i), zel_test::pixel(converted.get(), 0)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(FloatingToInteger, ConvertRuns,
                         testing::Combine(testing::Values(FL, DB),
                                          testing::Values(UC, SC, US, SS, UI, SI)));

TEST(Convert, ToOwnTypeAsItsOwnOutputReturnsItUntouched) {
    Image in = zel_test::make_image(2, 1, ZEL_FLOAT, {1, 2});
    zel_test::put_range(in.get(), 2, 1);
    // The result is the input itself, which already has an owner, so it is kept as a plain
    // pointer; a second Image around it would free it twice.
    ZEL_Image *same = ZEL_ConvertImage(in.get(), ZEL_FLOAT, in.get());
    EXPECT_EQ(same, in.get());
    EXPECT_EQ(zel_test::info_value(in->Info, "MaximumDataValue"), 2);
}

TEST(Convert, ToOwnTypeCopiesWithTheValueRange) {
    Image in = zel_test::make_image(2, 1, ZEL_FLOAT, {1, 2});
    zel_test::put_range(in.get(), 2, 1);
    Image out(ZEL_ConvertImage(in.get(), ZEL_FLOAT, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_NE(out.get(), in.get());
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 2);
    EXPECT_EQ(zel_test::info_value(out->Info, "MinimumDataValue"), 1);
}

TEST(Convert, ToOwnTypeIntoAReusedOutputDropsTheOutputsOwnRange) {
    // The reused output's range described its old pixels; the copy carries
    // only the input's keys, and this input has none.
    Image in(ZEL_CreateImage(nullptr, 2, 1, ZEL_FLOAT));
    static_cast<float *>(in->Mem)[0] = 1;
    static_cast<float *>(in->Mem)[1] = 2;
    ZEL_Image *target = ZEL_CreateImage(nullptr, 2, 1, ZEL_FLOAT);
    zel_test::put_range(target, 900, -900);
    Image out(ZEL_ConvertImage(in.get(), ZEL_FLOAT, target));
    ASSERT_EQ(out.get(), target);
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{1, 2}));
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(out->Info, "MinimumDataValue"));
    zel_test::put_range(in.get(), 2, 1);
    // release() empties out while the argument is being evaluated, so reset() has no old image to
    // delete and just takes over what the call returns.
    out.reset(ZEL_ConvertImage(in.get(), ZEL_FLOAT, out.release()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 2);
    EXPECT_EQ(zel_test::info_value(out->Info, "MinimumDataValue"), 1);
}

TEST(Convert, OtherTypeDropsTheValueRangeAndKeepsInfoAndColormap) {
    Image in = zel_test::make_image(2, 1, ZEL_UNSIGNED_CHAR, {1, 2});
    zel_test::put_range(in.get(), 2, 1);
    in->Info = ZEL_PutStringInfo("Modality", "MR", in->Info);
    in->Colormap = zel_test::ramp_colormap(16);
    Image out(ZEL_ConvertImage(in.get(), ZEL_SIGNED_INT, nullptr));
    ASSERT_NE(out, nullptr);
    // Pixel values can change with the type, so the old range may no longer hold and is dropped,
    // while other keys such as Modality stay.
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(out->Info, "MinimumDataValue"));
    EXPECT_TRUE(zel_test::has_key(out->Info, "Modality"));
    ASSERT_NE(out->Colormap, nullptr);
    EXPECT_EQ(out->Colormap->Size, 16);
    // The result needs a colormap of its own: with a shared one, destroying both images would free
    // it twice.
    EXPECT_NE(out->Colormap, in->Colormap);
}

TEST(Convert, InputAsOutputIsReplacedByTheResult) {
    // 70000 is stored in the unsigned short as 70000 - 65536 = 4464, and the later step from float
    // to byte keeps 4464 % 256 = 112.
    Image in = zel_test::make_image(2, 2, ZEL_UNSIGNED_SHORT, {1, 2, 3, 70000});
    Image out(ZEL_ConvertImage(in.get(), ZEL_FLOAT, nullptr));
    // Gives up ownership before the pointer is passed as both input and output, since the call
    // destroys that image once the result is made.
    ZEL_Image *input = out.release();
    out.reset(ZEL_ConvertImage(input, ZEL_UNSIGNED_CHAR, input));  // input destroyed
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, ZEL_UNSIGNED_CHAR);
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{1, 2, 3, 4464 % 256}));
}

TEST(Convert, MatchingOutputIsReused) {
    Image in = zel_test::make_image(2, 1, ZEL_UNSIGNED_CHAR, {7, 8});
    ZEL_Image *target = ZEL_CreateImage(nullptr, 2, 1, ZEL_FLOAT);
    Image out(ZEL_ConvertImage(in.get(), ZEL_FLOAT, target));
    EXPECT_EQ(out.get(), target);
    EXPECT_EQ(zel_test::pixel(out.get(), 1), 8);
}

TEST(Convert, ColorToUnsignedCharIsTheDither) {
    Image in = zel_test::color_image(5, 4, [](int x, int y, int b) { return 40 * x + 9 * y + b; });
    Image dithered(ZEL_DitherImage(in.get(), 256, nullptr));
    Image out(ZEL_ConvertImage(in.get(), ZEL_UNSIGNED_CHAR, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixels(out.get()), zel_test::pixels(dithered.get()));
    // The maximum is the colormap size minus one, not the highest index used; the pixels
    // themselves stop at 239.
    EXPECT_EQ(zel_test::info_value(out->Info, "MaximumDataValue"), 255);
    ASSERT_NE(out->Colormap, nullptr);
    EXPECT_EQ(out->Colormap->Size, 256);
}

TEST(Convert, ColorToSignedShortGivesTheDitherIndices) {
    Image in = zel_test::color_image(7, 3, [](int x, int y, int b) { return 37 * x + 80 * y - b; });
    Image dithered(ZEL_DitherImage(in.get(), 256, nullptr));
    Image out(ZEL_ConvertImage(in.get(), ZEL_SIGNED_SHORT, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, ZEL_SIGNED_SHORT);
    EXPECT_EQ(zel_test::pixels(out.get()), zel_test::pixels(dithered.get()));
    for (double v : zel_test::pixels(out.get())) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 239);
    }
    ASSERT_NE(out->Colormap, nullptr);
    ASSERT_EQ(out->Colormap->Size, 256);
    EXPECT_NE(out->Colormap, dithered->Colormap);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(out->Colormap->Red[i], dithered->Colormap->Red[i]) << i;
        ASSERT_EQ(out->Colormap->Green[i], dithered->Colormap->Green[i]) << i;
        ASSERT_EQ(out->Colormap->Blue[i], dithered->Colormap->Blue[i]) << i;
    }
    // The dither to bytes records a range, but the result in signed shorts counts as a conversion
    // to another type and carries none.
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
}

TEST(Convert, ColorAsItsOwnOutputToFloat) {
    // Black lies exactly on level 0, so it leaves no error to diffuse and dithers to index 0
    // throughout; the float result holds those indices.
    Image in = zel_test::color_image(2, 2, [](int, int, int) { return 0; });
    ZEL_Image *input = in.release();
    Image out(ZEL_ConvertImage(input, ZEL_FLOAT, input));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{0, 0, 0, 0}));
}

struct RefusedCase {
    int32_t from;
    int32_t to;
    int32_t error;
};

class ConvertRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(ConvertRefused, DestroysTheOutput) {
    const RefusedCase &c = GetParam();
    Image in = zel_test::make_image(2, 2, c.from);
    ZEL_Image *target = ZEL_CreateImage(nullptr, 2, 2, ZEL_FLOAT);  // destroyed by the call
    EXPECT_REFUSED(ZEL_ConvertImage(in.get(), c.to, target), c.error);
}

TEST_P(ConvertRefused, DestroysTheInputPassedAsOutput) {
    const RefusedCase &c = GetParam();
    // Owned by no Image, because the refusal has to destroy the input when it is also the output.
    ZEL_Image *in = ZEL_CreateImage(nullptr, 2, 2, c.from);
    EXPECT_REFUSED(ZEL_ConvertImage(in, c.to, in), c.error);
}

// Complex is refused as a source for other types, though a complex image may still be copied to
// complex. The codes 3, 0 and 512 are refused as destinations, tried here with a byte, a float and
// a colour image.
const RefusedCase kRefusals[] = {
    {CX, FL, ZEL_ILLEGAL_DATATYPE}, {CX, UC, ZEL_ILLEGAL_DATATYPE}, {CX, CO, ZEL_ILLEGAL_DATATYPE},
    {UC, 3, ZEL_ILLEGAL_DATATYPE},  {FL, 0, ZEL_ILLEGAL_DATATYPE},  {CO, 512, ZEL_ILLEGAL_DATATYPE},
};

INSTANTIATE_TEST_SUITE_P(Errors, ConvertRefused, testing::ValuesIn(kRefusals));

TEST(Convert, NullInputIsRefused) {
    EXPECT_REFUSED(ZEL_ConvertImage(nullptr, ZEL_FLOAT, ZEL_CreateImage(nullptr, 1, 1, UC)),
                   ZEL_ILLEGAL_PARAMETER);
}

TEST(Convert, ComplexCopiesToComplex) {
    Image in(ZEL_CreateImage(nullptr, 1, 1, ZEL_COMPLEX));
    auto *z = static_cast<float *>(in->Mem);
    z[0] = 1.5f;
    z[1] = -2.5f;
    Image out(ZEL_ConvertImage(in.get(), ZEL_COMPLEX, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(static_cast<const float *>(out->Mem)[1], -2.5f);
}

TEST(Convert, EmptyImageConverts) {
    // With a width of 0 there are no pixels to convert, yet a result of the same height is due,
    // not an error.
    Image in(ZEL_CreateImage(nullptr, 0, 3, ZEL_FLOAT));
    Image out(ZEL_ConvertImage(in.get(), ZEL_COLOR, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Height, 3);
}

}  // namespace
