// Typed dispatch, the store rules, sizes, the output rule and number text.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include "comma_locale.hpp"
#include "core/number_text.hpp"
#include "core/pixel.hpp"
#include "core/size.hpp"

namespace {

// The callable takes the tag by value, but the test reads only static members of its type, so the
// code and band count are compile-time constants inside each call.
TEST(Dispatch, ReachesEachTagOnce) {
    const int32_t codes[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 16384};
    for (int32_t code : codes) {
        // Both results start at 0 for each code, a value no tag is expected to carry, so a result
        // left from the previous code cannot satisfy the checks.
        int32_t seen = 0;
        int bands = 0;
        EXPECT_TRUE(zel::dispatch(code, [&](auto tag) {
            seen = decltype(tag)::code;
            bands = decltype(tag)::bands;
        }));
        EXPECT_EQ(seen, code);
        EXPECT_EQ(bands, code == ZEL_COLOR ? 3 : 1);
    }
    // 3 is the codes 1 and 2 combined, not a type of its own, and has to be refused.
    EXPECT_FALSE(zel::dispatch(3, [](auto) {}));
}

// One counter serves the three callables. Ending at 1 shows that a refused type returns false
// without running its callable, and that ZEL_FLOAT ran its own exactly once.
TEST(Dispatch, MaskRefusesTypesOutsideIt) {
    int calls = 0;
    EXPECT_FALSE(zel::dispatch<zel::kScalarTypes>(ZEL_COMPLEX, [&](auto) { ++calls; }));
    EXPECT_FALSE(zel::dispatch<zel::kScalarTypes>(ZEL_COLOR, [&](auto) { ++calls; }));
    EXPECT_TRUE(zel::dispatch<zel::kScalarTypes>(ZEL_FLOAT, [&](auto) { ++calls; }));
    EXPECT_EQ(calls, 1);
}

TEST(Dispatch, TwoTypes) {
    int32_t a = 0, b = 0;
    // The two types differ, so tags handed over in swapped order would show.
    EXPECT_TRUE(zel::dispatch2(ZEL_UNSIGNED_SHORT, ZEL_DOUBLE_FLOAT, [&](auto ta, auto tb) {
        a = decltype(ta)::code;
        b = decltype(tb)::code;
    }));
    EXPECT_EQ(a, ZEL_UNSIGNED_SHORT);
    EXPECT_EQ(b, ZEL_DOUBLE_FLOAT);
    // One unknown code is enough for a refusal, even beside a valid one.
    EXPECT_FALSE(zel::dispatch2(ZEL_FLOAT, 7, [](auto, auto) {}));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Expected values are int64_t because the columns need both 4294967295 and -2147483648. Each
// stored result widens to it unchanged, so the comparisons are by value.
struct StoreCase {
    double value;
    int64_t truncate_u8, truncate_s16, truncate_u32;
    int64_t round_u8, round_s8;
    int64_t clamp_u8, clamp_s16, clamp_s32;
};

// The value as its shortest exact text ("300.7", "-inf", "1e+300").
void PrintTo(const StoreCase &c, std::ostream *os) {
    // The shortest text of a double needs at most 24 characters. std::to_chars writes no
    // terminator, so the view ends at the returned pointer.
    char text[32];
    *os << std::string_view(text, std::to_chars(text, text + sizeof text, c.value).ptr);
}

class StoreRules : public testing::TestWithParam<StoreCase> {};

// Truncating and rounding stores keep the low bits of the whole number, while the clamping store
// rounds and then limits to the element's range. NaN gives 0 in each of them.
TEST_P(StoreRules, DefinedForEveryDouble) {
    const StoreCase &c = GetParam();
    EXPECT_EQ(zel::store_truncate<uint8_t>(c.value), c.truncate_u8);
    EXPECT_EQ(zel::store_truncate<int16_t>(c.value), c.truncate_s16);
    EXPECT_EQ(zel::store_truncate<uint32_t>(c.value), c.truncate_u32);
    EXPECT_EQ(zel::store_round<uint8_t>(c.value), c.round_u8);
    EXPECT_EQ(zel::store_round<int8_t>(c.value), c.round_s8);
    EXPECT_EQ(zel::store_round_clamp<uint8_t>(c.value), c.clamp_u8);
    EXPECT_EQ(zel::store_round_clamp<int16_t>(c.value), c.clamp_s16);
    EXPECT_EQ(zel::store_round_clamp<int32_t>(c.value), c.clamp_s32);
}

// 300.7 truncates to 300, which leaves 300 - 256 = 44 in a uint8_t; it rounds to 301, which leaves
// 45, and clamps to 255. Halves round away from zero: -2.5 becomes -3, or 253 as uint8_t.
// 0.49999999999999994 is expected to round to 1, since adding 0.5 to it in double gives exactly
// 1.0. Infinity and 1e300 wrap to all one bits and minus infinity to 0, like the low bits of the
// largest and smallest int64_t.
INSTANTIATE_TEST_SUITE_P(
    Values, StoreRules,
    testing::Values(
        //        value  trunc u8 s16 u32           round u8 s8   clamp u8 s16 s32
        StoreCase{300.7, 44, 300, 300, 45, 45, 255, 301, 301},
        StoreCase{-1.0, 255, -1, 4294967295, 255, -1, 0, -1, -1},
        StoreCase{2.5, 2, 2, 2, 3, 3, 3, 3, 3},
        StoreCase{-2.5, 254, -2, 4294967294, 253, -3, 0, -3, -3},
        StoreCase{-0.4, 0, 0, 0, 0, 0, 0, 0, 0},
        StoreCase{0.49999999999999994, 0, 0, 0, 1, 1, 1, 1, 1},
        StoreCase{65536.0 + 7, 7, 7, 65543, 7, 7, 255, 32767, 65543},
        StoreCase{4294967296.0 + 3, 3, 3, 3, 3, 3, 255, 32767, 2147483647},
        StoreCase{kNaN, 0, 0, 0, 0, 0, 0, 0, 0},
        StoreCase{kInf, 255, -1, 4294967295, 255, -1, 255, 32767, 2147483647},
        StoreCase{-kInf, 0, 0, 0, 0, 0, 0, -32768, -2147483648LL},
        StoreCase{1e300, 255, -1, 4294967295, 255, -1, 255, 32767, 2147483647}));

struct FloatingStoreCase {
    double value;
    float as_float;
    double as_double;
};

void PrintTo(const FloatingStoreCase &c, std::ostream *os) {
    char text[32];
    *os << std::string_view(text, std::to_chars(text, text + sizeof text, c.value).ptr);
}

class FloatingStores : public testing::TestWithParam<FloatingStoreCase> {};

// Floating elements are not rounded and not clamped by any store: a float
// takes the value converted to float, a double the value itself.
TEST_P(FloatingStores, KeepTheValue) {
    const FloatingStoreCase &c = GetParam();
    // NaN compares unequal even to itself, so plain equality would fail the NaN case; a != a holds
    // only for NaN.
    const auto same_float = [](float a, float b) { return a == b || (a != a && b != b); };
    const auto same_double = [](double a, double b) { return a == b || (a != a && b != b); };
    EXPECT_PRED2(same_float, zel::store_truncate<float>(c.value), c.as_float);
    EXPECT_PRED2(same_float, zel::store_round<float>(c.value), c.as_float);
    EXPECT_PRED2(same_float, zel::store_round_clamp<float>(c.value), c.as_float);
    EXPECT_PRED2(same_double, zel::store_truncate<double>(c.value), c.as_double);
    EXPECT_PRED2(same_double, zel::store_round<double>(c.value), c.as_double);
    EXPECT_PRED2(same_double, zel::store_round_clamp<double>(c.value), c.as_double);
}

constexpr float kFloatInf = std::numeric_limits<float>::infinity();
// Kept as a double, which holds the largest float exactly, so it can serve as the input and as the
// expected double.
constexpr double kFloatMax = std::numeric_limits<float>::max();

// 0.1 and 1e300 tell the two columns apart: as a float the first is rounded to 0.1f and the second
// overflows to infinity, while the double keeps both.
INSTANTIATE_TEST_SUITE_P(
    Values, FloatingStores,
    testing::Values(FloatingStoreCase{2.75, 2.75f, 2.75}, FloatingStoreCase{-2.5, -2.5f, -2.5},
                    FloatingStoreCase{0.1, 0.1f, 0.1},
                    FloatingStoreCase{kFloatMax, static_cast<float>(kFloatMax), kFloatMax},
                    FloatingStoreCase{1e300, kFloatInf, 1e300},
                    FloatingStoreCase{-1e300, -kFloatInf, -1e300},
                    FloatingStoreCase{kInf, kFloatInf, kInf},
                    FloatingStoreCase{-kInf, -kFloatInf, -kInf},
                    FloatingStoreCase{kNaN, std::numeric_limits<float>::quiet_NaN(), kNaN}));

TEST(Color, PackAndUnpack) {
    // Red is the highest byte: 18 * 65536 + 52 * 256 + 86 = 1193046.
    const zel::Rgb c = zel::unpack_color(1193046.0);  // 0x123456
    EXPECT_EQ(c.r, 0x12);
    EXPECT_EQ(c.g, 0x34);
    EXPECT_EQ(c.b, 0x56);
    EXPECT_EQ(zel::pack_color(0x12, 0x34, 0x56), 1193046.0);
    const zel::Rgb n = zel::unpack_color(kNaN);
    EXPECT_EQ(n.r + n.g + n.b, 0);
}

TEST(Size, CheckedProducts) {
    EXPECT_EQ(zel::checked_size(4, 3, 2), 24);
    // A negative factor is refused even when another factor is 0.
    EXPECT_EQ(zel::checked_size(0, -1), -1);
    // The zero decides the result, although the other two factors alone give 10000000000, far
    // beyond int32_t.
    EXPECT_EQ(zel::checked_size(0, 100000, 100000), 0);
    EXPECT_EQ(zel::checked_size(65536, 32768), -1);  // 2^31 does not fit
    EXPECT_EQ(zel::checked_size(65536, 32767), 2147418112);
    // 3 * 2^30 is 3221225472, above the int32_t maximum of 2147483647; a single 2^30 stays below
    // it.
    EXPECT_FALSE(zel::fits_record(3, 1024, 1024, 1024));
    EXPECT_TRUE(zel::fits_record(1, 1024, 1024, 1024));
}

TEST(NumberText, IndependentOfTheProcessLocale) {
    zel_test::CommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale could be installed";
    char plain[16];
    std::snprintf(plain, sizeof plain, "%.1f", 2.5);
    // Without this precondition the checks below would pass even if the library followed the
    // process locale.
    ASSERT_STREQ(plain, "2,5");  // the process locale is in effect
    EXPECT_EQ(zel::format_c_string("%lf", 2.5), "2.500000");
    char text[16];
    // The returned length leaves out the terminator: "-0.25" is 5 characters.
    EXPECT_EQ(zel::format_c(text, sizeof text, "%.2f", -0.25), 5);
    EXPECT_STREQ(text, "-0.25");
    double v = 0;
    const char *end = nullptr;
    // Leading blanks are skipped, and end points at the first character that is not part of the
    // number.
    EXPECT_TRUE(zel::parse_double("  2.5xyz", &v, &end));
    EXPECT_EQ(v, 2.5);
    EXPECT_STREQ(end, "xyz");
    // A comma is no decimal separator to the library.
    EXPECT_TRUE(zel::parse_double("2,5", &v, &end));
    EXPECT_EQ(v, 2.0);
    EXPECT_STREQ(end, ",5");
    // The caller's locale is back once a call returns.
    std::snprintf(plain, sizeof plain, "%.1f", 2.5);
    // The C locale belongs to the whole process, so a change left behind by the library would
    // reach the caller's own formatting.
    EXPECT_STREQ(plain, "2,5");
}

TEST(NumberText, ParseRules) {
    double v = -1;
    EXPECT_FALSE(zel::parse_double("abc", &v));
    EXPECT_FALSE(zel::parse_double("", &v));
    EXPECT_FALSE(zel::parse_double(nullptr, &v));
    // None of the three failed parses may write to the output, so the initial -1 is still there.
    EXPECT_EQ(v, -1);
    // The pointer starts after the opening quote, so the text is 7 followed by a quote. Trailing
    // text does not fail the parse, even when no end pointer is asked for.
    EXPECT_TRUE(zel::parse_double(&"\"7\""[1], &v));
    EXPECT_EQ(v, 7);
    int32_t i = 0;
    EXPECT_TRUE(zel::parse_int(" -42 ", &i));
    EXPECT_EQ(i, -42);
    // The number is well formed but too large for int32_t, so it is refused rather than wrapped or
    // clamped.
    EXPECT_FALSE(zel::parse_int("99999999999", &i));
    EXPECT_FALSE(zel::parse_int("x1", &i));
    // A long result must come back whole, not cut to some fixed length. The temporary string lives
    // until the full expression ends, so its pointer stays valid during the call.
    EXPECT_EQ(zel::format_c_string("%s", std::string(600, 'a').c_str()).size(), 600u);
}

}  // namespace
