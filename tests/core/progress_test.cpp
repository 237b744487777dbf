// The progress, display and counter callbacks.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "core/progress.hpp"
#include "zel/zel.h"

namespace {

// The callbacks are plain function pointers with no context argument, so what they record and what
// they answer has to live in globals. reset_progress() restores both around each test.
std::vector<int32_t> g_percents;
int32_t g_answer = 1;

int32_t record_percent(int32_t percent) {
    g_percents.push_back(percent);
    return g_answer;
}

// Answers 7, which differs from the 1 returned when no callback runs, so the result shows which
// callback was called.
int32_t other_callback(int32_t) {
    return 7;
}

// Leaves no callback installed, none parked and the depth at 0, whatever
// other tests did; the last percent becomes a value no test passes.
void reset_progress() {
    // Enabling comes first because it may put a parked callback back, which the next call then
    // removes. The percent is set last, when no callback is left to be called with it.
    ZEL_EnableProgress();
    ZEL_ProgressFunction(nullptr);
    ZEL_Progress(-12345);
    g_percents.clear();
    g_answer = 1;
}

class Progress : public testing::Test {
  protected:
    // The library keeps its progress state between tests, so it is reset on both sides: before,
    // against what earlier tests left, and after, for those that follow.
    void SetUp() override { reset_progress(); }
    void TearDown() override { reset_progress(); }
};

TEST_F(Progress, RepeatedPercentCallsTheCallbackOnce) {
    EXPECT_EQ(ZEL_ProgressFunction(record_percent), record_percent);
    g_answer = 0;
    EXPECT_EQ(ZEL_Progress(5), 0);
    // A repeated percent returns 1 without a call, even though the callback answered 0 the first
    // time. A request to stop is therefore seen only in the call that reported the new percent.
    EXPECT_EQ(ZEL_Progress(5), 1);
    EXPECT_EQ(ZEL_Progress(6), 0);
    EXPECT_EQ(g_percents, (std::vector<int32_t>{5, 6}));
}

TEST_F(Progress, LastPercentCarriesOverToTheNextOperation) {
    ZEL_ProgressFunction(record_percent);
    for (int slice = 0; slice < 4; ++slice)
        ZEL_Progress(100 * (slice + 1) / 4);
    // The last percent is not cleared between operations, so this 100 counts as a repeat of the
    // one that ended the loop.
    ZEL_Progress(100);  // a one-slice operation next
    EXPECT_EQ(g_percents, (std::vector<int32_t>{25, 50, 75, 100}));
}

TEST_F(Progress, WithoutCallbackThePercentIsStillRecorded) {
    EXPECT_EQ(ZEL_Progress(42), 1);
    ZEL_ProgressFunction(record_percent);
    // Installing a callback does not forget the 42 recorded before it, so the callback is not told
    // about it.
    EXPECT_EQ(ZEL_Progress(42), 1);
    EXPECT_TRUE(g_percents.empty());
}

TEST_F(Progress, DisableNests) {
    ZEL_ProgressFunction(record_percent);
    ZEL_DisableProgress();
    ZEL_DisableProgress();
    // Each step uses a new percent, so the silence comes from the disabled state and not from
    // repetition. After two disables the first enable still leaves one level.
    ZEL_Progress(1);
    ZEL_EnableProgress();
    ZEL_Progress(2);
    EXPECT_TRUE(g_percents.empty());
    ZEL_EnableProgress();
    ZEL_Progress(3);
    EXPECT_EQ(g_percents, (std::vector<int32_t>{3}));
}

TEST_F(Progress, InstallingResetsTheDepth) {
    ZEL_DisableProgress();
    ZEL_DisableProgress();
    // Installing sets the depth back to 0, so the callback works at once without the two matching
    // enables.
    ZEL_ProgressFunction(record_percent);
    ZEL_Progress(1);
    EXPECT_EQ(g_percents, (std::vector<int32_t>{1}));
}

TEST_F(Progress, UnmatchedEnableKeepsTheInstalledCallback) {
    ZEL_ProgressFunction(record_percent);
    ZEL_EnableProgress();
    ZEL_Progress(1);
    EXPECT_EQ(g_percents, (std::vector<int32_t>{1}));
}

TEST_F(Progress, UnmatchedEnablePutsBackAParkedCallback) {
    ZEL_ProgressFunction(record_percent);
    ZEL_DisableProgress();                 // parks record_percent
    ZEL_ProgressFunction(other_callback);  // depth back to 0
    EXPECT_EQ(ZEL_Progress(1), 7);
    // The depth is already 0, but record_percent is still parked and replaces other_callback. The
    // next call therefore answers 1 instead of 7.
    ZEL_EnableProgress();
    EXPECT_EQ(ZEL_Progress(2), 1);
    EXPECT_EQ(g_percents, (std::vector<int32_t>{2}));
}

TEST_F(Progress, ReportProgressStopsWithUserInterrupt) {
    ZEL_ProgressFunction(record_percent);
    ZEL_SetError(0, "No Error");
    EXPECT_TRUE(zel::report_progress(1, 3));
    g_answer = 0;
    // The percent is cut to a whole number, 100 * 2 / 3 = 66. An answer of 0 from the callback
    // turns into false and sets the error.
    EXPECT_FALSE(zel::report_progress(2, 3));
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
    EXPECT_STREQ(ZEL_GetErrorMessage(), "User Interrupt");
    EXPECT_EQ(g_percents, (std::vector<int32_t>{33, 66}));
}

// Display callbacks: each records the text it was asked to show.
std::vector<std::string> g_shown;
// Holds the format strings as received, apart from the finished texts, so that a test can see how
// the text was handed over.
std::vector<std::string> g_formats;

// Formats like a real host would. The buffer is well above the longest text used here, 1006
// characters, so a cut text would come from the library.
int32_t show(const char *format, ...) {
    g_formats.emplace_back(format);
    va_list args;
    va_start(args, format);
    char text[4096];
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_shown.emplace_back(text);
    return 3;
}

// Reads its first extra argument as a string without looking at the format, which works only
// because the library passes the finished text that way.
int32_t show_second(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const char *text = va_arg(args, const char *);
    va_end(args);
    g_shown.emplace_back(std::string("second:") + text);
    return 4;
}

class Display : public testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        ZEL_DisplayProgressFunction(nullptr);
        ZEL_DisplayVProgressFunction(nullptr);
        g_shown.clear();
        g_formats.clear();
    }
};

