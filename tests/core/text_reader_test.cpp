// The locale-free text cursor: numbers as the C library's scanf directives
// read them, lines as fgets reads them, words and literals.
#include "core/text_reader.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

using zel::IntegerBase;
using zel::NumberRead;
using zel::TextReader;

constexpr NumberRead kOk = NumberRead::kOk;
constexpr NumberRead kNone = NumberRead::kNone;
constexpr NumberRead kOut = NumberRead::kOutOfRange;
constexpr IntegerBase kDec = IntegerBase::kDecimal;
constexpr IntegerBase kAuto = IntegerBase::kAuto;

struct IntCase {
    const char *text;
    IntegerBase base;
    NumberRead result;
    int64_t value;
    size_t offset;  // after the read
};

void PrintTo(const IntCase &c, std::ostream *os) {
    *os << '"' << c.text << '"' << (c.base == kAuto ? " %i" : " %d");
}

class TextReaderInt : public testing::TestWithParam<IntCase> {};

TEST_P(TextReaderInt, ReadsAsScanfAndReportsRange) {
    const IntCase &c = GetParam();
    TextReader in(c.text);
    int32_t value = -999;
    EXPECT_EQ(in.read_int(&value, c.base), c.result);
    if (c.result != kNone) {
        EXPECT_EQ(value, c.value);
    } else {
        EXPECT_EQ(value, -999);  // untouched
    }
    EXPECT_EQ(in.offset(), c.offset);
}

const IntCase kIntCases[] = {
    IntCase{"42", kDec, kOk, 42, 2},
    IntCase{"  -17x", kDec, kOk, -17, 5},
    IntCase{"+0", kDec, kOk, 0, 2},
    IntCase{"-0", kDec, kOk, 0, 2},
    IntCase{"\t\n\v\f\r 5 6", kDec, kOk, 5, 7},
    IntCase{"000000000000000000000255", kDec, kOk, 255, 24},
    IntCase{"2147483647", kDec, kOk, 2147483647, 10},
    IntCase{"-2147483648", kDec, kOk, -2147483648LL, 11},
    IntCase{"2147483648", kDec, kOut, 2147483647, 10},
    IntCase{"-2147483649", kDec, kOut, -2147483648LL, 11},
    IntCase{"99999999999999999999999 1", kDec, kOut, 2147483647, 23},
    IntCase{"0x1A", kDec, kOk, 0, 1},
    IntCase{"12.5", kDec, kOk, 12, 2},
    IntCase{"", kDec, kNone, 0, 0},
    IntCase{"   ", kDec, kNone, 0, 0},
    IntCase{"abc", kDec, kNone, 0, 0},
    IntCase{"-", kDec, kNone, 0, 0},
    IntCase{"- 1", kDec, kNone, 0, 0},
    IntCase{"+-1", kDec, kNone, 0, 0},
    IntCase{" 0x1A", kAuto, kOk, 26, 5},
    IntCase{"0XfF", kAuto, kOk, 255, 4},
    IntCase{"-0x10", kAuto, kOk, -16, 5},
    IntCase{"017", kAuto, kOk, 15, 3},
    IntCase{"019", kAuto, kOk, 1, 2},
    IntCase{"0", kAuto, kOk, 0, 1},
    IntCase{"0x", kAuto, kOk, 0, 1},
    IntCase{"0xg", kAuto, kOk, 0, 1},
    IntCase{"4096", kAuto, kOk, 4096, 4},
    IntCase{"0x80000000", kAuto, kOut, 2147483647, 10},
};

INSTANTIATE_TEST_SUITE_P(Texts, TextReaderInt, testing::ValuesIn(kIntCases));

// Where the number is in range, sscanf of the C library reads the same value
// and the same characters.  (Out of range, scanf's result is undefined; a
// "0x" without a hex digit after it reads as 0 followed by text, as strtol
// has it, where scanf implementations differ.)
TEST(TextReaderIntScanf, AgreesWithSscanf) {
    for (const IntCase &c : kIntCases) {
        const std::string_view text = c.text;
        if (c.result != kOk || (c.base == kAuto && text.starts_with("0x") && c.offset == 1)) {
            continue;
        }
        int value = 0;
        int consumed = 0;
        ASSERT_EQ(std::sscanf(c.text, c.base == kAuto ? "%i%n" : "%d%n", &value, &consumed), 1)
            << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(consumed), c.offset) << c.text;
    }
}

