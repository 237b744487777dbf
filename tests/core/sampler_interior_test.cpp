// The linear samplers' interior kernels against their general walk: on
// random points on both sides of the interior's edge (whole numbers, the
// last cell, values a hair inside or outside, weights that round to 0),
// the exported samplers give the walk's value bit for bit, its flag and its
// last error, for every readable type.  The nearest-neighbour samplers
// against their rule written out literally, on coordinates at the edges of
// each axis; both kinds on any double or float coordinate with axes of any
// size, negative and the int32 extremes included.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/sampler.hpp"
#include "held.hpp"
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

// The nearest index as the rule states it: t = p + 0.5 must lie in
// (-1, size), and its truncation below size.
bool nearest_rule(double p, int32_t size, int32_t &index) {
    const double t = p + 0.5;
    if (!(t > -1.0 && t < size)) return false;
    index = static_cast<int32_t>(t);
    return index < size;
}

// Coordinates around the edges of an axis of `size` samples and beyond the
// int32 range.
std::vector<float> nearest_edges(int32_t size) {
    std::vector<float> at = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             2147483648.0f,
                             -2147483648.0f,
                             3e9f,
                             -3e9f,
                             1e30f};
    for (float base : {-1.5f, -0.5f, 0.0f, static_cast<float>(size) - 1.5f,
                       static_cast<float>(size) - 0.5f, static_cast<float>(size)}) {
        at.push_back(base);
        at.push_back(std::nextafter(base, -1e9f));
        at.push_back(std::nextafter(base, 1e9f));
    }
    return at;
}

TEST_P(InteriorKernels, NearestFollowsItsRuleAtTheEdges) {
    const TypeCase t = GetParam();
    const sampler_test::TestVolume volume(5, 4, 3, t.type, values_for(t));
    const sampler_test::TestImage image(5, 4, t.type, values_for(t));
    const ZEL_Volume *v = volume.get();
    const ZEL_Image *im = image.get();
    // The sample at an index, as the linear walk reads it at that
    // whole-number point (it adds the sample to +0.0, so -0.0 comes back as
    // +0.0: values are compared with ==, NaN matching NaN).
    auto voxel_at = [&](int32_t i, int32_t j, int32_t k) {
        const double d[3] = {double(i), double(j), double(k)};
        int32_t in = 0;
        return zel::linear_walk(*v, d, &in);
    };
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    const std::vector<float> xs = nearest_edges(5), ys = nearest_edges(4), zs = nearest_edges(3);
    for (float x : xs) {
        for (float y : ys) {
            int32_t i = 0, j = 0, k = 0;
            const bool in_plane = nearest_rule(x, 5, i) && nearest_rule(y, 4, j);
            const ZEL_FPoint2 q{x, y};
            const Outcome pixel =
                outcome_of([&](int32_t *in) { return ZEL_NearestNeighborPixel(im, &q, in); });
            ASSERT_EQ(pixel.inside, in_plane ? 1 : 0) << "at " << x << ", " << y;
            ASSERT_EQ(pixel.error, 0);
            if (!in_plane) {
                ASSERT_EQ(pixel.bits, 0u);
            }
            for (float z : zs) {
                const bool in = in_plane && nearest_rule(z, 3, k);
                const ZEL_FPoint3 p{x, y, z};
                const Outcome voxel =
                    outcome_of([&](int32_t *f) { return ZEL_NearestNeighborVoxel(v, &p, f); });
                ASSERT_EQ(voxel.inside, in ? 1 : 0) << "at " << x << ", " << y << ", " << z;
                ASSERT_EQ(voxel.error, 0);
                const double got = std::bit_cast<double>(voxel.bits);
                if (in) {
                    ASSERT_TRUE(same(got, voxel_at(i, j, k)))
                        << got << " at " << x << ", " << y << ", " << z;
                } else {
                    ASSERT_EQ(voxel.bits, 0u) << "at " << x << ", " << y << ", " << z;
                }
            }
        }
    }
}

