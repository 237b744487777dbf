// The value-range scan kernels: the baseline kernel against the plain
// single pass that defines the result, and the AVX2 kernel (where the
// processor has it) against the baseline, bit for bit, over lengths 1 to 300
// from unaligned starts, with NaN first and later, zeros of both signs in
// both orders, infinities and the type's extremes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "core/avx2_region.hpp"
#include "core/value_range.hpp"

namespace {

// The definition: one pass from the first element, a greater element
// replaces the maximum and a smaller one the minimum.
template <class T>
zel::ValueRange single_pass(const T *p, int64_t count) {
    T hi = p[0], lo = p[0];
    for (int64_t i = 1; i < count; ++i) {
        if (p[i] > hi) hi = p[i];
        if (p[i] < lo) lo = p[i];
    }
    return {static_cast<double>(hi), static_cast<double>(lo)};
}

bool same_bits(const zel::ValueRange &a, const zel::ValueRange &b) {
    return std::bit_cast<uint64_t>(a.maximum) == std::bit_cast<uint64_t>(b.maximum) &&
           std::bit_cast<uint64_t>(a.minimum) == std::bit_cast<uint64_t>(b.minimum);
}

// One buffer pattern: what is written where in a run of `count` elements.
enum class Pattern {
    kRandom,           // random values of the whole range
    kExtremes,         // the type's lowest and highest among small values
    kNaNFirst,         // floating: NaN at the start
    kNaNLater,         // floating: NaNs after the start
    kZerosPlusFirst,   // floating: +0.0 before -0.0, everything else positive
    kZerosMinusFirst,  // floating: -0.0 before +0.0, everything else negative
    kInfinities,       // floating: both infinities somewhere
};

template <class T>
std::vector<T> buffer_for(Pattern pattern, size_t size, std::mt19937 &rng) {
    using Limits = std::numeric_limits<T>;
    std::vector<T> b(size);
    if constexpr (std::is_floating_point_v<T>) {
        std::uniform_real_distribution<T> any(-1000, 1000);
        for (T &v : b)
            v = any(rng);
    } else {
        std::uniform_int_distribution<int64_t> any(Limits::lowest(), Limits::max());
        for (T &v : b)
            v = static_cast<T>(any(rng));
    }
    std::uniform_int_distribution<size_t> where(0, size - 1);
    switch (pattern) {
        case Pattern::kRandom:
            break;
        case Pattern::kExtremes:
            for (T &v : b)
                v = static_cast<T>(v / 4);
            b[where(rng)] = Limits::lowest();
            b[where(rng)] = Limits::max();
            break;
        case Pattern::kNaNFirst:
            if constexpr (std::is_floating_point_v<T>) b[0] = Limits::quiet_NaN();
            break;
        case Pattern::kNaNLater:
            if constexpr (std::is_floating_point_v<T>) {
                for (int k = 0; k < 3; ++k)
                    b[where(rng)] = Limits::quiet_NaN();
                if (size > 1) b[0] = 1;
            }
            break;
        case Pattern::kZerosPlusFirst:
        case Pattern::kZerosMinusFirst:
            if constexpr (std::is_floating_point_v<T>) {
                const bool plus_first = pattern == Pattern::kZerosPlusFirst;
                for (T &v : b)
                    v = plus_first ? std::abs(v) + 1 : -std::abs(v) - 1;
                size_t first = where(rng), second = where(rng);
                if (first > second) std::swap(first, second);
                b[first] = plus_first ? T(0) : -T(0);
                b[second] = plus_first ? -T(0) : T(0);
            }
            break;
        case Pattern::kInfinities:
            if constexpr (std::is_floating_point_v<T>) {
                b[where(rng)] = Limits::infinity();
                b[where(rng)] = -Limits::infinity();
            }
            break;
    }
    return b;
}

constexpr Pattern kPatterns[] = {
    Pattern::kRandom,         Pattern::kExtremes,        Pattern::kNaNFirst,  Pattern::kNaNLater,
    Pattern::kZerosPlusFirst, Pattern::kZerosMinusFirst, Pattern::kInfinities};

// Runs `check(p, count)` over every pattern, length 1..300 and start 0..3.
template <class T, class Check>
void for_every_run(Check &&check) {
    std::mt19937 rng(sizeof(T) * 31 + std::is_signed_v<T>);
    for (const Pattern pattern : kPatterns) {
        for (int64_t count = 1; count <= 300; ++count) {
            for (int64_t start = 0; start < 4; ++start) {
                const std::vector<T> b =
                    buffer_for<T>(pattern, static_cast<size_t>(start + count), rng);
                check(b.data() + start, count, static_cast<int>(pattern));
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

template <class T>
class ScanKernels : public testing::Test {};

using ElementTypes =
    testing::Types<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, float, double>;
TYPED_TEST_SUITE(ScanKernels, ElementTypes);

TYPED_TEST(ScanKernels, BaselineGivesTheSinglePassResult) {
    for_every_run<TypeParam>([](const TypeParam *p, int64_t count, int pattern) {
        ASSERT_TRUE(same_bits(zel::scan_range_baseline(p, count), single_pass(p, count)))
            << "pattern " << pattern << ", " << count << " elements";
    });
}

TYPED_TEST(ScanKernels, Avx2GivesTheBaselineBits) {
    if (!zel::cpu_has_avx2()) GTEST_SKIP() << "no AVX2 on this processor";
    for_every_run<TypeParam>([](const TypeParam *p, int64_t count, int pattern) {
        ASSERT_TRUE(same_bits(zel::scan_range_avx2(p, count), zel::scan_range_baseline(p, count)))
            << "pattern " << pattern << ", " << count << " elements";
    });
}

TYPED_TEST(ScanKernels, TheSelectedKernelGivesTheBaselineBits) {
    for_every_run<TypeParam>([](const TypeParam *p, int64_t count, int pattern) {
        ASSERT_TRUE(same_bits(zel::scan_value_range(p, count), zel::scan_range_baseline(p, count)))
            << "pattern " << pattern << ", " << count << " elements";
    });
}

}  // namespace
