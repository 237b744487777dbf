// The last error and its table.
#include <gtest/gtest.h>

#include <thread>

#include <cstdlib>
#include <cstring>

#include <ostream>
#include <string>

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

// Every error number the public header names, by its name.
struct NamedError {
    const char *name;
    int32_t number;
};

void PrintTo(const NamedError &e, std::ostream *os) {
    *os << e.name;
}

#define ZEL_NAMED_ERROR(n) (NamedError{#n, n})
const NamedError kNamedErrors[] = {
    ZEL_NAMED_ERROR(ZEL_NO_ERROR),
    ZEL_NAMED_ERROR(ZEL_MALLOC_FAILED),
    ZEL_NAMED_ERROR(ZEL_ILLEGAL_DATATYPE),
    ZEL_NAMED_ERROR(ZEL_ILLEGAL_PARAMETER),
    ZEL_NAMED_ERROR(ZEL_CONFLICTING_INPUT_OUTPUT),
    ZEL_NAMED_ERROR(ZEL_UNSUPPORTED_OPERATION),
    ZEL_NAMED_ERROR(ZEL_NO_MATCHING_INFO),
    ZEL_NAMED_ERROR(ZEL_BAD_MATCHING_INFO),
    ZEL_NAMED_ERROR(ZEL_ILLEGAL_MATRIX),
    ZEL_NAMED_ERROR(ZEL_USER_INTERRUPT),
    ZEL_NAMED_ERROR(ZEL_IMAGE_FILE_CREATE_FAILED),
    ZEL_NAMED_ERROR(ZEL_UNKNOWN_FORMAT),
    ZEL_NAMED_ERROR(ZEL_IMAGE_READ_FAILED),
    ZEL_NAMED_ERROR(ZEL_IMAGE_WRITE_FAILED),
    ZEL_NAMED_ERROR(ZEL_INCOMPATIBLE_IMAGE),
    ZEL_NAMED_ERROR(ZEL_INCOMPATIBLE_VOLUME),
    ZEL_NAMED_ERROR(ZEL_BAD_VOLUME_NUMBER),
    ZEL_NAMED_ERROR(ZEL_BAD_SLICE_NUMBER),
    ZEL_NAMED_ERROR(ZEL_FILE_OPEN_ERROR),
    ZEL_NAMED_ERROR(ZEL_CORRUPT_FILE),
    ZEL_NAMED_ERROR(ZEL_FILE_DOESNT_EXIST),
    ZEL_NAMED_ERROR(ZEL_FILE_PERMISSION_ERROR),
    ZEL_NAMED_ERROR(ZEL_NO_SPACE_ON_DEVICE),
    ZEL_NAMED_ERROR(ZEL_READ_ONLY_FILE_SYSTEM),
    ZEL_NAMED_ERROR(ZEL_FORMAT_DOES_NOT_SUPPORT_READ),
    ZEL_NAMED_ERROR(ZEL_INCOMPATIBLE_FILE),
    ZEL_NAMED_ERROR(ZEL_FORMAT_DOES_NOT_SUPPORT_4D),
    ZEL_NAMED_ERROR(ZEL_DIRECTORY_DOESNT_EXIST),
    ZEL_NAMED_ERROR(ZEL_BAD_INPUT_SPECTRUM),
    ZEL_NAMED_ERROR(ZEL_COLORMAP_OPEN_ERROR),
    ZEL_NAMED_ERROR(ZEL_COLORMAP_CREATE_ERROR),
    ZEL_NAMED_ERROR(ZEL_BAD_COLORMAP_VALUE),
    ZEL_NAMED_ERROR(ZEL_BAD_COLORMAP_FORMAT),
    ZEL_NAMED_ERROR(ZEL_COLORMAP_READ_ERROR),
    ZEL_NAMED_ERROR(ZEL_COLORMAP_WRITE_ERROR),
};
#undef ZEL_NAMED_ERROR

class ErrorTable : public testing::TestWithParam<NamedError> {};

// A number the header names but the table lacks (or holds twice, or under
// another number) would be reported with an empty or a wrong message.
TEST_P(ErrorTable, EveryNamedNumberHasAMessageOfItsOwn) {
    const NamedError &e = GetParam();
    const std::string message = zel::error_message(e.number);
    EXPECT_FALSE(message.empty());
    for (const NamedError &other : kNamedErrors) {
        if (other.number == e.number) continue;
        EXPECT_NE(message, zel::error_message(other.number)) << "shared with " << other.name;
    }
    ZEL_SetError(ZEL_MALLOC_FAILED, "");
    const int32_t result = zel::fail(e.number);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), e.number);
    EXPECT_EQ(ZEL_GetErrorMessage(), message);
}

