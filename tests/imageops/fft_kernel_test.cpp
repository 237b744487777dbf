// The kernel's builds (baseline and AVX2) against the scalar transcription,
// bit for bit, on every allowed size up to 512 x 512 and on planes large
// enough for the passes to run on several threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fft_reference.hpp"
#include "imageops/fft_kernel.hpp"
#include "zel/zel.h"

namespace {

using zel::fft::Build;

// Forward: the plane placed in rows of W/2+1 complex elements, transformed
// and unpacked.  Backward: that half spectrum packed and transformed back.
void expect_reference_bits(int32_t w, int32_t h, uint32_t seed, Build build) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const std::vector<float> values = fft_reference::random_values(int64_t{w} * h, seed);
    const int64_t stride = 2 * (int64_t{w} / 2 + 1);
    std::vector<float> spectrum(stride * h, 0.0f);
    for (int64_t y = 0; y < h; ++y)
        std::memcpy(spectrum.data() + y * stride, values.data() + y * w, sizeof(float) * w);
    ASSERT_EQ(zel::fft::transform_plane(spectrum.data(), stride, w, h, zel::fft::kForward, build),
              0);
    zel::fft::unpack_columns(spectrum.data(), stride, w, h);
    const std::vector<float> expected = fft_reference::forward(values, w, h);
    ASSERT_EQ(std::memcmp(spectrum.data(), expected.data(), expected.size() * 4), 0);

    std::vector<float> plane(int64_t{w} * h);
    zel::fft::pack_spectrum(spectrum.data(), stride, plane.data(), w, w, h);
    ASSERT_EQ(zel::fft::transform_plane(plane.data(), w, w, h, zel::fft::kBackward, build), 0);
    const std::vector<float> restored = fft_reference::backward(expected, w, h);
    ASSERT_EQ(std::memcmp(plane.data(), restored.data(), restored.size() * 4), 0);
}

class FftKernelBuild : public testing::TestWithParam<Build> {
  protected:
    void SetUp() override {
        if (!zel::fft::runs(GetParam())) GTEST_SKIP() << "the processor lacks this build";
    }
};

TEST_P(FftKernelBuild, MatchesTheScalarKernelOnEveryAllowedSize) {
    uint32_t seed = 11;
    for (int32_t w = 1; w <= 512; w *= 2) {
        for (int32_t h = 1; h <= 512; h *= 2)
            expect_reference_bits(w, h, seed++, GetParam());
    }
}

// Planes of a million values and more are cut over threads.
TEST_P(FftKernelBuild, MatchesTheScalarKernelWhenThreaded) {
    const int32_t threads = ZEL_NumberOfThreads(-1);
    ZEL_NumberOfThreads(4);
    expect_reference_bits(1024, 1024, 5, GetParam());
    expect_reference_bits(2048, 512, 6, GetParam());
    ZEL_NumberOfThreads(threads);
}

INSTANTIATE_TEST_SUITE_P(Builds, FftKernelBuild, testing::Values(Build::kBaseline, Build::kAvx2),
                         [](const testing::TestParamInfo<Build> &info) {
                             return std::string(info.param == Build::kAvx2 ? "Avx2" : "Baseline");
                         });

}  // namespace