// A record whose size a host set negative holds no sample: every sampler
// finds every point outside and reads nothing.
TEST(SamplerSizes, NegativeSizesHoldNoSample) {
    for (int axis = 0; axis < 3; ++axis) {
        zel_test::Held<ZEL_Volume> v(ZEL_CreateVolume(nullptr, 4, 4, 4, ZEL_UNSIGNED_SHORT));
        zel_test::Held<ZEL_Image> im(ZEL_CreateImage(nullptr, 4, 4, ZEL_UNSIGNED_SHORT));
        ASSERT_NE(v, nullptr);
        ASSERT_NE(im, nullptr);
        int32_t *vsize[3] = {&v->Width, &v->Height, &v->Depth};
        int32_t *isize[2] = {&im->Width, &im->Height};
        const int32_t kept = *vsize[axis];
        *vsize[axis] = -3;
        if (axis < 2) *isize[axis] = -3;
        for (float at : {0.0f, 0.7f, 1.0f, 2.2f}) {
            const ZEL_FPoint3 p{at, at, at};
            const ZEL_FPoint2 q{at, at};
            int32_t inside = -1;
            EXPECT_EQ(ZEL_NearestNeighborVoxel(v.get(), &p, &inside), 0.0);
            EXPECT_EQ(inside, 0);
            inside = -1;
            EXPECT_EQ(ZEL_InterpolatedVoxel(v.get(), &p, &inside), 0.0);
            EXPECT_EQ(inside, 0);
            if (axis < 2) {
                inside = -1;
                EXPECT_EQ(ZEL_NearestNeighborPixel(im.get(), &q, &inside), 0.0);
                EXPECT_EQ(inside, 0);
                inside = -1;
                EXPECT_EQ(ZEL_InterpolatedPixel(im.get(), &q, &inside), 0.0);
                EXPECT_EQ(inside, 0);
            }
        }
        *vsize[axis] = kept;
        if (axis < 2) *isize[axis] = 4;
    }
}

// Coordinates that stress the index tests on an axis of `size` samples:
// both zeros, subnormals, NaN, infinities, the doubles and floats next to
// the axis's edges and to the ends of the int32 range, and random ones.
std::vector<double> index_edges(int32_t size, std::mt19937_64 &rng) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> at = {std::numeric_limits<double>::quiet_NaN(),
                              inf,
                              -inf,
                              -0.0,
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::min(),
                              1e300,
                              -1e300};
    const double s = size;
    for (double base : {-2147483649.5, -2147483649.0,
                        -2147483648.5, -2147483648.0,
                        -1.5,          -1.0,
                        -0.5,          0.0,
                        0.5,           1.0,
                        2.5,           3.0,
                        2147483646.0,  2147483646.5,
                        2147483647.0,  2147483647.5,
                        2147483648.0,  4294967296.0,
                        s - 1.5,       s - 1.0,
                        s - 0.5,       s}) {
        at.push_back(base);
        at.push_back(std::nextafter(base, -inf));
        at.push_back(std::nextafter(base, inf));
        at.push_back(std::nextafter(static_cast<float>(base), -INFINITY));
        at.push_back(std::nextafter(static_cast<float>(base), INFINITY));
    }
    std::uniform_real_distribution<double> around(-3.0, 7.0);
    for (int n = 0; n < 64; ++n)
        at.push_back(around(rng));
    return at;
}

// A double as the float a host would pass: the nearest float, or an
// infinity beyond the float range.
float narrowed(double c) {
    if (std::isnan(c)) return std::numeric_limits<float>::quiet_NaN();
    const double top = std::numeric_limits<float>::max();
    if (std::fabs(c) > top) return static_cast<float>(std::copysign(INFINITY, c));
    return static_cast<float>(c);
}

