// Point transforms about the centres of two grids, their rounding and their
// stores, and the refusal of a bad matrix before any point is touched.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <string_view>

#include "zel/zel.h"

namespace {

// Only Width, Height and Depth of a grid are read.
ZEL_Volume grid3(int32_t w, int32_t h, int32_t d) {
    ZEL_Volume v{};
    v.Width = w;
    v.Height = h;
    v.Depth = d;
    return v;
}

ZEL_Image grid2(int32_t w, int32_t h) {
    // Every member not set here is zero, so the grid has a size but no pixel storage, and there is
    // nothing to release.
    ZEL_Image im{};
    im.Width = w;
    im.Height = h;
    return im;
}

// Gives each test a fresh 4x4 matrix. The tests rely on ZEL_CreateMatrix returning an identity,
// both here and where they change single elements of a new matrix.
class PointTransform : public testing::Test {
  protected:
    void SetUp() override { identity_ = ZEL_CreateMatrix(4, 4); }
    void TearDown() override { ZEL_DestroyMatrix(identity_); }
    // The result is a matrix of its own, which the calling test must destroy. TearDown releases
    // identity_ only.
    ZEL_Matrix *translated(double tx, double ty, double tz) {
        return ZEL_TranslateMatrix(identity_, tx, ty, tz, nullptr);
    }
    ZEL_Matrix *identity_ = nullptr;
};

TEST_F(PointTransform, IdentityWithSameGridKeepsPoints) {
    // The centre is subtracted and then added back, so it cancels even where it is a half: 3 -
    // 63.5 + 63.5 is 3 again.
    const ZEL_Volume v = grid3(128, 7, 10);
    ZEL_Point3 p{3, -4, 9, 77};
    EXPECT_EQ(ZEL_TransformPoint3(&p, identity_, &v, &v), 1);
    EXPECT_EQ(p.X, 3);
    EXPECT_EQ(p.Y, -4);
    EXPECT_EQ(p.Z, 9);
    EXPECT_EQ(p.Reserved, 77);  // never touched
    // 100000 does not fit in 16 bits, so this also shows that the wider point type is not cut down
    // on its way through.
    ZEL_IPoint3 ip{100000, 5, -6};
    EXPECT_EQ(ZEL_TransformIPoint3(&ip, identity_, &v, &v), 1);
    EXPECT_EQ(ip.X, 100000);
    EXPECT_EQ(ip.Y, 5);
    EXPECT_EQ(ip.Z, -6);
}

TEST_F(PointTransform, MovesBetweenGridCentres) {
    // The centre is (size - 1) / 2, here 5 for the input and 10 for the output. X becomes X - 5 +
    // 10, which takes 0 to 5 and 10 to 15.
    const ZEL_Volume in = grid3(11, 1, 1);
    const ZEL_Volume out = grid3(21, 1, 1);
    ZEL_Point3 a{0, 0, 0, 0};
    ZEL_Point3 b{10, 0, 0, 0};
    ZEL_TransformPoint3(&a, identity_, &in, &out);
    ZEL_TransformPoint3(&b, identity_, &in, &out);
    EXPECT_EQ(a.X, 5);
    EXPECT_EQ(b.X, 15);
    // A centre of 63.5 for width 128: the float form keeps the fraction.
    const ZEL_Volume wide = grid3(128, 1, 1);
    ZEL_FPoint3 f{0.0f, 0.0f, 0.0f};
    // A null grid counts as a centre of 0. With no output grid only the input centre is
    // subtracted, so 0 becomes -63.5.
    ZEL_TransformFPoint3(&f, identity_, &wide, nullptr);
    EXPECT_EQ(f.X, -63.5f);
    ZEL_FPoint2 f2{0.0f, 0.0f};
    const ZEL_Image image = grid2(4, 9);
    // The reverse case: no input grid, so the output centre is just added, (4 - 1) / 2 = 1.5 for X
    // and (9 - 1) / 2 = 4 for Y.
    ZEL_TransformFPoint2(&f2, identity_, nullptr, &image);
    EXPECT_EQ(f2.X, 1.5f);
    EXPECT_EQ(f2.Y, 4.0f);
}

TEST_F(PointTransform, QuarterTurnAboutZRoundsTheTinyCosineAway) {
    // The turn takes the X axis to the Y axis. In double arithmetic the cosine of 90 degrees is
    // about 6e-17 and not 0, which the integer store rounds away and the float store keeps.
    ZEL_Matrix *r = ZEL_RotateMatrix(identity_, 0, 0, 90, nullptr);
    ZEL_Point3 p{2, 0, 0, 0};
    ZEL_TransformPoint3(&p, r, nullptr, nullptr);
    EXPECT_EQ(p.X, 0);
    EXPECT_EQ(p.Y, 2);
    EXPECT_EQ(p.Z, 0);
    ZEL_FPoint3 f{2.0f, 0.0f, 0.0f};
    ZEL_TransformFPoint3(&f, r, nullptr, nullptr);
    EXPECT_GT(f.X, 0.0f);  // twice the cosine of 90 degrees, not 0
    EXPECT_LT(f.X, 1e-15f);
    ZEL_DestroyMatrix(r);
}

// v -> stored value, for each integer point type.
struct RoundCase {
    double tx;
    int32_t expected32;
    int16_t expected16;
};
// The shortest text that reads back as the same double, so that nearby
// cases (0.5 and 0.49999999999999994) get distinct names.
void PrintTo(const RoundCase &c, std::ostream *os) {
    char text[32];
    // std::to_chars writes no terminating zero, so the text is bounded by the returned end
    // pointer. The shortest form of a double takes at most 24 characters and fits the buffer.
    const auto end = std::to_chars(text, text + sizeof text, c.tx).ptr;
    *os << "v=" << std::string_view(text, end - text);
}

class Rounding : public PointTransform, public testing::WithParamInterface<RoundCase> {};

TEST_P(Rounding, HalfAwayFromZeroKeepingTheLowBits) {
    const RoundCase &c = GetParam();
    // Set directly: a translation built by multiplication would spread a
    // NaN or an infinity (0 * inf) over the whole row.
    ZEL_Matrix *t = ZEL_CreateMatrix(4, 4);
    // Column 3 holds the translation. With the same value in all three rows, a point at the origin
    // and no grids, each coordinate comes out as exactly c.tx before it is rounded.
    for (int r = 0; r < 3; ++r)
        t->Matrix[r][3] = c.tx;
    ZEL_Point3 p{0, 0, 0, 0};
    ZEL_IPoint3 ip{0, 0, 0};
    ZEL_Point2 p2{0, 0};
    ZEL_IPoint2 ip2{0, 0};
    EXPECT_EQ(ZEL_TransformPoint3(&p, t, nullptr, nullptr), 1);
    EXPECT_EQ(ZEL_TransformIPoint3(&ip, t, nullptr, nullptr), 1);
    EXPECT_EQ(ZEL_TransformPoint2(&p2, t, nullptr, nullptr), 1);
    EXPECT_EQ(ZEL_TransformIPoint2(&ip2, t, nullptr, nullptr), 1);
    // The checks are spread over the components: X and Z through the 3-D types and Y through the
    // 2-D ones.
    EXPECT_EQ(p.X, c.expected16);
    EXPECT_EQ(p.Z, c.expected16);
    EXPECT_EQ(p2.Y, c.expected16);
    EXPECT_EQ(ip.X, c.expected32);
    EXPECT_EQ(ip.Z, c.expected32);
    EXPECT_EQ(ip2.Y, c.expected32);
    ZEL_DestroyMatrix(t);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A half is added and the fraction dropped, so 0.49999999999999994 gives 1: its sum with 0.5 is
// rounded to 1.0 in double. In 16 bits 40000 becomes 40000 - 65536 = -25536, and -40001 becomes
// -40001 + 65536 = 25535. The largest 64-bit integer has all its low bits set, which reads as -1,
// and the smallest has them all clear, which reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Values, Rounding,
    testing::Values(RoundCase{2.5, 3, 3}, RoundCase{-2.5, -3, -3}, RoundCase{-0.4, 0, 0},
                    RoundCase{0.4, 0, 0}, RoundCase{0.5, 1, 1}, RoundCase{-0.5, -1, -1},
                    RoundCase{1.49, 1, 1}, RoundCase{0.49999999999999994, 1, 1},
                    RoundCase{40000, 40000, -25536}, RoundCase{-40000.6, -40001, 25535},
                    // Beyond 32 bits: the low 32 bits of the integer.
                    RoundCase{4294967296.0 + 7.0, 7, 7},
                    // NaN stores 0; infinities saturate to the 64-bit limits
                    // and keep their low bits.
                    RoundCase{kNaN, 0, 0}, RoundCase{kInf, -1, -1}, RoundCase{-kInf, 0, 0}));

TEST_F(PointTransform, HalfTranslation) {
    // The same halves go through both stores: the integer point rounds them away from zero to 1
    // and -1, while the float point keeps them.
    ZEL_Matrix *t = translated(0.5, -0.5, 0);
    ZEL_Point3 p{0, 0, 0, 0};
    ZEL_FPoint3 f{0.0f, 0.0f, 0.0f};
    ZEL_TransformPoint3(&p, t, nullptr, nullptr);
    ZEL_TransformFPoint3(&f, t, nullptr, nullptr);
    EXPECT_EQ(p.X, 1);
    EXPECT_EQ(p.Y, -1);
    EXPECT_EQ(p.Z, 0);
    EXPECT_EQ(f.X, 0.5f);
    EXPECT_EQ(f.Y, -0.5f);
    EXPECT_EQ(f.Z, 0.0f);
    ZEL_DestroyMatrix(t);
}

TEST_F(PointTransform, AllComponentsFromTheIncomingPoint) {
    // A swap of x and y: if x were stored before y is computed, y would
    // come out as the new x.
    ZEL_Matrix *swap = ZEL_CreateMatrix(4, 4);
    // Only the upper left 2x2 part of the identity changes, so Z still passes through as 1.
    swap->Matrix[0][0] = 0;
    swap->Matrix[0][1] = 1;
    swap->Matrix[1][0] = 1;
    swap->Matrix[1][1] = 0;
    ZEL_IPoint3 p{3, 8, 1};
    ZEL_TransformIPoint3(&p, swap, nullptr, nullptr);
    EXPECT_EQ(p.X, 8);
    EXPECT_EQ(p.Y, 3);
    EXPECT_EQ(p.Z, 1);
    ZEL_FPoint2 f{3.0f, 8.0f};
    ZEL_TransformFPoint2(&f, swap, nullptr, nullptr);
    EXPECT_EQ(f.X, 8.0f);
    EXPECT_EQ(f.Y, 3.0f);
    ZEL_DestroyMatrix(swap);
}

TEST_F(PointTransform, TwoDimensionalFormsIgnoreZAndRowThree) {
    ZEL_Matrix *m = translated(1, 2, 50);
    m->Matrix[0][2] = 1000;  // column 2: multiplies a z the 2-D point lacks
    m->Matrix[1][2] = 1000;
    m->Matrix[3][0] = 9;  // row 3: never used (no projective division)
    // A projective division would use 9 * 1 + 4 = 13 as its divisor and could not give the plain
    // sums 1 + 1 = 2 and 1 + 2 = 3 expected below.
    m->Matrix[3][3] = 4;
    ZEL_Point2 p{1, 1};
    ZEL_FPoint2 f{1.0f, 1.0f};
    ZEL_TransformPoint2(&p, m, nullptr, nullptr);
    ZEL_TransformFPoint2(&f, m, nullptr, nullptr);
    EXPECT_EQ(p.X, 2);
    EXPECT_EQ(p.Y, 3);
    EXPECT_EQ(f.X, 2.0f);
    EXPECT_EQ(f.Y, 3.0f);
    // Z is 0 here, so the 1000 in column 2 adds nothing and X is again 1 + 1 = 2. Z itself is just
    // the translation of 50.
    ZEL_IPoint3 p3{1, 1, 0};
    ZEL_TransformIPoint3(&p3, m, nullptr, nullptr);
    EXPECT_EQ(p3.X, 2);  // row 3 unused in 3-D as well
    EXPECT_EQ(p3.Z, 50);
    ZEL_DestroyMatrix(m);
}

TEST_F(PointTransform, ListsTransformEveryPointInOrder) {
    const ZEL_Volume in = grid3(5, 5, 5);   // centre 2
    const ZEL_Volume out = grid3(9, 9, 9);  // centre 4
    // Scaling acts about the centres, so X becomes 2 * (X - 2) + 4. The point at the input centre,
    // 2, lands on the output centre, 4, and a Z of 4 becomes 8.
    ZEL_Matrix *s = ZEL_ScaleMatrix(identity_, 2, 2, 2, nullptr);
    ZEL_Point3 points[5];
    ZEL_IPoint3 ipoints[5];
    ZEL_FPoint2 fpoints[5];
    for (int16_t i = 0; i < 5; ++i) {
        points[i] = {i, 2, 4, 0};
        ipoints[i] = {i, 2, 4};
        fpoints[i] = {static_cast<float>(i), 0.5f};
    }
    // The list headers wrap arrays on the stack, so they must not be passed to a destroy function.
    ZEL_PointList3 list{5, 5, 5, points};
    ZEL_IPointList3 ilist{5, 5, 5, ipoints};
    ZEL_FPointList2 flist{5, 5, 5, fpoints};
    EXPECT_EQ(ZEL_TransformPointList3(&list, s, &in, &out), 1);
    EXPECT_EQ(ZEL_TransformIPointList3(&ilist, s, &in, &out), 1);
    const ZEL_Image in2 = grid2(5, 5);
    // Without an output grid nothing is added after the scaling, so Y is 2 * (0.5 - 2) = -3.
    EXPECT_EQ(ZEL_TransformFPointList2(&flist, s, &in2, nullptr), 1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(points[i].X, 2 * (i - 2) + 4);
        EXPECT_EQ(points[i].Y, 4);
        EXPECT_EQ(points[i].Z, 8);
        EXPECT_EQ(ipoints[i].X, 2 * (i - 2) + 4);
        EXPECT_EQ(fpoints[i].X, 2.0f * (i - 2));
        EXPECT_EQ(fpoints[i].Y, -3.0f);
    }
    ZEL_DestroyMatrix(s);
}

TEST_F(PointTransform, EmptyListsAreLeftAlone) {
    // A null array is accepted as long as the count is 0, and the call reports success because
    // there is nothing to transform.
    ZEL_PointList2 empty{0, 0, 16, nullptr};
    ZEL_FPointList3 fempty{0, 0, 16, nullptr};
    EXPECT_EQ(ZEL_TransformPointList2(&empty, identity_, nullptr, nullptr), 1);
    EXPECT_EQ(ZEL_TransformFPointList3(&fempty, identity_, nullptr, nullptr), 1);
    ZEL_IPoint2 one{4, 5};
    ZEL_IPointList2 list{1, 1, 1, &one};
    ZEL_Matrix *t = translated(1, 1, 0);
    EXPECT_EQ(ZEL_TransformIPointList2(&list, t, nullptr, nullptr), 1);
    EXPECT_EQ(one.X, 5);
    EXPECT_EQ(one.Y, 6);
    ZEL_DestroyMatrix(t);
}

// A matrix that is not a well-formed 4x4 is refused with 18 before the point
// is read or written; a null point or list with 5.
TEST_F(PointTransform, RefusesBadMatrixAndNullPoints) {
    ZEL_Matrix *small = ZEL_CreateMatrix(3, 3);
    // Large enough in both directions but still refused, so the check asks for exactly 4 rows and
    // 4 columns and not for at least that many.
    ZEL_Matrix *tall = ZEL_CreateMatrix(5, 4);
    // Zeroed memory leaves the row pointer null while the size set below claims 4x4, so the size
    // alone is not enough to accept a matrix. It is a single block, released with ZEL_Free.
    ZEL_Matrix *no_rows = static_cast<ZEL_Matrix *>(ZEL_Calloc(1, sizeof(ZEL_Matrix)));
    no_rows->Rows = 4;
    no_rows->Columns = 4;
    const ZEL_Matrix *bad[] = {nullptr, small, tall, no_rows};
    for (const ZEL_Matrix *m : bad) {
        // The points are made anew for each matrix. The lists below wrap the same points, so the
        // checks after the calls cover the single and the list forms at once.
        ZEL_Point3 p{1, 2, 3, 4};
        ZEL_IPoint3 ip{1, 2, 3};
        ZEL_FPoint3 fp{1, 2, 3};
        ZEL_Point2 p2{1, 2};
        ZEL_IPoint2 ip2{1, 2};
        ZEL_FPoint2 fp2{1, 2};
        ZEL_PointList3 l3{1, 1, 1, &p};
        ZEL_IPointList3 il3{1, 1, 1, &ip};
        ZEL_FPointList3 fl3{1, 1, 1, &fp};
        ZEL_PointList2 l2{1, 1, 1, &p2};
        ZEL_IPointList2 il2{1, 1, 1, &ip2};
        ZEL_FPointList2 fl2{1, 1, 1, &fp2};
        const int32_t results[] = {
            ZEL_TransformPoint3(&p, m, nullptr, nullptr),
            ZEL_TransformIPoint3(&ip, m, nullptr, nullptr),
            ZEL_TransformFPoint3(&fp, m, nullptr, nullptr),
            ZEL_TransformPoint2(&p2, m, nullptr, nullptr),
            ZEL_TransformIPoint2(&ip2, m, nullptr, nullptr),
            ZEL_TransformFPoint2(&fp2, m, nullptr, nullptr),
            ZEL_TransformPointList3(&l3, m, nullptr, nullptr),
            ZEL_TransformIPointList3(&il3, m, nullptr, nullptr),
            ZEL_TransformFPointList3(&fl3, m, nullptr, nullptr),
            ZEL_TransformPointList2(&l2, m, nullptr, nullptr),
            ZEL_TransformIPointList2(&il2, m, nullptr, nullptr),
            ZEL_TransformFPointList2(&fl2, m, nullptr, nullptr),
        };
        for (int32_t r : results)
            EXPECT_EQ(r, 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_MATRIX);
        EXPECT_EQ(p.X, 1);
        EXPECT_EQ(ip.Y, 2);
        EXPECT_EQ(fp.Z, 3.0f);
        EXPECT_EQ(p2.X, 1);
        EXPECT_EQ(ip2.Y, 2);
        EXPECT_EQ(fp2.X, 1.0f);
    }
    ZEL_DestroyMatrix(small);
    ZEL_DestroyMatrix(tall);
    ZEL_Free(no_rows);

    const int32_t null_results[] = {
        ZEL_TransformPoint3(nullptr, identity_, nullptr, nullptr),
        ZEL_TransformFPoint2(nullptr, identity_, nullptr, nullptr),
        ZEL_TransformIPointList3(nullptr, identity_, nullptr, nullptr),
    };
    for (int32_t r : null_results)
        EXPECT_EQ(r, 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // Unlike the empty lists, this one has a count of 3, so the missing array is an error.
    ZEL_FPointList2 broken{3, 3, 1, nullptr};  // points claimed, no array
    EXPECT_EQ(ZEL_TransformFPointList2(&broken, identity_, nullptr, nullptr), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
}

}  // namespace
