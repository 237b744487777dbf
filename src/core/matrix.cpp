// Matrices: creation, copy and the 4x4 operations that build geometric
// transforms.  Points are column vectors, so each building operation puts
// its elementary transform on the left of the matrix passed in.  Every
// operation computes into a work matrix on the stack and copies it into the
// output at the end, so the output may be one of the inputs.
#include <cmath>
#include <utility>

#include "core/error.hpp"
#include "core/matrix.hpp"
#include "core/output.hpp"
#include "core/size.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;

void load4(const ZEL_Matrix *m, Matrix4 &w) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            w[r][c] = m->Matrix[r][c];
    }
}

void identity4(Matrix4 &w) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            w[r][c] = r == c ? 1.0 : 0.0;
    }
}

// out = a x b, each element summed from 0.0 in column order.
void multiply4(const Matrix4 &a, const Matrix4 &b, Matrix4 &out) {
    Matrix4 t;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k)
                sum += a[i][k] * b[k][j];
            t[i][j] = sum;
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            out[i][j] = t[i][j];
    }
}

// Writes the work matrix into the output by the output rule.  The inputs
// have been read completely before this is called.
ZEL_Matrix *store4(const Matrix4 &w, Output<MatrixRecord> &out) {
    ZEL_Matrix *m = out.acquire(4, 4);
    if (!m) return nullptr;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m->Matrix[r][c] = w[r][c];
    }
    return out.release();
}

// output = e x m for an elementary matrix e.
ZEL_Matrix *apply_on_left(const Matrix4 &e, const ZEL_Matrix *m, ZEL_Matrix *output) {
    Output<MatrixRecord> out(output, nullptr);
    if (!matrix_is_4x4(m)) return out.fail(ZEL_ILLEGAL_MATRIX);
    Matrix4 w;
    load4(m, w);
    multiply4(e, w, w);
    return store4(w, out);
}

void free_matrix(ZEL_Matrix *m) {
    if (m->Matrix) {
        for (int32_t r = 0; r < m->Rows; ++r)
            ZEL_Free(m->Matrix[r]);
        ZEL_Free(m->Matrix);
    }
    ZEL_Free(m);
}

// In-place Gauss-Jordan elimination with full pivoting.  The pivot order is
// fixed: the first pivot is the largest magnitude (ties keep the first met,
// row by row), each later one the largest magnitude of the part not yet
// eliminated (ties keep the last met).  No singularity test.
void invert4(Matrix4 &w) {
    int32_t r[4] = {0, 1, 2, 3};
    int32_t c[4] = {0, 1, 2, 3};
    int pr = 0;
    int pc = 0;
    double largest = std::fabs(w[0][0]);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (std::fabs(w[i][j]) > largest) {
                largest = std::fabs(w[i][j]);
                pr = i;
                pc = j;
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        std::swap(r[k], r[pr]);
        std::swap(c[k], c[pc]);
        const int rk = r[k];
        const int ck = c[k];
        for (int j = 3; j >= 0; --j) {
            if (j != k) w[rk][c[j]] = w[rk][c[j]] / w[rk][ck];
        }
        w[rk][ck] = 1.0 / w[rk][ck];
        double v = 0.0;
        for (int i = 0; i < 4; ++i) {
            if (i == k) continue;
            const int ri = r[i];
            for (int j = 3; j >= 0; --j) {
                if (j == k) continue;
                w[ri][c[j]] = w[ri][c[j]] - w[rk][c[j]] * w[ri][ck];
                if (i > k && j > k && std::fabs(w[ri][c[j]]) >= std::fabs(v)) {
                    v = w[ri][c[j]];
                    pr = i;
                    pc = j;
                }
            }
            w[ri][ck] = -(w[rk][ck] * w[ri][ck]);
        }
    }
    // W(r[i], c[j]) belongs to the inverse at (c[i], r[j]).
    zel_PermuteMatrix(w, r, c, 0);
    zel_PermuteMatrix(w, c, r, 1);
}

}  // namespace
}  // namespace zel

void zel_PermuteMatrix(zel::Matrix4 &work, const int32_t labels[4], const int32_t positions[4],
                       int32_t columns) {
    int32_t where[4] = {0, 1, 2, 3};    // position of each label
    int32_t carried[4] = {0, 1, 2, 3};  // label at each position
    for (int i = 0; i < 4; ++i) {
        const int32_t label = labels[i];
        const int32_t from = where[label];
        const int32_t to = positions[i];
        if (from == to) continue;
        for (int e = 0; e < 4; ++e) {
            if (columns) {
                std::swap(work[e][from], work[e][to]);
            } else {
                std::swap(work[from][e], work[to][e]);
            }
        }
        const int32_t displaced = carried[to];
        carried[to] = label;
        carried[from] = displaced;
        where[label] = to;
        where[displaced] = from;
    }
}

