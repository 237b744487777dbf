// Matrices: creation and copy by the output rule, the building operations
// and their conventions, and the inverse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/matrix.hpp"
#include "held.hpp"
#include "zel/zel.h"

namespace {

using Matrix = zel_test::Held<ZEL_Matrix>;
using Rows4 = std::vector<std::vector<double>>;

Matrix make(const Rows4 &rows) {
    Matrix m(ZEL_CreateMatrix(4, 4));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m->Matrix[r][c] = rows[r][c];
    }
    return m;
}

// Runs an operation whose output is the held matrix, which the operation may
// also read: the holder lets go for the call and then holds the result (null
// when the call failed, which destroys the output passed in).  True when the
// result is the output passed in.
template <class Operation>
bool writes_in_place(Matrix &output, Operation &&operation) {
    ZEL_Matrix *passed = output.release();
    output.reset(operation(passed));
    return output.get() == passed;
}

// Applies a 4x4 matrix to the column vector (x, y, z, 1).
std::vector<double> apply(const ZEL_Matrix *m, double x, double y, double z) {
    std::vector<double> v(3);
    for (int r = 0; r < 3; ++r) {
        v[r] = m->Matrix[r][0] * x + m->Matrix[r][1] * y + m->Matrix[r][2] * z + m->Matrix[r][3];
    }
    return v;
}

void expect_same(const ZEL_Matrix *a, const ZEL_Matrix *b) {
    ASSERT_EQ(a->Rows, b->Rows);
    ASSERT_EQ(a->Columns, b->Columns);
    for (int r = 0; r < a->Rows; ++r) {
        for (int c = 0; c < a->Columns; ++c) {
            EXPECT_EQ(a->Matrix[r][c], b->Matrix[r][c]) << "at " << r << "," << c;
        }
    }
}

struct Shape {
    int32_t rows, columns;
};
void PrintTo(const Shape &s, std::ostream *os) {
    *os << s.rows << "x" << s.columns;
}

class CreateMatrix : public testing::TestWithParam<Shape> {};

