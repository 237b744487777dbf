// The matrix that carries an object's voxels by its pending transform, as
// the moving of objects and the renderer both build it.
#pragma once

#include <cstdint>

#include "core/matrix.hpp"
#include "zel/zel.h"

// The object's matrix, built from the identity by multiplying on the right:
// when a rotation angle is nonzero, T(c + t) x R x T(-(c + t)); when a
// translation is nonzero, T(t); when MirrorFlag is nonzero, the mirror of
// those axis bits.  c is (XCenter, YCenter, ZCenter), t the translation, R
// ZEL_RotateMatrix of the identity by the three angles in degrees.  Acting
// on a column vector measured from the volume's centre, it mirrors first,
// then translates, then rotates about the moved centre.  Returns 0, or 1
// "Malloc Failed" when a work matrix could not be made (the matrix
// functions have then also set it as the last error).
int32_t zel_ObjectTransformMatrix(const ZEL_Object *object, zel::Matrix4 &matrix);
