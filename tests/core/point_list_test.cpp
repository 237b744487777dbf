// Point lists of every kind: creation, growth, appends, inserts, refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "zel/zel.h"

namespace {

// Binds the create, destroy, add and insert functions of one list kind at compile time, so that a
// single typed test body can drive each kind. There is no state here: a list is passed in by the
// caller and owned by it.
template <class L, class P, L *(*Create)(int32_t), void (*Destroy)(L *),
          int32_t (*Add)(L *, const P *), int32_t (*Insert)(L *, int32_t, const P *)>
struct Kind {
    using List = L;
    using Point = P;
    // The raw functions stay reachable beside the wrappers below, because add() and insert() take
    // the point by reference and so cannot pass a null point.
    static constexpr auto kAdd = Add;
    static constexpr auto kInsert = Insert;
    static List *create(int32_t n) { return Create(n); }
    static void destroy(List *list) { Destroy(list); }
    static int32_t add(List *list, const Point &p) { return Add(list, &p); }
    static int32_t insert(List *list, int32_t index, const Point &p) {
        return Insert(list, index, &p);
    }
    // Builds a point whose coordinates follow from one index: make(7) gives (7, 8), or (7, 8, 9)
    // when the type has a Z. Different indices give different points, so a slot that holds the
    // wrong point shows up.
    static Point make(int i) {
        Point p{};
        p.X = static_cast<decltype(p.X)>(i);
        p.Y = static_cast<decltype(p.Y)>(i + 1);
        // The requires test is settled at compile time for each point type, so the assignment to Z
        // is discarded for a type that has no such member.
        if constexpr (requires { p.Z; }) p.Z = static_cast<decltype(p.Z)>(i + 2);
        return p;
    }
    // Compares coordinates only, so any further member of a point plays no part. Exact equality
    // also suits the floating-point kinds, since make() stores small whole numbers that they hold
    // exactly.
    static bool same(const Point &a, const Point &b) {
        if constexpr (requires { a.Z; }) {
            if (a.Z != b.Z) return false;
        }
        return a.X == b.X && a.Y == b.Y;
    }
};

}  // namespace

// One named type per list kind, so that test names say which kind runs.
namespace point_list_kinds {
struct PointList2 : Kind<ZEL_PointList2, ZEL_Point2, ZEL_CreatePointList2, ZEL_DestroyPointList2,
                         ZEL_AddPoint2, ZEL_InsertPoint2> {};
struct PointList3 : Kind<ZEL_PointList3, ZEL_Point3, ZEL_CreatePointList3, ZEL_DestroyPointList3,
                         ZEL_AddPoint3, ZEL_InsertPoint3> {};
struct IPointList2 : Kind<ZEL_IPointList2, ZEL_IPoint2, ZEL_CreateIPointList2,
                          ZEL_DestroyIPointList2, ZEL_AddIPoint2, ZEL_InsertIPoint2> {};
struct IPointList3 : Kind<ZEL_IPointList3, ZEL_IPoint3, ZEL_CreateIPointList3,
                          ZEL_DestroyIPointList3, ZEL_AddIPoint3, ZEL_InsertIPoint3> {};
struct FPointList2 : Kind<ZEL_FPointList2, ZEL_FPoint2, ZEL_CreateFPointList2,
                          ZEL_DestroyFPointList2, ZEL_AddFPoint2, ZEL_InsertFPoint2> {};
struct FPointList3 : Kind<ZEL_FPointList3, ZEL_FPoint3, ZEL_CreateFPointList3,
                          ZEL_DestroyFPointList3, ZEL_AddFPoint3, ZEL_InsertFPoint3> {};
}  // namespace point_list_kinds

namespace {

using Kinds = testing::Types<point_list_kinds::PointList2, point_list_kinds::PointList3,
                             point_list_kinds::IPointList2, point_list_kinds::IPointList3,
                             point_list_kinds::FPointList2, point_list_kinds::FPointList3>;

// Owns one list per test through list_. A test that creates a list without make_list() has to
// destroy it itself.
template <class K>
class PointList : public testing::Test {
  protected:
    using List = typename K::List;
    // Runs after a failed assertion too. When a test made no list, list_ is still null, which
    // destroy accepts.
    void TearDown() override { K::destroy(list_); }