TEST_P(CreateMatrix, IsIdentityOfAnyShape) {
    const Shape s = GetParam();
    const Matrix m(ZEL_CreateMatrix(s.rows, s.columns));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Rows, s.rows);
    EXPECT_EQ(m->Columns, s.columns);
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.columns; ++c)
            EXPECT_EQ(m->Matrix[r][c], r == c ? 1.0 : 0.0);
    }
    // Any shape is copied and reset to identity as well.
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.columns; ++c)
            m->Matrix[r][c] = 7.0 + r - c;
    }
    const Matrix copy(ZEL_CopyMatrix(m.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    expect_same(copy.get(), m.get());
    ZEL_SetIdentityMatrix(m.get());
    for (int r = 0; r < s.rows; ++r) {
        for (int c = 0; c < s.columns; ++c)
            EXPECT_EQ(m->Matrix[r][c], r == c ? 1.0 : 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CreateMatrix,
                         testing::Values(Shape{4, 4}, Shape{0, 0}, Shape{0, 3}, Shape{3, 0},
                                         Shape{1, 5}, Shape{6, 2}));

// The whole matrix, row array and rows together, must fit the size limit of
// a record (2^31 - 1 bytes), as for images and volumes; a shape whose rows
// each fit but whose total does not is refused before anything is
// allocated.
TEST(CreateMatrix, RefusesNegativeAndOversizedShapes) {
    const Shape bad[] = {
        {-1, 4},        {4, -1},        {1, 0x7fffffff}, {0x7fffffff, 1}, {65536, 65536},
        {16384, 16384}, {2, 134217727}, {134217728, 1},  {0x7fffffff, 0}, {-0x7fffffff - 1, 0}};
    for (const Shape &s : bad) {
        ZEL_SetError(0, "No Error");
        zel_test::Held<ZEL_Matrix> m(ZEL_CreateMatrix(s.rows, s.columns));
        EXPECT_EQ(m, nullptr) << s.rows << "x" << s.columns;
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER) << s.rows << "x" << s.columns;
    }
}

TEST(CopyMatrix, FollowsTheOutputRule) {
    Matrix source = make({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    // Same shape: overwritten in place.
    Matrix same(ZEL_CreateMatrix(4, 4));
    EXPECT_TRUE(
        writes_in_place(same, [&](ZEL_Matrix *out) { return ZEL_CopyMatrix(source.get(), out); }));
    ASSERT_NE(same, nullptr);
    expect_same(same.get(), source.get());
    // Another shape: replaced (the old one is released; ASan checks).
    const Matrix replaced(ZEL_CopyMatrix(source.get(), ZEL_CreateMatrix(2, 3)));
    ASSERT_NE(replaced, nullptr);
    expect_same(replaced.get(), source.get());
    // The source as its own output: returned untouched.
    EXPECT_TRUE(writes_in_place(source, [](ZEL_Matrix *m) { return ZEL_CopyMatrix(m, m); }));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->Matrix[3][3], 16.0);
    // A null source: the output is destroyed and 18 set.
    EXPECT_EQ(ZEL_CopyMatrix(nullptr, ZEL_CreateMatrix(4, 4)), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_MATRIX);
}

TEST(SetIdentityMatrix, AndDestroyIgnoreNull) {
    ZEL_SetIdentityMatrix(nullptr);
    ZEL_DestroyMatrix(nullptr);
}

TEST(MultiplyMatrix, ActsWithTheRightOperandFirst) {
    // a scales x by 2; b translates x by 3.  a x b translates first.
    const Matrix identity(ZEL_CreateMatrix(4, 4));
    const Matrix scale(ZEL_ScaleMatrix(identity.get(), 2, 1, 1, nullptr));
    const Matrix shift(ZEL_TranslateMatrix(identity.get(), 3, 0, 0, nullptr));
    const Matrix ab(ZEL_MultiplyMatrix(scale.get(), shift.get(), nullptr));
    ASSERT_NE(ab, nullptr);
    EXPECT_EQ(apply(ab.get(), 1, 0, 0)[0], 8.0);  // (1 + 3) * 2
}

TEST(MultiplyMatrix, OutputMayBeAnOperand) {
    const Rows4 ra = {{1, 2, 0, 1}, {0, 1, 3, 0}, {2, 0, 1, 4}, {0, 0, 0, 1}};
    const Rows4 rb = {{0, 1, 0, 2}, {1, 0, 5, 0}, {0, 2, 1, 1}, {1, 0, 0, 1}};
    Matrix a = make(ra);
    Matrix b = make(rb);
    const Matrix expected(ZEL_MultiplyMatrix(a.get(), b.get(), nullptr));
    const Matrix squared(ZEL_MultiplyMatrix(a.get(), a.get(), nullptr));
    ASSERT_NE(expected, nullptr);
    ASSERT_NE(squared, nullptr);
    // Spot check one element by hand: row 0 of a times column 3 of b.
    EXPECT_EQ(expected->Matrix[0][3], 1 * 2 + 2 * 0 + 0 * 1 + 1 * 1);

    EXPECT_TRUE(
        writes_in_place(a, [&](ZEL_Matrix *out) { return ZEL_MultiplyMatrix(out, b.get(), out); }));
    ASSERT_NE(a, nullptr);
    expect_same(a.get(), expected.get());

    const Matrix a2 = make(ra);
    EXPECT_TRUE(writes_in_place(
        b, [&](ZEL_Matrix *out) { return ZEL_MultiplyMatrix(a2.get(), out, out); }));
    ASSERT_NE(b, nullptr);
    expect_same(b.get(), expected.get());

    Matrix a3 = make(ra);
    EXPECT_TRUE(
        writes_in_place(a3, [](ZEL_Matrix *out) { return ZEL_MultiplyMatrix(out, out, out); }));
    ASSERT_NE(a3, nullptr);
    expect_same(a3.get(), squared.get());
}

TEST(RotateMatrix, NinetyDegreesAboutX) {
    const Matrix identity(ZEL_CreateMatrix(4, 4));
    const Matrix r(ZEL_RotateMatrix(identity.get(), 90, 0, 0, nullptr));
    ASSERT_NE(r, nullptr);
    const double c = std::cos(90 * 0.017453292519943295);
    EXPECT_NE(c, 0.0);
    EXPECT_EQ(r->Matrix[1][1], c);
    EXPECT_EQ(r->Matrix[1][2], -1.0);
    EXPECT_EQ(r->Matrix[2][1], 1.0);
    EXPECT_EQ(r->Matrix[0][0], 1.0);
    const auto p = apply(r.get(), 0, 1, 0);
    EXPECT_EQ(p[0], 0.0);
    EXPECT_EQ(p[1], c);
    EXPECT_EQ(p[2], 1.0);
}

// Each axis turns the next one into the one after it: X takes y to z, Y
// takes z to x, Z takes x to y (right-handed, counter-clockwise).
struct AxisCase {
    double x, y, z;     // angles
    double px, py, pz;  // point
    double ex, ey, ez;  // expected image
};
void PrintTo(const AxisCase &c, std::ostream *os) {
    *os << "rotate(" << c.x << "," << c.y << "," << c.z << ") of (" << c.px << "," << c.py << ","
        << c.pz << ")";
}

class RotationConvention : public testing::TestWithParam<AxisCase> {};

TEST_P(RotationConvention, MapsTheAxes) {
    const AxisCase &t = GetParam();
    const Matrix identity(ZEL_CreateMatrix(4, 4));
    const Matrix r(ZEL_RotateMatrix(identity.get(), t.x, t.y, t.z, nullptr));
    ASSERT_NE(r, nullptr);
    const auto p = apply(r.get(), t.px, t.py, t.pz);
    EXPECT_NEAR(p[0], t.ex, 1e-15);
    EXPECT_NEAR(p[1], t.ey, 1e-15);
    EXPECT_NEAR(p[2], t.ez, 1e-15);
}

INSTANTIATE_TEST_SUITE_P(
    Axes, RotationConvention,
    testing::Values(AxisCase{90, 0, 0, 0, 1, 0, 0, 0, 1}, AxisCase{90, 0, 0, 0, 0, 1, 0, -1, 0},
                    AxisCase{0, 90, 0, 0, 0, 1, 1, 0, 0}, AxisCase{0, 90, 0, 1, 0, 0, 0, 0, -1},
                    AxisCase{0, 0, 90, 1, 0, 0, 0, 1, 0}, AxisCase{0, 0, 90, 0, 1, 0, -1, 0, 0},
                    // X first, then Y, then Z: y -> z (X), z -> x (Y), x -> y (Z).
                    AxisCase{90, 90, 90, 0, 1, 0, 0, 1, 0}));

TEST(RotateMatrix, ComposesXThenYThenZOnTheLeft) {
    Matrix m = make({{1, 2, 0, 5}, {0, 1, 3, -1}, {2, 0, 1, 4}, {0, 0, 0, 1}});
    const Matrix identity(ZEL_CreateMatrix(4, 4));
    const Matrix rx(ZEL_RotateMatrix(identity.get(), 30, 0, 0, nullptr));
    const Matrix ry(ZEL_RotateMatrix(identity.get(), 0, 40, 0, nullptr));
    const Matrix rz(ZEL_RotateMatrix(identity.get(), 0, 0, 50, nullptr));
    Matrix expected(ZEL_MultiplyMatrix(rx.get(), m.get(), nullptr));
    for (const Matrix &turn : {std::cref(ry), std::cref(rz)}) {
        EXPECT_TRUE(writes_in_place(
            expected, [&](ZEL_Matrix *out) { return ZEL_MultiplyMatrix(turn.get(), out, out); }));
    }
    ASSERT_NE(expected, nullptr);
    const Matrix r(ZEL_RotateMatrix(m.get(), 30, 40, 50, nullptr));
    ASSERT_NE(r, nullptr);
    expect_same(r.get(), expected.get());
    // In place as well.
    EXPECT_TRUE(
        writes_in_place(m, [](ZEL_Matrix *out) { return ZEL_RotateMatrix(out, 30, 40, 50, out); }));
    ASSERT_NE(m, nullptr);
    expect_same(m.get(), expected.get());
}

TEST(RotateMatrix, LeavesZeroAnglesOut) {
    // A multiplication by the identity would turn the infinity into NaNs
    // (0 * inf); a zero angle must not multiply at all.
    const double inf = std::numeric_limits<double>::infinity();
    const Matrix m = make({{inf, 2, 0, 5}, {0, 1, 3, -1}, {2, 0, 1, 4}, {0, 0, 0, 1}});
    const Matrix r(ZEL_RotateMatrix(m.get(), 0, 0, 0, nullptr));
    ASSERT_NE(r, nullptr);
    expect_same(r.get(), m.get());
}

TEST(ElementaryMatrices, TranslateScaleMirror) {
    const Matrix identity(ZEL_CreateMatrix(4, 4));
    const Matrix t(ZEL_TranslateMatrix(identity.get(), 1, 2, 3, nullptr));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Matrix[0][3], 1.0);
    EXPECT_EQ(t->Matrix[1][3], 2.0);
    EXPECT_EQ(t->Matrix[2][3], 3.0);
    EXPECT_EQ(t->Matrix[3][3], 1.0);
    // Scaling after the translation scales the translation too.
    const Matrix st(ZEL_ScaleMatrix(t.get(), 2, 3, 4, nullptr));
    ASSERT_NE(st, nullptr);
    const auto p = apply(st.get(), 1, 1, 1);
    EXPECT_EQ(p[0], 4.0);
    EXPECT_EQ(p[1], 9.0);
    EXPECT_EQ(p[2], 16.0);

    const Matrix m = make({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    const Matrix xy(ZEL_MirrorMatrix(m.get(), ZEL_XAXIS | ZEL_YAXIS, nullptr));
    const Matrix none(ZEL_MirrorMatrix(m.get(), 0, nullptr));
    const Matrix z(ZEL_MirrorMatrix(m.get(), ZEL_ZAXIS, nullptr));
    ASSERT_TRUE(xy && none && z);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(xy->Matrix[0][c], -m->Matrix[0][c]);
        EXPECT_EQ(xy->Matrix[1][c], -m->Matrix[1][c]);
        EXPECT_EQ(xy->Matrix[2][c], m->Matrix[2][c]);
        EXPECT_EQ(z->Matrix[2][c], -m->Matrix[2][c]);
        EXPECT_EQ(z->Matrix[0][c], m->Matrix[0][c]);
    }
    expect_same(none.get(), m.get());
}

// ---------------------------------------------------------------------------
// Inverse.

double residual(const ZEL_Matrix *a, const ZEL_Matrix *inverse) {
    const Matrix product(ZEL_MultiplyMatrix(a, inverse, nullptr));
    if (!product) return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            worst = std::fmax(worst, std::fabs(product->Matrix[r][c] - (r == c ? 1.0 : 0.0)));
        }
    }
    return worst;
}

TEST(InvertMatrix, ResidualOfRandomWellConditionedMatrices) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> element(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        // Random elements with a dominant diagonal (condition number small),
        // the diagonal placed on a random permutation so that pivoting has
        // to move rows and columns.
        int perm[4] = {0, 1, 2, 3};
        std::shuffle(perm, perm + 4, rng);
        const Matrix a(ZEL_CreateMatrix(4, 4));
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                a->Matrix[r][c] = element(rng);
            a->Matrix[r][perm[r]] += element(rng) < 0 ? -6.0 : 6.0;
        }
        const Matrix inverse(ZEL_InvertMatrix(a.get(), nullptr));
        ASSERT_NE(inverse, nullptr);
        EXPECT_LT(residual(a.get(), inverse.get()), 1e-14) << "trial " << trial;
        // In place gives the same bits.
        Matrix copy(ZEL_CopyMatrix(a.get(), nullptr));
        EXPECT_TRUE(
            writes_in_place(copy, [](ZEL_Matrix *out) { return ZEL_InvertMatrix(out, out); }));
        ASSERT_NE(copy, nullptr);
        expect_same(copy.get(), inverse.get());
    }
}

