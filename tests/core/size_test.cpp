// Size checks: record fields hold signed 32 bits, heap blocks unsigned 32.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/size.hpp"
#include "zel/zel.h"

namespace {

struct SizeCase {
    int64_t count;
    int64_t size;
    int64_t record;  // checked_size
    int64_t heap;    // heap_size
};

class SizeChecks : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeChecks, ProductOrMinusOne) {
    const SizeCase &c = GetParam();
    EXPECT_EQ(zel::checked_size(c.count, c.size), c.record);
    EXPECT_EQ(zel::heap_size(c.count, c.size), c.heap);
    EXPECT_EQ(zel::fits_record(c.count, c.size), c.record >= 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeChecks,
    testing::Values(SizeCase{0, 8, 0, 0}, SizeCase{5, 0, 0, 0}, SizeCase{-1, 8, -1, -1},
                    SizeCase{8, -1, -1, -1}, SizeCase{INT32_MAX, 1, INT32_MAX, INT32_MAX},
                    SizeCase{int64_t{INT32_MAX} + 1, 1, -1, int64_t{INT32_MAX} + 1},
                    SizeCase{UINT32_MAX, 1, -1, UINT32_MAX},
                    SizeCase{int64_t{UINT32_MAX} + 1, 1, -1, -1},
                    // 65536 rows of 65536 doubles: the whole block is checked.
                    SizeCase{int64_t{65536} * 65536, 8, -1, -1},
                    SizeCase{int64_t{1} << 29, 8, -1, -1}));

// A zero factor does not hide a later factor too large on its own.
TEST(SizeChecks, EveryFactorIsChecked) {
    EXPECT_EQ(zel::checked_size(0, -5), -1);
    EXPECT_EQ(zel::checked_size(3, 4, 5), 60);
    EXPECT_EQ(zel::heap_size(65536, 65536, 8), -1);
}

// Point lists size their arrays by the heap check: a block size whose
// arrays the heap cannot give fails with 1.
TEST(SizeChecks, PointListsRefuseBlocksBeyondTheHeap) {
    EXPECT_EQ(ZEL_CreatePointList3(INT32_MAX), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
}

}  // namespace