    // Fills a new list with the points of indices 0 to count - 1 and hands it to TearDown through
    // list_. Call it once per test, since a second call would overwrite the only pointer that
    // TearDown releases.
    List *make_list(int32_t block_size, int count) {
        list_ = K::create(block_size);
        for (int i = 0; i < count; ++i)
            K::add(list_, K::make(i));
        return list_;
    }
    // The points in the list are made from these indices, in this order.
    void expect_points(const std::vector<int> &indices) {
        // A count mismatch ends this helper before the loop could read slots the list does not
        // have. It does not end the calling test, which carries on after the call.
        ASSERT_EQ(list_->NumberOfPoints, static_cast<int32_t>(indices.size()));
        for (size_t i = 0; i < indices.size(); ++i) {
            EXPECT_TRUE(K::same(list_->Points[i], K::make(indices[i]))) << "slot " << i;
        }
    }

    List *list_ = nullptr;
};
TYPED_TEST_SUITE(PointList, Kinds);

TYPED_TEST(PointList, BlockSizeDefaultsTo256) {
    // Each pair is the requested block size and the size expected. Zero and negative requests fall
    // back to 256, while positive ones are kept, down to 1.
    const int32_t sizes[][2] = {{0, 256}, {-5, 256}, {10, 10}, {1, 1}};
    for (const auto &size : sizes) {
        auto *list = TypeParam::create(size[0]);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->NumberOfPoints, 0);
        EXPECT_EQ(list->MaximumPoints, size[1]);
        EXPECT_EQ(list->BlockSize, size[1]);
        EXPECT_NE(list->Points, nullptr);
        TypeParam::destroy(list);
    }
}

