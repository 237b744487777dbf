/* Compiled as strict C99: every public header must be plain C. */
#include <zel/zel.h>

#include <stddef.h>

/* The record layouts the library's users rely on. */
typedef char assert_fpoint3_is_three_floats[sizeof(ZEL_FPoint3) == 3 * sizeof(float) ? 1 : -1];
typedef char assert_point3_stride[sizeof(ZEL_Point3) == 8 ? 1 : -1];
typedef char assert_point2_size[sizeof(ZEL_Point2) == 4 ? 1 : -1];
typedef char assert_ipoint3_size[sizeof(ZEL_IPoint3) == 12 ? 1 : -1];
typedef char assert_image_mem_first[offsetof(ZEL_Image, Mem) == 0 ? 1 : -1];

int zel_headers_compile_as_c99(void) {
    return ZEL_UNSIGNED_CHAR;
}