TEST_F(Display, WithoutCallbackReturnsOne) {
    EXPECT_EQ(ZEL_DisplayProgress("%d", 1), 1);
    EXPECT_EQ(ZEL_DisplayVProgress("%d", 1), 1);
}

TEST_F(Display, CallbackShowsTheHostsText) {
    EXPECT_EQ(ZEL_DisplayProgressFunction(show), show);
    EXPECT_EQ(ZEL_DisplayProgress("Slice %d of %s (%.2f%%)", 3, "ten", 30.0), 3);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0], "Slice 3 of ten (30.00%)");
    // The text arrives finished, as an argument to a plain "%s". Passed as the format itself, its
    // closing percent sign would be interpreted again.
    EXPECT_EQ(g_formats[0], "%s");
}

TEST_F(Display, LongTextIsNotTruncated) {
    ZEL_DisplayProgressFunction(show);
    const std::string long_text(1000, 'x');
    // The number at the end makes 1006 characters and would be the first part lost if the text
    // were cut.
    ZEL_DisplayProgress("%s|%d", long_text.c_str(), 12345);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0], long_text + "|12345");
}

TEST_F(Display, TheTwoCallbacksAreSeparate) {
    EXPECT_EQ(ZEL_DisplayVProgressFunction(show_second), show_second);
    // Only the second callback is installed, so the first function returns 1 and shows nothing.
    EXPECT_EQ(ZEL_DisplayProgress("first"), 1);
    EXPECT_EQ(ZEL_DisplayVProgress("%s-%d", "v", 2), 4);
    EXPECT_EQ(g_shown, (std::vector<std::string>{"second:v-2"}));
}

// A null format is refused with 5, with or without a callback, and never
// reaches the host's callback.
struct NullFormatCase {
    const char *label;
    int32_t (*display)(const char *, ...);
    ZEL_DisplayCallback (*install)(ZEL_DisplayCallback);
    bool installed;
};

void PrintTo(const NullFormatCase &c, std::ostream *os) {
    *os << c.label;
}

class DisplayNullFormat : public Display, public testing::WithParamInterface<NullFormatCase> {};