INSTANTIATE_TEST_SUITE_P(Named, ErrorTable, testing::ValuesIn(kNamedErrors),
                         [](const testing::TestParamInfo<NamedError> &info) {
                             return std::string(info.param.name);
                         });

// Numbers between and around the table's: no message, and fail() still
// stores the number.
TEST(Error, NumbersOutsideTheTableHaveNoMessage) {
    const int32_t unknown[] = {-1, 2, 3, 8, 9, 12, 949, 951, 1001, 1011, 1019, 2206, 0x7fffffff};
    for (int32_t number : unknown) {
        EXPECT_STREQ(zel::error_message(number), "") << number;
        zel::set_error(ZEL_MALLOC_FAILED);
        zel::set_error(number);
        EXPECT_EQ(ZEL_GetErrorNumber(), number);
        EXPECT_STREQ(ZEL_GetErrorMessage(), "") << number;
    }
}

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

// A host's own pair stays readable while the process exits: a handler that
// runs after the library's statics are gone still reads the pair it set.
// The child process starts afresh, so the pair is the first one it keeps.
constexpr char kExitMessage[] = "Host Error At Exit";

void read_last_error_at_exit() {
    const bool same =
        ZEL_GetErrorNumber() == 4242 && std::strcmp(ZEL_GetErrorMessage(), kExitMessage) == 0;
    std::_Exit(same ? 0 : 3);
}

TEST(ErrorDeathTest, HostPairIsReadableDuringExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(read_last_error_at_exit);
            ZEL_SetError(4242, kExitMessage);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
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

// What the heap wrappers add to the C library: a release by a zero-size
// reallocation (C leaves realloc(p, 0) to the implementation; a block kept
// here shows as a leak under the address sanitizer), contents kept by a
// reallocation, and a zeroed block from ZEL_Calloc (the sanitizer fills
// plain allocations, so a wrapper that skipped the clearing would show).
TEST(Heap, WrappersKeepTheirOwnRules) {
    auto *p = static_cast<unsigned char *>(ZEL_Malloc(16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        p[i] = static_cast<unsigned char>(i + 1);
    p = static_cast<unsigned char *>(ZEL_Realloc(p, 1 << 16));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p[i], i + 1);
    EXPECT_EQ(ZEL_Realloc(p, 0), nullptr);
    auto *z = static_cast<unsigned char *>(ZEL_Calloc(512, 8));
    ASSERT_NE(z, nullptr);
    int nonzero = 0;
    for (int i = 0; i < 4096; ++i)
        nonzero += z[i] != 0;
    EXPECT_EQ(nonzero, 0);
    ZEL_Free(z);
    ZEL_Free(nullptr);
    void *fresh = ZEL_Realloc(nullptr, 8);
    EXPECT_NE(fresh, nullptr);
    ZEL_Free(fresh);
}

}  // namespace

// What a thread reported inside a scope, whatever the process-wide last
// error says: clears are not failures, the last failure counts, an inner
// scope's failure reaches the outer one, and a scope without one leaves the
// outer scope's record as it was.
TEST(ThreadErrors, RecordTheLastFailureOfTheScope) {
    const zel::ThreadErrors outer;
    EXPECT_EQ(outer.last(), ZEL_NO_ERROR);
    zel::set_error(ZEL_CORRUPT_FILE);
    zel::clear_error();
    ZEL_SetError(ZEL_NO_ERROR, "No Error");
    EXPECT_EQ(outer.last(), ZEL_CORRUPT_FILE);
    {
        const zel::ThreadErrors quiet;
        EXPECT_EQ(quiet.last(), ZEL_NO_ERROR);
    }
    EXPECT_EQ(outer.last(), ZEL_CORRUPT_FILE);
    {
        const zel::ThreadErrors inner;
        zel::set_error(ZEL_IMAGE_READ_FAILED);
        EXPECT_EQ(inner.last(), ZEL_IMAGE_READ_FAILED);
    }
    EXPECT_EQ(outer.last(), ZEL_IMAGE_READ_FAILED);
    std::thread([] {
        const zel::ThreadErrors other;
        zel::set_error(ZEL_MALLOC_FAILED);
        EXPECT_EQ(other.last(), ZEL_MALLOC_FAILED);
    }).join();
    EXPECT_EQ(outer.last(), ZEL_IMAGE_READ_FAILED);
}