// With one axis of the records set to each size (negative, 0, tiny, the
// int32 extremes), every sampler's flag, value and last error at points
// whose coordinate on that axis is any kind of double (or float) follow the
// rules: the nearest index test written out, and the linear walk.  The
// records hold 4 samples per axis; points that the rules would read beyond
// them on a larger axis are left out.
TEST(SamplerIndexTests, FollowTheirRulesForEveryCoordinateAndSize) {
    constexpr int32_t kHeld = 4;
    const int32_t sizes[] = {INT32_MIN, -3, -1, 0, 1, 2, 3, kHeld, INT32_MAX};
    std::mt19937_64 rng(5);
    for (int32_t type : {ZEL_UNSIGNED_CHAR, ZEL_FLOAT, ZEL_DOUBLE_FLOAT, ZEL_COLOR, ZEL_COMPLEX}) {
        const auto values = values_for(TypeCase{type, "", false});
        const sampler_test::TestVolume reference(kHeld, kHeld, kHeld, type, values);
        sampler_test::TestVolume volume(kHeld, kHeld, kHeld, type, values);
        sampler_test::TestImage image_record(kHeld, kHeld, type, values);
        ZEL_Volume *v = volume.get();
        ZEL_Image im = *image_record.get();
        // The nearest sampler's outcome by its rule; false when it would
        // read beyond the held samples.
        auto nearest_expected = [&](const double *p, int dims, int32_t *const *size, Outcome &o) {
            int32_t at[3] = {0, 0, 0};
            bool in = true;
            for (int a = 0; a < dims; ++a)
                in = in && nearest_rule(p[a], *size[a], at[a]);
            for (int a = 0; a < dims && in; ++a) {
                if (at[a] >= kHeld) return false;
            }
            o = {0, in ? 1 : 0, in && type == ZEL_COMPLEX ? ZEL_ILLEGAL_DATATYPE : 0};
            if (in && type != ZEL_COMPLEX) {
                const double d[3] = {double(at[0]), double(at[1]), double(at[2])};
                o = outcome_of(
                    [&](int32_t *f) { return zel::linear_walk(*reference.get(), d, f); });
            }
            return true;
        };
        for (int axis = 0; axis < 3; ++axis) {
            for (int32_t size : sizes) {
                int32_t *vsize[3] = {&v->Width, &v->Height, &v->Depth};
                int32_t *isize[2] = {&im.Width, &im.Height};
                *vsize[axis] = size;
                if (axis < 2) *isize[axis] = size;
                for (double c : index_edges(size, rng)) {
                    for (double other : {1.25, 3.0}) {
                        double d[3] = {other, other, other};
                        d[axis] = c;
                        const ZEL_FPoint3 p{narrowed(d[0]), narrowed(d[1]), narrowed(d[2])};
                        const ZEL_FPoint2 q{p.X, p.Y};
                        const double pd[3] = {p.X, p.Y, p.Z};
                        Outcome want{};
                        if (nearest_expected(d, 3, vsize, want)) {
                            ASSERT_EQ(outcome_of([&](int32_t *f) {
                                          return zel_NearestNeighborVoxelD(v, d, f);
                                      }),
                                      want)
                                << "type " << type << " axis " << axis << " size " << size << " at "
                                << c;
                        }
                        if (nearest_expected(pd, 3, vsize, want)) {
                            ASSERT_EQ(outcome_of([&](int32_t *f) {
                                          return ZEL_NearestNeighborVoxel(v, &p, f);
                                      }),
                                      want)
                                << "type " << type << " axis " << axis << " size " << size << " at "
                                << p.X << ", " << p.Y << ", " << p.Z;
                        }
                        if (axis < 2 && nearest_expected(pd, 2, isize, want)) {
                            ASSERT_EQ(outcome_of([&](int32_t *f) {
                                          return ZEL_NearestNeighborPixel(&im, &q, f);
                                      }),
                                      want)
                                << "type " << type << " axis " << axis << " size " << size << " at "
                                << q.X << ", " << q.Y;
                        }
                        // The walk reads floor(c) and the next sample when c
                        // lies in [-1, size).
                        auto walk_fits = [&](double at) {
                            return size <= kHeld || at < kHeld - 1.0 || !(at < size);
                        };
                        if (walk_fits(c)) {
                            want =
                                outcome_of([&](int32_t *f) { return zel::linear_walk(*v, d, f); });
                            ASSERT_EQ(outcome_of([&](int32_t *f) {
                                          return zel_InterpolatedVoxelD(v, d, f);
                                      }),
                                      want)
                                << "type " << type << " axis " << axis << " size " << size << " at "
                                << c;
                        }
                        if (walk_fits(pd[axis])) {
                            want =
                                outcome_of([&](int32_t *f) { return zel::linear_walk(*v, pd, f); });
                            ASSERT_EQ(outcome_of([&](int32_t *f) {
                                          return ZEL_InterpolatedVoxel(v, &p, f);
                                      }),
                                      want)
                                << "type " << type << " axis " << axis << " size " << size << " at "
                                << p.X << ", " << p.Y << ", " << p.Z;
                            if (axis < 2) {
                                want = outcome_of(
                                    [&](int32_t *f) { return zel::linear_walk(im, pd, f); });
                                ASSERT_EQ(outcome_of([&](int32_t *f) {
                                              return ZEL_InterpolatedPixel(&im, &q, f);
                                          }),
                                          want)
                                    << "type " << type << " axis " << axis << " size " << size
                                    << " at " << q.X << ", " << q.Y;
                            }
                        }
                    }
                }
                *vsize[axis] = kHeld;
                if (axis < 2) *isize[axis] = kHeld;
            }
        }
    }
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
