// Growable lists of points.  Every list kind shares one header (count,
// capacity, growth step, points), so each operation is written once as a
// template over the point type; the point-value list adds a parallel array
// of doubles.
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/error.hpp"
#include "core/size.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

constexpr int32_t kDefaultBlockSize = 256;

// Points are copied member by member; the fourth member of ZEL_Point3 is
// never read or written.
template <class Point>
void copy_point(Point &to, const Point &from) {
    to = from;
}
void copy_point(ZEL_Point3 &to, const ZEL_Point3 &from) {
    to.X = from.X;
    to.Y = from.Y;
    to.Z = from.Z;
}

// The arrays of a list: its points, and for the point-value list its values.
template <class List>
constexpr bool kHasValues = false;
template <>
constexpr bool kHasValues<ZEL_PointValueList> = true;

template <class List>
using PointOf = std::remove_pointer_t<decltype(List::Points)>;

template <class List>
List *create_list(int32_t block_size) {
    using Point = PointOf<List>;
    const int32_t n = block_size <= 0 ? kDefaultBlockSize : block_size;
    const int64_t point_bytes = heap_size(n, sizeof(Point));
    const int64_t value_bytes = kHasValues<List> ? heap_size(n, sizeof(double)) : 0;
    if (point_bytes < 0 || value_bytes < 0) return fail(ZEL_MALLOC_FAILED);

    List *list = static_cast<List *>(ZEL_Calloc(1, sizeof(List)));
    if (!list) return fail(ZEL_MALLOC_FAILED);
    list->MaximumPoints = n;
    list->BlockSize = n;
    list->Points = static_cast<Point *>(ZEL_Malloc(static_cast<uint32_t>(point_bytes)));
    bool allocated = list->Points != nullptr;
    if constexpr (kHasValues<List>) {
        list->Values = static_cast<double *>(ZEL_Malloc(static_cast<uint32_t>(value_bytes)));
        allocated = allocated && list->Values != nullptr;
    }
    if (!allocated) {
        if constexpr (kHasValues<List>) ZEL_Free(list->Values);
        ZEL_Free(list->Points);
        ZEL_Free(list);
        return fail(ZEL_MALLOC_FAILED);
    }
    return list;
}

template <class List>
void destroy_list(List *list) {
    if (!list) return;
    if constexpr (kHasValues<List>) ZEL_Free(list->Values);
    ZEL_Free(list->Points);
    ZEL_Free(list);
}

// A list whose header can be trusted for writing: the count lies within the
// capacity and the arrays exist.
template <class List>
bool is_sound(const List *list) {
    if (!list || list->NumberOfPoints < 0 || list->NumberOfPoints > list->MaximumPoints) {
        return false;
    }
    if (list->MaximumPoints == 0) return true;
    if constexpr (kHasValues<List>) {
        if (!list->Values) return false;
    }
    return list->Points != nullptr;
}

// Makes room for one more point.  On failure the list keeps its points,
// values and capacity (a point array grown before the value array failed
// may have moved, with its contents).
template <class List>
bool make_room(List *list) {
    using Point = PointOf<List>;
    if (list->NumberOfPoints < list->MaximumPoints) return true;
    if (list->BlockSize <= 0) {
        set_error(ZEL_ILLEGAL_PARAMETER);
        return false;
    }
    const int64_t capacity = static_cast<int64_t>(list->MaximumPoints) + list->BlockSize;
    const int64_t point_bytes = heap_size(capacity, sizeof(Point));
    const int64_t value_bytes = kHasValues<List> ? heap_size(capacity, sizeof(double)) : 0;
    if (capacity > std::numeric_limits<int32_t>::max() || point_bytes < 0 || value_bytes < 0) {
        set_error(ZEL_MALLOC_FAILED);
        return false;
    }
    Point *points =
        static_cast<Point *>(ZEL_Realloc(list->Points, static_cast<uint32_t>(point_bytes)));
    if (!points) {
        set_error(ZEL_MALLOC_FAILED);
        return false;
    }
    list->Points = points;
    if constexpr (kHasValues<List>) {
        double *values =
            static_cast<double *>(ZEL_Realloc(list->Values, static_cast<uint32_t>(value_bytes)));
        if (!values) {
            set_error(ZEL_MALLOC_FAILED);
            return false;
        }
        list->Values = values;
    }
    list->MaximumPoints = static_cast<int32_t>(capacity);
    return true;
}

// Stores the point (and value) at `index` after moving the points from
// there on up by one place; index == NumberOfPoints appends.
// `value` is stored only by the point-value list.
template <class List>
int32_t insert_point(List *list, int32_t index, const PointOf<List> *point, double value = 0.0) {
    if (!is_sound(list) || !point) return fail(ZEL_ILLEGAL_PARAMETER);
    if (index < 0 || index > list->NumberOfPoints) return fail(ZEL_ILLEGAL_PARAMETER);
    if (!make_room(list)) return 0;
    const size_t moved = static_cast<size_t>(list->NumberOfPoints - index);
    if (moved > 0) {
        std::memmove(list->Points + index + 1, list->Points + index, moved * sizeof(PointOf<List>));
        if constexpr (kHasValues<List>) {
            std::memmove(list->Values + index + 1, list->Values + index, moved * sizeof(double));
        }
    }
    copy_point(list->Points[index], *point);
    if constexpr (kHasValues<List>) list->Values[index] = value;
    ++list->NumberOfPoints;
    return 1;
}

