// The 9/7 transform: its extension, perfect reconstruction, band layout, and
// agreement with PyWavelets' "bior4.4" wavelet on random lines and planes.
#include "imagefiles/wavelet_transform.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zel::BandBounds;

// Fills a plane with values between -scale and scale. The generator starts from the given seed, so
// a failing case gets the same numbers again with the same standard library.
std::vector<float> random_plane(int32_t count, uint32_t seed, float scale) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> plane(static_cast<size_t>(count));
    for (float &v : plane)
        v = value(random);
    return plane;
}

// A line of 4 mirrors with a period of 2 * (4 - 1) = 6 samples, so a margin of 4 reaches past the
// far end and has to turn back. Position 7 falls on 7 mod 6 = 1, which holds 11, and position -4
// falls on 2, which holds 12.
TEST(WaveletMirrorExtend, ShortLineContinuesTheMirroredSequence) {
    float line[12] = {0, 0, 0, 0, 10, 11, 12, 13, 0, 0, 0, 0};
    // The pointer names the first sample, not the start of the buffer. The call writes 4 floats
    // before it and 4 after the last sample, so the caller must own that room.
    zel::zel_WaveletMirrorExtend(line + 4, 4);
    const float expected[12] = {12, 13, 12, 11, 10, 11, 12, 13, 12, 11, 10, 11};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(line[i], expected[i]) << i;
}

TEST(WaveletMirrorExtend, LongLineMirrorsWithoutRepeatingTheEnds) {
    std::vector<float> line(16 + 8, 0);
    for (int i = 0; i < 16; ++i)
        line[4 + i] = static_cast<float>(i);
    zel::zel_WaveletMirrorExtend(line.data() + 4, 16);
    // With i = 1 the left neighbour is sample 1 and the right neighbour is sample 14. The end
    // samples 0 and 15 are the mirror axes and do not appear a second time.
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(line[4 - i], static_cast<float>(i));
        EXPECT_EQ(line[4 + 15 + i], static_cast<float>(15 - i));
    }
}

// Shared by both parameterised suites. With levels 0 the 2D transform is expected to leave the
// plane as it is, while the Python reference takes 0 to mean one pass over the rows.
struct PlaneCase {
    int32_t width, height, levels;
};

class WaveletRoundTrip : public testing::TestWithParam<PlaneCase> {};

TEST_P(WaveletRoundTrip, InverseGivesBackThePlane) {
    const PlaneCase c = GetParam();
    std::vector<float> plane = random_plane(c.width * c.height, 3, 1000.0f);
    const std::vector<float> original = plane;
    zel::zel_WaveletTransform2D(plane, c.width, c.height, c.levels, 1);
    // Without this check a transform that did nothing in either direction would pass the round
    // trip.
    if (c.levels > 0) {
        EXPECT_NE(plane, original);
    }
    zel::zel_WaveletTransform2D(plane, c.width, c.height, c.levels, -1);
    for (size_t i = 0; i < plane.size(); ++i) {
        // The plane is compared in single precision, so the limit is absolute: 0.02 on values up
        // to 1000, or 2 parts in 100000.
        ASSERT_NEAR(plane[i], original[i], 0.02) << i;
    }
}

// Each level halves both sides, so these sizes divide evenly down to the last level. There the
// shortest line has 4 samples, as with 64 x 32 over 4 levels (32, 16, 8, 4), which is the short
// case of the mirroring.
INSTANTIATE_TEST_SUITE_P(Planes, WaveletRoundTrip,
                         testing::Values(PlaneCase{4, 4, 1}, PlaneCase{8, 4, 1},
                                         PlaneCase{16, 16, 3}, PlaneCase{64, 32, 4},
                                         PlaneCase{128, 64, 5}, PlaneCase{8, 8, 0}));

