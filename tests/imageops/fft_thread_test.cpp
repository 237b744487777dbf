// Transforms and displays from several threads at once, each large enough
// to run its passes on threads of its own, give the bits of a single call.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "held.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

std::vector<uint8_t> spectrum_bytes(int seed) {
    // 1024 x 512 values: the passes are cut over two threads.
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 1024, 512, ZEL_UNSIGNED_SHORT));
    if (!image) return {};
    auto *p = static_cast<uint16_t *>(image->Mem);
    for (int i = 0; i < 1024 * 512; ++i)
        p[i] = static_cast<uint16_t>((i * 31 + seed * 977) % 4099);
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    if (!spectrum) return {};
    Held<ZEL_Image> back(ZEL_FFT2D(spectrum.get(), ZEL_BACKWARD, nullptr));
    Held<ZEL_Image> view(ZEL_MakeComplexImageViewable(spectrum.get(), 1, 1, nullptr));
    if (!back || !view) return {};
    std::vector<uint8_t> bytes;
    for (const ZEL_Image *r : {spectrum.get(), back.get(), view.get()}) {
        const auto *b = static_cast<const uint8_t *>(r->Mem);
        bytes.insert(bytes.end(), b, b + r->BytesPerImage);
    }
    return bytes;
}

TEST(FftThreads, ConcurrentCallsGiveTheResultsOfOne) {
    constexpr int kThreads = 6;
    std::vector<std::vector<uint8_t>> expected(kThreads), got(kThreads);
    for (int t = 0; t < kThreads; ++t)
        expected[t] = spectrum_bytes(t % 3);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &got] {
            for (int round = 0; round < 3; ++round)
                got[t] = spectrum_bytes(t % 3);
        });
    }
    for (std::thread &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_FALSE(expected[t].empty());
        EXPECT_TRUE(got[t] == expected[t]) << "thread " << t;
    }
}

}  // namespace