template <class List>
int32_t add_point(List *list, const PointOf<List> *point, double value = 0.0) {
    if (!list) return fail(ZEL_ILLEGAL_PARAMETER);
    return insert_point(list, list->NumberOfPoints, point, value);
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_PointList2 *ZEL_CreatePointList2(int32_t block_size) {
    return zel::create_list<ZEL_PointList2>(block_size);
}
ZEL_API ZEL_PointList3 *ZEL_CreatePointList3(int32_t block_size) {
    return zel::create_list<ZEL_PointList3>(block_size);
}
ZEL_API ZEL_IPointList2 *ZEL_CreateIPointList2(int32_t block_size) {
    return zel::create_list<ZEL_IPointList2>(block_size);
}
ZEL_API ZEL_IPointList3 *ZEL_CreateIPointList3(int32_t block_size) {
    return zel::create_list<ZEL_IPointList3>(block_size);
}
ZEL_API ZEL_FPointList2 *ZEL_CreateFPointList2(int32_t block_size) {
    return zel::create_list<ZEL_FPointList2>(block_size);
}
ZEL_API ZEL_FPointList3 *ZEL_CreateFPointList3(int32_t block_size) {
    return zel::create_list<ZEL_FPointList3>(block_size);
}
ZEL_API ZEL_PointValueList *ZEL_CreatePointValueList(int32_t block_size) {
    return zel::create_list<ZEL_PointValueList>(block_size);
}

// The six point-list kinds share one layout, so any of these destructors
// releases a list of any kind.
ZEL_API void ZEL_DestroyPointList2(ZEL_PointList2 *list) {
    zel::destroy_list(list);
}
ZEL_API void ZEL_DestroyPointList3(ZEL_PointList3 *list) {
    zel::destroy_list(list);
}
ZEL_API void ZEL_DestroyIPointList2(ZEL_IPointList2 *list) {
    zel::destroy_list(list);
}
ZEL_API void ZEL_DestroyIPointList3(ZEL_IPointList3 *list) {
    zel::destroy_list(list);
}
ZEL_API void ZEL_DestroyFPointList2(ZEL_FPointList2 *list) {
    zel::destroy_list(list);
}
ZEL_API void ZEL_DestroyFPointList3(ZEL_FPointList3 *list) {
    zel::destroy_list(list);
}
ZEL_API void ZEL_DestroyPointValueList(ZEL_PointValueList *list) {
    zel::destroy_list(list);
}

ZEL_API void ZEL_DestroyMultiList2(ZEL_MultiList2 *list) {
    if (!list) return;
    if (list->Lists) {
        for (int32_t i = 0; i < list->NumberOfLists; ++i)
            zel::destroy_list(list->Lists[i]);
    }
    ZEL_Free(list->Lists);
    ZEL_Free(list);
}

ZEL_API int32_t ZEL_AddPoint2(ZEL_PointList2 *list, const ZEL_Point2 *point) {
    return zel::add_point(list, point);
}
ZEL_API int32_t ZEL_AddPoint3(ZEL_PointList3 *list, const ZEL_Point3 *point) {
    return zel::add_point(list, point);
}
ZEL_API int32_t ZEL_AddIPoint2(ZEL_IPointList2 *list, const ZEL_IPoint2 *point) {
    return zel::add_point(list, point);
}
ZEL_API int32_t ZEL_AddIPoint3(ZEL_IPointList3 *list, const ZEL_IPoint3 *point) {
    return zel::add_point(list, point);
}
ZEL_API int32_t ZEL_AddFPoint2(ZEL_FPointList2 *list, const ZEL_FPoint2 *point) {
    return zel::add_point(list, point);
}
ZEL_API int32_t ZEL_AddFPoint3(ZEL_FPointList3 *list, const ZEL_FPoint3 *point) {
    return zel::add_point(list, point);
}
ZEL_API int32_t ZEL_AddPointValue(ZEL_PointValueList *list, const ZEL_Point2 *point, double value) {
    return zel::add_point(list, point, value);
}

ZEL_API int32_t ZEL_InsertPoint2(ZEL_PointList2 *list, int32_t index, const ZEL_Point2 *point) {
    return zel::insert_point(list, index, point);
}
ZEL_API int32_t ZEL_InsertPoint3(ZEL_PointList3 *list, int32_t index, const ZEL_Point3 *point) {
    return zel::insert_point(list, index, point);
}
ZEL_API int32_t ZEL_InsertIPoint2(ZEL_IPointList2 *list, int32_t index, const ZEL_IPoint2 *point) {
    return zel::insert_point(list, index, point);
}
ZEL_API int32_t ZEL_InsertIPoint3(ZEL_IPointList3 *list, int32_t index, const ZEL_IPoint3 *point) {
    return zel::insert_point(list, index, point);
}
ZEL_API int32_t ZEL_InsertFPoint2(ZEL_FPointList2 *list, int32_t index, const ZEL_FPoint2 *point) {
    return zel::insert_point(list, index, point);
}
ZEL_API int32_t ZEL_InsertFPoint3(ZEL_FPointList3 *list, int32_t index, const ZEL_FPoint3 *point) {
    return zel::insert_point(list, index, point);
}
ZEL_API int32_t ZEL_InsertPointValue(ZEL_PointValueList *list, int32_t index,
                                     const ZEL_Point2 *point, double value) {
    return zel::insert_point(list, index, point, value);
}

}  // extern "C"
