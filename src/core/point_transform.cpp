// Point transforms: a 4x4 matrix applied to a point about the centres of an
// input and an output grid, in place.  Integer points are rounded half away
// from zero and keep the low bits of the integer (a 16-bit point given 40000
// holds -25536); NaN stores 0 and values beyond the 64-bit range saturate
// first, so every result has a defined store.
#include <type_traits>

#include "core/error.hpp"
#include "core/matrix.hpp"
#include "core/pixel.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// The point a transform works about, in grid coordinates. The zero defaults matter: a missing grid
// gives the coordinate origin, and an image leaves z at 0.
struct Centre {
    double x = 0.0, y = 0.0, z = 0.0;
};

// ((Width - 1) / 2, ...) in doubles; the origin for no grid.
Centre centre_of(const ZEL_Volume *v) {
    // Without a grid the centre is the origin, so passing null for both grids applies the matrix
    // directly to the raw coordinates.
    if (!v) return {};
    // Each size becomes a double before the arithmetic, so an even size keeps its half: width 5
    // gives 2.0, width 4 gives 1.5. Integer division would lose that half and shift the result.
    return {(static_cast<double>(v->Width) - 1.0) / 2.0,
            (static_cast<double>(v->Height) - 1.0) / 2.0,
            (static_cast<double>(v->Depth) - 1.0) / 2.0};
}

Centre centre_of(const ZEL_Image *image) {
    if (!image) return {};
    return {(static_cast<double>(image->Width) - 1.0) / 2.0,
            (static_cast<double>(image->Height) - 1.0) / 2.0, 0.0};
}

// Integer coordinates go through store_round: 2.5 becomes 3 and -2.5 becomes -3. Floating
// coordinates are only converted, so a NaN stays NaN there instead of becoming 0.
template <class Coordinate>
Coordinate store_coordinate(double v) {
    if constexpr (std::is_floating_point_v<Coordinate>) {
        return static_cast<Coordinate>(v);
    } else {
        return store_round<Coordinate>(v);
    }
}

// Tells at compile time whether a point type has a Z member. A type without one yields false
// rather than a compile error, which lets transform_point serve both dimensions.
template <class Point>
constexpr bool kHasZ = requires(Point p) {
    p.Z;
};

// The point form.  All components are computed from the incoming
// coordinates before any is stored; row 3 of the matrix is never used, and
// the two-dimensional form uses neither column 2 nor row 2.
template <class Point>
void transform_point(Point &p, double *const *m, const Centre &in, const Centre &out) {
    using Coordinate = decltype(p.X);
    // Offsets are taken from the input centre, so a rotation turns about the middle of the grid.
    // With a quarter turn (rows 0 -1 and 1 0), no translation and both centres at (2, 2), the
    // point (4, 2) has offsets (2, 0) and lands on (2, 4).
    const double dx = static_cast<double>(p.X) - in.x;
    const double dy = static_cast<double>(p.Y) - in.y;
    if constexpr (kHasZ<Point>) {
        const double dz = static_cast<double>(p.Z) - in.z;
        const double vx = m[0][0] * dx + m[0][1] * dy + m[0][2] * dz + m[0][3] + out.x;
        const double vy = m[1][0] * dx + m[1][1] * dy + m[1][2] * dz + m[1][3] + out.y;
        const double vz = m[2][0] * dx + m[2][1] * dy + m[2][2] * dz + m[2][3] + out.z;
        p.X = store_coordinate<Coordinate>(vx);
        p.Y = store_coordinate<Coordinate>(vy);
        p.Z = store_coordinate<Coordinate>(vz);
    } else {
        // The translation still comes from column 3, not column 2, so two-dimensional points need
        // the same 4x4 layout as three-dimensional ones.
        const double vx = m[0][0] * dx + m[0][1] * dy + m[0][3] + out.x;
        const double vy = m[1][0] * dx + m[1][1] * dy + m[1][3] + out.y;
        p.X = store_coordinate<Coordinate>(vx);
        p.Y = store_coordinate<Coordinate>(vy);
    }
}

// The matrix is checked before the point, so when both are bad the error is ZEL_ILLEGAL_MATRIX. A
// failed check leaves the point unchanged. The type of Grid selects the centre_of overload, even
// for a null pointer.
template <class Point, class Grid>
int32_t transform_one(Point *point, const ZEL_Matrix *matrix, const Grid *input,
                      const Grid *output) {
    if (!matrix_is_4x4(matrix)) return fail(ZEL_ILLEGAL_MATRIX);
    if (!point) return fail(ZEL_ILLEGAL_PARAMETER);
    transform_point(*point, matrix->Matrix, centre_of(input), centre_of(output));
    return 1;
}