extern "C" {

ZEL_API ZEL_Matrix *ZEL_CreateMatrix(int32_t rows, int32_t columns) {
    if (rows < 0 || columns < 0) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    // At least one slot each, so that an empty shape is not taken for a
    // failed allocation.
    const auto row_slots = static_cast<uint32_t>(rows > 0 ? rows : 1);
    const auto column_slots = static_cast<uint32_t>(columns > 0 ? columns : 1);
    // The whole matrix (row array and every row) is held to the size limit
    // of any record, not just one row.
    const int64_t bytes_per_row = sizeof(double *) + int64_t{column_slots} * sizeof(double);
    if (!zel::fits_record(row_slots, bytes_per_row)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    auto *m = static_cast<ZEL_Matrix *>(ZEL_Calloc(1, sizeof(ZEL_Matrix)));
    if (!m) return zel::fail(ZEL_MALLOC_FAILED);
    m->Matrix = static_cast<double **>(ZEL_Calloc(row_slots, sizeof(double *)));
    if (!m->Matrix) {
        zel::free_matrix(m);
        return zel::fail(ZEL_MALLOC_FAILED);
    }
    for (int32_t r = 0; r < rows; ++r) {
        m->Matrix[r] = static_cast<double *>(ZEL_Malloc(column_slots * sizeof(double)));
        if (!m->Matrix[r]) {
            m->Rows = r;
            zel::free_matrix(m);
            return zel::fail(ZEL_MALLOC_FAILED);
        }
    }
    m->Rows = rows;
    m->Columns = columns;
    ZEL_SetIdentityMatrix(m);
    return m;
}

ZEL_API void ZEL_DestroyMatrix(ZEL_Matrix *matrix) {
    if (matrix) zel::free_matrix(matrix);
}

ZEL_API ZEL_Matrix *ZEL_CopyMatrix(const ZEL_Matrix *source, ZEL_Matrix *output) {
    if (source && output == source) return output;
    zel::Output<zel::MatrixRecord> out(output, nullptr);
    if (!zel::matrix_is_well_formed(source)) return out.fail(ZEL_ILLEGAL_MATRIX);
    ZEL_Matrix *m = out.acquire(source->Rows, source->Columns);
    if (!m) return nullptr;
    for (int32_t r = 0; r < source->Rows; ++r) {
        for (int32_t c = 0; c < source->Columns; ++c)
            m->Matrix[r][c] = source->Matrix[r][c];
    }
    return out.release();
}

ZEL_API void ZEL_SetIdentityMatrix(ZEL_Matrix *matrix) {
    if (!zel::matrix_is_well_formed(matrix)) return;
    for (int32_t r = 0; r < matrix->Rows; ++r) {
        for (int32_t c = 0; c < matrix->Columns; ++c)
            matrix->Matrix[r][c] = r == c ? 1.0 : 0.0;
    }
}

ZEL_API ZEL_Matrix *ZEL_MultiplyMatrix(const ZEL_Matrix *a, const ZEL_Matrix *b,
                                       ZEL_Matrix *output) {
    zel::Output<zel::MatrixRecord> out(output, nullptr);
    if (!zel::matrix_is_4x4(a) || !zel::matrix_is_4x4(b)) return out.fail(ZEL_ILLEGAL_MATRIX);
    zel::Matrix4 wa, wb;
    zel::load4(a, wa);
    zel::load4(b, wb);
    zel::multiply4(wa, wb, wa);
    return zel::store4(wa, out);
}

ZEL_API ZEL_Matrix *ZEL_RotateMatrix(const ZEL_Matrix *m, double x, double y, double z,
                                     ZEL_Matrix *output) {
    zel::Output<zel::MatrixRecord> out(output, nullptr);
    if (!zel::matrix_is_4x4(m)) return out.fail(ZEL_ILLEGAL_MATRIX);
    zel::Matrix4 w;
    zel::load4(m, w);
    // Rotation about axis `axis` by `degrees`: the two other axes (p, q) in
    // right-handed order turn as (p cos - q sin, p sin + q cos).
    const auto rotate = [&w](int p, int q, double degrees) {
        const double radians = degrees * zel::kRadiansPerDegree;
        if (radians == 0.0) return;
        zel::Matrix4 e;
        zel::identity4(e);
        e[p][p] = std::cos(radians);
        e[p][q] = -std::sin(radians);
        e[q][p] = std::sin(radians);
        e[q][q] = std::cos(radians);
        zel::multiply4(e, w, w);
    };
    rotate(1, 2, x);  // about X: y and z
    rotate(2, 0, y);  // about Y: z and x
    rotate(0, 1, z);  // about Z: x and y
    return zel::store4(w, out);
}

ZEL_API ZEL_Matrix *ZEL_TranslateMatrix(const ZEL_Matrix *m, double tx, double ty, double tz,
                                        ZEL_Matrix *output) {
    zel::Matrix4 e;
    zel::identity4(e);
    e[0][3] = tx;
    e[1][3] = ty;
    e[2][3] = tz;
    return zel::apply_on_left(e, m, output);
}

ZEL_API ZEL_Matrix *ZEL_ScaleMatrix(const ZEL_Matrix *m, double sx, double sy, double sz,
                                    ZEL_Matrix *output) {
    zel::Matrix4 e;
    zel::identity4(e);
    e[0][0] = sx;
    e[1][1] = sy;
    e[2][2] = sz;
    return zel::apply_on_left(e, m, output);
}

ZEL_API ZEL_Matrix *ZEL_MirrorMatrix(const ZEL_Matrix *m, int32_t axes, ZEL_Matrix *output) {
    zel::Matrix4 e;
    zel::identity4(e);
    if (axes & ZEL_XAXIS) e[0][0] = -1.0;
    if (axes & ZEL_YAXIS) e[1][1] = -1.0;
    if (axes & ZEL_ZAXIS) e[2][2] = -1.0;
    return zel::apply_on_left(e, m, output);
}

ZEL_API ZEL_Matrix *ZEL_InvertMatrix(const ZEL_Matrix *m, ZEL_Matrix *output) {
    zel::Output<zel::MatrixRecord> out(output, nullptr);
    if (!zel::matrix_is_4x4(m)) return out.fail(ZEL_ILLEGAL_MATRIX);
    zel::Matrix4 w;
    zel::load4(m, w);
    zel::invert4(w);
    return zel::store4(w, out);
}

}  // extern "C"
