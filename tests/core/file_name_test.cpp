// Network names written with forward slashes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "zel/zel.h"

namespace {

// The name handed to the function and the text it must hold afterwards; equal texts mean that the
// name must stay as it was.
struct NameCase {
    const char *given;
    const char *expected;
};

void PrintTo(const NameCase &c, std::ostream *os) {
    *os << '"' << c.given << '"';
}

class FixPathSeparators : public testing::TestWithParam<NameCase> {};

TEST_P(FixPathSeparators, RewritesOnlyNetworkNames) {
    std::string name = GetParam().given;
    // The call rewrites the characters in place, so it works on the string's own writable buffer.
    zel_FixPathSeparators(name.data());
    EXPECT_EQ(name, GetParam().expected);
}

// Two leading slashes need a further character to count: "///" changes, "//" does not.
INSTANTIATE_TEST_SUITE_P(Names, FixPathSeparators,
                         testing::Values(NameCase{"//host/share/a.dat", R"(\\host\share\a.dat)"},
                                         NameCase{"///", R"(\\\)"}, NameCase{"//", "//"},
                                         NameCase{"/tmp/a.dat", "/tmp/a.dat"},
                                         NameCase{"a//b/c", "a//b/c"}, NameCase{"", ""}));

TEST(FixPathSeparatorsNull, IsIgnored) {
    zel_FixPathSeparators(nullptr);
}

}  // namespace
