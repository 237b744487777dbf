// Image arithmetic: the result data type, every operator over a few type
// combinations, complex and colour operands, the output rule with inputs as
// outputs, info and colormap, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;

constexpr int32_t UC = ZEL_UNSIGNED_CHAR, SC = ZEL_SIGNED_CHAR, US = ZEL_UNSIGNED_SHORT,
                  SS = ZEL_SIGNED_SHORT, UI = ZEL_UNSIGNED_INT, SI = ZEL_SIGNED_INT, FL = ZEL_FLOAT,
                  CX = ZEL_COMPLEX, CO = ZEL_COLOR, DB = ZEL_DOUBLE_FLOAT;
// A type of 0 marks an operand that is a plain number. Its maximum and minimum are then the same
// value, and that value decides whether it counts as an integer or a float.
constexpr int32_t kConstant = 0;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The smallest 32-bit signed integer. Its remainder by -1 overflows in plain C++ arithmetic, so
// the modulo cases use it to show that the library gives 0.
constexpr double kIntMin = -2147483648.0;

// ---------------------------------------------------------------------------
// The result data type

struct BestTypeCase {
    const char *name;
    int32_t type1;
    // The maximum comes before the minimum, in the order of the arguments of ZEL_BestOpDataType.
    // Swapping them in a table row would still compile.
    double max1, min1;
    int32_t op;
    int32_t type2;
    double max2, min2;
    int32_t expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure message
// in place of the raw bytes of the struct. The other case types below do the same.
void PrintTo(const BestTypeCase &c, std::ostream *os) {
    *os << c.name;
}

class BestOpDataType : public testing::TestWithParam<BestTypeCase> {};

// The operator is applied to the four pairings of each operand's maximum and minimum, and the type
// follows from those results alone. Values inside the ranges play no part.
TEST_P(BestOpDataType, ChoosesTheSmallestTypeHoldingTheCorners) {
    const BestTypeCase &c = GetParam();
    // A known error is set first so that the check at the end can tell an untouched error state
    // from one that was cleared or overwritten.
    ZEL_SetError(ZEL_ILLEGAL_PARAMETER, "before");
    EXPECT_EQ(ZEL_BestOpDataType(c.type1, c.max1, c.min1, c.op, c.type2, c.max2, c.min2),
              c.expected);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);  // sets no error, resets none
}

