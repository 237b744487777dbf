// Image arithmetic from several threads at once on shared inputs whose value
// ranges are cached: every thread reads the same inputs and their cached
// range, each writes its own outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "imageops_fixture.hpp"

namespace {

using zel_test::Image;

Image ramp(int32_t type, int32_t width, int32_t height, int32_t step) {
    Image image(ZEL_CreateImage(nullptr, width, height, type));
    auto *p = static_cast<int16_t *>(image->Mem);
    for (int32_t i = 0; i < width * height; ++i)
        p[i] = static_cast<int16_t>((i * step) % 60000 - 30000);
    return image;
}

TEST(ImageOpImageThreads, SharedInputsGiveEveryThreadTheSameResult) {
    Image a = ramp(ZEL_SIGNED_SHORT, 300, 200, 7);
    Image b = ramp(ZEL_SIGNED_SHORT, 300, 200, 13);
    const int32_t operators[] = {ZEL_OP_ADD, ZEL_OP_MUL, ZEL_OP_DIV, ZEL_OP_LT};
    std::vector<Image> expected;
    for (int32_t op : operators) {  // also caches both inputs' ranges
        expected.emplace_back(ZEL_ImageOpImage(a.get(), op, b.get(), nullptr));
        ASSERT_NE(expected.back(), nullptr);
    }
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 10; ++round) {
                for (size_t k = 0; k < expected.size(); ++k) {
                    Image out(ZEL_ImageOpImage(a.get(), operators[k], b.get(), nullptr));
                    const bool same = out && out->DataType == expected[k]->DataType &&
                                      std::memcmp(out->Mem, expected[k]->Mem,
                                                  static_cast<size_t>(out->BytesPerImage)) == 0;
                    mismatches[static_cast<size_t>(t)] += same ? 0 : 1;
                }
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
