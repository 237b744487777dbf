// Info strings: byte-exact texts, look-ups, removal, patterns, merging,
// history, string lists, the process locale and malformed texts.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "comma_locale.hpp"
#include "core/info_string.hpp"
#include "core/value_range.hpp"
#include "held.hpp"
#include "zel/zel.h"

namespace {

// A heap info of exactly the text's size, so that the sanitizer sees any
// read past its zero byte.
char *heap_info(const std::string &text) {
    // Allocated with the library's own function, because the library may later resize or release
    // the text.
    char *info = static_cast<char *>(ZEL_Malloc(static_cast<uint32_t>(text.size() + 1)));
    std::memcpy(info, text.c_str(), text.size() + 1);
    return info;
}

// Owns an info text and releases it at the end of the test.
class Info {
  public:
    explicit Info(const std::string &text) : text_(heap_info(text)) {}
    Info() = default;
    // Releases whatever pointer is held at the end, so a test must store the result of each call
    // that may move the text.
    ~Info() { ZEL_Free(text_); }
    // A copy would hold the same pointer, and the text would be released twice.
    Info(const Info &) = delete;
    Info &operator=(const Info &) = delete;
    // A reference to the pointer itself, so that a test can write the result back as in info.get()
    // = put(key, info.get()). Without that the destructor would release an old block.
    char *&get() { return text_; }
    std::string str() const { return text_ ? text_ : "<null>"; }