TEST(TextReaderInt64, ReadsTheWholeRange) {
    struct Case {
        const char *text;
        NumberRead result;
        int64_t value;
    };
    const Case cases[] = {
        {"9223372036854775807", kOk, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", kOk, std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", kOut, std::numeric_limits<int64_t>::max()},
        {"-9223372036854775809", kOut, std::numeric_limits<int64_t>::min()},
        {"3000000000", kOk, 3000000000LL},
    };
    for (const Case &c : cases) {
        TextReader in(c.text);
        int64_t value = 0;
        EXPECT_EQ(in.read_int(&value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_TRUE(in.at_end()) << c.text;
    }
}

// The text need not end with a zero byte: a number at the end of a view
// stops there, not at what lies behind it in memory.
TEST(TextReaderView, NumbersStopAtTheEndOfTheView) {
    const std::string text = "12345";
    TextReader in(std::string_view(text).substr(0, 3));
    int32_t value = 0;
    EXPECT_EQ(in.read_int(&value), kOk);
    EXPECT_EQ(value, 123);
    double real = 0;
    TextReader doubles(std::string_view("2.75").substr(0, 3));
    EXPECT_EQ(doubles.read_double(&real), kOk);
    EXPECT_EQ(real, 2.7);
}

struct DoubleCase {
    const char *text;
    NumberRead result;
    double value;
    size_t offset;
};

void PrintTo(const DoubleCase &c, std::ostream *os) {
    *os << '"' << c.text << '"';
}

class TextReaderDouble : public testing::TestWithParam<DoubleCase> {};

TEST_P(TextReaderDouble, ReadsAsStrtodInTheCLocale) {
    const DoubleCase &c = GetParam();
    TextReader in(c.text);
    double value = -999.0;
    EXPECT_EQ(in.read_double(&value), c.result);
    if (std::isnan(c.value)) {
        EXPECT_TRUE(std::isnan(value));
    } else {
        EXPECT_EQ(value, c.result == kNone ? -999.0 : c.value);
    }
    EXPECT_EQ(in.offset(), c.offset);
}

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const DoubleCase kDoubleCases[] = {
    DoubleCase{"1.5", kOk, 1.5, 3},
    DoubleCase{" -2.5e3x", kOk, -2500.0, 7},
    DoubleCase{"+.5", kOk, 0.5, 3},
    DoubleCase{"5.", kOk, 5.0, 2},
    DoubleCase{"   1.00     4096", kOk, 1.0, 7},
    DoubleCase{"0x1p3", kOk, 8.0, 5},
    DoubleCase{"INF", kOk, kInf, 3},
    DoubleCase{"-infinity", kOk, -kInf, 9},
    DoubleCase{"nan", kOk, kNaN, 3},
    DoubleCase{"1e-400", kOk, 0.0, 6},
    DoubleCase{"1,5", kOk, 1.0, 1},
    DoubleCase{"3)", kOk, 3.0, 1},
    DoubleCase{"1e400", kOut, kInf, 5},
    DoubleCase{"-1e400", kOut, -kInf, 6},
    DoubleCase{"", kNone, 0, 0},
    DoubleCase{"  x", kNone, 0, 0},
    DoubleCase{"+.e1", kNone, 0, 0},
    DoubleCase{"-", kNone, 0, 0},
    DoubleCase{".", kNone, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Texts, TextReaderDouble, testing::ValuesIn(kDoubleCases));

TEST(TextReaderDoubleScanf, AgreesWithSscanf) {
    for (const DoubleCase &c : kDoubleCases) {
        if (c.result != kOk || std::isnan(c.value)) continue;
        double value = 0;
        int consumed = 0;
        ASSERT_EQ(std::sscanf(c.text, "%lf%n", &value, &consumed), 1) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<size_t>(consumed), c.offset) << c.text;
    }
}

TEST(TextReaderLongNumber, ReadsToTheLastDigit) {
    const std::string text = "0." + std::string(300, '0') + "1 7";
    TextReader in(text);
    double value = 0;
    EXPECT_EQ(in.read_double(&value), kOk);
    EXPECT_EQ(value, 1e-301);
    int32_t next = 0;
    EXPECT_EQ(in.read_int(&next), kOk);
    EXPECT_EQ(next, 7);
}

// The numbers read the same under a locale whose decimal point is a comma,
// which the library's own strtod would follow.
class TextReaderCommaLocale : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_F(TextReaderCommaLocale, DoublesKeepThePoint) {
    TextReader in("1.5 2,5");
    double value = 0;
    EXPECT_EQ(in.read_double(&value), kOk);
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(in.read_double(&value), kOk);
    EXPECT_EQ(value, 2.0);
    EXPECT_EQ(in.rest(), ",5");
}

struct LineCase {
    const char *name;
    std::string text;
    size_t limit;
    std::vector<std::string> lines;
};

void PrintTo(const LineCase &c, std::ostream *os) {
    *os << c.name;
}

class TextReaderLine : public testing::TestWithParam<LineCase> {};

TEST_P(TextReaderLine, ReadsAsFgets) {
    const LineCase &c = GetParam();
    TextReader in(c.text);
    std::vector<std::string> lines;
    while (const std::optional<std::string_view> line = in.read_line(c.limit)) {
        lines.emplace_back(*line);
        ASSERT_LE(lines.size(), c.text.size() + 1) << "no progress";
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(in.at_end());
}

constexpr size_t kAny = std::string_view::npos;

INSTANTIATE_TEST_SUITE_P(
    Texts, TextReaderLine,
    testing::Values(LineCase{"Plain", "ab\ncd\n", kAny, {"ab", "cd"}},
                    LineCase{"NoFinalFeed", "ab\ncd", kAny, {"ab", "cd"}},
                    LineCase{"EmptyLines", "\n\n", kAny, {"", ""}}, LineCase{"Empty", "", kAny, {}},
                    LineCase{"CarriageReturnKept", "ab\r\n", kAny, {"ab\r"}},
                    LineCase{
                        "ZeroByteKept", std::string("a\0b\n", 4), kAny, {std::string("a\0b", 3)}},
                    // fgets with 4 characters of room takes 3 of a long line
                    // and leaves the rest, line feed included, for the next.
                    LineCase{"LongLineInPieces", "abcdef\ngh\n", 3, {"abc", "def", "", "gh"}},
                    LineCase{"FeedWithinTheLimit", "ab\ncd\n", 3, {"ab", "cd"}},
                    LineCase{"ZeroLimitStillMoves", "ab", 0, {"a", "b"}}),
    [](const testing::TestParamInfo<LineCase> &info) { return info.param.name; });

TEST(TextReader, MatchesLiteralsAndWords) {
    TextReader in("ZEL_ImageFile   1.00     4096\n DataType=ZEL_FLOAT\n");
    EXPECT_FALSE(in.match("ZEL_Image_"));
    EXPECT_EQ(in.offset(), 0u);
    EXPECT_TRUE(in.match("ZEL_ImageFile"));
    double version = 0;
    EXPECT_EQ(in.read_double(&version), kOk);
    int32_t header_bytes = 0;
    EXPECT_EQ(in.read_int(&header_bytes, kAuto), kOk);
    EXPECT_EQ(header_bytes, 4096);
    EXPECT_EQ(in.read_word(), "DataType=ZEL_FLOAT");
    EXPECT_EQ(in.read_word(), "");
    EXPECT_TRUE(in.at_end());
    EXPECT_TRUE(in.match(""));
}

TEST(TextReader, AsTextViewsTheBytes) {
    const uint8_t bytes[] = {'7', ' ', '8'};
    TextReader in(zel::as_text(bytes));
    int32_t a = 0, b = 0;
    EXPECT_EQ(in.read_int(&a), kOk);
    EXPECT_EQ(in.read_int(&b), kOk);
    EXPECT_EQ(a * 10 + b, 78);
}

}  // namespace