template <class List, class Grid>
int32_t transform_list(List *list, const ZEL_Matrix *matrix, const Grid *input,
                       const Grid *output) {
    if (!matrix_is_4x4(matrix)) return fail(ZEL_ILLEGAL_MATRIX);
    // An empty list may have a null point array; it succeeds with nothing to do.
    if (!list || (list->NumberOfPoints > 0 && !list->Points)) return fail(ZEL_ILLEGAL_PARAMETER);
    // Both centres are the same for every point, so they are computed once. All checks come before
    // the loop, so a rejected call never leaves the list partly transformed.
    const Centre in = centre_of(input);
    const Centre out = centre_of(output);
    for (int32_t i = 0; i < list->NumberOfPoints; ++i) {
        transform_point(list->Points[i], matrix->Matrix, in, out);
    }
    return 1;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_TransformPoint3(ZEL_Point3 *point, const ZEL_Matrix *matrix,
                                    const ZEL_Volume *input, const ZEL_Volume *output) {
    return zel::transform_one(point, matrix, input, output);
}

// The rounded result replaces the point, so fractions do not add up over repeated calls: with null
// grids, a translation of 0.4 applied to X = 0 leaves 0 each time.
ZEL_API int32_t ZEL_TransformIPoint3(ZEL_IPoint3 *point, const ZEL_Matrix *matrix,
                                     const ZEL_Volume *input, const ZEL_Volume *output) {
    return zel::transform_one(point, matrix, input, output);
}

// The arithmetic runs in double; precision drops to float only at the final store.
ZEL_API int32_t ZEL_TransformFPoint3(ZEL_FPoint3 *point, const ZEL_Matrix *matrix,
                                     const ZEL_Volume *input, const ZEL_Volume *output) {
    return zel::transform_one(point, matrix, input, output);
}

ZEL_API int32_t ZEL_TransformPoint2(ZEL_Point2 *point, const ZEL_Matrix *matrix,
                                    const ZEL_Image *input, const ZEL_Image *output) {
    return zel::transform_one(point, matrix, input, output);
}

ZEL_API int32_t ZEL_TransformIPoint2(ZEL_IPoint2 *point, const ZEL_Matrix *matrix,
                                     const ZEL_Image *input, const ZEL_Image *output) {
    return zel::transform_one(point, matrix, input, output);
}

ZEL_API int32_t ZEL_TransformFPoint2(ZEL_FPoint2 *point, const ZEL_Matrix *matrix,
                                     const ZEL_Image *input, const ZEL_Image *output) {
    return zel::transform_one(point, matrix, input, output);
}

ZEL_API int32_t ZEL_TransformPointList3(ZEL_PointList3 *list, const ZEL_Matrix *matrix,
                                        const ZEL_Volume *input, const ZEL_Volume *output) {
    return zel::transform_list(list, matrix, input, output);
}

ZEL_API int32_t ZEL_TransformIPointList3(ZEL_IPointList3 *list, const ZEL_Matrix *matrix,
                                         const ZEL_Volume *input, const ZEL_Volume *output) {
    return zel::transform_list(list, matrix, input, output);
}

ZEL_API int32_t ZEL_TransformFPointList3(ZEL_FPointList3 *list, const ZEL_Matrix *matrix,
                                         const ZEL_Volume *input, const ZEL_Volume *output) {
    return zel::transform_list(list, matrix, input, output);
}

ZEL_API int32_t ZEL_TransformPointList2(ZEL_PointList2 *list, const ZEL_Matrix *matrix,
                                        const ZEL_Image *input, const ZEL_Image *output) {
    return zel::transform_list(list, matrix, input, output);
}

// Grids of different parity shift integer points by a half before rounding. With an identity
// matrix, from width 4 (centre 1.5) to width 5 (centre 2), X = 0 becomes 0.5 and stores 1, while X
// = -1 becomes -0.5 and stores -1.
ZEL_API int32_t ZEL_TransformIPointList2(ZEL_IPointList2 *list, const ZEL_Matrix *matrix,
                                         const ZEL_Image *input, const ZEL_Image *output) {
    return zel::transform_list(list, matrix, input, output);
}

ZEL_API int32_t ZEL_TransformFPointList2(ZEL_FPointList2 *list, const ZEL_Matrix *matrix,
                                         const ZEL_Image *input, const ZEL_Image *output) {
    return zel::transform_list(list, matrix, input, output);
}

}  // extern "C"