TEST(InvertMatrix, RigidTransformsInvertToTheirReverse) {
    const Matrix identity(ZEL_CreateMatrix(4, 4));
    Matrix m(ZEL_RotateMatrix(identity.get(), 20, -35, 110, nullptr));
    EXPECT_TRUE(writes_in_place(
        m, [](ZEL_Matrix *out) { return ZEL_TranslateMatrix(out, 4, -2, 7.5, out); }));
    ASSERT_NE(m, nullptr);
    const Matrix inverse(ZEL_InvertMatrix(m.get(), nullptr));
    ASSERT_NE(inverse, nullptr);
    EXPECT_LT(residual(m.get(), inverse.get()), 1e-14);
    const auto p = apply(m.get(), 1, 2, 3);
    const auto back = apply(inverse.get(), p[0], p[1], p[2]);
    EXPECT_NEAR(back[0], 1, 1e-13);
    EXPECT_NEAR(back[1], 2, 1e-13);
    EXPECT_NEAR(back[2], 3, 1e-13);
}

struct ExactCase {
    const char *name;
    Rows4 m;
    Rows4 inverse;
};
void PrintTo(const ExactCase &c, std::ostream *os) {
    *os << c.name;
}

class ExactInverse : public testing::TestWithParam<ExactCase> {};