TEST_P(DisplayNullFormat, IsRefusedWithoutCallingTheHost) {
    const NullFormatCase &c = GetParam();
    // Otherwise no callback is present, because the fixture has just removed both.
    if (c.installed) c.install(show);
    ZEL_SetError(ZEL_NO_ERROR, "No Error");
    EXPECT_EQ(c.display(nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_STREQ(ZEL_GetErrorMessage(), "Illegal Parameter");
    EXPECT_TRUE(g_formats.empty());
    EXPECT_TRUE(g_shown.empty());
}

INSTANTIATE_TEST_SUITE_P(Both, DisplayNullFormat,
                         testing::Values(NullFormatCase{"first_installed", ZEL_DisplayProgress,
                                                        ZEL_DisplayProgressFunction, true},
                                         NullFormatCase{"first_absent", ZEL_DisplayProgress,
                                                        ZEL_DisplayProgressFunction, false},
                                         NullFormatCase{"second_installed", ZEL_DisplayVProgress,
                                                        ZEL_DisplayVProgressFunction, true},
                                         NullFormatCase{"second_absent", ZEL_DisplayVProgress,
                                                        ZEL_DisplayVProgressFunction, false}),
                         [](const testing::TestParamInfo<NullFormatCase> &info) {
                             // GoogleTest needs distinct names of letters, digits and underscores
                             // here, which the labels are.
                             return std::string(info.param.label);
                         });

// Counter: reported only when the count moved by more than 1% of itself.
std::vector<int32_t> g_counts;
// Answers 9, so a reported count can be told from the 1 returned when nothing is reported.
int32_t record_count(int32_t count) {
    g_counts.push_back(count);
    return 9;
}

struct CounterCase {
    int32_t last;
    int32_t count;
    bool reported;
};

void PrintTo(const CounterCase &c, std::ostream *os) {
    *os << "last " << c.last << ", count " << c.count;
}

class Counter : public testing::TestWithParam<CounterCase> {
  protected:
    void SetUp() override {
        ZEL_CounterFunction(record_count);
        // A count of 0 makes 0 the starting point for the next comparison, whatever was counted
        // before.
        ZEL_Counter(0);
        g_counts.clear();
    }
    void TearDown() override {
        ZEL_Counter(0);
        ZEL_CounterFunction(nullptr);
    }
};

TEST_P(Counter, ReportsChangesAboveOnePercent) {
    const CounterCase &c = GetParam();
    // Reporting c.last first makes it the count that the next one is compared with. For 0 the
    // fixture has already done so.
    if (c.last != 0) {
        ASSERT_EQ(ZEL_Counter(c.last), 9);
    }
    g_counts.clear();
    EXPECT_EQ(ZEL_Counter(c.count), c.reported ? 9 : 1);
    EXPECT_EQ(g_counts, c.reported ? std::vector<int32_t>{c.count} : std::vector<int32_t>{});
}

// The change is divided by the new count, not the last one. From 100 to 99 it is 1/99, just above
// 1%, but from 100 to 101 it is 1/101, just below. From 1000, 1010 gives 10/1010 and stays silent,
// while 1011 gives 11/1011 and is reported. A negative count makes the ratio negative, which is
// never above the limit.
INSTANTIATE_TEST_SUITE_P(Ratios, Counter,
                         testing::Values(CounterCase{0, 7, true},
                                         CounterCase{99, 100, false},  // exactly 1%
                                         CounterCase{99, 102, true}, CounterCase{100, 101, false},
                                         CounterCase{100, 99, true}, CounterCase{200, 202, false},
                                         CounterCase{1000, 1010, false},
                                         CounterCase{1000, 1011, true},
                                         CounterCase{50, -50, false},  // negative ratio
                                         CounterCase{100, -2147483647 - 1, false}));

TEST(CounterState, UnreportedCountsDoNotMoveTheLastCount) {
    ZEL_CounterFunction(record_count);
    ZEL_Counter(0);
    g_counts.clear();
    ZEL_Counter(100);
    ZEL_Counter(100);  // no change
    ZEL_Counter(101);  // below 1% of 101
    // Reported because the comparison is still with 100. Had 101 become the last count, the change
    // would be 1/102 and stay silent.
    ZEL_Counter(102);  // 2% of 102 from 100
    EXPECT_EQ(g_counts, (std::vector<int32_t>{100, 102}));
    // Going back to 0 is not reported, yet it does move the last count, so the 1 that follows is
    // reported.
    EXPECT_EQ(ZEL_Counter(0), 1);
    EXPECT_EQ(ZEL_Counter(1), 9);  // from 0 again
    ZEL_Counter(0);
    EXPECT_EQ(ZEL_CounterFunction(nullptr), nullptr);
    EXPECT_EQ(ZEL_Counter(500), 1);
}

}  // namespace