// Adding bytes spans 0 to 510 and gives an unsigned short; subtracting them spans -255 to 255 and
// gives a signed short. Two signed shorts multiply up to 1073741824, which needs a signed int. A
// result with no negative corner takes an unsigned type, up to 2147483647; beyond that it becomes
// float. A fractional corner such as 254 / 255 gives float too. Comparisons give bytes even for
// floats, but a colour operand decides the type before the operator is looked at, and before a
// complex partner.
INSTANTIATE_TEST_SUITE_P(
    Cases, BestOpDataType,
    testing::Values(
        BestTypeCase{"AddBytes", UC, 255, 0, ZEL_OP_ADD, UC, 255, 0, US},
        BestTypeCase{"SubBytes", UC, 255, 0, ZEL_OP_SUB, UC, 255, 0, SS},
        BestTypeCase{"MulBytes", UC, 255, 0, ZEL_OP_MUL, UC, 255, 0, US},
        BestTypeCase{"MulSignedShorts", SS, 32767, -32768, ZEL_OP_MUL, SS, 32767, -32768, SI},
        BestTypeCase{"MulNonNegativeUpToInt32Max", SS, 32767, 0, ZEL_OP_MUL, US, 65535, 0, UI},
        BestTypeCase{"MulMixedSigns", SS, 32767, -32768, ZEL_OP_MUL, SS, 1, -1, SI},
        BestTypeCase{"DivWholeCorners", UC, 255, 0, ZEL_OP_DIV, UC, 255, 0, UC},
        BestTypeCase{"DivFractionalCorner", UC, 254, 0, ZEL_OP_DIV, UC, 255, 3, FL},
        BestTypeCase{"DivByZeroRange", SS, 10, 0, ZEL_OP_DIV, SS, 0, 0, UC},
        BestTypeCase{"ModZeroDivisorCorners", SS, 100, -100, ZEL_OP_MOD, SI, 7, 0, SC},
        BestTypeCase{"ModOfMinimumByMinusOne", SI, kIntMin, kIntMin, ZEL_OP_MOD, kConstant, -1, -1,
                     UC},
        BestTypeCase{"ModFloatsGiveIntegers", FL, 10.7, 0, ZEL_OP_MOD, FL, 3.9, 3.9, UC},
        BestTypeCase{"AndFloatsTruncated", FL, 300.7, -0.9, ZEL_OP_AND, FL, 1000.2, 0, US},
        BestTypeCase{"OrBytesAndShort", UC, 255, 0, ZEL_OP_OR, US, 256, 256, US},
        BestTypeCase{"AndOfMinusOneIsUnsigned", SI, -1, -1, ZEL_OP_AND, kConstant, -1, -1, FL},
        BestTypeCase{"ConstantFractionAdds", kConstant, 2.5, 2.5, ZEL_OP_ADD, UC, 255, 0, FL},
        BestTypeCase{"ConstantFractionAndsAsTwo", kConstant, 2.5, 2.5, ZEL_OP_AND, UC, 255, 0, UC},
        BestTypeCase{"ConstantBeyond32Bits", kConstant, 2147483648.0, 2147483648.0, ZEL_OP_SUB, UC,
                     255, 0, FL},
        BestTypeCase{"WholeConstantIsInteger", UC, 255, 0, ZEL_OP_MUL, kConstant, 2, 2, US},
        BestTypeCase{"UnsignedIntBeyond31Bits", UI, 4294967295.0, 0, ZEL_OP_ADD, UI, 1, 0, FL},
        BestTypeCase{"NonNegativeUpToInt32Max", SI, 2147483647.0, 0, ZEL_OP_ADD, kConstant, 0, 0,
                     UI},
        BestTypeCase{"NegativeGivesSignedInt", SI, 0, kIntMin, ZEL_OP_ADD, kConstant, 0, 0, SI},
        BestTypeCase{"SignedCharReachesMinus128", SS, 0, -128, ZEL_OP_ADD, kConstant, 0, 0, SC},
        BestTypeCase{"FloatTimesDouble", FL, 1, 0, ZEL_OP_MUL, DB, 1, 0, DB},
        BestTypeCase{"FloatPlusInteger", UC, 1, 0, ZEL_OP_ADD, FL, 1, 0, FL},
        BestTypeCase{"DoubleDividedByConstant", DB, 8, 0, ZEL_OP_DIV, kConstant, 2, 2, DB},
        BestTypeCase{"ComparisonOfFloats", FL, 1e30, -1e30, ZEL_OP_LT, DB, 5, 0, UC},
        BestTypeCase{"NotEqualOfInts", SI, 1e9, -1e9, ZEL_OP_NE, SI, 0, 0, UC},
        BestTypeCase{"ColorBeforeComplex", CX, 0, 0, ZEL_OP_ADD, CO, 255, 0, CO},
        BestTypeCase{"ColorEvenForComparison", UC, 1, 0, ZEL_OP_EQ, CO, 255, 0, CO},
        BestTypeCase{"ComplexWithGrey", UC, 255, 0, ZEL_OP_MUL, CX, 0, 0, CX},
        BestTypeCase{"InvalidCodeCountsAsInteger", 3, 255, 0, ZEL_OP_ADD, UC, 255, 0, US},
        BestTypeCase{"NaNRangeIsNotWhole", SI, kNaN, 0, ZEL_OP_ADD, SI, 1, 0, FL},
        BestTypeCase{"UnknownOperator", FL, 1.5, 0, 99, DB, 2.5, 0, UC}),
    [](const testing::TestParamInfo<BestTypeCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Every operator over a few type combinations

struct OpCase {
    const char *name;
    int32_t op;
    int32_t type1;
    // Each list becomes an image one row high, so both operands need the same number of values,
    // and so does the expected list.
    std::vector<double> values1;
    int32_t type2;
    std::vector<double> values2;
    int32_t passed_type;  // 0: no output passed
    int32_t expected_type;
    std::vector<double> expected;  // colour packed
};

void PrintTo(const OpCase &c, std::ostream *os) {
    *os << c.name;
}

// Builds an image one row high with one column per value. Values go in through ZEL_PutPixel as
// doubles, and colour values must already be packed. The column is cast to int16_t, so a list has
// to stay below 32768 values.
Image image_of(int32_t type, const std::vector<double> &values) {
    Image image(ZEL_CreateImage(nullptr, static_cast<int32_t>(values.size()), 1, type));
    // ASSERT_NE cannot be used here because it returns without a value, and this function has to
    // return an image.
    EXPECT_NE(image, nullptr);
    for (size_t i = 0; i < values.size(); ++i) {
        ZEL_Point2 p{static_cast<int16_t>(i), 0};
        ZEL_PutPixel(image.get(), &p, values[i]);
    }
    return image;
}

class ImageOpImage : public testing::TestWithParam<OpCase> {};

// Covers both ways to get a result: with passed_type 0 the call picks the type and makes the
// image, otherwise it has to store into the image and type it was given.
TEST_P(ImageOpImage, StoresTheRoundedClampedResult) {
    const OpCase &c = GetParam();
    Image a = image_of(c.type1, c.values1);
    Image b = image_of(c.type2, c.values2);
    Image out;
    if (c.passed_type) {
        // The old pixels are all 77, a value that no expected list contains, so a pixel that was
        // never written shows up. The cached range belongs to those old pixels and must be gone
        // afterwards.
        out = image_of(c.passed_type, std::vector<double>(c.values1.size(), 77));
        zel_test::put_range(out.get(), 77, 0);
    }
    // release() gives the output to the call before reset() takes over what comes back. The holder
    // is empty in between, so the image is not destroyed twice when the same pointer returns.
    out.reset(ZEL_ImageOpImage(a.get(), c.op, b.get(), out.release()));
    ASSERT_NE(out, nullptr) << ZEL_GetErrorMessage();
    EXPECT_EQ(out->DataType, c.expected_type);
    EXPECT_EQ(zel_test::pixels(out.get()), c.expected);
    // Applies to new and reused outputs alike. A range left over from the earlier content would
    // mislead the next operation, which picks its type from cached ranges.
    EXPECT_FALSE(zel_test::has_key(out->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(out->Info, "MinimumDataValue"));
}

// The bytes 200, 7, 0, 255 with 100, 2, 0, 255 under each operator.
const std::vector<double> kFirst{200, 7, 0, 255};
// Paired by position with the list above: 7 with 2 gives a quotient of 3.5, 0 with 0 has a zero
// divisor, and 255 with 255 reaches the top of the type and tests equality.
const std::vector<double> kSecond{100, 2, 0, 255};

// Builds a case on these two byte lists with no output passed, so `type` is the one the library
// has to choose by itself.
OpCase bytes(const char *name, int32_t op, int32_t type, std::vector<double> expected) {
    return {name, op, UC, kFirst, UC, kSecond, 0, type, std::move(expected)};
}

// Division keeps bytes because the corners of 0..255 by 0..255 are whole (255 / 255 = 1, and a
// zero divisor gives 0). The inner quotient 7 / 2 = 3.5 is then rounded to 4. In the bitwise rows
// 200 is 11001000 and 100 is 01100100, so And gives 64 and Or gives 236.
INSTANTIATE_TEST_SUITE_P(
    EveryOperatorOnBytes, ImageOpImage,
    testing::Values(bytes("Add", ZEL_OP_ADD, US, {300, 9, 0, 510}),
                    bytes("Sub", ZEL_OP_SUB, SS, {100, 5, 0, 0}),
                    bytes("Mul", ZEL_OP_MUL, US, {20000, 14, 0, 65025}),
                    bytes("DivRoundsHalfAway", ZEL_OP_DIV, UC, {2, 4, 0, 1}),
                    bytes("ModZeroDivisorGivesZero", ZEL_OP_MOD, UC, {0, 1, 0, 0}),
                    bytes("And", ZEL_OP_AND, UC, {64, 2, 0, 255}),
                    bytes("Or", ZEL_OP_OR, UC, {236, 7, 0, 255}),
                    bytes("Less", ZEL_OP_LT, UC, {0, 0, 0, 0}),
                    bytes("Greater", ZEL_OP_GT, UC, {1, 1, 0, 0}),
                    bytes("LessOrEqual", ZEL_OP_LE, UC, {0, 0, 1, 1}),
                    bytes("GreaterOrEqual", ZEL_OP_GE, UC, {1, 1, 1, 1}),
                    bytes("Equal", ZEL_OP_EQ, UC, {0, 0, 1, 1}),
                    bytes("NotEqual", ZEL_OP_NE, UC, {1, 1, 0, 0})),
    [](const testing::TestParamInfo<OpCase> &info) { return info.param.name; });

// Results are rounded, then clamped to the output type: 2.5 becomes 3, -2.5 becomes -3, and 300 in
// a byte becomes 255. NaN is stored as 0, and the infinite product of 1e300 with itself as 32767.
// Modulo and the bitwise operators drop fractions first, so 7.9 mod 2.5 is 7 mod 2 = 1. Bitwise
// results count as unsigned: -256 | 1 is 4294967041. A grey value is applied to each colour band,
// and each band is clamped separately, so 250 + 10 stays at 255.
INSTANTIATE_TEST_SUITE_P(
    TypeCombinations, ImageOpImage,
    testing::Values(
        OpCase{"AddIntoReusedByteClamps",
               ZEL_OP_ADD,
               UC,
               kFirst,
               UC,
               kSecond,
               UC,
               UC,
               {255, 9, 0, 255}},
        OpCase{"SubIntoReusedByteClampsAtZero", ZEL_OP_SUB, UC, {5, 9}, UC, {9, 5}, UC, UC, {0, 4}},
        OpCase{"AddIntoSignedCharClamps",
               ZEL_OP_ADD,
               SS,
               {-100, 100, 1},
               SS,
               {-30, 30, 1},
               SC,
               SC,
               {-128, 127, 2}},
        OpCase{"HalvesRoundAwayFromZero",
               ZEL_OP_ADD,
               FL,
               {2, -2, 0.25, -0.25},
               FL,
               {0.5, -0.5, 0.25, -0.25},
               SI,
               SI,
               {3, -3, 1, -1}},
        OpCase{"NaNStoresZero", ZEL_OP_MUL, DB, {kNaN, 1e300}, DB, {1, 1e300}, SS, SS, {0, 32767}},
        OpCase{"FloatDivisionIntoNewFloat",
               ZEL_OP_DIV,
               FL,
               {1, 5, 1, -3},
               FL,
               {4, 2, 0, 2},
               0,
               FL,
               {0.25, 2.5, 0, -1.5}},
        OpCase{"DivisionRoundsNegativeHalves",
               ZEL_OP_DIV,
               SS,
               {-7, 7, -1},
               SS,
               {2, 2, 3},
               SS,
               SS,
               {-4, 4, 0}},
        OpCase{"ModKeepsTheSignOfTheFirst",
               ZEL_OP_MOD,
               SI,
               {-7, 7, kIntMin, 5},
               SI,
               {2, -2, -1, 0},
               SI,
               SI,
               {-1, 1, 0, 0}},
        OpCase{"ModTruncatesFloats", ZEL_OP_MOD, FL, {7.9, -7.9}, FL, {2.5, 2.5}, SS, SS, {1, -1}},
        OpCase{"AndOfUnsignedIntKeepsLow32Bits",
               ZEL_OP_AND,
               UI,
               {4294967295.0, 4294967295.0},
               UI,
               {65535, 4294967040.0},
               UI,
               UI,
               {65535, 4294967040.0}},
        OpCase{"OrOfNegativeIsUnsigned",
               ZEL_OP_OR,
               SI,
               {-1, -256},
               SI,
               {0, 1},
               DB,
               DB,
               {4294967295.0, 4294967041.0}},
        OpCase{"UnsignedShortProductsIntoUnsignedInt",
               ZEL_OP_MUL,
               US,
               {65535, 300},
               US,
               {65535, 2},
               UI,
               UI,
               {4294836225.0, 600}},
        OpCase{"UnsignedShortProductsIntoSignedIntClamp",
               ZEL_OP_MUL,
               US,
               {65535, 300},
               US,
               {65535, 2},
               SI,
               SI,
               {2147483647.0, 600}},
        OpCase{"MixedSignsMultiply",
               ZEL_OP_MUL,
               SC,
               {-128, 127},
               US,
               {65535, 65535},
               0,
               SI,
               {-8388480, 8322945}},
        OpCase{"SignedShortsSubtractIntoNew",
               ZEL_OP_SUB,
               SS,
               {-32768, 32767},
               SS,
               {32767, -32768},
               0,
               SI,
               {-65535, 65535}},
        OpCase{"DoubleComparisonsWithNaN",
               ZEL_OP_NE,
               DB,
               {kNaN, 1, 1},
               DB,
               {kNaN, 1, 2},
               0,
               UC,
               {1, 0, 1}},
        OpCase{"EqualIsFalseForNaN", ZEL_OP_EQ, DB, {kNaN, 1}, DB, {kNaN, 1}, 0, UC, {0, 1}},
        OpCase{"LessOnFloats", ZEL_OP_LT, FL, {0.5, 0.75}, SI, {1, 0}, 0, UC, {1, 0}},
        OpCase{"FloatIntoUnsignedIntClamps",
               ZEL_OP_SUB,
               FL,
               {0, 5e9},
               FL,
               {1, 0},
               UI,
               UI,
               {0, 4294967295.0}},
        OpCase{"ColorPlusGreyAddsToEachBand",
               ZEL_OP_ADD,
               CO,
               {zel_test::packed(10, 20, 250), zel_test::packed(0, 0, 0)},
               UC,
               {10, 3},
               0,
               CO,
               {zel_test::packed(20, 30, 255), zel_test::packed(3, 3, 3)}},
        OpCase{"GreyMinusColorClampsEachBand",
               ZEL_OP_SUB,
               SS,
               {100, -5},
               CO,
               {zel_test::packed(50, 150, 0), zel_test::packed(1, 2, 3)},
               CO,
               CO,
               {zel_test::packed(50, 0, 100), zel_test::packed(0, 0, 0)}},
        OpCase{"ColorTimesColor",
               ZEL_OP_MUL,
               CO,
               {zel_test::packed(2, 3, 16)},
               CO,
               {zel_test::packed(100, 90, 16)},
               0,
               CO,
               {zel_test::packed(200, 255, 255)}}),
    [](const testing::TestParamInfo<OpCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Complex operands

struct ComplexCase {
    const char *name;
    int32_t op;
    bool first_complex, second_complex;
    float are, aim, bre, bim;  // a real operand uses re only
    float re, im;
};

void PrintTo(const ComplexCase &c, std::ostream *os) {
    *os << c.name;
}

// Makes an image of one pixel. A real operand is a float image and ignores `im`.
Image operand(bool complex, float re, float im) {
    if (!complex) return image_of(FL, {re});
    Image image(ZEL_CreateImage(nullptr, 1, 1, CX));
    // A complex pixel is two floats in a row, the real part and then the imaginary part. They are
    // written directly since ZEL_PutPixel takes a single number.
    auto *z = static_cast<float *>(image->Mem);
    z[0] = re;
    z[1] = im;
    return image;
}

class ComplexOperands : public testing::TestWithParam<ComplexCase> {};

// Mixed operands have to give a complex result whichever side the real one is on. The parts are
// compared exactly, which works because the inputs are small whole numbers.
TEST_P(ComplexOperands, CombineAsComplexNumbers) {
    const ComplexCase &c = GetParam();
    Image a = operand(c.first_complex, c.are, c.aim);
    Image b = operand(c.second_complex, c.bre, c.bim);
    Image out(ZEL_ImageOpImage(a.get(), c.op, b.get(), nullptr));
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->DataType, CX);
    const auto *z = static_cast<const float *>(out->Mem);
    EXPECT_EQ(z[0], c.re);
    EXPECT_EQ(z[1], c.im);
    // 0.0f and -0.0f compare equal, so the sign needs a check of its own. It matters when a
    // complex number is subtracted from a real one: the imaginary part 0 is negated and becomes
    // -0.
    EXPECT_EQ(std::signbit(z[1]), std::signbit(c.im));
}

// MulBoth is (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i. A real factor scales both parts,
// while a real summand changes the real part only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComplexOperands,
    testing::Values(ComplexCase{"AddBoth", ZEL_OP_ADD, true, true, 1, 2, 3, 4, 4, 6},
                    ComplexCase{"AddRealSecond", ZEL_OP_ADD, true, false, 1, 2, 3, 0, 4, 2},
                    ComplexCase{"AddRealFirst", ZEL_OP_ADD, false, true, 1, 0, 3, 4, 4, 4},
                    ComplexCase{"SubBoth", ZEL_OP_SUB, true, true, 1, 2, 3, 5, -2, -3},
                    ComplexCase{"SubRealSecond", ZEL_OP_SUB, true, false, 1, 2, 3, 0, -2, 2},
                    ComplexCase{"SubRealFirstNegatesTheImaginary", ZEL_OP_SUB, false, true, 1, 0, 3,
                                0, -2, -0.0f},
                    ComplexCase{"MulBoth", ZEL_OP_MUL, true, true, 1, 2, 3, 4, -5, 10},
                    ComplexCase{"MulRealSecond", ZEL_OP_MUL, true, false, 1, 2, 3, 0, 3, 6},
                    ComplexCase{"MulRealFirst", ZEL_OP_MUL, false, true, 2, 0, 3, 4, 6, 8}),
    [](const testing::TestParamInfo<ComplexCase> &info) { return info.param.name; });

TEST(ImageOpImageComplex, RealInputsIntoAComplexOutputHaveNoImaginaryPart) {
    Image a = image_of(UC, {7, 9});
    Image b = image_of(UC, {2, 4});
    Image out(ZEL_CreateImage(nullptr, 2, 1, CX));
    // Two complex pixels take 2 * 2 * 4 = 16 bytes. Filling them with a nonzero pattern shows an
    // imaginary part that the call forgot to set to 0.
    std::memset(out->Mem, 0x7f, 16);
    out.reset(ZEL_ImageOpImage(a.get(), ZEL_OP_DIV, b.get(), out.release()));
    ASSERT_NE(out, nullptr);
    const auto *z = static_cast<const float *>(out->Mem);
    // 7 / 2 and 9 / 4 keep their fractions, since a complex output stores floats. Division is
    // refused for complex inputs, but a complex output with real inputs is accepted.
    EXPECT_EQ(std::vector<float>(z, z + 4), (std::vector<float>{3.5f, 0, 2.25f, 0}));
}

// ---------------------------------------------------------------------------
// Inputs passed as the output, info and colormap

enum class Passed { kNone, kFirst, kSecond, kBoth };

struct AliasCase {
    const char *name;
    Passed passed;
    // When set, the first image is also the second operand, so the expected values are doubled and
    // there is no second info to merge.
    bool same_inputs;
    std::vector<double> expected;
    const char *shared_key_value;  // "C" of the result: the second image's
};

void PrintTo(const AliasCase &c, std::ostream *os) {
    *os << c.name;
}

class InputAsOutput : public testing::TestWithParam<AliasCase> {};

// The output may be one of the operands, or both at once. The sums come out right only if a pixel
// of each input is read before the result is written over it.
TEST_P(InputAsOutput, ReadsEachPixelBeforeWritingItAndMergesBothInfos) {
    const AliasCase &c = GetParam();
    Image a = image_of(SS, {10, -20, 30});
    Image second = image_of(SS, {1, 2, 3});
    // A plain pointer, because the image stays owned by `a` or `second` in each case.
    ZEL_Image *b = c.same_inputs ? a.get() : second.get();
    a->Info = ZEL_PutNumericInfo("A", 1, a->Info);
    a->Info = ZEL_PutNumericInfo("C", 1, a->Info);
    if (!c.same_inputs) {
        b->Info = ZEL_PutNumericInfo("B", 2, b->Info);
        b->Info = ZEL_PutNumericInfo("C", 2, b->Info);
    }
    // Unlike the tests that release their output to the call, this one keeps the owner in place.
    // That works because a successful call returns the same image.
    ZEL_Image *passed = c.passed == Passed::kFirst    ? a.get()
                        : c.passed == Passed::kSecond ? b
                                                      : nullptr;
    ZEL_Image *result = ZEL_ImageOpImage(a.get(), ZEL_OP_ADD, b, passed);
    ASSERT_NE(result, nullptr);
    // Holds in both directions: a passed image must come back as the result, and without one the
    // result, already known not to be null, must differ from the null `passed`.
    EXPECT_EQ(result == passed, passed != nullptr);
    Image owned;
    // Only a new result gets an owner here. An aliased one already belongs to `a` or `second` and
    // would otherwise be destroyed twice.
    if (!passed) owned.reset(result);
    EXPECT_EQ(zel_test::pixels(result), c.expected);
    EXPECT_EQ(zel_test::info_value(result->Info, "A"), 1);
    // Both inputs define "C", with 1 in the first and 2 in the second, so the value tells which
    // one won the merge.
    EXPECT_EQ(zel_test::info_value(result->Info, "C"), std::stod(c.shared_key_value));
    if (!c.same_inputs) {
        EXPECT_EQ(zel_test::info_value(result->Info, "B"), 2);
    }
}

// The separate inputs give 10 + 1, -20 + 2 and 30 + 3. The expected pixels do not depend on which
// image receives them.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputAsOutput,
    testing::Values(AliasCase{"NewOutput", Passed::kNone, false, {11, -18, 33}, "2"},
                    AliasCase{"FirstAsOutput", Passed::kFirst, false, {11, -18, 33}, "2"},
                    AliasCase{"SecondAsOutput", Passed::kSecond, false, {11, -18, 33}, "2"},
                    AliasCase{"SameImageThreeTimes", Passed::kFirst, true, {20, -40, 60}, "1"},
                    AliasCase{"SameInputsNewOutput", Passed::kNone, true, {20, -40, 60}, "1"}),
    [](const testing::TestParamInfo<AliasCase> &info) { return info.param.name; });

// Choosing the type of a new output needs the range of each input. The ranges found for that are
// kept in the infos of the inputs, so the call changes its operands' info even though it leaves
// their pixels alone.
TEST(ImageOpImage, ANewOutputStoresTheInputsRanges) {
    Image a = image_of(UC, {3, 9});
    Image b = image_of(SC, {-4, 1});
    Image out(ZEL_ImageOpImage(a.get(), ZEL_OP_ADD, b.get(), nullptr));
    ASSERT_NE(out, nullptr);
    // The lowest corner is 3 + -4 = -1 and the highest is 9 + 1 = 10. The negative one rules out a
    // byte, and a signed char holds both.
    EXPECT_EQ(out->DataType, SC);  // corners -1 .. 10
    EXPECT_EQ(zel_test::info_value(a->Info, "MaximumDataValue"), 9);
    EXPECT_EQ(zel_test::info_value(a->Info, "MinimumDataValue"), 3);
    EXPECT_EQ(zel_test::info_value(b->Info, "MinimumDataValue"), -4);
}

// The pixels alone would give at most 9 + 4 = 13 and a byte result. The cached 0..255 gives 510
// and so an unsigned short, which shows that a cached range is used without looking at the pixels
// again.
TEST(ImageOpImage, TrustsCachedRangesOfTheInputs) {
    Image a = image_of(UC, {3, 9});
    Image b = image_of(UC, {4, 1});
    zel_test::put_range(a.get(), 255, 0);
    zel_test::put_range(b.get(), 255, 0);
    Image out(ZEL_ImageOpImage(a.get(), ZEL_OP_ADD, b.get(), nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->DataType, US);
}

// A new output for 3 / 4 would be float, since the only corner is fractional. Getting the same
// pointer back with its double type shows that the type choice is skipped for an output that fits.
TEST(ImageOpImage, KeepsAReusedOutputAndTheLastError) {
    Image a = image_of(UC, {3});
    Image b = image_of(UC, {4});
    Image out = image_of(DB, {0});
    ZEL_Image *passed = out.get();
    // An error from an earlier call has to survive a successful one, so a caller can check once
    // after several operations.
    ZEL_SetError(ZEL_NO_MATCHING_INFO, "earlier");
    out.reset(ZEL_ImageOpImage(a.get(), ZEL_OP_DIV, b.get(), out.release()));
    EXPECT_EQ(out.get(), passed);
    EXPECT_EQ(out->DataType, DB);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);
    EXPECT_EQ(zel_test::pixel(out.get(), 0), 0.75);
}

// An output of the wrong size is no error, unlike two inputs of different sizes. It gives way to a
// new image whose type is chosen afresh, so the double type of the old one is lost.
TEST(ImageOpImage, ReplacesAnOutputOfAnotherSize) {
    Image a = image_of(UC, {3, 4});
    Image b = image_of(UC, {4, 5});
    Image out = image_of(DB, {0, 0, 0});
    // The passed image may be gone after the call. Only the returned pointer can be used, and the
    // holder takes it here.
    out.reset(ZEL_ImageOpImage(a.get(), ZEL_OP_MUL, b.get(), out.release()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Width, 2);
    EXPECT_EQ(out->DataType, UC);  // corners 12 .. 20
    EXPECT_EQ(zel_test::pixels(out.get()), (std::vector<double>{12, 20}));
}

struct ColormapCase {
    const char *name;
    // The sizes also serve as labels: each source in a case has a different one, so the size of
    // the result's colormap tells where it came from.
    int32_t first_size, second_size, output_size;  // 0: none
    int32_t expected_size;
};

void PrintTo(const ColormapCase &c, std::ostream *os) {
    *os << c.name;
}

class ResultColormap : public testing::TestWithParam<ColormapCase> {};

TEST_P(ResultColormap, IsTheFirstImagesElseTheSecondsElseNone) {
    const ColormapCase &c = GetParam();
    Image a = image_of(UC, {1});
    Image b = image_of(UC, {2});
    Image out = image_of(UC, {0});
    if (c.first_size) a->Colormap = zel_test::ramp_colormap(c.first_size);
    if (c.second_size) b->Colormap = zel_test::ramp_colormap(c.second_size);
    if (c.output_size) out->Colormap = zel_test::ramp_colormap(c.output_size);
    out.reset(ZEL_ImageOpImage(a.get(), ZEL_OP_ADD, b.get(), out.release()));
    ASSERT_NE(out, nullptr);
    // The output's own earlier colormap does not count as a source. When neither input has one,
    // the result must have none either.
    if (!c.expected_size) {
        EXPECT_EQ(out->Colormap, nullptr);
        return;
    }
    ASSERT_NE(out->Colormap, nullptr);
    EXPECT_EQ(out->Colormap->Size, c.expected_size);
    // The result needs a colormap of its own. Sharing the pointer would tie the colours of two
    // images with separate owners together.
    EXPECT_NE(out->Colormap, a->Colormap);
    EXPECT_NE(out->Colormap, b->Colormap);
}

// In the second case the output arrives with 16 entries and must leave with the 8 of the second
// image. In the last case its 16 entries have to disappear.
INSTANTIATE_TEST_SUITE_P(Cases, ResultColormap,
                         testing::Values(ColormapCase{"FirstWins", 4, 8, 0, 4},
                                         ColormapCase{"SecondWhenFirstHasNone", 0, 8, 16, 8},
                                         ColormapCase{"NoneRemovesTheOutputs", 0, 0, 16, 0}),
                         [](const testing::TestParamInfo<ColormapCase> &info) {
                             return info.param.name;
                         });

// With a width of 0 there are no pixels to take a range from, yet the call must still choose a
// type and return an image that keeps the height of 3.
TEST(ImageOpImage, EmptyImagesGiveAnEmptyResult) {
    Image a(ZEL_CreateImage(nullptr, 0, 3, SS));
    Image b(ZEL_CreateImage(nullptr, 0, 3, UC));
    Image out(ZEL_ImageOpImage(a.get(), ZEL_OP_SUB, b.get(), nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Width, 0);
    EXPECT_EQ(out->Height, 3);
}

// ---------------------------------------------------------------------------
// Refusals: the output passed in is destroyed (the leak check of the
// sanitizer build sees one that is not), null is returned with the error.

enum class Output { kNone, kSeparate, kFirst, kSecond };

// The output is either an image of its own or one of the operands. `output_type` is read only for
// a separate output, and the other rows put 0 there.
struct RefusalCase {
    const char *name;
    int32_t type1, width1;
    int32_t op;
    int32_t type2, width2;
    Output output;
    int32_t output_type;  // of a separate output
    int32_t error;
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
    *os << c.name;
}

class Refusal : public testing::TestWithParam<RefusalCase> {};

// A data-type code that is none of the ten.
constexpr int32_t kNoType = 3;

// The image is created as bytes and given the invalid code afterwards, so there is a complete
// image behind it and the refusal can only come from the operation under test.
Image refusal_operand(int32_t type, int32_t width) {
    Image image(ZEL_CreateImage(nullptr, width, 2, type == kNoType ? UC : type));
    if (type == kNoType) image->DataType = kNoType;
    return image;
}

TEST_P(Refusal, DestroysTheOutputAndReportsTheError) {
    const RefusalCase &c = GetParam();
    Image a = refusal_operand(c.type1, c.width1);
    Image b = refusal_operand(c.type2, c.width2);
    ZEL_Image *passed = nullptr;
    // A separate output has the width of the first operand, so a size error in the table comes
    // from the two inputs and not from the output.
    if (c.output == Output::kSeparate) passed = refusal_operand(c.output_type, c.width1).release();
    // The refusal destroys the output even when it is also an operand. The holder must let go of
    // it first, or the same image would be destroyed a second time at the end of the test.
    if (c.output == Output::kFirst) passed = a.release();
    if (c.output == Output::kSecond) passed = b.release();
    // A released holder is null, so the operand is taken from `passed` instead. The call then sees
    // the same pointer as operand and output.
    EXPECT_REFUSED(
        ZEL_ImageOpImage(a.get() ? a.get() : passed, c.op, b.get() ? b.get() : passed, passed),
        c.error);
    // The valid code goes back in before the holder destroys the image. The null test comes first
    // because the holder may have been released above.
    if (a && a->DataType == kNoType) a->DataType = UC;
    if (b && b->DataType == kNoType) b->DataType = UC;
}

// Among the complex cases, a grey output is a type error under ZEL_OP_LT as well as ZEL_OP_ADD,
// while ZEL_OP_AND with a complex output gets as far as the operator error. Unknown operators are
// refused with a new, a separate and an aliased output, although ZEL_BestOpDataType answers such a
// code with a byte type. Sizes are compared between the inputs even when one of them is the
// output.
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    testing::Values(RefusalCase{"WidthsDiffer", UC, 3, ZEL_OP_ADD, UC, 4, Output::kSeparate, UC,
                                ZEL_CONFLICTING_INPUT_OUTPUT},
                    RefusalCase{"SizesDifferFirstAsOutput", UC, 3, ZEL_OP_ADD, UC, 4,
                                Output::kFirst, 0, ZEL_CONFLICTING_INPUT_OUTPUT},
                    RefusalCase{"ColorInputGreyOutput", CO, 2, ZEL_OP_ADD, UC, 2, Output::kSeparate,
                                UC, ZEL_ILLEGAL_DATATYPE},
                    RefusalCase{"ColorInputIntoItsGreyPartner", UC, 2, ZEL_OP_ADD, CO, 2,
                                Output::kFirst, 0, ZEL_ILLEGAL_DATATYPE},
                    RefusalCase{"ColorOutputForGreyInputs", UC, 2, ZEL_OP_ADD, SS, 2,
                                Output::kSeparate, CO, ZEL_ILLEGAL_DATATYPE},
                    RefusalCase{"ComplexInputRealOutput", CX, 2, ZEL_OP_ADD, FL, 2,
                                Output::kSeparate, FL, ZEL_ILLEGAL_DATATYPE},
                    RefusalCase{"ComplexWithColorInput", CX, 2, ZEL_OP_ADD, CO, 2, Output::kNone, 0,
                                ZEL_ILLEGAL_DATATYPE},
                    RefusalCase{"InvalidInputType", kNoType, 2, ZEL_OP_ADD, UC, 2,
                                Output::kSeparate, UC, ZEL_ILLEGAL_DATATYPE},
                    RefusalCase{"InvalidOutputType", UC, 2, ZEL_OP_ADD, UC, 2, Output::kSeparate,
                                kNoType, ZEL_ILLEGAL_DATATYPE},
                    RefusalCase{"ComplexDivision", CX, 2, ZEL_OP_DIV, CX, 2, Output::kNone, 0,
                                ZEL_UNSUPPORTED_OPERATION},
                    RefusalCase{"ComplexInputIntoGreyPartner", CX, 2, ZEL_OP_LT, UC, 2,
                                Output::kSecond, 0, ZEL_ILLEGAL_DATATYPE},
                    RefusalCase{"ComplexAndIntoComplexOutput", UC, 2, ZEL_OP_AND, CX, 2,
                                Output::kSecond, 0, ZEL_UNSUPPORTED_OPERATION},
                    RefusalCase{"UnknownOperatorNewOutput", UC, 2, 99, UC, 2, Output::kNone, 0,
                                ZEL_UNSUPPORTED_OPERATION},
                    RefusalCase{"UnknownOperatorReusedOutput", UC, 2, 0, UC, 2, Output::kSeparate,
                                UC, ZEL_UNSUPPORTED_OPERATION},
                    RefusalCase{"UnknownOperatorFirstAsOutput", SS, 2, -43, SS, 2, Output::kFirst,
                                0, ZEL_UNSUPPORTED_OPERATION}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return info.param.name; });

// A null operand must not keep the call from taking care of the output. The first call hands over
// an image that nobody else owns any more; the second has no output to destroy and must report the
// same error.
TEST(ImageOpImageRefusal, NullInputsDestroyTheOutput) {
    Image a = image_of(UC, {1});
    EXPECT_REFUSED(ZEL_ImageOpImage(nullptr, ZEL_OP_ADD, a.get(), image_of(UC, {1}).release()),
                   ZEL_ILLEGAL_PARAMETER);
    EXPECT_REFUSED(ZEL_ImageOpImage(a.get(), ZEL_OP_ADD, nullptr, nullptr), ZEL_ILLEGAL_PARAMETER);
}

}  // namespace
