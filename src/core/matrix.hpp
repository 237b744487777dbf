// Matrix checks and the internal helpers of the matrix operations.
#pragma once

#include <cstdint>

#include "zel/zel.h"

namespace zel {

// A record whose row table and rows exist for its shape.
inline bool matrix_is_well_formed(const ZEL_Matrix *m) {
    if (!m || m->Rows < 0 || m->Columns < 0) return false;
    if (m->Rows == 0) return true;
    if (!m->Matrix) return false;
    for (int32_t r = 0; r < m->Rows; ++r) {
        if (!m->Matrix[r]) return false;
    }
    return true;
}

// The only shape the geometric operations, point transforms and the
// renderer accept.
inline bool matrix_is_4x4(const ZEL_Matrix *m) {
    return m && m->Rows == 4 && m->Columns == 4 && matrix_is_well_formed(m);
}

using Matrix4 = double[4][4];

// The matrix record kind of Output<>: shape (rows, columns); a malformed
// record is never reused.
struct MatrixRecord {
    using Type = ZEL_Matrix;
    static bool matches(const ZEL_Matrix *r, int32_t rows, int32_t columns) {
        return r->Rows == rows && r->Columns == columns && matrix_is_well_formed(r);
    }
    static ZEL_Matrix *create(int32_t rows, int32_t columns) {
        return ZEL_CreateMatrix(rows, columns);
    }
    static void destroy(ZEL_Matrix *r) { ZEL_DestroyMatrix(r); }
};

}  // namespace zel

// Reorders the rows (columns != 0: the columns) of a 4x4 work matrix by
// swaps, so that the row carrying label labels[i] ends at position
// positions[i], for i = 0 to 3 in turn.  labels and positions are both
// permutations of 0..3.
void zel_PermuteMatrix(zel::Matrix4 &work, const int32_t labels[4], const int32_t positions[4],
                       int32_t columns);
