// Errors, data types and byte order.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include "zel/zel.h"

namespace {

// Checks the data type codes and byte-order helpers through the C interface. Two tables drive
// parameterised suites, one row per test, and plain tests cover codes, names and pointers that fit
// no row. Several type tests first set the process-wide last error to a known number, so that
// reading it later shows whether a call changed it. The swap tests use small arrays of differing
// bytes, so a byte in the wrong place shows in the comparison.
struct DataTypeCase {
    int32_t code;
    const char *name;
    int32_t bytes;
    int32_t bands;
    double maximum;
    double minimum;
};

// Compared exactly, as a double: FLT_MAX widened to double is about 3.40282346639e38 and would not
// match this shorter literal.
constexpr double kFloatMax = 3.402823466e38;

// ZEL_COLOR gives its size per band, so a pixel takes 1 * 3 = 3 bytes. The signed char range stops
// at -127, not -128, and the double type has the float's range. ZEL_COMPLEX cannot be a row,
// because its range queries report error 7 where the shared test expects 0.
const DataTypeCase kTypes[] = {
    {ZEL_UNSIGNED_CHAR, "ZEL_UNSIGNED_CHAR", 1, 1, 255, 0},
    {ZEL_SIGNED_CHAR, "ZEL_SIGNED_CHAR", 1, 1, 127, -127},
    {ZEL_UNSIGNED_SHORT, "ZEL_UNSIGNED_SHORT", 2, 1, 65535, 0},
    {ZEL_SIGNED_SHORT, "ZEL_SIGNED_SHORT", 2, 1, 32767, -32768},
    {ZEL_UNSIGNED_INT, "ZEL_UNSIGNED_INT", 4, 1, 4294967295.0, 0},
    {ZEL_SIGNED_INT, "ZEL_SIGNED_INT", 4, 1, 2147483647.0, -2147483648.0},
    {ZEL_FLOAT, "ZEL_FLOAT", 4, 1, kFloatMax, -kFloatMax},
    {ZEL_COLOR, "ZEL_COLOR", 1, 3, 255, 0},
    {ZEL_DOUBLE_FLOAT, "ZEL_DOUBLE_FLOAT", 8, 1, kFloatMax, -kFloatMax},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DataTypeCase.
void PrintTo(const DataTypeCase &c, std::ostream *os) {
    *os << c.name;
}

class DataTypeTable : public testing::TestWithParam<DataTypeCase> {};

TEST_P(DataTypeTable, SizesRangesAndNames) {
    const DataTypeCase &c = GetParam();
    // Starts from a nonzero number so that both outcomes show: verify must leave the 5, and after
    // the maximum query it must be 0.
    ZEL_SetError(5, "Illegal Parameter");
    EXPECT_EQ(ZEL_VerifyDataType(c.code), 1);
    EXPECT_EQ(ZEL_GetErrorNumber(), 5) << "a successful verify leaves the error alone";
    EXPECT_EQ(ZEL_DataTypeToBytes(c.code), c.bytes);
    EXPECT_EQ(ZEL_DataTypeToBands(c.code), c.bands);
    EXPECT_EQ(ZEL_MaximumDataValue(c.code), c.maximum);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    // An unsigned type's minimum is 0.0, the same value an unsupported type returns, so only the
    // error number tells them apart.
    EXPECT_EQ(ZEL_MinimumDataValue(c.code), c.minimum);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    EXPECT_STREQ(zel_DataTypeNameFromInt(c.code), c.name);
    EXPECT_EQ(zel_DataTypeFromName(c.name), c.code);
}

INSTANTIATE_TEST_SUITE_P(AllRealTypes, DataTypeTable, testing::ValuesIn(kTypes));

TEST(DataType, ComplexHasSizeButNoRange) {
    EXPECT_EQ(ZEL_DataTypeToBytes(ZEL_COMPLEX), 8);
    EXPECT_EQ(ZEL_DataTypeToBands(ZEL_COMPLEX), 1);
    EXPECT_EQ(ZEL_MaximumDataValue(ZEL_COMPLEX), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), 7);
    EXPECT_EQ(ZEL_MinimumDataValue(ZEL_COMPLEX), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), 7);
    EXPECT_STREQ(ZEL_GetErrorMessage(), "Unsupported Operation");
}

TEST(DataType, InvalidCodes) {
    for (int32_t code : {0, 3, 512, -1, 16385, 0x7fffffff}) {
        // Reset before each size query, so that the 4 read afterwards comes from that call and not
        // from an earlier one.
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(ZEL_DataTypeToBytes(code), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), 4);
        EXPECT_STREQ(ZEL_GetErrorMessage(), "Illegal DataType");
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(ZEL_DataTypeToBands(code), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), 4);
        EXPECT_EQ(ZEL_VerifyDataType(code), 0);
        EXPECT_EQ(ZEL_MaximumDataValue(code), 0.0);
        EXPECT_EQ(ZEL_GetErrorNumber(), 7);
        EXPECT_STREQ(zel_DataTypeNameFromInt(code), "ZEL_UNKNOWN");
    }
}

// Case and a trailing space both count. A failed lookup gives 0, which is itself no valid code,
// and the "ZEL_UNKNOWN" returned for bad codes does not convert back to a type.
TEST(DataType, NamesMatchExactly) {
    EXPECT_EQ(zel_DataTypeFromName("ZEL_FLOAT"), 64);
    EXPECT_EQ(zel_DataTypeFromName("zel_float"), 0);
    EXPECT_EQ(zel_DataTypeFromName("ZEL_FLOAT "), 0);
    EXPECT_EQ(zel_DataTypeFromName("ZEL_COMPLEX"), 128);
    EXPECT_EQ(zel_DataTypeFromName("ZEL_UNKNOWN"), 0);
    EXPECT_EQ(zel_DataTypeFromName(""), 0);
    EXPECT_EQ(zel_DataTypeFromName(nullptr), 0);
}