TEST_P(ExactInverse, IsExact) {
    const ExactCase &t = GetParam();
    const Matrix m = make(t.m);
    const Matrix expected = make(t.inverse);
    const Matrix inverse(ZEL_InvertMatrix(m.get(), nullptr));
    ASSERT_NE(inverse, nullptr);
    expect_same(inverse.get(), expected.get());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExactInverse,
    testing::Values(
        // A permutation matrix: its transpose.
        ExactCase{"Permutation",
                  {{0, 1, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 0}},
                  {{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 1, 0, 0}}},
        // Largest elements off the diagonal, powers of two throughout.
        ExactCase{"ScaledPermutation",
                  {{0, 0, 8, 0}, {2, 0, 0, 0}, {0, 0, 0, -4}, {0, 0.5, 0, 0}},
                  {{0, 0.5, 0, 0}, {0, 0, 0, 2}, {0.125, 0, 0, 0}, {0, 0, -0.25, 0}}},
        // Scale and translation: exact in binary.
        ExactCase{"ScaleTranslate",
                  {{2, 0, 0, 6}, {0, 4, 0, -8}, {0, 0, 0.5, 1}, {0, 0, 0, 1}},
                  {{0.5, 0, 0, -3}, {0, 0.25, 0, 2}, {0, 0, 2, -2}, {0, 0, 0, 1}}},
        // Matrices with equal magnitudes at pivot choices: the last bits of
        // the inverse depend on the tie rules (first pivot: the first met;
        // later pivots: the last met).  Expected bits from a separate
        // implementation of the elimination; either tie rule reversed gives
        // other bits.
        ExactCase{"TiesA",
                  {{-1, 0, 5, 2}, {-1, 5, 2, 5}, {3, 5, 1, -1}, {-2, -1, -1, 1}},
                  {{-0x1.0000000000001p-2, 0x1.0000000000000p-2, -0x1.0000000000001p-1,
                    -0x1.4000000000000p+0},
                   {0x1.0000000000001p-4, -0x1.fffffffffffffp-5, 0x1.8000000000001p-2,
                    0x1.2000000000000p-1},
                   {0x1.db6db6db6db6fp-3, -0x1.6db6db6db6db9p-4, 0x1.b6db6db6db6e0p-4,
                    0x1.6db6db6db6dbep-4},
                   {-0x1.a492492492495p-3, 0x1.6492492492493p-2, -0x1.0924924924926p-1,
                    -0x1.b24924924924bp-1}}},
        ExactCase{"TiesB",
                  {{0, 5, 3, 2}, {2, 2, 2, 5}, {1, 2, 0, 5}, {-2, -1, -1, -2}},
                  {{-0x1.47ae147ae147bp-5, -0x1.70a3d70a3d70bp-2, 0x1.47ae147ae1481p-5,
                    -0x1.ae147ae147ae1p-1},
                   {0x1.c28f5c28f5c2ap-3, -0x1.0a3d70a3d70a4p-1, 0x1.1eb851eb851ecp-2,
                    -0x1.851eb851eb852p-2},
                   {0x1.47ae147ae147bp-6, 0x1.5c28f5c28f5c3p-1, -0x1.0a3d70a3d70a4p-1,
                    0x1.ae147ae147ae1p-2},
                   {-0x1.47ae147ae147ap-4, 0x1.1eb851eb851ecp-2, 0x1.47ae147ae1479p-4,
                    0x1.47ae147ae147ap-2}}}),
    [](const testing::TestParamInfo<ExactCase> &info) { return std::string(info.param.name); });

