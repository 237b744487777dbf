// The bounded byte cursor: field widths and byte orders, and the sticky
// failure on short input.
#include "core/byte_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using zel::ByteOrder;
using zel::ByteReader;

// Reads fields, raw bytes and views from small byte vectors and compares value, position and error
// state with what is expected. A table of FieldCase rows drives three parameterized tests: a read
// that names its byte order, the same read with one byte missing, and a read that uses the order
// given to the constructor. For the first two, read_field turns a Field tag into the matching
// reader call. The plain tests after the table cover sticky failure, block reads, views, seeking,
// skipping and empty input.
constexpr int32_t kError = 1004;

enum class Field { kU8, kU16, kI16, kU32, kI32, kU64, kF32, kF64 };

size_t width_of(Field field) {
    switch (field) {
        case Field::kU8:
            return 1;
        case Field::kU16:
        case Field::kI16:
            return 2;
        case Field::kU32:
        case Field::kI32:
        case Field::kF32:
            return 4;
        case Field::kU64:
        case Field::kF64:
            break;
    }
    // The eight-byte kinds break out to here. With no default label, a compiler that checks
    // switches can point out a new Field value that was not handled.
    return 8;
}

// Reads one field and gives its value as a double (exact for every case
// below) so that one table holds every type.
double read_field(ByteReader &in, Field field, ByteOrder order) {
    switch (field) {
        case Field::kU8:
            return in.u8();
        case Field::kU16:
            return in.u16(order);
        case Field::kI16:
            return in.i16(order);
        case Field::kU32:
            return in.u32(order);
        case Field::kI32:
            return in.i32(order);
        case Field::kU64:
            return static_cast<double>(in.u64(order));
        case Field::kF32:
            return in.f32(order);
        case Field::kF64:
            break;
    }
    return in.f64(order);
}

// One row of the table: the bytes in input order, exactly width_of(field) of them, and the number
// they must decode to.
struct FieldCase {
    const char *name;
    Field field;
    ByteOrder order;
    std::vector<uint8_t> bytes;
    double value;
};

// GoogleTest finds this function by its name and signature and uses it to print a row in failure
// messages.
void PrintTo(const FieldCase &c, std::ostream *os) {
    *os << c.name;
}

class ByteReaderField : public testing::TestWithParam<FieldCase> {};

TEST_P(ByteReaderField, ReadsTheValueAndMovesPastIt) {
    const FieldCase &c = GetParam();
    // Checks the row itself first: a wrong number of bytes would make the offset and remaining
    // checks below meaningless.
    ASSERT_EQ(c.bytes.size(), width_of(c.field));
    std::vector<uint8_t> bytes = c.bytes;
    bytes.push_back(0x5A);  // a byte after the field, left unread
    ByteReader in(bytes, kError);
    EXPECT_EQ(read_field(in, c.field, c.order), c.value);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.error(), 0);
    EXPECT_EQ(in.offset(), c.bytes.size());
    EXPECT_EQ(in.remaining(), 1u);
    // Reading the extra byte shows that the cursor really stands just behind the field, not merely
    // that offset() says so.
    EXPECT_EQ(in.u8(), 0x5A);
}

// For the U8 row the shortened vector is empty, so this also covers a read from no input at all.
TEST_P(ByteReaderField, FailsOnOneByteTooFew) {
    const FieldCase &c = GetParam();
    const std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end() - 1);
    ByteReader in(bytes, kError);
    EXPECT_EQ(read_field(in, c.field, c.order), 0.0);
    EXPECT_FALSE(in.ok());
    EXPECT_EQ(in.error(), kError);
    // Up to seven bytes were there and not consumed, yet a failed reader reports none remaining.
    EXPECT_EQ(in.remaining(), 0u);
}

// The default order of the reader is used by the reads that name none.
TEST_P(ByteReaderField, DefaultOrderIsTheReadersOrder) {
    const FieldCase &c = GetParam();
    ByteReader in(c.bytes, kError, c.order);
    double value = 0.0;
    // The calls are spelled out again because read_field passes an order on the multi-byte reads,
    // which would bypass the default under test.
    switch (c.field) {
        case Field::kU8:
            value = in.u8();
            break;
        case Field::kU16:
            value = in.u16();
            break;
        case Field::kI16:
            value = in.i16();
            break;
        case Field::kU32:
            value = in.u32();
            break;
        case Field::kI32:
            value = in.i32();
            break;
        case Field::kU64:
            value = static_cast<double>(in.u64());
            break;
        case Field::kF32:
            value = in.f32();
            break;
        case Field::kF64:
            value = in.f64();
            break;
    }
    EXPECT_EQ(value, c.value);
}

constexpr ByteOrder kLE = ByteOrder::kLittle;
constexpr ByteOrder kBE = ByteOrder::kBig;