  private:
    char *text_ = nullptr;
};

// The value of a string look-up, or "<null>".
std::string get_string(const char *key, const char *info) {
    // The look-up returns a block of its own, separate from the info, which the caller has to
    // release.
    char *value = ZEL_GetStringInfo(key, info);
    std::string text = value ? value : "<null>";
    ZEL_Free(value);
    return text;
}

std::vector<std::string> list_items(const char *info) {
    const zel_test::Held<ZEL_List> list(ZEL_ListInfo(info));
    std::vector<std::string> items;
    // A failed listing gives an empty vector, just as an info without entries does; tests that
    // must tell them apart call ZEL_ListInfo directly.
    if (!list) return items;
    for (int32_t i = 0; i < list->NumberOfItems; ++i)
        items.emplace_back(list->Items[i]);
    return items;
}

// How the test names show a text: quoted with escapes, NULL for null.
std::string shown(const char *text) {
    return testing::PrintToString(text);
}

// How the test names show a number: its shortest exact text.
std::string shown(double value) {
    char text[32];
    // to_chars writes no zero byte, so the string is built from the start and the returned end.
    // The shortest form of a double takes at most 24 characters and fits in 32.
    return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// ---------------------------------------------------------------------------
// Puts

TEST(InfoPut, StringValueIsQuotedAndReplacesTheOldEntryAtTheFront) {
    Info info(" ");
    info.get() = ZEL_PutStringInfo("Modality", "MR", info.get());
    EXPECT_EQ(info.str(), " Modality=\"MR\" ");
    info.get() = ZEL_PutNumericInfo("Width", 4, info.get());
    // The text is " Width=4 Modality="MR" " at this point. The put takes the old entry out of the
    // second place and writes the new one first, so an updated key moves to the front.
    info.get() = ZEL_PutStringInfo("Modality", "CT", info.get());
    EXPECT_EQ(info.str(), " Modality=\"CT\" Width=4 ");
}

TEST(InfoPut, NullAndEmptyInfoBecomeAnEntryOfTheirOwn) {
    Info from_null;
    // Null and an empty text are both accepted as a start, and the result has the same blank on
    // either side as one made from " ".
    from_null.get() = ZEL_PutStringInfo("a", "", from_null.get());
    EXPECT_EQ(from_null.str(), " a=\"\" ");
    Info from_empty("");
    from_empty.get() = ZEL_PutNumericInfo("a", 1, from_empty.get());
    EXPECT_EQ(from_empty.str(), " a=1 ");
}

TEST(InfoPut, PatternKeyRemovesEveryMatchThenAddsItself) {
    // The pattern has to match from the first character of the key, so NumberOfSlices stays
    // although it contains "Slice".
    Info info(" SliceNumber=1 NumberOfSlices=3 SliceLocation=2");
    info.get() = ZEL_PutStringInfo("Slice*", "v", info.get());
    EXPECT_EQ(info.str(), " Slice*=\"v\" NumberOfSlices=3 ");
    // The entry matches its own key, so a second put replaces it.
    info.get() = ZEL_PutStringInfo("Slice*", "w", info.get());
    EXPECT_EQ(info.str(), " Slice*=\"w\" NumberOfSlices=3 ");
}

TEST(InfoPut, QuotedKeyMayHoldBlanksAndEquals) {
    Info info(" ");
    // The quotes are part of the key: they are stored with it and needed again for the look-up.
    info.get() = ZEL_PutStringInfo("\"a b=c\"", "v", info.get());
    EXPECT_EQ(info.str(), " \"a b=c\"=\"v\" ");
    EXPECT_EQ(get_string("\"a b=c\"", info.get()), "v");
}

struct BadKeyCase {
    const char *key;
};

void PrintTo(const BadKeyCase &c, std::ostream *os) {
    *os << shown(c.key);
}

class InfoBadKey : public testing::TestWithParam<BadKeyCase> {};

TEST_P(InfoBadKey, EveryFunctionRefusesWithNoMatchingInfo) {
    const char *key = GetParam().key;
    EXPECT_FALSE(zel::zel_IsValidInfoKey(key));
    Info info(" a=1 ");
    // Kept to compare addresses: a refused call must hand back the very same block, not an equal
    // copy of it.
    char *const before = info.get();
    using Put = char *(*)(const char *, char *);
    // Lambdas without captures convert to plain function pointers, so four different calls share
    // one loop. The removal has to stay last, since the check below picks it out as puts[3].
    const Put puts[] = {
        [](const char *k, char *i) { return ZEL_PutStringInfo(k, "v", i); },
        [](const char *k, char *i) { return ZEL_PutNumericInfo(k, 2, i); },
        [](const char *k, char *i) { return ZEL_PutFormattedInfo(k, "%f", 2, i); },
        [](const char *k, char *i) { return ZEL_RemoveInfo(k, i); },
    };
    for (Put put : puts) {
        // Cleared before each call, or an error left by the call before would pass for this one's.
        ZEL_SetError(0, "No Error");
        info.get() = put(key, info.get());
        EXPECT_EQ(info.get(), before);
        EXPECT_EQ(info.str(), " a=1 ");
        // Removal ignores a null or empty key without an error.
        const bool quiet = put == puts[3] && (!key || !*key);
        EXPECT_EQ(ZEL_GetErrorNumber(), quiet ? 0 : ZEL_NO_MATCHING_INFO);
    }
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(ZEL_GetStringInfo(key, info.get()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);
    ZEL_SetError(0, "No Error");
    // Zero is also a valid value, so just the error number tells a failure from an entry that
    // holds 0.
    EXPECT_EQ(ZEL_GetNumericInfo(key, info.get()), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);
}

// Outside quotes a blank or "=" would end the key early, and a quote without its partner leaves
// the end of the key open. The same characters are accepted in a key that is quoted as a whole.
INSTANTIATE_TEST_SUITE_P(Keys, InfoBadKey,
                         testing::Values(BadKeyCase{nullptr}, BadKeyCase{""}, BadKeyCase{"a b"},
                                         BadKeyCase{"a=b"}, BadKeyCase{"\"a"},
                                         BadKeyCase{"a\"b\"\"c"}, BadKeyCase{" "}));

TEST(InfoPut, StringValueWithADoubleQuoteIsRefused) {
    Info info(" a=1 ");
    char *const before = info.get();
    // A quote inside the value would close it too early when read back. Null is refused in the
    // same way, with the error for a bad value and not the one for a bad key. The cast gives the
    // list one common type.
    for (const char *value : {"x\"y", "\"", static_cast<const char *>(nullptr)}) {
        ZEL_SetError(0, "No Error");
        info.get() = ZEL_PutStringInfo("b", value, info.get());
        EXPECT_EQ(info.get(), before);
        EXPECT_EQ(info.str(), " a=1 ");
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    }
}

struct NumberCase {
    double value;
    const char *text;
};

void PrintTo(const NumberCase &c, std::ostream *os) {
    *os << shown(c.value);
}

class InfoNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(InfoNumber, NumericPutWritesTheExactText) {
    Info info(" ");
    info.get() = ZEL_PutNumericInfo("K", GetParam().value, info.get());
    EXPECT_EQ(info.str(), std::string(" K=") + GetParam().text + " ");
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Whole numbers in the 32-bit range print without a point, so 2147483647 is plain and 2147483648
// becomes "2147483648.". Others read as if printed with six decimals and then stripped of zeros at
// the end, point kept: 1e-9 gives 0.000000 and then "0.", and 1234567.0000004 gives "1234567.".
// Negative zero loses its sign.
INSTANTIATE_TEST_SUITE_P(
    Values, InfoNumber,
    testing::Values(NumberCase{255.0, "255"}, NumberCase{2.5, "2.5"},
                    NumberCase{4294967295.0, "4294967295."}, NumberCase{1e-9, "0."},
                    NumberCase{-2147483648.0, "-2147483648"},
                    NumberCase{2147483647.0, "2147483647"}, NumberCase{2147483648.0, "2147483648."},
                    NumberCase{-0.0, "0"}, NumberCase{-2.25, "-2.25"}, NumberCase{0.1, "0.1"},
                    NumberCase{1234567.0000004, "1234567."}, NumberCase{kNaN, "nan"},
                    NumberCase{kInf, "inf"}, NumberCase{-kInf, "-inf"}));

TEST(InfoNumber, HugeValueKeepsEveryDigit) {
    Info info(" ");
    info.get() = ZEL_PutNumericInfo("K", 1e300, info.get());
    const std::string text = info.str();
    // 1e300 has 301 digits before the point; the 2 counts the point and the blank at the end.
    ASSERT_EQ(text.size(), std::strlen(" K=") + 301 + 2);
    EXPECT_EQ(text.substr(0, 4), " K=1");
    EXPECT_EQ(text.substr(text.size() - 2), ". ");
    // Since no digit was cut, reading the text gives back exactly the same double.
    EXPECT_EQ(ZEL_GetNumericInfo("K", info.get()), 1e300);
}

struct FormatCase {
    const char *format;
    double value;
    const char *text;
};

void PrintTo(const FormatCase &c, std::ostream *os) {
    *os << shown(c.format) << " of " << shown(c.value);
}

class InfoFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(InfoFormat, FormattedPutTrimsOnlyFractionZeros) {
    const FormatCase &c = GetParam();
    Info info(" ");
    info.get() = ZEL_PutFormattedInfo("K", c.format, c.value, info.get());
    EXPECT_EQ(info.str(), std::string(" K=") + c.text + " ");
}

// Zeros go just from a fraction that ends the text. 2.500 becomes 2.5 and 3.00 becomes "3.", but
// 100 has no point and stays, and the zeros in 2.500000e+00 and 2.0mm stay because more text
// follows them. Leading zeros from a width are kept, while padding blanks are dropped.
INSTANTIATE_TEST_SUITE_P(
    Formats, InfoFormat,
    testing::Values(FormatCase{"%.0f", 100.0, "100"}, FormatCase{"%.3f", 2.5, "2.5"},
                    FormatCase{"%.2f", 3.0, "3."}, FormatCase{"%e", 2.5, "2.500000e+00"},
                    FormatCase{"%g", 100000.0, "100000"}, FormatCase{"%lf", 1.5, "1.5"},
                    FormatCase{"%08.3f", 2.5, "0002.5"}, FormatCase{"%+.1f", 10.0, "+10."},
                    FormatCase{"%#.3g", 2.0, "2."}, FormatCase{"%%%.1f", 2.5, "%2.5"},
                    FormatCase{"%.1fmm", 2.0, "2.0mm"}, FormatCase{"%.3E", 0.0, "0.000E+00"},
                    FormatCase{"%.2f", kNaN, "nan"}, FormatCase{"%.1f", 100.0, "100."},
                    // Padding would make an unquoted value with blanks: it is dropped.
                    FormatCase{"%8.2f", 3.0, "3."}, FormatCase{"% .1f", 2.5, "2.5"},
                    FormatCase{"%-8.3f", 2.5, "2.5"}));

class InfoBadFormat : public testing::TestWithParam<const char *> {};

// Bad formats are reported as an illegal parameter, and as with bad keys the same block comes back
// unchanged.
TEST_P(InfoBadFormat, IsRefusedAndTheInfoKept) {
    Info info(" a=1 ");
    char *const before = info.get();
    ZEL_SetError(0, "No Error");
    info.get() = ZEL_PutFormattedInfo("b", GetParam(), 2.5, info.get());
    EXPECT_EQ(info.get(), before);
    EXPECT_EQ(info.str(), " a=1 ");
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// Exactly one conversion of a floating type is accepted, with at most a single l before it. Others
// would read an argument that was not passed, or one of another type. A star would take a width
// from the arguments in the same way, and very large widths or precisions are refused as well.
INSTANTIATE_TEST_SUITE_P(Formats, InfoBadFormat,
                         testing::Values(nullptr, "", "abc", "%%", "%d", "%s", "%n", "%p", "%c",
                                         "%f%f", "%f %e", "%Lf", "%hf", "%llf", "%*f", "%.*f",
                                         "%1$f", "%'f", "%", "%5", "%.3", "%99999f", "%.99999f",
                                         // texts that would break the entry apart
                                         "%.1f mm", "a b%f", "\"%f", "%f\n"));

// ---------------------------------------------------------------------------
// Look-ups

struct LookupCase {
    const char *info;
    const char *key;
    const char *value;  // null: error 10
};

void PrintTo(const LookupCase &c, std::ostream *os) {
    *os << shown(c.key) << " in " << shown(c.info);
}

class InfoLookup : public testing::TestWithParam<LookupCase> {};

TEST_P(InfoLookup, StringLookUp) {
    const LookupCase &c = GetParam();
    Info info(c.info);
    // An error set beforehand, so the test can see that a successful look-up does not touch it and
    // a failed one replaces it.
    ZEL_SetError(950, "User Interrupt");
    char *value = ZEL_GetStringInfo(c.key, info.get());
    if (c.value) {
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.value);
        EXPECT_EQ(ZEL_GetErrorNumber(), 950);  // success leaves the error as it was
    } else {
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);
        EXPECT_STREQ(ZEL_GetErrorMessage(), "No Matching Info");
    }
    ZEL_Free(value);
}

// A key counts just after a blank and directly before "=", so "Width" is not found in ImageWidth,
// "Wid" not in Width, and "a=1" without its leading blank holds no key at all. An empty value is a
// success with an empty text. An unclosed quote runs to the end, and of two equal keys the first
// one wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoLookup,
    testing::Values(LookupCase{" a=\"x y\" b=2", "a", "x y"},
                    LookupCase{" a=\"x y\" b=2", "b", "2"}, LookupCase{" a= b=2", "a", ""},
                    LookupCase{" a=", "a", ""}, LookupCase{" ImageWidth=4", "Width", nullptr},
                    LookupCase{" Width=4", "Wid", nullptr}, LookupCase{"a=1", "a", nullptr},
                    LookupCase{" ", "a", nullptr}, LookupCase{"", "a", nullptr},
                    // Found inside another entry's quoted value.
                    LookupCase{" c=\"q b=5\" b=2", "b", "5\""},
                    LookupCase{" a=\"unclosed", "a", "unclosed"},
                    LookupCase{" a=1 a=2", "a", "1"}));

// A null info is reported as a missing key, not as an illegal parameter.
TEST(InfoLookup, NullInfoFails) {
    EXPECT_EQ(ZEL_GetStringInfo("a", nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);
    EXPECT_EQ(ZEL_GetNumericInfo("a", nullptr), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);
}

struct NumericLookupCase {
    const char *info;
    double value;
    // The error number afterwards: 0 for success, 10 when the key is missing, 11 when its value
    // does not start with a number.
    int32_t error;
};

void PrintTo(const NumericLookupCase &c, std::ostream *os) {
    *os << shown(c.info);
}

class InfoNumericLookup : public testing::TestWithParam<NumericLookupCase> {};

TEST_P(InfoNumericLookup, ReadsAsPercentLf) {
    const NumericLookupCase &c = GetParam();
    Info info(c.info);
    // Unlike the string look-up, a successful numeric one resets the error to 0, which shows
    // because it starts at 950. A caller can therefore tell a stored 0 from a failure, as the "
    // k=0" case needs.
    ZEL_SetError(950, "User Interrupt");
    EXPECT_EQ(ZEL_GetNumericInfo("k", info.get()), c.value);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
}

// Reading stops at the first character that cannot belong to the number, so "12abc" gives 12. A
// quote or a letter at the very start gives no number.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoNumericLookup,
    testing::Values(NumericLookupCase{" k=7", 7.0, 0}, NumericLookupCase{" k=-2.5e1 x=1", -25.0, 0},
                    NumericLookupCase{" k=12abc", 12.0, 0}, NumericLookupCase{" k=\"7\"", 0.0, 11},
                    NumericLookupCase{" k=abc", 0.0, 11}, NumericLookupCase{" k=", 0.0, 11},
                    NumericLookupCase{" j=7", 0.0, 10}, NumericLookupCase{" k=0", 0.0, 0}));

// The string put writes k="7" with quotes, and the opening quote stops the conversion, so a number
// stored as a string has to be read with the string look-up.
TEST(InfoNumericLookup, QuotedStringValueDoesNotConvert) {
    Info info(" ");
    info.get() = ZEL_PutStringInfo("k", "7", info.get());
    EXPECT_EQ(ZEL_GetNumericInfo("k", info.get()), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_BAD_MATCHING_INFO);
    EXPECT_STREQ(ZEL_GetErrorMessage(), "Bad Matching Info");
}

// ---------------------------------------------------------------------------
// Removal and patterns

struct RemoveCase {
    const char *info;
    const char *key;
    const char *result;
};

void PrintTo(const RemoveCase &c, std::ostream *os) {
    *os << shown(c.key) << " from " << shown(c.info);
}

class InfoRemove : public testing::TestWithParam<RemoveCase> {};

TEST_P(InfoRemove, EditsInPlace) {
    const RemoveCase &c = GetParam();
    Info info(c.info);
    ZEL_SetError(950, "User Interrupt");
    char *const before = info.get();
    // A removal can only shorten the text, so it keeps its block and callers need not store the
    // result.
    EXPECT_EQ(ZEL_RemoveInfo(c.key, info.get()), before);
    EXPECT_EQ(info.str(), c.result);
    EXPECT_EQ(ZEL_GetErrorNumber(), 950);  // a missing key is no error
}

// The entry goes together with the blank after it, and the blank before it stays: " a=1 b=2"
// without b is " a=1 ", without a it is " b=2". An unclosed quote takes the rest of the text with
// it, b=2 included. "a?" needs exactly one more character and removes just ab, while "a*" also
// matches a itself.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoRemove,
    testing::Values(RemoveCase{" a=1 b=2", "b", " a=1 "}, RemoveCase{" a=1", "a", " "},
                    RemoveCase{" a=1 b=2", "a", " b=2"}, RemoveCase{" a=\"x y\" b=2", "a", " b=2"},
                    RemoveCase{" a=1 b=2", "c", " a=1 b=2"}, RemoveCase{" ab=1 b=2", "b", " ab=1 "},
                    RemoveCase{" SliceNumber=1 NumberOfSlices=3 SliceLocation=2", "Slice*",
                               " NumberOfSlices=3 "},
                    RemoveCase{" a=1 b=2 c=3", "*", " "}, RemoveCase{" a=1 b=2", "", " a=1 b=2"},
                    RemoveCase{" a=\"unclosed b=2", "a", " "},
                    RemoveCase{" a=1 a=2 ab=3", "a?", " a=1 a=2 "},
                    RemoveCase{" a=1 a=2 ab=3", "a*", " "}));

TEST(InfoRemove, NullInfoIsReturned) {
    EXPECT_EQ(ZEL_RemoveInfo("a", nullptr), nullptr);
}

struct PatternCase {
    const char *pattern;
    const char *key;
    bool match;
};

void PrintTo(const PatternCase &c, std::ostream *os) {
    *os << shown(c.pattern) << " vs " << shown(c.key);
}

class InfoPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(InfoPattern, MatchesTheWholeKey) {
    const PatternCase &c = GetParam();
    // The pattern comes first and the key second; swapped, a key holding "*" would act as the
    // pattern.
    EXPECT_EQ(zel::zel_MatchPattern(c.pattern, c.key), c.match) << c.pattern << " vs " << c.key;
}

// A star may have to give back characters: in "a*b*c" against aXbYbZc both stars must stretch
// until the final c fits. A "]" directly after "[" or "[!" belongs to the set, so "[]]" is a set
// holding "]", whereas "[]" has no closing bracket and matches itself as text. A "-" at either end
// of a set stands for itself, and the reversed "[z-a]" matches "-" but not "m".
INSTANTIATE_TEST_SUITE_P(
    Rules, InfoPattern,
    testing::Values(PatternCase{"Slice*", "SliceNumber", true},
                    PatternCase{"Slice*", "Slice", true},
                    PatternCase{"Slice*", "NumberOfSlices", false}, PatternCase{"*", "", true},
                    PatternCase{"***", "abc", true}, PatternCase{"a**c", "abbbc", true},
                    PatternCase{"a*b*c", "aXbYbZc", true}, PatternCase{"a*b*c", "aXbYbZ", false},
                    PatternCase{"*a", "bab", false}, PatternCase{"?", "", false},
                    PatternCase{"?", "x", true}, PatternCase{"??", "x", false},
                    PatternCase{"a", "A", false}, PatternCase{"ab", "abc", false},
                    PatternCase{"[!a-c]x", "dx", true}, PatternCase{"[!a-c]x", "bx", false},
                    PatternCase{"[a-c]", "b", true}, PatternCase{"[a-c]", "d", false},
                    PatternCase{"a[]]b", "a]b", true}, PatternCase{"[!]]", "]", false},
                    PatternCase{"[!]]", "x", true}, PatternCase{"[a-]", "-", true},
                    PatternCase{"[-a]", "-", true}, PatternCase{"[z-a]", "-", true},
                    PatternCase{"[z-a]", "m", false}, PatternCase{"[a-a]", "a", true},
                    PatternCase{"[\x80-\xff]", "\xc3", true}, PatternCase{"[ab]c", "bc", true},
                    PatternCase{"[ab]", "ab", false},
                    // A "[" without its "]" is an ordinary character.
                    PatternCase{"a[bc", "a[bc", true}, PatternCase{"a[", "a[", true},
                    PatternCase{"[", "x", false}, PatternCase{"[]", "[]", true},
                    PatternCase{"[!", "[!", true}, PatternCase{"*[", "xx[", true}));

// ---------------------------------------------------------------------------
// Listing and merging

TEST(InfoList, ItemsAreSortedWholeEntriesWithTheirQuotes) {
    // The leading blank is not part of an item. The next check turns on the byte after the shared
    // key: "0" is 48 and "=" is 61, so the longer key comes first.
    EXPECT_EQ(list_items(" b=2 a=\"x y\""), (std::vector<std::string>{"a=\"x y\"", "b=2"}));
    // Whole-text order: "SliceLocation0001=..." before "SliceLocation=...".
    EXPECT_EQ(list_items(" SliceLocation=5 SliceLocation0001=7"),
              (std::vector<std::string>{"SliceLocation0001=7", "SliceLocation=5"}));
    // Unsigned bytes: a high byte sorts after "z".
    EXPECT_EQ(list_items(" \xe9=1 z=1"), (std::vector<std::string>{"z=1", "\xe9=1"}));
}

TEST(InfoList, EmptyAndNullInfos) {
    // An info without entries is a success with an empty list, while a null info is an error with
    // no list.
    for (const char *text : {" ", "", "    "}) {
        const zel_test::Held<ZEL_List> list(ZEL_ListInfo(text));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->NumberOfItems, 0);
        EXPECT_EQ(list->Items, nullptr);
    }
    EXPECT_EQ(ZEL_ListInfo(nullptr), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

TEST(InfoList, CreateAndDestroy) {
    zel_test::Held<ZEL_List> list(ZEL_CreateList(3));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->NumberOfItems, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list->Items[i], nullptr);
    // Destroying the list releases its texts too, so an item has to come from the library's
    // allocator.
    list->Items[1] = static_cast<char *>(ZEL_Malloc(4));
    list.reset();  // null slots skipped, the text released

    const zel_test::Held<ZEL_List> empty(ZEL_CreateList(0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->NumberOfItems, 0);

    EXPECT_EQ(ZEL_CreateList(-1), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    ZEL_DestroyList(nullptr);
}

struct MergeCase {
    const char *source;
    const char *destination;
    const char *result;
};

void PrintTo(const MergeCase &c, std::ostream *os) {
    *os << shown(c.source) << " into " << shown(c.destination);
}

class InfoMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(InfoMerge, WritesOneEntryPerKeyInKeyOrder) {
    const MergeCase &c = GetParam();
    Info source(c.source);
    Info destination(c.destination);
    // The result takes the place of the old destination, which the test does not release itself:
    // after a successful merge the former pointer must not be used again.
    destination.get() = ZEL_MergeInfo(source.get(), destination.get());
    EXPECT_EQ(destination.str(), c.result);
    // The source is only read and stays with its owner.
    EXPECT_EQ(source.str(), c.source);
}

// Keys that start with a dot stay private: the source's .p=1 is not copied, and the destination
// keeps its own .p=2. For other keys the source wins, so a=1 replaces a=0. Sorting goes by key
// alone, which puts SliceLocation before SliceLocation0001, the reverse of the order in a listing.
// With nothing to write, the result is an empty text and not a single blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, InfoMerge,
    testing::Values(MergeCase{" .p=1 a=1 c=3", " .p=2 a=0 b=2", " .p=2 a=1 b=2 c=3"},
                    MergeCase{" SliceLocation=5 SliceLocation0001=7", " SliceLocation=3",
                              " SliceLocation=5 SliceLocation0001=7"},
                    MergeCase{" ", " ", ""}, MergeCase{"", "", ""}, MergeCase{" .q=1", " ", ""},
                    MergeCase{" b=\"x y\"", " a=1", " a=1 b=\"x y\""},
                    MergeCase{" a=1", " .q=\"p q\" b=2", " .q=\"p q\" a=1 b=2"},
                    MergeCase{" z=1 y=2 x=3", "", " x=3 y=2 z=1"}));

TEST(InfoMerge, NullDestinationCopiesEverything) {
    Info source(" .p=1 a=1 c=3");
    char *copy = ZEL_MergeInfo(source.get(), nullptr);
    // With no destination the text is copied as it stands, private keys and order included, into a
    // new block that the caller releases.
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source.get());
    EXPECT_STREQ(copy, " .p=1 a=1 c=3");
    ZEL_Free(copy);
}

TEST(InfoMerge, NullSourceLeavesTheDestination) {
    Info destination(" a=1");
    // A failed merge returns null and does not take over the destination. Storing this result in
    // destination would lose the text, so the test compares it directly.
    EXPECT_EQ(ZEL_MergeInfo(nullptr, destination.get()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(destination.str(), " a=1");
}

// ---------------------------------------------------------------------------
// History

class InfoHistory : public testing::Test {
  protected:
    // The switch outlives a single call, so a test that fails while history is off would silence
    // the ones after it. "On" with a null info changes the switch and makes no entry.
    void TearDown() override { ZEL_PutHistoryInfo("On", nullptr); }
};

TEST_F(InfoHistory, AppendsWithAColon) {
    Info info(" ");
    // The put first looks for an existing History entry to extend. There is none yet, so that
    // look-up sets an error although the put itself succeeds.
    info.get() = ZEL_PutHistoryInfo("read", info.get());
    EXPECT_EQ(info.str(), " History=\"read\" ");
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);  // the first look-up missed
    info.get() = ZEL_PutHistoryInfo("flip", info.get());
    EXPECT_EQ(info.str(), " History=\"read:flip\" ");
}

TEST_F(InfoHistory, OffLeavesTheInfoUntilOn) {
    Info info(" a=1");
    char *const before = info.get();
    // The switch words travel through the same argument as history texts, and the info comes back
    // as it was.
    info.get() = ZEL_PutHistoryInfo("Off", info.get());
    info.get() = ZEL_PutHistoryInfo("read", info.get());
    EXPECT_EQ(info.get(), before);
    EXPECT_EQ(info.str(), " a=1");
    info.get() = ZEL_PutHistoryInfo("on", info.get());  // case matters: a text, not a switch
    EXPECT_EQ(info.str(), " a=1");
    info.get() = ZEL_PutHistoryInfo("On", info.get());
    info.get() = ZEL_PutHistoryInfo("flip", info.get());
    // Nothing sent while the switch was off is caught up later, so the entry starts with "flip".
    EXPECT_EQ(info.str(), " History=\"flip\" a=1");
}

TEST_F(InfoHistory, NullInfoStartsAnEntry) {
    Info info;
    info.get() = ZEL_PutHistoryInfo("made", info.get());
    EXPECT_EQ(info.str(), " History=\"made\" ");
}

// ---------------------------------------------------------------------------
// The process locale

TEST(InfoLocale, DecimalCommaLocaleWritesAndReadsPoints) {
    // Declared outside the block, because the results are compared after the comma locale has gone
    // out of scope.
    std::string text;
    double value = 0;
    double comma_value = 0;
    {
        zel_test::CommaLocale comma;
        // Without such a locale the checks would pass without proving anything, so the test is
        // skipped.
        if (!comma.active()) GTEST_SKIP() << "no decimal-comma locale could be installed";
        char plain[16];
        std::snprintf(plain, sizeof plain, "%.1f", 2.5);
        ASSERT_STREQ(plain, "2,5");  // the process locale is in effect
        Info info(" ");
        info.get() = ZEL_PutNumericInfo("a", 2.5, info.get());
        info.get() = ZEL_PutFormattedInfo("b", "%.3f", 0.25, info.get());
        // Takes the other path of the numeric put, beyond the 32-bit range, where the point at the
        // end must not turn into a comma.
        info.get() = ZEL_PutNumericInfo("c", 4294967295.0, info.get());
        text = info.str();
        Info read(" x=1.5 y=1,5");
        value = ZEL_GetNumericInfo("x", read.get());
        comma_value = ZEL_GetNumericInfo("y", read.get());
    }
    // Each put adds at the front, so the entries read in reverse order of the calls.
    EXPECT_EQ(text, " c=4294967295. b=0.25 a=2.5 ");
    EXPECT_EQ(value, 1.5);
    EXPECT_EQ(comma_value, 1.0);  // a comma ends the number
}

// ---------------------------------------------------------------------------
// Long keys and values: no fixed-size area limits them

TEST(InfoLong, KeysAndValuesOfAnyLength) {
    // The values are three times as long as the keys, up to 15000 characters.
    for (size_t length : {509u, 510u, 600u, 5000u}) {
        const std::string key(length, 'k');
        const std::string value(3 * length, 'v');
        Info info(" a=1");
        info.get() = ZEL_PutStringInfo(key.c_str(), value.c_str(), info.get());
        // This key begins with the whole of the first key, so the look-ups below also prove that a
        // shared beginning is not taken for a match.
        info.get() = ZEL_PutNumericInfo((key + "n").c_str(), 0.5, info.get());
        EXPECT_EQ(get_string(key.c_str(), info.get()), value);
        EXPECT_EQ(ZEL_GetNumericInfo((key + "n").c_str(), info.get()), 0.5);
        // The plain key removes its own entry and leaves the longer one, which the pattern then
        // matches. Both results can be dropped because removal works in place.
        ZEL_RemoveInfo(key.c_str(), info.get());
        ZEL_RemoveInfo((key + "*").c_str(), info.get());
        EXPECT_EQ(info.str(), " a=1");
    }
}

// ---------------------------------------------------------------------------
// Malformed infos: every function stops at the end of the text

class InfoMalformed : public testing::TestWithParam<const char *> {};

// Most results are released or dropped unchecked: the proof is that the sanitizer stays quiet,
// since each text fills its heap block to the last byte.
TEST_P(InfoMalformed, NoFunctionReadsPastTheEnd) {
    const std::string text = GetParam();
    // Plain keys, patterns and brackets without an end, so that both the scan of the text and the
    // pattern matching meet their limits.
    for (const char *key : {"a", "b", "a*", "[", "b[!", "*"}) {
        // A new copy for each key, because the removal and the puts further down change the text.
        Info info(text);
        ZEL_Free(ZEL_GetStringInfo(key, info.get()));
        ZEL_GetNumericInfo(key, info.get());
        ZEL_DestroyList(ZEL_ListInfo(info.get()));
        // The malformed text is merged in both directions, first as the source and then as the
        // destination.
        Info merged(" m=1");
        merged.get() = ZEL_MergeInfo(info.get(), merged.get());
        ASSERT_NE(merged.get(), nullptr);
        Info into(text);
        Info source(" .p=1 m=2");
        into.get() = ZEL_MergeInfo(source.get(), into.get());
        ASSERT_NE(into.get(), nullptr);
        ZEL_RemoveInfo(key, info.get());
        info.get() = ZEL_PutStringInfo(key, "v", info.get());
        ASSERT_NE(info.get(), nullptr);
        // However broken the rest is, the new entry stands at the front and is found before
        // anything in the old text.
        EXPECT_EQ(get_string(key, info.get()), "v");
        info.get() = ZEL_PutNumericInfo(key, 7, info.get());
        EXPECT_EQ(ZEL_GetNumericInfo(key, info.get()), 7.0);
    }
}

// They include missing leading blanks, entries with no "=", empty keys, unclosed quotes and text
// that goes on directly after a closing quote.
INSTANTIATE_TEST_SUITE_P(Texts, InfoMalformed,
                         testing::Values("a", " a", " a b", " a=\"", " a=\"x", " b=2 a=\"x y", "=",
                                         " ==", " =\"", "\"", " a=\"x\"b=2", " a=1\"x y\"", " a",
                                         " [=1", " a==b", "a=1"));

TEST(InfoMalformed, ListingYieldsWhatTheTextHolds) {
    // An unclosed quote makes the item run to the end of the text, and the item is not repaired.
    EXPECT_EQ(list_items(" a=\"x y"), (std::vector<std::string>{"a=\"x y"}));
    EXPECT_EQ(list_items(" junk"), (std::vector<std::string>{"junk"}));
    // A closing quote ends the entry even when no blank follows, so b=2 becomes an item of its
    // own.
    EXPECT_EQ(list_items(" a=\"x\"b=2"), (std::vector<std::string>{"a=\"x\"", "b=2"}));
    // Listing does without the leading blank that a look-up needs: the same text gives an item
    // here but no value for the key a.
    EXPECT_EQ(list_items("a=1"), (std::vector<std::string>{"a=1"}));
}

// ---------------------------------------------------------------------------
// The value-range cache over these functions

TEST(InfoValueRange, PutReadAndRemove) {
    Info info(" a=1");
    // The maximum is put first and the minimum after it, each at the front, which explains the
    // order of the expected text.
    ASSERT_TRUE(zel::put_value_range(info.get(), 255, 0));
    EXPECT_EQ(info.str(), " MinimumDataValue=0 MaximumDataValue=255 a=1");
    double hi = 0;
    double lo = 0;
    EXPECT_TRUE(zel::cached_value_range(info.get(), &hi, &lo));
    EXPECT_EQ(hi, 255);
    EXPECT_EQ(lo, 0);
    ASSERT_TRUE(zel::put_value_range(info.get(), 3, 3));  // not strictly below: not trusted
    EXPECT_FALSE(zel::cached_value_range(info.get(), &hi, &lo));
    zel::remove_value_range(info.get());
    // Both keys go and the text returns to what it was, with the other entry in place.
    EXPECT_EQ(info.str(), " a=1");
    EXPECT_FALSE(zel::cached_value_range(info.get(), &hi, &lo));
}

}  // namespace
