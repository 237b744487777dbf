// The linear samplers' interior kernels against their general walk: on
// random points on both sides of the interior's edge (whole numbers, the
// last cell, values a hair inside or outside, weights that round to 0),
// the exported samplers give the walk's value bit for bit, its flag and its
// last error, for every readable type.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/sampler.hpp"
#include "sampler_fixture.hpp"
#include "zel/zel.h"

namespace {

struct TypeCase {
    int32_t type;
    const char *name;
    bool special;  // infinities, NaN and -0.0 among the samples
};

void PrintTo(const TypeCase &t, std::ostream *os) {
    *os << t.name;
}

// Sample values: random in 0..200 (signed types reach below 0), with a few
// special values where the type holds them.
sampler_test::ValueFunction values_for(const TypeCase &t) {
    return [t](int x, int y, int z, int band) {
        const unsigned h = static_cast<unsigned>(((x * 73 + y) * 37 + z) * 11 + band) * 2654435761u;
        if (t.special) {
            switch (h % 23) {
                case 0:
                    return std::numeric_limits<double>::infinity();
                case 1:
                    return -std::numeric_limits<double>::infinity();
                case 2:
                    return std::numeric_limits<double>::quiet_NaN();
                case 3:
                    return -0.0;
                default:
                    break;
            }
        }
        const double v = static_cast<double>((h >> 8) % 201);
        return t.type == ZEL_SIGNED_CHAR || t.type == ZEL_SIGNED_SHORT || t.type == ZEL_SIGNED_INT
                   ? v - 100.0
                   : v;
    };
}

// A coordinate on an axis of `size` samples, near the interior's edges or
// anywhere in between.
float coordinate(std::mt19937 &rng, int32_t size) {
    const float last = static_cast<float>(size - 1);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> cell(-1, size);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    switch (kind(rng)) {
        case 0:
            return static_cast<float>(cell(rng));  // whole number
        case 1:
            return std::nextafter(last, 0.0f);  // just inside the last cell
        case 2:
            return last;
        case 3:
            return std::nextafter(last, 2.0f * last + 1.0f);
        case 4:
            return 1e-30f;  // its upper weight rounds to 0
        case 5:
            return -1e-30f;
        case 6:
            return std::nextafter(static_cast<float>(cell(rng)), -2.0f);
        default:
            return static_cast<float>(cell(rng)) + fraction(rng);
    }
}

struct Outcome {
    uint64_t bits;
    int32_t inside;
    int32_t error;
};

bool operator==(const Outcome &a, const Outcome &b) {
    return a.bits == b.bits && a.inside == b.inside && a.error == b.error;
}

template <class F>
Outcome outcome_of(F &&sample) {
    ZEL_SetError(ZEL_ILLEGAL_PARAMETER, "stale");
    int32_t inside = -1;
    const double value = sample(&inside);
    return {std::bit_cast<uint64_t>(value), inside, ZEL_GetErrorNumber()};
}

class InteriorKernels : public testing::TestWithParam<TypeCase> {};

TEST_P(InteriorKernels, VolumeAgreesWithTheWalk) {
    const sampler_test::TestVolume volume(5, 4, 3, GetParam().type, values_for(GetParam()));
    const ZEL_Volume *v = volume.get();
    std::mt19937 rng(7);
    int interior = 0;
    for (int n = 0; n < 4000; ++n) {
        const ZEL_FPoint3 p{coordinate(rng, 5), coordinate(rng, 4), coordinate(rng, 3)};
        const double d[3] = {p.X, p.Y, p.Z};
        const Outcome fast =
            outcome_of([&](int32_t *in) { return ZEL_InterpolatedVoxel(v, &p, in); });
        const Outcome fast_d =
            outcome_of([&](int32_t *in) { return zel_InterpolatedVoxelD(v, d, in); });
        const Outcome walk = outcome_of([&](int32_t *in) { return zel::linear_walk(*v, d, in); });
        ASSERT_EQ(fast, walk) << "at " << p.X << ", " << p.Y << ", " << p.Z;
        ASSERT_EQ(fast_d, walk) << "at " << p.X << ", " << p.Y << ", " << p.Z;
        if (d[0] >= 0 && d[1] >= 0 && d[2] >= 0 && d[0] < 4 && d[1] < 3 && d[2] < 2) ++interior;
    }
    // Both sides of the edge were tried.
    EXPECT_GT(interior, 200);
    EXPECT_LT(interior, 3800);
}

TEST_P(InteriorKernels, ImageAgreesWithTheWalk) {
    const sampler_test::TestImage image(5, 4, GetParam().type, values_for(GetParam()));
    const ZEL_Image *im = image.get();
    std::mt19937 rng(11);
    int interior = 0;
    for (int n = 0; n < 4000; ++n) {
        const ZEL_FPoint2 p{coordinate(rng, 5), coordinate(rng, 4)};
        const double d[3] = {p.X, p.Y, 0.0};
        const Outcome fast =
            outcome_of([&](int32_t *in) { return ZEL_InterpolatedPixel(im, &p, in); });
        const Outcome walk = outcome_of([&](int32_t *in) { return zel::linear_walk(*im, d, in); });
        ASSERT_EQ(fast, walk) << "at " << p.X << ", " << p.Y;
        if (d[0] >= 0 && d[1] >= 0 && d[0] < 4 && d[1] < 3) ++interior;
    }
    EXPECT_GT(interior, 200);
    EXPECT_LT(interior, 3800);
}

INSTANTIATE_TEST_SUITE_P(
    ReadTypes, InteriorKernels,
    testing::Values(
        TypeCase{ZEL_UNSIGNED_CHAR, "uchar", false}, TypeCase{ZEL_SIGNED_CHAR, "schar", false},
        TypeCase{ZEL_UNSIGNED_SHORT, "ushort", false}, TypeCase{ZEL_SIGNED_SHORT, "sshort", false},
        TypeCase{ZEL_UNSIGNED_INT, "uint", false}, TypeCase{ZEL_SIGNED_INT, "sint", false},
        TypeCase{ZEL_FLOAT, "float", false}, TypeCase{ZEL_FLOAT, "float_special", true},
        TypeCase{ZEL_DOUBLE_FLOAT, "double", false},
        TypeCase{ZEL_DOUBLE_FLOAT, "double_special", true}, TypeCase{ZEL_COLOR, "color", false}),
    [](const testing::TestParamInfo<TypeCase> &info) { return std::string(info.param.name); });

}  // namespace