// The bytes are picked so that a wrong order or sign shows. 8000 is 0x1F40, and swapping its bytes
// would give 16415. 0xFFFE must come out as -2 when signed, while 0xFFFFFFFE must stay 4294967294
// when unsigned. The lambda turns the row name into the test name, so row names must be unique and
// free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Fields, ByteReaderField,
    testing::Values(
        FieldCase{"U8", Field::kU8, kLE, {0xFE}, 254},
        FieldCase{"U16Little", Field::kU16, kLE, {0x40, 0x1F}, 8000},
        FieldCase{"U16Big", Field::kU16, kBE, {0x1F, 0x40}, 8000},
        FieldCase{"I16Little", Field::kI16, kLE, {0xFE, 0xFF}, -2},
        FieldCase{"I16Big", Field::kI16, kBE, {0x80, 0x00}, -32768},
        FieldCase{"U32Little", Field::kU32, kLE, {0x78, 0x56, 0x34, 0x12}, 0x12345678},
        FieldCase{"U32Big", Field::kU32, kBE, {0xFF, 0xFF, 0xFF, 0xFE}, 4294967294.0},
        FieldCase{"I32Little", Field::kI32, kLE, {0x00, 0x00, 0x00, 0x80}, -2147483648.0},
        FieldCase{"I32Big", Field::kI32, kBE, {0x01, 0x31, 0xF3, 0x8D}, 20050829},
        FieldCase{"U64Little",
                  Field::kU64,
                  kLE,
                  {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01},
                  static_cast<double>(0x0102030405060708ull)},
        FieldCase{"U64Big",
                  Field::kU64,
                  kBE,
                  {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00},
                  4294967296.0},
        FieldCase{"F32Little", Field::kF32, kLE, {0x00, 0x00, 0xC0, 0x3F}, 1.5},
        FieldCase{"F32Big", Field::kF32, kBE, {0xC1, 0x20, 0x00, 0x00}, -10.0},
        FieldCase{
            "F64Little", Field::kF64, kLE, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}, 1.0},
        FieldCase{"F64Big",
                  Field::kF64,
                  kBE,
                  {0xC0, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18},
                  -3.141592653589793}),
    [](const testing::TestParamInfo<FieldCase> &info) { return info.param.name; });

TEST(ByteReader, FailureIsStickyAndLaterReadsGiveZero) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6};
    ByteReader in(bytes, kError, kBE);
    EXPECT_EQ(in.u32(), 0x01020304u);
    EXPECT_EQ(in.u32(), 0u);  // two bytes left
    EXPECT_FALSE(in.ok());
    // The two bytes that were there are no longer read.
    EXPECT_EQ(in.u8(), 0);
    EXPECT_EQ(in.u16(), 0);
    // Zero-length moves and a seek to the start succeed on a healthy reader. Their refusal here
    // shows that no move brings a failed reader back.
    EXPECT_FALSE(in.skip(0));
    EXPECT_FALSE(in.seek(0));
    EXPECT_TRUE(in.take(0).empty());
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_EQ(in.error(), kError);
}

TEST(ByteReader, CopiesBytesAndZeroFillsOnShortInput) {
    const std::vector<uint8_t> bytes = {9, 8, 7, 6, 5};
    ByteReader in(bytes, kError);
    uint8_t out[3] = {};
    ASSERT_TRUE(in.read(out));
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{9, 8, 7}));
    // The filler makes sure that the zeros below were written by the reader. The bytes 6 and 5
    // that were still there are not handed out as a partial result.
    uint8_t more[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_FALSE(in.read(more));  // two left
    EXPECT_EQ(std::vector<uint8_t>(more, more + 3), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(in.error(), kError);
}

TEST(ByteReader, TakeViewsTheInputWithoutCopying) {
    const std::vector<uint8_t> bytes = {1, 2, 3, 4};
    ByteReader in(bytes, kError);
    in.skip(1);
    const std::span<const uint8_t> view = in.take(2);
    ASSERT_EQ(view.size(), 2u);
    // Equal addresses prove that the view points into the vector, so the vector has to outlive the
    // view.
    EXPECT_EQ(view.data(), bytes.data() + 1);
    EXPECT_EQ(in.rest().size(), 1u);
    EXPECT_EQ(in.rest().data(), bytes.data() + 3);
    // One byte is left, and a request for two gives an empty view rather than a shorter one.
    EXPECT_TRUE(in.take(2).empty());
    EXPECT_FALSE(in.ok());
}

TEST(ByteReader, SeekMovesWithinTheInputOnly) {
    const std::vector<uint8_t> bytes = {0x40, 0x1F, 0x50};
    ByteReader in(bytes, kError);
    // No order was given, so this read is little-endian: 0x40, 0x1F is 0x1F40, or 8000. After the
    // seek and set_order the same two bytes read as 0x401F.
    EXPECT_EQ(in.u16(), 8000);
    ASSERT_TRUE(in.seek(0));
    in.set_order(kBE);
    EXPECT_EQ(in.u16(), 0x401F);
    ASSERT_TRUE(in.seek(3));  // the end is a valid place
    EXPECT_EQ(in.remaining(), 0u);
    EXPECT_FALSE(in.seek(4));
    EXPECT_FALSE(in.ok());
}

TEST(ByteReader, SkipBeyondTheEndFails) {
    const std::vector<uint8_t> bytes(10, 0);
    ByteReader in(bytes, kError);
    EXPECT_TRUE(in.skip(10));
    EXPECT_TRUE(in.ok());
    ByteReader far(bytes, kError);
    EXPECT_FALSE(far.skip(SIZE_MAX));  // no wrap-around of the position
    EXPECT_EQ(far.error(), kError);
}

TEST(ByteReader, EmptyInputAllowsEmptyReads) {
    // A default span has a null data pointer, and zero-length operations must still succeed on it.
    ByteReader in(std::span<const uint8_t>(), kError);
    EXPECT_TRUE(in.skip(0));
    EXPECT_TRUE(in.take(0).empty());
    EXPECT_TRUE(in.read(std::span<uint8_t>()));
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.u8(), 0);
    EXPECT_FALSE(in.ok());
}

// A field that was read but makes no sense fails the reader like a short
// input does.
TEST(ByteReader, FailMarksTheInputBad) {
    const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 1};
    ByteReader in(bytes, kError);
    // Four 0xFF bytes read as -1. The read itself succeeds, and it is the caller's check that
    // calls fail(), after which the fifth byte is out of reach.
    const int32_t count = in.i32();
    if (count < 0) in.fail();
    EXPECT_EQ(in.error(), kError);
    EXPECT_EQ(in.u8(), 0);
}

}  // namespace