TEST(InvertMatrix, SingularMatrixSucceedsWithNonFiniteElements) {
    const Matrix m = make({{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 1, 0, 0}, {0, 0, 0, 1}});
    ZEL_SetError(0, "No Error");
    const Matrix inverse(ZEL_InvertMatrix(m.get(), nullptr));
    ASSERT_NE(inverse, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), 0);
    bool non_finite = false;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            non_finite |= !std::isfinite(inverse->Matrix[r][c]);
    }
    EXPECT_TRUE(non_finite);
}

// ---------------------------------------------------------------------------
// Shape checks: every geometric operation refuses anything but a well-formed
// 4x4 matrix with 18 and destroys the output passed in (a leak or a double
// release shows under AddressSanitizer).

enum class Op { MultiplyLeft, MultiplyRight, Rotate, Translate, Scale, Mirror, Invert };
void PrintTo(Op op, std::ostream *os) {
    const char *names[] = {"MultiplyLeft", "MultiplyRight", "Rotate", "Translate",
                           "Scale",        "Mirror",        "Invert"};
    *os << names[static_cast<int>(op)];
}

ZEL_Matrix *run(Op op, ZEL_Matrix *bad, ZEL_Matrix *good, ZEL_Matrix *output) {
    switch (op) {
        case Op::MultiplyLeft:
            return ZEL_MultiplyMatrix(bad, good, output);
        case Op::MultiplyRight:
            return ZEL_MultiplyMatrix(good, bad, output);
        case Op::Rotate:
            return ZEL_RotateMatrix(bad, 10, 20, 30, output);
        case Op::Translate:
            return ZEL_TranslateMatrix(bad, 1, 2, 3, output);
        case Op::Scale:
            return ZEL_ScaleMatrix(bad, 1, 2, 3, output);
        case Op::Mirror:
            return ZEL_MirrorMatrix(bad, 7, output);
        case Op::Invert:
            return ZEL_InvertMatrix(bad, output);
    }
    return nullptr;
}