TEST(ByteOrder, ScalarSwaps) {
    uint8_t two[2] = {1, 2};
    ZEL_SwapShort(two);
    EXPECT_EQ(two[0], 2);
    EXPECT_EQ(two[1], 1);
    for (auto swap4 : {ZEL_SwapInt, ZEL_SwapFloat}) {
        uint8_t four[4] = {1, 2, 3, 4};
        swap4(four);
        EXPECT_EQ(std::memcmp(four, "\x04\x03\x02\x01", 4), 0);
    }
    for (auto swap8 : {ZEL_SwapLong, ZEL_SwapDouble}) {
        uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        swap8(eight);
        EXPECT_EQ(std::memcmp(eight, "\x08\x07\x06\x05\x04\x03\x02\x01", 8), 0);
    }
}

TEST(ByteOrder, NullPointersAreLeftAlone) {
    ZEL_SetError(ZEL_NO_ERROR, nullptr);
    for (auto swap : {ZEL_SwapShort, ZEL_SwapInt, ZEL_SwapFloat, ZEL_SwapLong, ZEL_SwapDouble})
        swap(nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
}

TEST(ByteOrder, SwapBlockKeepsOddLastByte) {
    uint8_t five[5] = {1, 2, 3, 4, 5};
    ZEL_SwapBlock(five, 5);
    EXPECT_EQ(std::memcmp(five, "\x02\x01\x04\x03\x05", 5), 0);
    uint8_t one[1] = {9};
    // One byte holds no pair to swap, and a negative count must act as empty rather than become a
    // huge unsigned size.
    ZEL_SwapBlock(one, 1);
    ZEL_SwapBlock(one, -4);
    EXPECT_EQ(one[0], 9);
}

struct SwapImageCase {
    int32_t type;
    int32_t pixels;                   // pixels in the first 8 bytes
    std::array<uint8_t, 8> expected;  // those bytes after the swap
};

void PrintTo(const SwapImageCase &c, std::ostream *os) {
    *os << zel_DataTypeNameFromInt(c.type);
}

class SwapImageTable : public testing::TestWithParam<SwapImageCase> {};

TEST_P(SwapImageTable, SwapsOnePlaneByType) {
    const SwapImageCase &c = GetParam();
    // Twice the eight bytes the swapped types' plane takes, so a swap that runs on changes
    // bytes[8]: for shorts, from 9 to 10.
    uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ZEL_Image image{};
    image.Mem = bytes;
    image.DataType = c.type;
    image.PixelsPerImage = c.pixels;
    ZEL_SwapImage(&image);
    EXPECT_EQ(std::memcmp(bytes, c.expected.data(), 8), 0);
    EXPECT_EQ(bytes[8], 9) << "only the first plane is touched";
}

// The unit swapped is the component, not the pixel: a complex pixel turns as two 4-byte halves,
// while a double of the same 8 bytes is reversed whole.
INSTANTIATE_TEST_SUITE_P(
    ByType, SwapImageTable,
    testing::Values(SwapImageCase{ZEL_UNSIGNED_CHAR, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
                    SwapImageCase{ZEL_COLOR, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
                    SwapImageCase{ZEL_UNSIGNED_SHORT, 4, {2, 1, 4, 3, 6, 5, 8, 7}},
                    SwapImageCase{ZEL_SIGNED_SHORT, 4, {2, 1, 4, 3, 6, 5, 8, 7}},
                    SwapImageCase{ZEL_UNSIGNED_INT, 2, {4, 3, 2, 1, 8, 7, 6, 5}},
                    SwapImageCase{ZEL_FLOAT, 2, {4, 3, 2, 1, 8, 7, 6, 5}},
                    SwapImageCase{ZEL_COMPLEX, 1, {4, 3, 2, 1, 8, 7, 6, 5}},
                    SwapImageCase{ZEL_DOUBLE_FLOAT, 1, {8, 7, 6, 5, 4, 3, 2, 1}}));

TEST(ByteOrder, SwapImageIgnoresNullAndUnknownTypes) {
    ZEL_SwapImage(nullptr);
    uint8_t bytes[4] = {1, 2, 3, 4};
    ZEL_Image image{};
    image.Mem = bytes;
    image.DataType = 3;
    image.PixelsPerImage = 2;
    ZEL_SwapImage(&image);
    EXPECT_EQ(std::memcmp(bytes, "\x01\x02\x03\x04", 4), 0);
}

// Bits are mirrored within each byte and the bytes keep their places: 0x0F (00001111) becomes
// 0xF0, and 0xA0 (10100000) becomes 0x05.
TEST(ByteOrder, ReverseBits) {
    const uint8_t in[] = {0x01, 0x0F, 0xA0, 0x00, 0xFF};
    uint8_t out[5] = {};
    ZEL_ReverseBits(in, out, 5);
    EXPECT_EQ(std::memcmp(out, "\x80\xF0\x05\x00\xFF", 5), 0);
    uint8_t same[] = {0x01, 0x02};
    // Input and output may be the same buffer.
    ZEL_ReverseBits(same, same, 2);
    EXPECT_EQ(same[0], 0x80);
    EXPECT_EQ(same[1], 0x40);
    // A count of 0 must change nothing; one more reversal would turn 0x80 back into 0x01.
    ZEL_ReverseBits(same, same, 0);
    EXPECT_EQ(same[0], 0x80);
}

}  // namespace
