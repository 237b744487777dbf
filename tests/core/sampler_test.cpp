// The samplers, checked against values worked by hand on small fixtures: a
// 4 x 3 x 5 volume (and a 4 x 3 image) whose value is linear in the
// position, which linear interpolation reproduces exactly and cubic
// convolution reproduces wherever its four taps are distinct.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/sampler.hpp"
#include "held.hpp"
#include "sampler_fixture.hpp"
#include "zel/zel.h"

namespace {

using sampler_test::TestImage;
using sampler_test::TestVolume;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The twelve samplers behind one call: pixel samplers use x and y only.
enum class Sampler {
    NearestVoxel,
    NearestVoxelD,
    NearestPixel,
    LinearVoxel,
    LinearVoxelD,
    LinearPixel,
    CubicVoxel,
    CubicVoxelD,
    CubicPixel,
    SincVoxel,
    SincVoxelD,
    SincPixel,
};
constexpr Sampler kAllSamplers[] = {
    Sampler::NearestVoxel, Sampler::NearestVoxelD, Sampler::NearestPixel, Sampler::LinearVoxel,
    Sampler::LinearVoxelD, Sampler::LinearPixel,   Sampler::CubicVoxel,   Sampler::CubicVoxelD,
    Sampler::CubicPixel,   Sampler::SincVoxel,     Sampler::SincVoxelD,   Sampler::SincPixel,
};

const char *name_of(Sampler s) {
    const char *names[] = {"NearestVoxel", "NearestVoxelD", "NearestPixel", "LinearVoxel",
                           "LinearVoxelD", "LinearPixel",   "CubicVoxel",   "CubicVoxelD",
                           "CubicPixel",   "SincVoxel",     "SincVoxelD",   "SincPixel"};
    return names[static_cast<int>(s)];
}
void PrintTo(Sampler s, std::ostream *os) {
    *os << name_of(s);
}

bool is_pixel(Sampler s) {
    return s == Sampler::NearestPixel || s == Sampler::LinearPixel || s == Sampler::CubicPixel ||
           s == Sampler::SincPixel;
}

double sample(Sampler s, const ZEL_Volume *v, const ZEL_Image *im, double x, double y, double z,
              int32_t *inside) {
    const ZEL_FPoint3 f3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
    const ZEL_FPoint2 f2{static_cast<float>(x), static_cast<float>(y)};
    const double d[3] = {x, y, z};
    switch (s) {
        case Sampler::NearestVoxel:
            return ZEL_NearestNeighborVoxel(v, &f3, inside);
        case Sampler::NearestVoxelD:
            return zel_NearestNeighborVoxelD(v, d, inside);
        case Sampler::NearestPixel:
            return ZEL_NearestNeighborPixel(im, &f2, inside);
        case Sampler::LinearVoxel:
            return ZEL_InterpolatedVoxel(v, &f3, inside);
        case Sampler::LinearVoxelD:
            return zel_InterpolatedVoxelD(v, d, inside);
        case Sampler::LinearPixel:
            return ZEL_InterpolatedPixel(im, &f2, inside);
        case Sampler::CubicVoxel:
            return ZEL_CubicSplineInterpolatedVoxel(v, &f3, inside);
        case Sampler::CubicVoxelD:
            return zel_CubicSplineInterpolatedVoxelD(v, d, inside);
        case Sampler::CubicPixel:
            return ZEL_CubicSplineInterpolatedPixel(im, &f2, inside);
        case Sampler::SincVoxel:
            return ZEL_SincInterpolatedVoxel(v, &f3, inside);
        case Sampler::SincVoxelD:
            return zel_SincInterpolatedVoxelD(v, d, inside);
        case Sampler::SincPixel:
            return ZEL_SincInterpolatedPixel(im, &f2, inside);
    }
    return 0.0;
}

// Every test leaves the sinc window limit at its default.
class SamplerTest : public testing::Test {
  protected:
    void TearDown() override { ZEL_SincWindowLimit(0); }
};

// ---------------------------------------------------------------------------
// Every data type the samplers read, on the linear fixture
// value = a x + b y + c z + d (coefficients chosen to fit the type).

struct TypeCase {
    int32_t type;
    double a, b, c, d;
};
void PrintTo(const TypeCase &t, std::ostream *os) {
    *os << zel_DataTypeNameFromInt(t.type);
}

class EveryType : public SamplerTest, public testing::WithParamInterface<TypeCase> {
  protected:
    EveryType()
        : volume_(4, 3, 5, GetParam().type, [](int x, int y, int z, int) { return f(x, y, z); }),
          image_(4, 3, GetParam().type, [](int x, int y, int, int) { return f(x, y, 0); }) {}
    static double f(double x, double y, double z) {
        const TypeCase &t = GetParam();
        return t.a * x + t.b * y + t.c * z + t.d;
    }
    // Samples through both voxel forms (float and double point), which must
    // agree, and checks the flag.
    double voxel(double (*fn)(const ZEL_Volume *, const ZEL_FPoint3 *, int32_t *),
                 double (*fd)(const ZEL_Volume *, const double *, int32_t *), double x, double y,
                 double z, int32_t expected_inside) {
        const ZEL_FPoint3 p{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
        const double d[3] = {x, y, z};
        int32_t inside_f = -1, inside_d = -1;
        const double vf = fn(volume_.get(), &p, &inside_f);
        EXPECT_EQ(ZEL_GetErrorNumber(), 0);
        const double vd = fd(volume_.get(), d, &inside_d);
        EXPECT_EQ(ZEL_GetErrorNumber(), 0);
        EXPECT_EQ(inside_f, expected_inside) << "at " << x << "," << y << "," << z;
        EXPECT_EQ(inside_d, expected_inside) << "at " << x << "," << y << "," << z;
        EXPECT_EQ(vf, vd);
        return vd;
    }
    double pixel(double (*fn)(const ZEL_Image *, const ZEL_FPoint2 *, int32_t *), double x,
                 double y, int32_t expected_inside) {
        const ZEL_FPoint2 p{static_cast<float>(x), static_cast<float>(y)};
        int32_t inside = -1;
        const double v = fn(image_.get(), &p, &inside);
        EXPECT_EQ(ZEL_GetErrorNumber(), 0);
        EXPECT_EQ(inside, expected_inside) << "at " << x << "," << y;
        return v;
    }
    TestVolume volume_;
    TestImage image_;
};

TEST_P(EveryType, NearestNeighbour) {
    const auto nn = ZEL_NearestNeighborVoxel;
    const auto nd = zel_NearestNeighborVoxelD;
    EXPECT_EQ(voxel(nn, nd, 1.3, 1.6, 2.2, 1), f(1, 2, 2));
    EXPECT_EQ(voxel(nn, nd, -1.2, 0, 0, 1), f(0, 0, 0));  // truncation toward zero
    EXPECT_EQ(voxel(nn, nd, -1.5, 0, 0, 0), 0.0);
    EXPECT_EQ(voxel(nn, nd, 3.5, 0, 0, 0), 0.0);  // Width - 0.5
    EXPECT_EQ(voxel(nn, nd, 3.499, 2.3, 4.4, 1), f(3, 2, 4));
    EXPECT_EQ(voxel(nn, nd, 0, 0, 4.5, 0), 0.0);
    EXPECT_EQ(pixel(ZEL_NearestNeighborPixel, 2.6, 0.4, 1), f(3, 0, 0));
    EXPECT_EQ(pixel(ZEL_NearestNeighborPixel, 0, 2.5, 0), 0.0);
}

TEST_P(EveryType, Trilinear) {
    const auto li = ZEL_InterpolatedVoxel;
    const auto ld = zel_InterpolatedVoxelD;
    EXPECT_EQ(voxel(li, ld, 1.25, 0.5, 2.75, 1), f(1.25, 0.5, 2.75));
    EXPECT_EQ(voxel(li, ld, 2, 1, 3, 1), f(2, 1, 3));
    // The last voxel of every axis is inside: its zero-weight neighbour
    // beyond is never looked at.
    EXPECT_EQ(voxel(li, ld, 3, 2, 4, 1), f(3, 2, 4));
    EXPECT_EQ(voxel(li, ld, 3, 0.5, 4, 1), f(3, 0.5, 4));
    // Partial sums outside, not rescaled.
    EXPECT_EQ(voxel(li, ld, -0.25, 1, 2, 0), 0.75 * f(0, 1, 2));
    EXPECT_EQ(voxel(li, ld, 3.5, 1, 2, 0), 0.5 * f(3, 1, 2));
    EXPECT_EQ(voxel(li, ld, 0.5, 2.5, 4.5, 0), 0.25 * (0.5 * f(0, 2, 4) + 0.5 * f(1, 2, 4)));
    EXPECT_EQ(voxel(li, ld, -1, 1, 2, 0), 0.0);
    EXPECT_EQ(voxel(li, ld, 1, 1, 5, 0), 0.0);
}

TEST_P(EveryType, Bilinear) {
    const auto li = ZEL_InterpolatedPixel;
    EXPECT_EQ(pixel(li, 1.5, 0.25, 1), f(1.5, 0.25, 0));
    EXPECT_EQ(pixel(li, 1, 1, 1), f(1, 1, 0));
    // The last column and the last row are outside, with the exact value.
    EXPECT_EQ(pixel(li, 3, 1, 0), f(3, 1, 0));
    EXPECT_EQ(pixel(li, 2, 2, 0), f(2, 2, 0));
    EXPECT_EQ(pixel(li, 2.5, 2, 0), f(2.5, 2, 0));
    EXPECT_EQ(pixel(li, -0.25, 1, 0), 0.75 * f(0, 1, 0));
    EXPECT_EQ(pixel(li, 1, -1.5, 0), 0.0);
}

TEST_P(EveryType, CubicConvolution) {
    const auto cv = ZEL_CubicSplineInterpolatedVoxel;
    const auto cd = zel_CubicSplineInterpolatedVoxelD;
    const TypeCase &t = GetParam();
    // Whole positions in the main region: the sample itself (step 0 gives
    // weights 0, 1, 0, 0).
    EXPECT_EQ(voxel(cv, cd, 1, 1, 1, 1), f(1, 1, 1));
    EXPECT_EQ(voxel(cv, cd, 2, 1, 3, 1), f(2, 1, 3));
    // Below one thousandth past a sample: step 0, so exactly that sample.
    EXPECT_EQ(voxel(cv, cd, 1.0009765625, 1, 2, 1), f(1, 1, 2));
    // x: distinct taps 0..3 reproduce the line (1.5); z likewise (2.5).  y
    // lies in the last interval (Height 3), so its taps are 0, 1, 2, 2:
    // at t = 0.25 the weights are -0.0703125, 0.8671875, 0.2265625 and
    // -0.0234375, giving 0.8671875 + 2 * (0.2265625 - 0.0234375) = 1.2734375.
    const double expected = t.a * 1.5 + t.b * 1.2734375 + t.c * 2.5 + t.d;
    EXPECT_NEAR(voxel(cv, cd, 1.5, 1.25, 2.5, 1), expected, 1e-9 * std::fabs(expected) + 1e-12);
    EXPECT_NEAR(pixel(ZEL_CubicSplineInterpolatedPixel, 1.5, 1.25, 1),
                t.a * 1.5 + t.b * 1.2734375 + t.d, 1e-9 * std::fabs(expected) + 1e-12);
    // Border positions are sampled linearly, with the linear flag.
    EXPECT_EQ(voxel(cv, cd, 0.9990234375, 1, 2, 1), f(0.9990234375, 1, 2));
    EXPECT_EQ(voxel(cv, cd, 3, 2, 4, 1), f(3, 2, 4));
    EXPECT_EQ(voxel(cv, cd, -0.25, 1, 2, 0), 0.75 * f(0, 1, 2));
    EXPECT_EQ(pixel(ZEL_CubicSplineInterpolatedPixel, 3, 1, 0), f(3, 1, 0));
    EXPECT_EQ(pixel(ZEL_CubicSplineInterpolatedPixel, 0.5, 1, 1), f(0.5, 1, 0));
}

TEST_P(EveryType, WindowedSinc) {
    const auto sv = ZEL_SincInterpolatedVoxel;
    const auto sd = zel_SincInterpolatedVoxelD;
    // Whole positions: the sample, up to the last bits (the other taps sit
    // on the sinc's zeros).
    const double at = f(2, 1, 3);
    EXPECT_NEAR(voxel(sv, sd, 2, 1, 3, 1), at, 1e-12 * std::fabs(at) + 1e-12);
    // Limit 1 at half positions: two taps per axis, each weighted exactly
    // 0.5 (the normalised table entry at distance 0.5), so the mean.
    ASSERT_EQ(ZEL_SincWindowLimit(1), 1);
    EXPECT_EQ(voxel(sv, sd, 1.5, 1.5, 2.5, 1), f(1.5, 1.5, 2.5));
    EXPECT_EQ(pixel(ZEL_SincInterpolatedPixel, 2.5, 1.5, 1), f(2.5, 1.5, 0));
    // With y whole, the tap one sample away has weight exactly 0 (the
    // window's end).
    EXPECT_EQ(pixel(ZEL_SincInterpolatedPixel, 1.5, 1, 1), f(1.5, 1, 0));
    // Border positions go to the linear samplers.
    EXPECT_EQ(voxel(sv, sd, 3, 2, 4, 1), f(3, 2, 4));
    EXPECT_EQ(voxel(sv, sd, 0.5, 1, 2, 1), f(0.5, 1, 2));
    EXPECT_EQ(pixel(ZEL_SincInterpolatedPixel, 2, 2, 0), f(2, 2, 0));
}

INSTANTIATE_TEST_SUITE_P(AllReadTypes, EveryType,
                         testing::Values(TypeCase{ZEL_UNSIGNED_CHAR, 1, 4, 12, 0},
                                         TypeCase{ZEL_SIGNED_CHAR, 1, 4, 12, -50},
                                         TypeCase{ZEL_UNSIGNED_SHORT, 1, 10, 100, 0},
                                         TypeCase{ZEL_SIGNED_SHORT, 1, 10, 100, -300},
                                         TypeCase{ZEL_UNSIGNED_INT, 1, 10, 100, 4000000000.0},
                                         TypeCase{ZEL_SIGNED_INT, 1, 10, 100, -2000000000.0},
                                         TypeCase{ZEL_FLOAT, 1, 10, 100, 0.5},
                                         TypeCase{ZEL_DOUBLE_FLOAT, 1, 10, 100, 0.25}),
                         [](const testing::TestParamInfo<TypeCase> &info) {
                             return std::string(zel_DataTypeNameFromInt(info.param.type));
                         });

// ---------------------------------------------------------------------------
// Values that only some types hold.

TEST_F(SamplerTest, UnsignedIntAllOnesIsNotMinusOne) {
    TestVolume v(2, 2, 2, ZEL_UNSIGNED_INT, [](int, int, int, int) { return 4294967295.0; });
    TestImage im(2, 2, ZEL_UNSIGNED_INT, [](int, int, int, int) { return 4294967295.0; });
    int32_t inside = 0;
    const double p[3] = {1, 0, 1};
    EXPECT_EQ(zel_NearestNeighborVoxelD(v.get(), p, &inside), 4294967295.0);
    EXPECT_EQ(zel_InterpolatedVoxelD(v.get(), p, &inside), 4294967295.0);
    const ZEL_FPoint2 q{0.5f, 0.5f};
    EXPECT_EQ(ZEL_InterpolatedPixel(im.get(), &q, &inside), 4294967295.0);
}

TEST_F(SamplerTest, SignedCharMinimumIsClampedByCubicAndSinc) {
    // -128 lies below the type's range minimum of -127.
    TestVolume v(5, 5, 5, ZEL_SIGNED_CHAR, [](int, int, int, int) { return -128.0; });
    TestImage im(5, 5, ZEL_SIGNED_CHAR, [](int, int, int, int) { return -128.0; });
    int32_t inside = 0;
    const double p[3] = {2, 2, 2};
    const ZEL_FPoint2 q{2.0f, 2.0f};
    EXPECT_EQ(zel_CubicSplineInterpolatedVoxelD(v.get(), p, &inside), -127.0);
    EXPECT_EQ(ZEL_CubicSplineInterpolatedPixel(im.get(), &q, &inside), -127.0);
    EXPECT_EQ(zel_SincInterpolatedVoxelD(v.get(), p, &inside), -127.0);
    EXPECT_EQ(ZEL_SincInterpolatedPixel(im.get(), &q, &inside), -127.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    // The linear samplers do not clamp.
    EXPECT_EQ(zel_InterpolatedVoxelD(v.get(), p, &inside), -128.0);
}

TEST_F(SamplerTest, DoubleBeyondTheFloatRangeIsClamped) {
    TestVolume v(5, 5, 5, ZEL_DOUBLE_FLOAT,
                 [](int x, int, int, int) { return x == 2 ? 1e300 : -1e300; });
    int32_t inside = 0;
    const double at[3] = {2, 2, 2};
    const double beside[3] = {1, 2, 2};
    EXPECT_EQ(zel_CubicSplineInterpolatedVoxelD(v.get(), at, &inside), 3.402823466e38);
    EXPECT_EQ(zel_CubicSplineInterpolatedVoxelD(v.get(), beside, &inside), -3.402823466e38);
    EXPECT_EQ(zel_SincInterpolatedVoxelD(v.get(), at, &inside), 3.402823466e38);
    EXPECT_EQ(zel_SincInterpolatedVoxelD(v.get(), beside, &inside), -3.402823466e38);
}

TEST_F(SamplerTest, CubicOvershootAtAStepEdgeIsClamped) {
    // Columns 0..2 are 0 and 3..5 are 255.  Beside the edge the kernel's
    // negative lobes overshoot: at x = 1.5 the taps 0, 0, 0, 255 give
    // -0.0625 * 255; at x = 3.5 the taps 0, 255, 255, 255 give 1.0625 * 255.
    const auto step = [](int x, int, int, int) { return x >= 3 ? 255.0 : 0.0; };
    TestImage grey(6, 4, ZEL_UNSIGNED_CHAR, step);
    TestImage colour(6, 4, ZEL_COLOR, [&](int x, int y, int z, int b) {
        return b == 1 ? 255.0 - step(x, y, z, b) : step(x, y, z, b);
    });
    TestVolume volume(6, 4, 4, ZEL_UNSIGNED_CHAR, step);
    int32_t inside = 0;
    const ZEL_FPoint2 low{1.5f, 1.0f};
    const ZEL_FPoint2 high{3.5f, 1.0f};
    const ZEL_FPoint2 mid{2.2f, 1.0f};
    EXPECT_EQ(ZEL_CubicSplineInterpolatedPixel(grey.get(), &low, &inside), 0.0);
    EXPECT_EQ(ZEL_CubicSplineInterpolatedPixel(grey.get(), &high, &inside), 255.0);
    // Between the lobes: 255 * (W2 + W3) at t = 0.2 = 255 * 0.152.
    EXPECT_NEAR(ZEL_CubicSplineInterpolatedPixel(grey.get(), &mid, &inside), 38.76, 1e-9);
    // Colour: each band clamped, then packed (red 0, green 255, blue 0).
    EXPECT_EQ(ZEL_CubicSplineInterpolatedPixel(colour.get(), &low, &inside), 255.0 * 256);
    EXPECT_EQ(ZEL_CubicSplineInterpolatedPixel(colour.get(), &high, &inside), 255.0 * 65536 + 255);
    const double p[3] = {1.5, 1, 1};
    EXPECT_EQ(zel_CubicSplineInterpolatedVoxelD(volume.get(), p, &inside), 0.0);
}

TEST_F(SamplerTest, CubicStepsAreTruncatedNotInterpolated) {
    // On a line the cubic returns the line at the start of the step: x =
    // 1.9999 uses step 999, i.e. the line at 1.999.
    TestImage im(6, 4, ZEL_DOUBLE_FLOAT, [](int x, int, int, int) { return 1000.0 * x; });
    int32_t inside = 0;
    const ZEL_FPoint2 p999{1.9999f, 1.0f};
    const ZEL_FPoint2 p0{2.0004f, 1.0f};
    EXPECT_NEAR(ZEL_CubicSplineInterpolatedPixel(im.get(), &p999, &inside), 1999.0, 1e-9);
    EXPECT_NEAR(ZEL_CubicSplineInterpolatedPixel(im.get(), &p0, &inside), 2000.0, 1e-9);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(zel_InitCubicSplineTables(), 1);
}

TEST_F(SamplerTest, TrilinearPassesOverZeroWeightNeighbours) {
    // An infinity and a NaN beside the point, on neighbours of weight 0:
    // never multiplied, so the result stays finite.
    TestVolume v(4, 3, 5, ZEL_FLOAT, [](int x, int y, int z, int) {
        if (x == 2 && y == 1 && z == 2) return kInf;
        if (x == 1 && y == 1 && z == 3) return kNaN;
        return 1.0 + x;
    });
    int32_t inside = 0;
    const double interior[3] = {1, 0.5, 2};  // x and z whole: their upper neighbours weigh 0
    EXPECT_EQ(zel_InterpolatedVoxelD(v.get(), interior, &inside), 2.0);
    EXPECT_EQ(inside, 1);
    const double edge[3] = {3, 0.5, 2};  // the same on the last column
    EXPECT_EQ(zel_InterpolatedVoxelD(v.get(), edge, &inside), 4.0);
    EXPECT_EQ(inside, 1);
}

// ---------------------------------------------------------------------------
// Colour: packed red * 65536 + green * 256 + blue, band sums rounded once.

double rgb(double r, double g, double b) {
    return r * 65536 + g * 256 + b;
}

TEST_F(SamplerTest, ColourIsSampledBandByBandAndPacked) {
    const auto red = [](int x, int y) { return 10.0 * x + y; };
    const auto green = [](int z) { return 5.0 * z + 1; };
    const auto blue = [](int x) { return 200.0 - x; };
    const auto value = [&](int x, int y, int z, int b) {
        return b == 0 ? red(x, y) : b == 1 ? green(z) : blue(x);
    };
    TestVolume v(4, 3, 5, ZEL_COLOR, value);
    TestImage im(4, 3, ZEL_COLOR, value);
    int32_t inside = 0;
    const double p[3] = {2.3, 0.6, 3.5};
    EXPECT_EQ(zel_NearestNeighborVoxelD(v.get(), p, &inside), rgb(21, 21, 198));
    const ZEL_FPoint2 q{2.6f, 1.2f};
    EXPECT_EQ(ZEL_NearestNeighborPixel(im.get(), &q, &inside), rgb(31, 1, 197));
    // Half way between x = 0 and 1: red 5, green 1, blue 199.5 rounds to 200.
    const double half[3] = {0.5, 0, 0};
    EXPECT_EQ(zel_InterpolatedVoxelD(v.get(), half, &inside), rgb(5, 1, 200));
    const ZEL_FPoint2 half2{0.5f, 0.0f};
    EXPECT_EQ(ZEL_InterpolatedPixel(im.get(), &half2, &inside), rgb(5, 1, 200));
    // Whole positions of the cubic and sinc: the voxel's own colour.
    const double whole[3] = {2, 1, 3};
    EXPECT_EQ(zel_CubicSplineInterpolatedVoxelD(v.get(), whole, &inside), rgb(21, 16, 198));
    EXPECT_EQ(zel_SincInterpolatedVoxelD(v.get(), whole, &inside), rgb(21, 16, 198));
    const ZEL_FPoint2 whole2{2.0f, 1.0f};
    EXPECT_EQ(ZEL_SincInterpolatedPixel(im.get(), &whole2, &inside), rgb(21, 1, 198));
}

TEST_F(SamplerTest, UniformColourRegionSamplesToThatColour) {
    const auto value = [](int, int, int, int b) { return b == 0 ? 17.0 : b == 1 ? 130.0 : 255.0; };
    TestVolume v(6, 6, 6, ZEL_COLOR, value);
    TestImage im(6, 6, ZEL_COLOR, value);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> pos(0.0, 5.0);
    for (int n = 0; n < 50; ++n) {
        const double p[3] = {pos(rng), pos(rng), pos(rng)};
        const ZEL_FPoint2 q{static_cast<float>(p[0]), static_cast<float>(p[1])};
        int32_t inside = 0;
        EXPECT_EQ(zel_InterpolatedVoxelD(v.get(), p, &inside), rgb(17, 130, 255));
        EXPECT_EQ(ZEL_InterpolatedPixel(im.get(), &q, &inside), rgb(17, 130, 255));
        EXPECT_EQ(zel_CubicSplineInterpolatedVoxelD(v.get(), p, &inside), rgb(17, 130, 255));
        EXPECT_EQ(ZEL_CubicSplineInterpolatedPixel(im.get(), &q, &inside), rgb(17, 130, 255));
    }
}

// ---------------------------------------------------------------------------
// The inside flag and the error of every sampler for the types that test the
// edges of the typed paths: complex and a code that is no data type (which
// cannot be read) and colour (which can), at positions inside, near and
// beyond the border.  The flag is written on every path; the error is the
// one of the path the position takes.

// A data type code, named in test names ("code 3" for one that is no type).
struct TypeCode {
    int32_t code;
};
void PrintTo(TypeCode t, std::ostream *os) {
    const std::string name = zel_DataTypeNameFromInt(t.code);
    *os << (name == "ZEL_UNKNOWN" ? "code " + std::to_string(t.code) : name);
}

// Positions on a 4 x 4 (x 4) record; only x varies, y and z are 1.5.
enum class Where { Inside, Edge, Last, Border, MinusOne, Outside };
constexpr Where kAllPlaces[] = {Where::Inside, Where::Edge,     Where::Last,
                                Where::Border, Where::MinusOne, Where::Outside};
const char *name_of(Where w) {
    const char *names[] = {"Inside", "Edge", "Last", "Border", "MinusOne", "Outside"};
    return names[static_cast<int>(w)];
}
void PrintTo(Where w, std::ostream *os) {
    *os << name_of(w);
}
double x_of(Where w) {
    // Inside: the cubic and sinc main region.  Edge: in the record, below
    // the main region.  Last: on the last column exactly.  Border: part of
    // the linear neighbourhood outside.  MinusOne: only a neighbour of
    // weight 0 inside.  Outside: no neighbour inside.
    const double x[] = {1.5, 0.5, 3.0, -0.25, -1.0, -3.0};
    return x[static_cast<int>(w)];
}

// Flag and error for a type that cannot be read (colour: the same flag,
// error 0), by the path a sampler takes.
struct FlagAndError {
    int32_t inside;
    int32_t error;
};
enum class Path { Nearest, Trilinear, Bilinear, KernelVoxel, KernelPixel };
Path path_of(Sampler s) {
    switch (s) {
        case Sampler::NearestVoxel:
        case Sampler::NearestVoxelD:
        case Sampler::NearestPixel:
            return Path::Nearest;
        case Sampler::LinearVoxel:
        case Sampler::LinearVoxelD:
            return Path::Trilinear;
        case Sampler::LinearPixel:
            return Path::Bilinear;
        case Sampler::CubicVoxel:
        case Sampler::CubicVoxelD:
        case Sampler::SincVoxel:
        case Sampler::SincVoxelD:
            return Path::KernelVoxel;
        case Sampler::CubicPixel:
        case Sampler::SincPixel:
            return Path::KernelPixel;
    }
    return Path::Nearest;
}
constexpr FlagAndError kExpected[5][6] = {
    // Inside    Edge      Last      Border    MinusOne  Outside
    {{1, 4}, {1, 4}, {1, 4}, {1, 4}, {1, 4}, {0, 0}},  // nearest
    {{1, 4}, {1, 4}, {1, 4}, {0, 4}, {0, 0}, {0, 0}},  // trilinear
    {{1, 4}, {1, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 0}},  // bilinear: weight-0 pixels are read
    {{1, 7}, {1, 4}, {1, 4}, {0, 4}, {0, 0}, {0, 0}},  // cubic, sinc volume: else trilinear
    {{1, 7}, {1, 4}, {0, 4}, {0, 4}, {0, 4}, {0, 0}},  // cubic, sinc image: else bilinear
};

class FlagAndErrorTable : public SamplerTest,
                          public testing::WithParamInterface<std::tuple<Sampler, TypeCode, Where>> {
};

TEST_P(FlagAndErrorTable, FlagIsAlwaysWritten) {
    const auto [sampler, type_code, where] = GetParam();
    const int32_t type = type_code.code;
    TestVolume v(4, 4, 4, type, [](int, int, int, int b) { return 40.0 + b; });
    TestImage im(4, 4, type, [](int, int, int, int b) { return 40.0 + b; });
    const FlagAndError expected =
        kExpected[static_cast<int>(path_of(sampler))][static_cast<int>(where)];
    const bool readable = type == ZEL_COLOR;
    int32_t inside = -7;  // a value no sampler stores
    ZEL_SetError(ZEL_MALLOC_FAILED, "Malloc Failed");
    const double value = sample(sampler, v.get(), im.get(), x_of(where), 1.5, 1.5, &inside);
    EXPECT_EQ(inside, expected.inside);
    EXPECT_EQ(ZEL_GetErrorNumber(), readable ? 0 : expected.error);
    if (!readable || where == Where::Outside) {
        EXPECT_EQ(value, 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EverySampler, FlagAndErrorTable,
    testing::Combine(testing::ValuesIn(kAllSamplers),
                     testing::Values(TypeCode{ZEL_COMPLEX}, TypeCode{ZEL_COLOR}, TypeCode{3}),
                     testing::ValuesIn(kAllPlaces)),
    [](const testing::TestParamInfo<std::tuple<Sampler, TypeCode, Where>> &info) {
        const int32_t code = std::get<1>(info.param).code;
        const std::string type = code == ZEL_COMPLEX ? "Complex"
                                 : code == ZEL_COLOR ? "Colour"
                                                     : "Code" + std::to_string(code);
        return std::string(name_of(std::get<0>(info.param))) + "_" + type + "_" +
               name_of(std::get<2>(info.param));
    });

// The edges of the linear walk for a type that cannot be read, on other
// axes: a position past the last slice reads nothing.
TEST_F(SamplerTest, UnreadableTypePastTheLastSliceReadsNothing) {
    for (const int32_t type : {int32_t{ZEL_COMPLEX}, int32_t{3}}) {
        TestVolume v(4, 4, 4, type, [](int, int, int, int) { return 0.0; });
        const double p[3] = {1, 1, 4.5};
        int32_t inside = -7;
        ZEL_SetError(ZEL_MALLOC_FAILED, "Malloc Failed");
        EXPECT_EQ(zel_InterpolatedVoxelD(v.get(), p, &inside), 0.0);
        EXPECT_EQ(inside, 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    }
}

// ---------------------------------------------------------------------------
// Positions that are no position: outside for every sampler, without an
// error and without an undefined conversion.

class NonFinite : public SamplerTest, public testing::WithParamInterface<Sampler> {};

TEST_P(NonFinite, IsOutside) {
    const Sampler s = GetParam();
    TestVolume v(4, 3, 5, ZEL_FLOAT, [](int x, int y, int z, int) { return 1 + x + y + z; });
    TestImage im(4, 3, ZEL_FLOAT, [](int x, int y, int, int) { return 1 + x + y; });
    const double bad[] = {kNaN, kInf, -kInf, 1e30, -1e30, 3e9, -3e9};
    const int axes = is_pixel(s) ? 2 : 3;
    for (double b : bad) {
        for (int axis = 0; axis < axes; ++axis) {
            double p[3] = {1.5, 1.25, 2.5};
            p[axis] = b;
            int32_t inside = -1;
            ZEL_SetError(ZEL_MALLOC_FAILED, "Malloc Failed");
            EXPECT_EQ(sample(s, v.get(), im.get(), p[0], p[1], p[2], &inside), 0.0)
                << b << " on axis " << axis;
            EXPECT_EQ(inside, 0) << b << " on axis " << axis;
            EXPECT_EQ(ZEL_GetErrorNumber(), 0);
        }
    }
}

TEST_P(NonFinite, NullArgumentsAreRefused) {
    const Sampler s = GetParam();
    TestVolume v(4, 3, 5, ZEL_FLOAT, [](int, int, int, int) { return 1.0; });
    TestImage im(4, 3, ZEL_FLOAT, [](int, int, int, int) { return 1.0; });
    int32_t inside = -1;
    EXPECT_EQ(sample(s, nullptr, nullptr, 1, 1, 1, &inside), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(inside, 0);
    EXPECT_EQ(sample(s, v.get(), im.get(), 1, 1, 1, nullptr), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

// A record with an axis of size 0 holds no sample: every position is
// outside, and nothing is read (the library gives such a record a 1-byte
// buffer, so a read would overrun it).
TEST_P(NonFinite, EmptyAxisHoldsNoSample) {
    const Sampler s = GetParam();
    const int axes = is_pixel(s) ? 2 : 3;
    for (int32_t type : {ZEL_UNSIGNED_CHAR, ZEL_DOUBLE_FLOAT}) {
        for (int axis = 0; axis < axes; ++axis) {
            int32_t size[3] = {4, 3, 5};
            size[axis] = 0;
            zel_test::Held<ZEL_Volume> v(
                ZEL_CreateVolume(nullptr, size[0], size[1], size[2], type));
            zel_test::Held<ZEL_Image> im(ZEL_CreateImage(nullptr, size[0], size[1], type));
            ASSERT_NE(v, nullptr);
            ASSERT_NE(im, nullptr);
            for (double at : {-1.2, -0.7, -0.5, -0.2, 0.0, 0.3}) {
                double p[3] = {1.0, 1.0, 1.0};
                p[axis] = at;
                int32_t inside = -1;
                EXPECT_EQ(sample(s, v.get(), im.get(), p[0], p[1], p[2], &inside), 0.0)
                    << "axis " << axis << " at " << at;
                EXPECT_EQ(inside, 0) << "axis " << axis << " at " << at;
                EXPECT_EQ(ZEL_GetErrorNumber(), 0);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllSamplers, NonFinite, testing::ValuesIn(kAllSamplers),
                         [](const testing::TestParamInfo<Sampler> &info) {
                             return std::string(name_of(info.param));
                         });

// ---------------------------------------------------------------------------
// The float and double-point forms: same value and flag for float points,
// inside, near the border and outside.

TEST_F(SamplerTest, FloatAndDoubleFormsAgree) {
    TestVolume v(7, 6, 8, ZEL_SIGNED_SHORT,
                 [](int x, int y, int z, int) { return (x * 37 + y * 91 + z * 53) % 200 - 100; });
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-1.5f, 8.5f);
    for (int n = 0; n < 400; ++n) {
        const ZEL_FPoint3 f{pos(rng), pos(rng), pos(rng)};
        const double d[3] = {f.X, f.Y, f.Z};
        const struct {
            double (*fn)(const ZEL_Volume *, const ZEL_FPoint3 *, int32_t *);
            double (*fd)(const ZEL_Volume *, const double *, int32_t *);
        } pairs[] = {{ZEL_NearestNeighborVoxel, zel_NearestNeighborVoxelD},
                     {ZEL_InterpolatedVoxel, zel_InterpolatedVoxelD},
                     {ZEL_CubicSplineInterpolatedVoxel, zel_CubicSplineInterpolatedVoxelD},
                     {ZEL_SincInterpolatedVoxel, zel_SincInterpolatedVoxelD}};
        for (const auto &pair : pairs) {
            int32_t inside_f = -1, inside_d = -1;
            const double a = pair.fn(v.get(), &f, &inside_f);
            const double b = pair.fd(v.get(), d, &inside_d);
            EXPECT_EQ(a, b);
            EXPECT_EQ(inside_f, inside_d);
        }
    }
}

// ---------------------------------------------------------------------------
// The windowed sinc's limit and its tables.

TEST_F(SamplerTest, SincWindowLimitSetsReadsAndRestores) {
    EXPECT_EQ(ZEL_SincWindowLimit(-1), 6);
    EXPECT_EQ(ZEL_SincWindowLimit(20), 12);
    EXPECT_EQ(ZEL_SincWindowLimit(-1), 12);
    EXPECT_EQ(ZEL_SincWindowLimit(3), 3);
    EXPECT_EQ(ZEL_SincWindowLimit(-5), 3);
    EXPECT_EQ(ZEL_SincWindowLimit(0), 6);
}

TEST_F(SamplerTest, EveryLimitSamplesWholePositionsExactlyAndChangesOffGrid) {
    TestImage im(30, 30, ZEL_FLOAT,
                 [](int x, int y, int, int) { return std::sin(0.7 * x) * 50 + y * 3.0; });
    TestVolume v(26, 26, 26, ZEL_UNSIGNED_SHORT,
                 [](int x, int y, int z, int) { return (x * 7 + y * 13 + z * 29) % 1000; });
    const ZEL_FPoint2 whole{14.0f, 15.0f};
    const ZEL_FPoint2 off{14.3f, 15.7f};
    const double vwhole[3] = {13, 12, 11};
    const double voff[3] = {13.4, 12.2, 11.9};
    double previous = kNaN;
    for (int32_t limit = 1; limit <= 12; ++limit) {
        ASSERT_EQ(ZEL_SincWindowLimit(limit), limit);
        int32_t inside = 0;
        const double expected = std::sin(0.7 * 14) * 50 + 45.0;
        EXPECT_NEAR(ZEL_SincInterpolatedPixel(im.get(), &whole, &inside),
                    static_cast<float>(expected), 1e-9);
        const double vexpected = (13 * 7 + 12 * 13 + 11 * 29) % 1000;
        EXPECT_NEAR(zel_SincInterpolatedVoxelD(v.get(), vwhole, &inside), vexpected, 1e-9);
        const double now = ZEL_SincInterpolatedPixel(im.get(), &off, &inside);
        EXPECT_NE(now, previous) << "limit " << limit;  // each limit its own table
        previous = now;
        EXPECT_GE(zel_SincInterpolatedVoxelD(v.get(), voff, &inside), 0.0);
        EXPECT_EQ(inside, 1);
    }
}

// The kernel table for a limit, worked from its definition: the raw
// windowed sinc, then each fraction step j = 1..999 divided in turn by the
// sum of its taps on both sides as the table holds them at that moment (so
// the steps above 500 read entries that the step 1000 - j has divided).
std::vector<double> reference_sinc_table(int limit) {
    const double pi = 3.14159265358979323846;
    std::vector<double> t(1000 * limit + 1);
    t[0] = 1.0;
    for (int n = 1; n <= 1000 * limit; ++n) {
        const double a = n / 1000.0;
        const double p = pi * a;
        t[n] = std::sin(p) * std::pow(0.5 * (1.0 + std::cos(pi * a / limit)), 0.4677288889) / p;
    }
    for (int j = 1; j <= 999; ++j) {
        double s = 0.0;
        for (int k = 0; k < limit; ++k)
            s += t[1000 * k + j] + t[1000 * (k + 1) - j];
        for (int k = 0; k < limit; ++k)
            t[1000 * k + j] /= s;
    }
    return t;
}

TEST_F(SamplerTest, SincWeightsComeFromTheStepwiseNormalisedTable) {
    // One voxel (pixel) of 1 in zeros, the point on its row and slice: the
    // result is that sample's x weight alone (its row and slice weigh
    // T[0] = 1).  Distances of 0.25, 1.25 and 1.25 + 1/4096 read steps
    // normalised before their partners; 0.75 and 1.75 steps normalised after
    // (which read divided entries); the last one also interpolates between
    // two steps, with f = 1000 / 4096.
    TestVolume v(9, 9, 9, ZEL_DOUBLE_FLOAT,
                 [](int x, int y, int z, int) { return x == 4 && y == 4 && z == 4 ? 1.0 : 0.0; });
    TestImage im(9, 9, ZEL_DOUBLE_FLOAT,
                 [](int x, int y, int, int) { return x == 4 && y == 4 ? 1.0 : 0.0; });
    for (int limit : {1, 2, 6}) {
        ASSERT_EQ(ZEL_SincWindowLimit(limit), limit);
        const std::vector<double> t = reference_sinc_table(limit);
        const auto at = [&](size_t n) { return n < t.size() ? t[n] : 0.0; };
        for (double d : {0.25, 0.75, 1.25, 1.75, 1.25 + 1.0 / 4096}) {
            if (d >= limit) continue;
            const double scaled = 1000 * d;
            const auto step = static_cast<size_t>(scaled);
            const double f = scaled - step;
            const double expected = (1 - f) * at(step) + f * at(step + 1);
            for (double x : {4 - d, 4 + d}) {
                const double p[3] = {x, 4, 4};
                const ZEL_FPoint3 fp{static_cast<float>(x), 4.0f, 4.0f};
                const ZEL_FPoint2 q{static_cast<float>(x), 4.0f};
                int32_t inside = 0;
                EXPECT_NEAR(zel_SincInterpolatedVoxelD(v.get(), p, &inside), expected, 1e-15)
                    << "limit " << limit << " at " << x;
                EXPECT_NEAR(ZEL_SincInterpolatedVoxel(v.get(), &fp, &inside), expected, 1e-15)
                    << "limit " << limit << " at " << x;
                EXPECT_NEAR(ZEL_SincInterpolatedPixel(im.get(), &q, &inside), expected, 1e-15)
                    << "limit " << limit << " at " << x;
                EXPECT_EQ(inside, 1);
            }
        }
    }
}

TEST_F(SamplerTest, SincWindowIsCutAtTheBorderNotRescaled) {
    // A constant image: far from the border the normalised taps add up to
    // (very nearly) 1; at x = 1.3 the taps -4..-1 are dropped, and what is
    // left is not rescaled.
    TestImage im(40, 40, ZEL_DOUBLE_FLOAT, [](int, int, int, int) { return 100.0; });
    int32_t inside = 0;
    const ZEL_FPoint2 middle{20.3f, 20.6f};
    const ZEL_FPoint2 border{1.3f, 20.6f};
    EXPECT_NEAR(ZEL_SincInterpolatedPixel(im.get(), &middle, &inside), 100.0, 0.01);
    const double cut = ZEL_SincInterpolatedPixel(im.get(), &border, &inside);
    EXPECT_EQ(inside, 1);
    EXPECT_GT(std::fabs(cut - 100.0), 1.0);  // 94.13 here
}

TEST_F(SamplerTest, FirstCallOnTheBorderStillPreparesTheSampler) {
    TestVolume v(5, 5, 5, ZEL_UNSIGNED_CHAR, [](int x, int, int, int) { return 10.0 * x; });
    const double origin[3] = {0, 0, 0};
    const double middle[3] = {2, 2, 2};
    int32_t inside = 0;
    ASSERT_EQ(ZEL_SincWindowLimit(5), 5);
    EXPECT_EQ(zel_SincInterpolatedVoxelD(v.get(), origin, &inside), 0.0);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(zel_CubicSplineInterpolatedVoxelD(v.get(), origin, &inside), 0.0);
    EXPECT_NEAR(zel_SincInterpolatedVoxelD(v.get(), middle, &inside), 20.0, 1e-9);
    EXPECT_EQ(zel_CubicSplineInterpolatedVoxelD(v.get(), middle, &inside), 20.0);
}

}  // namespace