TEST(WaveletTransform, ConstantPlaneHasZeroDetailBands) {
    const int32_t w = 32, h = 16, levels = 3;
    std::vector<float> plane(w * h, 40.0f);
    zel::zel_WaveletTransform2D(plane, w, h, levels, 1);
    for (int32_t level = 0; level < levels; ++level) {
        // Bands 12, 13 and 14 are the three detail rectangles of a level. Band 11, the low one, is
        // left out because a constant plane keeps its energy there.
        for (int32_t band : {12, 13, 14}) {
            BandBounds b{};
            ASSERT_TRUE(zel::zel_WaveletBandBounds(band, level, w, h, &b));
            for (int32_t y = b.y0; y < b.y1; ++y) {
                for (int32_t x = b.x0; x < b.x1; ++x)
                    EXPECT_NEAR(plane[y * w + x], 0.0f, 1e-3);
            }
        }
    }
    // Each level scales the low band by the filters' gain squared (2).
    EXPECT_NEAR(plane[0], 40.0f * 8.0f, 0.01);
}

TEST(WaveletBandBounds, RectanglesOfALevel) {
    struct Case {
        int32_t band, level;
        BandBounds expected;
    };
    // Level 0 is the finest: 112 x 64 splits at 56 and 32. Level 2 has been halved three times, so
    // its bands measure 14 x 8 and band 14 starts at (14, 8). The upper bounds are exclusive.
    const Case cases[] = {{11, 0, {0, 56, 0, 32}},  {12, 0, {56, 112, 0, 32}},
                          {13, 0, {0, 56, 32, 64}}, {14, 0, {56, 112, 32, 64}},
                          {11, 2, {0, 14, 0, 8}},   {14, 2, {14, 28, 8, 16}}};
    for (const Case &c : cases) {
        BandBounds b{};
        ASSERT_TRUE(zel::zel_WaveletBandBounds(c.band, c.level, 112, 64, &b));
        EXPECT_EQ(b.x0, c.expected.x0);
        EXPECT_EQ(b.x1, c.expected.x1);
        EXPECT_EQ(b.y0, c.expected.y0);
        EXPECT_EQ(b.y1, c.expected.y1);
    }
    // Band 15 does not exist. The distinct starting values show that a refusal leaves the caller's
    // bounds as they were.
    BandBounds untouched{1, 2, 3, 4};
    EXPECT_FALSE(zel::zel_WaveletBandBounds(15, 0, 112, 64, &untouched));
    EXPECT_EQ(untouched.x0, 1);
    EXPECT_EQ(untouched.y1, 4);
}

// --- Against PyWavelets -------------------------------------------------

// PyWavelets' "bior4.4" with whole-sample symmetric extension ("reflect")
// gives the same low band two samples in and the high band two samples in
// with the opposite sign; each level transforms the previous level's
// cropped low band, columns then rows, as the codec does.
constexpr const char *kReference = R"(
import sys
import numpy as np
import pywt

def analyse(a, axis):
    lo, hi = pywt.dwt(a, 'bior4.4', mode='reflect', axis=axis)
    n = a.shape[axis] // 2
    lo = np.take(lo, range(2, 2 + n), axis=axis)
    hi = -np.take(hi, range(2, 2 + n), axis=axis)
    return np.concatenate([lo, hi], axis=axis)

width, height, levels = (int(v) for v in sys.argv[2:5])
plane = np.loadtxt(sys.argv[1], dtype=np.float64).reshape(height, width)
w, h = width, height
if levels == 0:
    plane = analyse(plane, 1)
for _ in range(levels):
    block = analyse(analyse(plane[:h, :w], 0), 1)
    plane[:h, :w] = block
    w //= 2
    h //= 2
for v in plane.ravel():
    print(repr(float(v)))
)";

