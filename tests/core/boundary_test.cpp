// The C ABI boundary: exceptions become the last error and a failure value.
#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "core/boundary.hpp"
#include "zel/zel.h"

namespace {

// Drives zel::boundary and zel::completes_without_bad_alloc with bodies that throw or return, then
// reads the library's last error. Each ThrowCase passes its kind to throw_kind inside the guarded
// body and names the error expected afterwards. The last error outlives a call, so each test sets
// a known one first.
struct ThrowCase {
    const char *name;
    int kind;  // 0 bad_alloc, 1 length_error, 2 runtime_error, 3 a non-standard object
    // Holds for the call given ZEL_IMAGE_READ_FAILED as its fallback: kinds 0 and 1 still give
    // ZEL_MALLOC_FAILED, kinds 2 and 3 give the fallback.
    int32_t error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ThrowCase.
void PrintTo(const ThrowCase &c, std::ostream *os) {
    *os << c.name;
}

class Boundary : public testing::TestWithParam<ThrowCase> {};

// Being noreturn lets the lambdas below declare a return type without a return statement.
[[noreturn]] void throw_kind(int kind) {
    switch (kind) {
        case 0:
            throw std::bad_alloc();
        case 1:
            throw std::length_error("too long");
        case 2:
            throw std::runtime_error("other");
        default:
            throw 42;
    }
}

TEST_P(Boundary, MapsTheExceptionAndReturnsTheFailureValue) {
    const ThrowCase &c = GetParam();
    ZEL_SetError(0, "No Error");
    const char *text =
        zel::boundary([&]() -> const char * { throw_kind(c.kind); }, ZEL_IMAGE_READ_FAILED);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);

    bool cleaned = false;
    // With a callable in place of an error code, the callable's result becomes the return value.
    const int32_t value = zel::boundary([&]() -> int32_t { throw_kind(c.kind); },
                                        [&] {
                                            cleaned = true;
                                            return int32_t{-1};
                                        });
    EXPECT_EQ(value, -1);
    EXPECT_TRUE(cleaned);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);  // also the default for other exceptions
}

INSTANTIATE_TEST_SUITE_P(Kinds, Boundary,
                         testing::Values(ThrowCase{"BadAlloc", 0, ZEL_MALLOC_FAILED},
                                         ThrowCase{"LengthError", 1, ZEL_MALLOC_FAILED},
                                         ThrowCase{"OtherError", 2, ZEL_IMAGE_READ_FAILED},
                                         ThrowCase{"NonStandard", 3, ZEL_IMAGE_READ_FAILED}),
                         [](const testing::TestParamInfo<ThrowCase> &info) {
                             // GoogleTest needs these names unique and made of letters, digits or
                             // underscores.
                             return std::string(info.param.name);
                         });

TEST(Boundary, ABodyThatReturnsLeavesTheErrorAlone) {
    // A nonzero start value exposes a reset to zero as well as a new error.
    ZEL_SetError(ZEL_USER_INTERRUPT, "User Interrupt");
    EXPECT_EQ(zel::boundary([] { return 7; }), 7);
    zel::boundary([] {});
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
}

TEST(Boundary, StepsTellAnAllocationFailureAndSetNoError) {
    ZEL_SetError(ZEL_USER_INTERRUPT, "User Interrupt");
    EXPECT_TRUE(zel::completes_without_bad_alloc([] {}));
    EXPECT_FALSE(zel::completes_without_bad_alloc([] { throw std::bad_alloc(); }));
    // A length_error counts as an allocation failure here too, as in kind 1 above.
    EXPECT_FALSE(zel::completes_without_bad_alloc([] { throw std::length_error("x"); }));
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
}

}  // namespace
