// The integer road of image arithmetic against the road through doubles:
// the same bits for every pair of small integer operand types, every
// integer result type and + - *, over random values and the types' extremes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/avx2_region.hpp"
#include "imageops/image_arithmetic.hpp"

namespace {

constexpr int32_t kSmall[] = {ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR, ZEL_UNSIGNED_SHORT,
                              ZEL_SIGNED_SHORT};
constexpr int32_t kResults[] = {ZEL_UNSIGNED_CHAR, ZEL_SIGNED_CHAR,  ZEL_UNSIGNED_SHORT,
                                ZEL_SIGNED_SHORT,  ZEL_UNSIGNED_INT, ZEL_SIGNED_INT};
constexpr int32_t kOperators[] = {ZEL_OP_ADD, ZEL_OP_SUB, ZEL_OP_MUL};

// `count` random bytes of elements of `type`, the first ones being the
// type's minimum, maximum, 0, 1 and -1 in turn (so that each extreme meets
// each extreme of the other operand somewhere).
std::vector<uint8_t> operand_bytes(int32_t type, int64_t count, std::mt19937 &random, int shift) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count * ZEL_DataTypeToBytes(type)));
    for (auto &b : bytes)
        b = static_cast<uint8_t>(random());
    const double extremes[] = {ZEL_MinimumDataValue(type), ZEL_MaximumDataValue(type), 0, 1, -1};
    for (int i = 0; i < 25; ++i) {
        double v = extremes[(i / (shift ? 5 : 1)) % 5];
        if (type == ZEL_SIGNED_CHAR && v == -127) v = -128;  // the element's own minimum
        zel::dispatch<zel::kIntegerTypes>(type, [&](auto tag) {
            using T = typename decltype(tag)::Element;
            const T e = zel::store_truncate<T>(v);
            std::memcpy(bytes.data() + i * sizeof(T), &e, sizeof(T));
        });
    }
    return bytes;
}

struct RoadCase {
    int32_t op, a, b, out;
};

void PrintTo(const RoadCase &c, std::ostream *os) {
    *os << c.op << " " << zel_DataTypeNameFromInt(c.a) << " " << zel_DataTypeNameFromInt(c.b)
        << " -> " << zel_DataTypeNameFromInt(c.out);
}

std::vector<RoadCase> every_road_case() {
    std::vector<RoadCase> cases;
    for (int32_t op : kOperators)
        for (int32_t a : kSmall)
            for (int32_t b : kSmall)
                for (int32_t out : kResults)
                    cases.push_back({op, a, b, out});
    return cases;
}

class IntegerRoad : public testing::TestWithParam<RoadCase> {};

TEST_P(IntegerRoad, GivesTheBitsOfTheRoadThroughDoubles) {
    const RoadCase &c = GetParam();
    ASSERT_TRUE(zel::exact_integer_road(c.op, c.a, c.b, c.out));
    constexpr int64_t kCount = 1000;  // several blocks and a partial one
    std::mt19937 random(static_cast<uint32_t>(c.op * 131 + c.a * 17 + c.b * 5 + c.out));
    const std::vector<uint8_t> a = operand_bytes(c.a, kCount, random, 0);
    const std::vector<uint8_t> b = operand_bytes(c.b, kCount, random, 1);
    std::vector<uint8_t> fast(static_cast<size_t>(kCount * ZEL_DataTypeToBytes(c.out)), 0xAA);
    std::vector<uint8_t> slow(fast.size(), 0x55);
    zel::combine_runs(c.op, {c.a, a.data()}, {c.b, b.data()}, {c.out, fast.data()}, kCount);
    zel::combine_runs_through_doubles(c.op, {c.a, a.data()}, {c.b, b.data()}, {c.out, slow.data()},
                                      kCount);
    EXPECT_EQ(fast, slow);
}

// The kernel of each instruction set (the one combine_runs takes for one
// type in and out), against the road through doubles.
class SameTypeRoad : public testing::TestWithParam<RoadCase> {};

TEST_P(SameTypeRoad, EachInstructionSetGivesTheBitsOfTheRoadThroughDoubles) {
    const RoadCase &c = GetParam();
    constexpr int64_t kCount = 1000;
    std::mt19937 random(static_cast<uint32_t>(c.op * 7 + c.a));
    const std::vector<uint8_t> a = operand_bytes(c.a, kCount, random, 0);
    const std::vector<uint8_t> b = operand_bytes(c.b, kCount, random, 1);
    std::vector<uint8_t> expected(a.size());
    zel::combine_runs_through_doubles(c.op, {c.a, a.data()}, {c.b, b.data()},
                                      {c.out, expected.data()}, kCount);
    for (const auto set : {zel::InstructionSet::kBaseline, zel::InstructionSet::kAvx2}) {
        if (set == zel::InstructionSet::kAvx2 && !zel::cpu_has_avx2()) continue;
        std::vector<uint8_t> got(a.size(), 0xAA);
        zel::exact_same_type_runs(set, c.op, c.a, a.data(), b.data(), got.data(), kCount);
        EXPECT_EQ(got, expected) << (set == zel::InstructionSet::kAvx2 ? "avx2" : "baseline");
        // In place: the result written over the first operand.
        std::vector<uint8_t> in_place = a;
        zel::exact_same_type_runs(set, c.op, c.a, in_place.data(), b.data(), in_place.data(),
                                  kCount);
        EXPECT_EQ(in_place, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPairAndResult, IntegerRoad, testing::ValuesIn(every_road_case()));

std::vector<RoadCase> same_type_cases() {
    std::vector<RoadCase> cases;
    for (int32_t op : kOperators)
        for (int32_t type : kSmall)
            cases.push_back({op, type, type, type});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryType, SameTypeRoad, testing::ValuesIn(same_type_cases()));

TEST(IntegerRoadChoice, IsNotTakenWhereResultsNeedRounding) {
    EXPECT_FALSE(
        zel::exact_integer_road(ZEL_OP_DIV, ZEL_SIGNED_SHORT, ZEL_SIGNED_SHORT, ZEL_SIGNED_SHORT));
    EXPECT_FALSE(
        zel::exact_integer_road(ZEL_OP_ADD, ZEL_SIGNED_INT, ZEL_SIGNED_SHORT, ZEL_SIGNED_INT));
    EXPECT_FALSE(
        zel::exact_integer_road(ZEL_OP_ADD, ZEL_SIGNED_SHORT, ZEL_SIGNED_SHORT, ZEL_FLOAT));
    EXPECT_FALSE(zel::exact_integer_road(ZEL_OP_MUL, ZEL_UNSIGNED_CHAR, 3, ZEL_UNSIGNED_CHAR));
}

}  // namespace