TYPED_TEST(PointList, AppendsGrowByTheBlock) {
    // Ten points fill the first block and the eleventh forces one growth step, from 10 to 20. The
    // step itself stays at 10.
    this->make_list(10, 11);
    EXPECT_EQ(this->list_->MaximumPoints, 20);
    EXPECT_EQ(this->list_->BlockSize, 10);
    this->expect_points({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
}

TYPED_TEST(PointList, InsertsMoveTheFollowingPointsUp) {
    auto *list = this->make_list(2, 2);  // full: the first insert grows
    EXPECT_EQ(TypeParam::insert(list, 0, TypeParam::make(7)), 1);
    this->expect_points({7, 0, 1});
    // Index 2 of {7, 0, 1} holds 1, which moves to slot 3 while slots 0 and 1 stay where they are.
    EXPECT_EQ(TypeParam::insert(list, 2, TypeParam::make(8)), 1);
    this->expect_points({7, 0, 8, 1});
    EXPECT_EQ(TypeParam::insert(list, 4, TypeParam::make(9)), 1);  // appends
    this->expect_points({7, 0, 8, 1, 9});
    // Capacity goes 2 to 4 on the first insert, is used up by the second, and goes to 6 on the
    // third.
    EXPECT_EQ(list->MaximumPoints, 6);
}

TYPED_TEST(PointList, InsertOutsideTheListIsRefused) {
    auto *list = this->make_list(4, 3);
    // With three points, index 3 would still be a legal append, so 4 is the first index too high
    // and -1 the first too low. The two extremes catch a range check whose arithmetic would wrap.
    for (int32_t index :
         {-1, 4, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        // Cleared on each pass, so that the number read below cannot be left over from the index
        // before.
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(TypeParam::insert(list, index, TypeParam::make(9)), 0) << index;
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        this->expect_points({0, 1, 2});
        EXPECT_EQ(list->MaximumPoints, 4);
    }
}

// Growth that would overflow the 32-bit capacity, or need more than the
// heap's 32-bit byte count, fails without touching the list.
TYPED_TEST(PointList, GrowthBeyondLimitsFailsAndKeepsThePoints) {
    // The list is full, so both the add and the insert below must try to grow before they can
    // store anything.
    auto *list = this->make_list(3, 3);
    // The first step overflows the capacity: 3 + 2147483646 is above 2147483647. The second gives
    // 1073741827, which fits, but even at 4 bytes a point that is 4294967308 bytes, above the
    // 32-bit limit of 4294967295.
    for (int32_t block : {std::numeric_limits<int32_t>::max() - 1, 1 << 30}) {
        list->BlockSize = block;
        // Kept for comparison, because a failed growth has to leave the same array in place and
        // not just equal points in a new one.
        auto *points = list->Points;
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(TypeParam::add(list, TypeParam::make(9)), 0);
        EXPECT_EQ(TypeParam::insert(list, 0, TypeParam::make(9)), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
        EXPECT_EQ(list->MaximumPoints, 3);
        EXPECT_EQ(list->Points, points);
        this->expect_points({0, 1, 2});
    }
}

TYPED_TEST(PointList, CreateBeyondTheHeapFails) {
    ZEL_SetError(0, "No Error");
    // The count itself is a valid int32_t, but its byte size is not: at 4 bytes a point it comes
    // to 8589934588. The result is null, so nothing needs to be destroyed.
    EXPECT_EQ(TypeParam::create(std::numeric_limits<int32_t>::max()), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
}

TYPED_TEST(PointList, BrokenHeaderIsRefused) {
    auto *list = this->make_list(4, 2);
    list->NumberOfPoints = 5;  // beyond the capacity
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(TypeParam::add(list, TypeParam::make(9)), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // A step of 0 would leave the capacity at 4, with no slot for a fifth point, so the add has to
    // be refused instead of writing past the array.
    list->NumberOfPoints = 4;  // full, with no growth step
    list->BlockSize = 0;
    EXPECT_EQ(TypeParam::add(list, TypeParam::make(9)), 0);
    EXPECT_EQ(list->MaximumPoints, 4);
    // Puts back the count that matches the two stored points before TearDown releases the list.
    list->NumberOfPoints = 2;
}

TYPED_TEST(PointList, NullArgumentsAreRefused) {
    auto *list = this->make_list(4, 1);
    const auto p = TypeParam::make(5);
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(TypeParam::kAdd(nullptr, &p), 0);
    EXPECT_EQ(TypeParam::kAdd(list, nullptr), 0);
    EXPECT_EQ(TypeParam::kInsert(nullptr, 0, &p), 0);
    EXPECT_EQ(TypeParam::kInsert(list, 0, nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    this->expect_points({0});
}

TYPED_TEST(PointList, DestroyAcceptsNull) {
    TypeParam::destroy(nullptr);
}

TEST(PointList3, FourthMemberIsNeverWritten) {
    ZEL_PointList3 *list = ZEL_CreatePointList3(2);
    ASSERT_NE(list, nullptr);
    // Marks both slots before any point is stored. The capacity of 2 is enough for both calls, so
    // the marked array is not replaced by a growth step.
    std::memset(list->Points, 0x5A, 2 * sizeof(ZEL_Point3));
    // The 77 would appear in the slots if the whole struct were copied. Storing X, Y and Z alone
    // leaves the 0x5A5A pattern in Reserved.
    const ZEL_Point3 p{1, 2, 3, 77};
    ASSERT_EQ(ZEL_AddPoint3(list, &p), 1);
    ASSERT_EQ(ZEL_InsertPoint3(list, 1, &p), 1);
    EXPECT_EQ(list->Points[0].Reserved, 0x5A5A);
    EXPECT_EQ(list->Points[1].Reserved, 0x5A5A);
    EXPECT_EQ(list->Points[1].Z, 3);
    ZEL_DestroyPointList3(list);
}

// Every list kind shares one layout, so one destructor releases them all
// (the leak checker of the sanitizer build sees anything left behind).
TEST(PointListDestroy, OneDestructorReleasesEveryKind) {
    ZEL_DestroyPointList3(reinterpret_cast<ZEL_PointList3 *>(ZEL_CreatePointList2(3)));
    ZEL_DestroyPointList3(ZEL_CreatePointList3(3));
    ZEL_DestroyPointList3(reinterpret_cast<ZEL_PointList3 *>(ZEL_CreateIPointList2(3)));
    ZEL_DestroyPointList3(reinterpret_cast<ZEL_PointList3 *>(ZEL_CreateIPointList3(3)));
    ZEL_DestroyPointList3(reinterpret_cast<ZEL_PointList3 *>(ZEL_CreateFPointList2(3)));
    ZEL_DestroyPointList3(reinterpret_cast<ZEL_PointList3 *>(ZEL_CreateFPointList3(3)));
    ZEL_DestroyPointValueList(nullptr);
    ZEL_DestroyMultiList2(nullptr);
}

TEST(MultiList2, DestroySkipsEmptySlots) {
    // The struct and its array come from ZEL_Malloc because ZEL_DestroyMultiList2 releases them
    // along with the lists. The test frees nothing itself.
    auto *multi = static_cast<ZEL_MultiList2 *>(ZEL_Malloc(sizeof(ZEL_MultiList2)));
    multi->NumberOfLists = 3;
    multi->Lists = static_cast<ZEL_PointList2 **>(ZEL_Malloc(3 * sizeof(ZEL_PointList2 *)));
    multi->Lists[0] = ZEL_CreatePointList2(4);
    // The gap lies between two real lists, so the destructor has to step over it and still reach
    // slot 2.
    multi->Lists[1] = nullptr;
    multi->Lists[2] = ZEL_CreatePointList2(4);
    const ZEL_Point2 p{1, 2};
    ZEL_AddPoint2(multi->Lists[2], &p);
    ZEL_DestroyMultiList2(multi);

    auto *no_lists = static_cast<ZEL_MultiList2 *>(ZEL_Malloc(sizeof(ZEL_MultiList2)));
    // The count claims two lists although there is no array, so the destructor must look at the
    // pointer before it follows the count.
    no_lists->NumberOfLists = 2;
    no_lists->Lists = nullptr;
    ZEL_DestroyMultiList2(no_lists);
}

// The point-value list keeps each value with its point.
class PointValueList : public testing::Test {
  protected:
    void TearDown() override { ZEL_DestroyPointValueList(list_); }
    // Each entry gives X and the value. Y is expected to be -X because point() builds its points
    // that way, so a point with mixed-up coordinates is noticed as well.
    void expect(const std::vector<std::pair<int16_t, double>> &entries) {
        ASSERT_EQ(list_->NumberOfPoints, static_cast<int32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(list_->Points[i].X, entries[i].first) << "slot " << i;
            EXPECT_EQ(list_->Points[i].Y, -entries[i].first) << "slot " << i;
            EXPECT_EQ(list_->Values[i], entries[i].second) << "slot " << i;
        }
    }
    static ZEL_Point2 point(int16_t x) { return {x, static_cast<int16_t>(-x)}; }
    ZEL_PointValueList *list_ = nullptr;
};

TEST_F(PointValueList, CreateAllocatesBothArrays) {
    list_ = ZEL_CreatePointValueList(0);
    ASSERT_NE(list_, nullptr);
    EXPECT_EQ(list_->MaximumPoints, 256);
    EXPECT_EQ(list_->BlockSize, 256);
    EXPECT_NE(list_->Points, nullptr);
    EXPECT_NE(list_->Values, nullptr);
}

TEST_F(PointValueList, AppendsAndInsertsMoveValuesWithPoints) {
    list_ = ZEL_CreatePointValueList(2);
    // Stores the values 0.5, 1.0 and 1.5. The third append finds both slots taken and grows the
    // list to 4.
    for (int16_t x : {1, 2, 3}) {
        const ZEL_Point2 p = point(x);
        ASSERT_EQ(ZEL_AddPointValue(list_, &p, x * 0.5), 1);
    }
    EXPECT_EQ(list_->MaximumPoints, 4);
    const ZEL_Point2 front = point(9);
    ASSERT_EQ(ZEL_InsertPointValue(list_, 0, &front, 9.25), 1);
    const ZEL_Point2 middle = point(7);
    // The insert at the front used the fourth slot, so this one has to grow both arrays to 6 and
    // then move points 2 and 3 up together with their values.
    ASSERT_EQ(ZEL_InsertPointValue(list_, 2, &middle, -7.0), 1);
    EXPECT_EQ(list_->MaximumPoints, 6);
    expect({{9, 9.25}, {1, 0.5}, {7, -7.0}, {2, 1.0}, {3, 1.5}});
}

TEST_F(PointValueList, RefusalsKeepTheList) {
    list_ = ZEL_CreatePointValueList(2);
    const ZEL_Point2 p = point(1);
    ZEL_AddPointValue(list_, &p, 1.0);
    ZEL_AddPointValue(list_, &p, 1.0);
    ZEL_SetError(0, "No Error");
    // Index 2 would append to the two points, so 3 is the first index that is refused.
    EXPECT_EQ(ZEL_InsertPointValue(list_, 3, &p, 2.0), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // Adding this step to the capacity of 2 goes beyond the 32-bit range, so the growth fails and
    // both arrays keep their entries.
    list_->BlockSize = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(ZEL_AddPointValue(list_, &p, 2.0), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
    EXPECT_EQ(list_->MaximumPoints, 2);
    expect({{1, 1.0}, {1, 1.0}});
    // The result is not stored in list_, which still holds the first list for TearDown to release.
    EXPECT_EQ(ZEL_CreatePointValueList(std::numeric_limits<int32_t>::max()), nullptr);
}

}  // namespace
