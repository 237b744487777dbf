// Records made in tests are held by zel_test::Held<T>, which destroys them
// with the library's own destroy function when the test ends, on every path.
#pragma once

#include <memory>

#include "zel/zel.h"

namespace zel_test {

struct Destroy {
    void operator()(ZEL_Image *p) const { ZEL_DestroyImage(p); }
    void operator()(ZEL_Volume *p) const { ZEL_DestroyVolume(p); }
    void operator()(ZEL_Matrix *p) const { ZEL_DestroyMatrix(p); }
    void operator()(ZEL_Colormap *p) const { ZEL_DestroyColormap(p); }
    void operator()(ZEL_List *p) const { ZEL_DestroyList(p); }
    void operator()(ZEL_PointList2 *p) const { ZEL_DestroyPointList2(p); }
    void operator()(ZEL_PointList3 *p) const { ZEL_DestroyPointList3(p); }
    void operator()(ZEL_IPointList2 *p) const { ZEL_DestroyIPointList2(p); }
    void operator()(ZEL_IPointList3 *p) const { ZEL_DestroyIPointList3(p); }
    void operator()(ZEL_FPointList2 *p) const { ZEL_DestroyFPointList2(p); }
    void operator()(ZEL_FPointList3 *p) const { ZEL_DestroyFPointList3(p); }
    void operator()(ZEL_PointValueList *p) const { ZEL_DestroyPointValueList(p); }
    void operator()(ZEL_MultiList2 *p) const { ZEL_DestroyMultiList2(p); }
    void operator()(ZEL_ObjectMap *p) const { ZEL_DestroyObjectMap(p); }
    void operator()(ZEL_ImageFile *p) const { ZEL_CloseImageFile(p); }
    void operator()(char *p) const { ZEL_Free(p); }
};

// A record owned by the test: Held<ZEL_Image> image(ZEL_CreateImage(...)).
// An operation that takes an output and returns the result is called as
//   image.reset(ZEL_Something(..., image.release()));
template <class T>
using Held = std::unique_ptr<T, Destroy>;

}  // namespace zel_test