enum class Bad { Null, Square3, Rows3, Columns3, Empty, NoRowTable, NullRow };
void PrintTo(Bad bad, std::ostream *os) {
    const char *names[] = {"Null",  "Square3",    "Rows3",  "Columns3",
                           "Empty", "NoRowTable", "NullRow"};
    *os << names[static_cast<int>(bad)];
}

ZEL_Matrix *make_bad(Bad kind) {
    switch (kind) {
        case Bad::Null:
            return nullptr;
        case Bad::Square3:
            return ZEL_CreateMatrix(3, 3);
        case Bad::Rows3:
            return ZEL_CreateMatrix(3, 4);
        case Bad::Columns3:
            return ZEL_CreateMatrix(4, 3);
        case Bad::Empty:
            return ZEL_CreateMatrix(0, 0);
        case Bad::NoRowTable: {
            auto *m = static_cast<ZEL_Matrix *>(ZEL_Calloc(1, sizeof(ZEL_Matrix)));
            m->Rows = 4;
            m->Columns = 4;
            return m;
        }
        case Bad::NullRow: {
            ZEL_Matrix *m = ZEL_CreateMatrix(4, 4);
            ZEL_Free(m->Matrix[2]);
            m->Matrix[2] = nullptr;
            return m;
        }
    }
    return nullptr;
}

class IllegalMatrix : public testing::TestWithParam<std::tuple<Op, Bad>> {};

TEST_P(IllegalMatrix, RefusedWith18AndOutputDestroyed) {
    const auto [op, kind] = GetParam();
    const Matrix bad(make_bad(kind));
    const Matrix good(ZEL_CreateMatrix(4, 4));
    for (bool with_output : {false, true}) {
        ZEL_SetError(0, "No Error");
        ZEL_Matrix *output = with_output ? ZEL_CreateMatrix(4, 4) : nullptr;
        const Matrix result(run(op, bad.get(), good.get(), output));  // output destroyed
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_MATRIX);
        EXPECT_STREQ(ZEL_GetErrorMessage(), "Illegal Matrix");
    }
}

INSTANTIATE_TEST_SUITE_P(
    AllOperations, IllegalMatrix,
    testing::Combine(testing::Values(Op::MultiplyLeft, Op::MultiplyRight, Op::Rotate, Op::Translate,
                                     Op::Scale, Op::Mirror, Op::Invert),
                     testing::Values(Bad::Null, Bad::Square3, Bad::Rows3, Bad::Columns3, Bad::Empty,
                                     Bad::NoRowTable, Bad::NullRow)));

TEST(IllegalMatrix, BadMatrixAsItsOwnOutputIsDestroyedOnce) {
    Matrix m(ZEL_CreateMatrix(3, 3));
    ZEL_Matrix *passed = m.release();  // the refused call destroys it
    const Matrix result(ZEL_InvertMatrix(passed, passed));
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_MATRIX);
}

TEST(MatrixOutput, WrongShapeOutputIsReplaced) {
    const Matrix identity(ZEL_CreateMatrix(4, 4));
    Matrix small(ZEL_CreateMatrix(2, 2));
    const Matrix t(ZEL_TranslateMatrix(identity.get(), 1, 2, 3, small.release()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Rows, 4);
    EXPECT_EQ(t->Matrix[2][3], 3.0);
    Matrix same(ZEL_CreateMatrix(4, 4));
    EXPECT_TRUE(writes_in_place(
        same, [&](ZEL_Matrix *out) { return ZEL_TranslateMatrix(identity.get(), 1, 2, 3, out); }));
}

}  // namespace
