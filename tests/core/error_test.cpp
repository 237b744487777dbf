// The last error and its table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/error.hpp"
#include "zel/zel.h"

namespace {

// The last error as the process started, read while the test program's
// globals are built, before any test or library call could set it.
const int32_t kStartNumber = ZEL_GetErrorNumber();
const std::string kStartMessage = ZEL_GetErrorMessage();

TEST(Error, NoneBeforeAnyWasSet) {
    EXPECT_EQ(kStartNumber, 0);
    EXPECT_EQ(kStartMessage, "");
}

TEST(Error, SetStoresNumberAndMessageByPointer) {
    static const char kMessage[] = "Colormap Open Error";
    EXPECT_EQ(ZEL_SetError(2200, kMessage), kMessage);
    EXPECT_EQ(ZEL_GetErrorNumber(), 2200);
    EXPECT_EQ(ZEL_GetErrorMessage(), kMessage);
}

struct TableCase {
    int32_t number;
    const char *message;
};

void PrintTo(const TableCase &c, std::ostream *os) {
    *os << c.number;
}

class ErrorTable : public testing::TestWithParam<TableCase> {};

TEST_P(ErrorTable, FailSetsTheTableMessage) {
    const TableCase &c = GetParam();
    const int32_t result = zel::fail(c.number);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.number);
    EXPECT_STREQ(ZEL_GetErrorMessage(), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTable,
    testing::Values(TableCase{0, "No Error"}, TableCase{1, "Malloc Failed"},
                    TableCase{4, "Illegal DataType"}, TableCase{5, "Illegal Parameter"},
                    TableCase{6, "Conflicting Input and/or Output Size (Type)"},
                    TableCase{7, "Unsupported Operation"}, TableCase{10, "No Matching Info"},
                    TableCase{11, "Bad Matching Info"}, TableCase{18, "Illegal Matrix"},
                    TableCase{950, "User Interrupt"}, TableCase{1002, "Image File Create Failed"},
                    TableCase{1003, "Unknown Format"}, TableCase{1004, "Image Read Failed"},
                    TableCase{1005, "Image Write Failed"}, TableCase{1006, "Incompatible Image"},
                    TableCase{1007, "Incompatible Volume"}, TableCase{1008, "Bad Volume Number"},
                    TableCase{1009, "Bad Slice Number"}, TableCase{1010, "File Open Error"},
                    TableCase{1013, "Corrupt File"}, TableCase{1014, "File Doesn't Exist"},
                    TableCase{1015, "File Permission Error"}, TableCase{1016, "No Space On Device"},
                    TableCase{1017, "Read Only File System"},
                    TableCase{1018, "Format does not Support Read"},
                    TableCase{1020, "Incompatible File"}, TableCase{1023, "Format does not support 4D"},
                    TableCase{1024, "Directory Doesn't Exist"}, TableCase{1600, "Bad Input Spectrum"},
                    TableCase{2200, "Colormap Open Error"}, TableCase{2201, "Colormap Create Error"},
                    TableCase{2202, "Bad Colormap Value"}, TableCase{2203, "Bad Colormap Format"},
                    TableCase{2204, "Colormap Read Error"}, TableCase{2205, "Colormap Write Error"}));

TEST(Error, FailConvertsToEachReturnType) {
    const double d = zel::fail(ZEL_ILLEGAL_DATATYPE);
    ZEL_Image *p = zel::fail(ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(p, nullptr);
}

// Captures what ZEL_Error prints to stderr.
std::string error_output(const char *prefix) {
    testing::internal::CaptureStderr();
    ZEL_Error(prefix);
    return testing::internal::GetCapturedStderr();
}

TEST(Error, PrintWithAndWithoutPrefix) {
    zel::set_error(2200);
    EXPECT_EQ(error_output("load"), "load:Colormap Open Error\n");
    EXPECT_EQ(error_output(""), "Colormap Open Error\n");
    EXPECT_EQ(error_output(nullptr), "Colormap Open Error\n");
}

TEST(Error, PrintWithoutMessageStoresNull) {
    ZEL_SetError(3, nullptr);
    EXPECT_STREQ(ZEL_GetErrorMessage(), "");
    EXPECT_EQ(error_output("x"), "x:NULL\n");
    EXPECT_STREQ(ZEL_GetErrorMessage(), "NULL");
    ZEL_SetError(3, "");
    EXPECT_EQ(error_output(nullptr), "NULL\n");
}

TEST(Error, ClearResetsNumberAndMessage) {
    static const char kOwnText[] = "No Error";  // equal text, another pointer
    ZEL_SetError(0, kOwnText);
    zel::clear_error();
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    EXPECT_STREQ(ZEL_GetErrorMessage(), "No Error");
    EXPECT_NE(ZEL_GetErrorMessage(), kOwnText);
    zel::set_error(ZEL_ILLEGAL_DATATYPE);
    zel::clear_error();
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    EXPECT_STREQ(ZEL_GetErrorMessage(), "No Error");
    zel::clear_error();  // already clear
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    EXPECT_STREQ(ZEL_GetErrorMessage(), "No Error");
}

TEST(Error, ConcurrentWritersLeaveAWholeValue) {
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            while (!go) {
            }
            for (int i = 0; i < 20000; ++i) zel::set_error(t % 2 ? 5 : 0);
        });
    }
    go = true;
    for (auto &t : threads) t.join();
    const int32_t n = ZEL_GetErrorNumber();
    EXPECT_TRUE(n == 0 || n == 5);
}

TEST(Heap, WrappersFollowTheUsualRules) {
    void *p = ZEL_Malloc(16);
    ASSERT_NE(p, nullptr);
    p = ZEL_Realloc(p, 64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(ZEL_Realloc(p, 0), nullptr);  // released
    auto *z = static_cast<unsigned char *>(ZEL_Calloc(4, 4));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(z[i], 0);
    ZEL_Free(z);
    ZEL_Free(nullptr);
    void *fresh = ZEL_Realloc(nullptr, 8);
    EXPECT_NE(fresh, nullptr);
    ZEL_Free(fresh);
}

}  // namespace