std::string python() {
    return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// The exit status is 0 only when the interpreter starts and both imports succeed, so one call
// covers a missing Python as well as a missing module.
bool has_pywavelets() {
    const std::string command = python() + " -c 'import numpy, pywt' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

// The reference transform of the plane over `levels` levels (0: each row
// once, as one line), or an empty vector when it failed.
std::vector<double> reference_transform(const std::vector<float> &plane, int32_t width,
                                        int32_t height, int32_t levels) {
    const auto dir = std::filesystem::temp_directory_path();
    // The process id keeps test processes running side by side apart, and the sizes keep the cases
    // of one process apart.
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(width) + "_" +
                            std::to_string(height) + "_" + std::to_string(levels);
    const auto script = dir / ("zel_wavelet_reference_" + tag + ".py");
    const auto input = dir / ("zel_wavelet_input_" + tag + ".txt");
    // The temporary stream closes at the end of this statement, so the whole script is on disk
    // before the interpreter opens it.
    std::ofstream(script) << kReference;
    {
        std::ofstream out(input);
        // Nine significant digits are enough to bring any float back to the same value, so the
        // reference starts from the same input as the C++ code.
        out.precision(9);
        for (float v : plane)
            out << v << "\n";
    }
    const std::string command = python() + " " + script.string() + " " + input.string() + " " +
                                std::to_string(width) + " " + std::to_string(height) + " " +
                                std::to_string(levels);
    std::vector<double> result;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        double v = 0;
        // Reading stops at the end of the output or at the first text that is no number. A script
        // that fails therefore gives a short or empty vector, which is why the callers compare
        // sizes first.
        while (std::fscanf(pipe, "%lf", &v) == 1)
            result.push_back(v);
        pclose(pipe);
    }
    std::filesystem::remove(script);
    std::filesystem::remove(input);
    return result;
}

class WaveletAgainstPyWavelets : public testing::TestWithParam<PlaneCase> {};

TEST_P(WaveletAgainstPyWavelets, ForwardTransformMatches) {
    if (!has_pywavelets()) GTEST_SKIP() << "python3 with numpy and pywt (python3-pywt) not found";
    const PlaneCase c = GetParam();
    const float scale = 255.0f;
    std::vector<float> plane = random_plane(c.width * c.height, 11 + c.width, scale);
    // The reference has to be taken before the transform below, which overwrites the plane in
    // place.
    const std::vector<double> expected = reference_transform(plane, c.width, c.height, c.levels);
    ASSERT_EQ(expected.size(), plane.size());
    zel::zel_WaveletTransform2D(plane, c.width, c.height, c.levels, 1);
    // The filter constants carry seven significant digits (a relative
    // error of about 5e-7 per tap, up to 1e-5 over a filter and its terms)
    // and values are stored as floats; the low band grows by 2 per level.
    const double tolerance = 6e-6 * scale * std::pow(2.0, c.levels) + 1e-3;
    // For one level the limit is 6e-6 * 255 * 2 + 0.001, about 0.004. For five levels it is about
    // 0.05.
    for (size_t i = 0; i < plane.size(); ++i) {
        ASSERT_NEAR(plane[i], expected[i], tolerance) << "coefficient " << i;
    }
}

TEST(WaveletAgainstPyWavelets, RandomRowsMatch) {
    if (!has_pywavelets()) GTEST_SKIP() << "python3 with numpy and pywt (python3-pywt) not found";
    for (const int32_t n : {4, 6, 8, 10, 16, 30, 64, 250}) {
        const int32_t rows = 5;
        const std::vector<float> input = random_plane(n * rows, 100 + n, 255.0f);
        const std::vector<double> expected = reference_transform(input, n, rows, 0);
        ASSERT_EQ(expected.size(), input.size());
        // The line has 4 spare samples on each side for the extension. The result needs none: it
        // holds n / 2 low coefficients followed by n / 2 high ones.
        std::vector<float> line(static_cast<size_t>(n) + 8), out(static_cast<size_t>(n));
        for (int32_t r = 0; r < rows; ++r) {
            std::copy_n(input.begin() + r * n, n, line.begin() + 4);
            // The test puts nothing in the margins, which hold zeros or leftovers of the previous
            // row, so a match shows that the call extends the line itself.
            zel::wavelet_analyse_line(line.data() + 4, n, out.data());
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_NEAR(out[i], expected[r * n + i], 255.0 * 8e-6) << "n " << n << " at " << i;
            }
        }
    }
}

// The 64 x 48 case covers a side that is no power of two, and 256 x 4 covers columns of the
// shortest length beside long rows.
INSTANTIATE_TEST_SUITE_P(Images, WaveletAgainstPyWavelets,
                         testing::Values(PlaneCase{256, 4, 1}, PlaneCase{4, 4, 1},
                                         PlaneCase{8, 8, 2}, PlaneCase{64, 48, 3},
                                         PlaneCase{128, 128, 5}));

}  // namespace
