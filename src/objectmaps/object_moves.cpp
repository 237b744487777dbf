// Moving objects by their transforms: the labels of a three-dimensional map
// and the grey values of its volume are carried together, the places moved
// objects leave are filled from their left, and the transforms are cleared.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"
#include "objectmaps/object_map.hpp"
#include "objectmaps/object_transform.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

struct DestroyMatrix {
    void operator()(ZEL_Matrix *m) const { ZEL_DestroyMatrix(m); }
};
using HeldMatrix = std::unique_ptr<ZEL_Matrix, DestroyMatrix>;

struct DestroyVolume {
    void operator()(ZEL_Volume *v) const { ZEL_DestroyVolume(v); }
};
using HeldVolume = std::unique_ptr<ZEL_Volume, DestroyVolume>;

// matrix = matrix x e, with e built in `work` from the identity by `build`
// (a matrix function that writes its output over its input).  False when a
// matrix function failed.
template <class Build>
bool multiply_right(HeldMatrix &matrix, HeldMatrix &work, Build &&build) {
    ZEL_SetIdentityMatrix(work.get());
    ZEL_Matrix *e = build(work.release());
    work.reset(e);
    if (!e) return false;
    ZEL_Matrix *m = matrix.release();
    ZEL_Matrix *product = ZEL_MultiplyMatrix(m, e, m);
    matrix.reset(product);
    return product != nullptr;
}

// Both volumes as the unaltered copies hold them.  A plain copy of the
// voxels, row by row: it reports no progress, so a host that keeps asking
// to stop cannot leave the caller's volumes half restored or destroyed.
void restore(ZEL_Volume &volume, const ZEL_Volume &copy) {
    const RecordView to = view_of(volume);
    const ConstRecordView from = view_of(copy);
    const auto bytes = static_cast<size_t>(to.width()) * static_cast<size_t>(volume.BytesPerPixel);
    for (int32_t z = 0; z < to.depth(); ++z) {
        for (int32_t y = 0; y < to.height(); ++y) {
            std::memcpy(
                static_cast<uint8_t *>(to.mem) + to.row(y, z) * volume.BytesPerPixel,
                static_cast<const uint8_t *>(from.mem) + from.row(y, z) * copy.BytesPerPixel,
                bytes);
        }
    }
}

// The two passes over one grey data type.
template <class Tag>
class Mover {
  public:
    using T = typename Tag::Element;

    Mover(ZEL_ObjectMap &map, ZEL_Volume &grey, const ZEL_Volume &label_copy,
          const ZEL_Volume &grey_copy, const Matrix4 *matrices)
        : map_(map),
          labels_(view_of(*map.Volume)),
          grey_(view_of(grey)),
          label_copy_(view_of(label_copy)),
          grey_copy_(view_of(grey_copy)),
          matrices_(matrices) {}

    // False when the host asked to stop.
    bool run() { return fill() && place(); }

  private:
    bool flagged(uint8_t label, bool moved_only) const {
        if (label >= map_.NumberOfObjects) return false;
        const uint8_t flag = map_.Object[label]->TransformFlag;
        return moved_only ? flag == 1 : flag != 0;
    }

    // The voxels of moved objects take the label and value on their left
    // (else above), in place, so a run takes the value just left of it.
    bool fill() {
        const int32_t depth = labels_.depth();
        for (int32_t z = 0; z < depth; ++z) {
            if (!ZEL_Progress(static_cast<int32_t>(50 * (int64_t{z} + 1) / depth))) return false;
            for (int32_t y = 0; y < labels_.height(); ++y) {
                uint8_t *label = labels_.row(y, z);
                T *value = grey_.row(y, z);
                for (int32_t x = 0; x < labels_.width(); ++x) {
                    if (!flagged(label[x], true)) continue;
                    if (x > 0) {
                        label[x] = label[x - 1];
                        value[x] = value[x - 1];
                    } else if (y > 0) {
                        label[0] = labels_.row(y - 1, z)[0];
                        value[0] = grey_.row(y - 1, z)[0];
                    }
                }
            }
        }
        return true;
    }

    bool inside_box(const ZEL_Object &o, int32_t x, int32_t y, int32_t z) const {
        return x >= o.MinimumXValue && x <= o.MaximumXValue && y >= o.MinimumYValue &&
               y <= o.MaximumYValue && z >= o.MinimumZValue && z <= o.MaximumZValue;
    }

    // Every flagged voxel of the copies inside its object's box goes to
    // where its object's matrix carries it, measured from the centre.
    bool place() {
        const int32_t depth = labels_.depth();
        const double cx = labels_.width() / 2.0;
        const double cy = labels_.height() / 2.0;
        const double cz = depth / 2.0;
        for (int32_t z = 0; z < depth; ++z) {
            const auto percent = static_cast<int32_t>(50 + 50 * (int64_t{z} + 1) / depth);
            if (!ZEL_Progress(percent)) return false;
            for (int32_t y = 0; y < labels_.height(); ++y) {
                const uint8_t *label = label_copy_.row(y, z);
                const T *value = grey_copy_.row(y, z);
                for (int32_t x = 0; x < labels_.width(); ++x) {
                    const uint8_t l = label[x];
                    if (!flagged(l, false) || !inside_box(*map_.Object[l], x, y, z)) continue;
                    const Matrix4 &m = matrices_[l];
                    const double dx = x - cx;
                    const double dy = y - cy;
                    const double dz = z - cz;
                    const int64_t tx = to_voxel(m[0], dx, dy, dz, cx);
                    const int64_t ty = to_voxel(m[1], dx, dy, dz, cy);
                    const int64_t tz = to_voxel(m[2], dx, dy, dz, cz);
                    if (!labels_.record.contains(tx, ty, tz)) continue;
                    const auto ix = static_cast<int32_t>(tx);
                    const auto iy = static_cast<int32_t>(ty);
                    const auto iz = static_cast<int32_t>(tz);
                    labels_.at(ix, iy, iz) = l;
                    grey_.at(ix, iy, iz) = value[x];
                }
            }
        }
        return true;
    }

    static int64_t to_voxel(const double *row, double dx, double dy, double dz, double centre) {
        const double p = row[0] * dx + row[1] * dy + row[2] * dz + row[3];
        return saturate_to_int64(round_half_away(p + centre));
    }

    ZEL_ObjectMap &map_;
    View<UCharTag> labels_;
    View<Tag> grey_;
    View<UCharTag, const void> label_copy_;
    View<Tag, const void> grey_copy_;
    const Matrix4 *matrices_;
};

void clear_transforms(ZEL_ObjectMap &map) {
    for (int32_t i = 0; i < map.NumberOfObjects; ++i) {
        ZEL_Object &o = *map.Object[i];
        if (o.TransformFlag == 0) continue;
        o.TransformFlag = o.MirrorFlag = 0;
        o.XRotation = o.YRotation = o.ZRotation = 0;
        o.XTranslation = o.YTranslation = o.ZTranslation = 0;
        set_whole_box(o, *map.Volume);
    }
}

int32_t check_regenerate(const ZEL_ObjectMap *map, const ZEL_Volume *volume) {
    if (!volume || !map_is_well_formed(map) || map->NumberOfVolumes > 1)
        return ZEL_ILLEGAL_PARAMETER;
    if (!matches_map_size(*volume, *map)) return ZEL_CONFLICTING_INPUT_OUTPUT;
    // Complex and colour values cannot be carried as one element; refused
    // rather than left behind while the labels move.
    if (!dispatch<kScalarTypes>(volume->DataType, [](auto) {})) return ZEL_ILLEGAL_DATATYPE;
    return 0;
}

}  // namespace
}  // namespace zel

int32_t zel_ObjectTransformMatrix(const ZEL_Object *object, zel::Matrix4 &matrix) {
    zel::HeldMatrix m(ZEL_CreateMatrix(4, 4));
    zel::HeldMatrix work(ZEL_CreateMatrix(4, 4));
    if (!m || !work) return ZEL_MALLOC_FAILED;
    const ZEL_Object &o = *object;
    const double tx = o.XTranslation, ty = o.YTranslation, tz = o.ZTranslation;
    bool made = true;
    if (o.XRotation != 0 || o.YRotation != 0 || o.ZRotation != 0) {
        const double px = o.XCenter + tx, py = o.YCenter + ty, pz = o.ZCenter + tz;
        made = zel::multiply_right(
                   m, work, [&](ZEL_Matrix *e) { return ZEL_TranslateMatrix(e, px, py, pz, e); }) &&
               zel::multiply_right(m, work,
                                   [&](ZEL_Matrix *e) {
                                       return ZEL_RotateMatrix(e, o.XRotation, o.YRotation,
                                                               o.ZRotation, e);
                                   }) &&
               zel::multiply_right(m, work, [&](ZEL_Matrix *e) {
                   return ZEL_TranslateMatrix(e, -px, -py, -pz, e);
               });
    }
    if (made && (o.XTranslation != 0 || o.YTranslation != 0 || o.ZTranslation != 0)) {
        made = zel::multiply_right(
            m, work, [&](ZEL_Matrix *e) { return ZEL_TranslateMatrix(e, tx, ty, tz, e); });
    }
    if (made && o.MirrorFlag != 0) {
        made = zel::multiply_right(
            m, work, [&](ZEL_Matrix *e) { return ZEL_MirrorMatrix(e, o.MirrorFlag, e); });
    }
    if (!made) return ZEL_MALLOC_FAILED;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            matrix[r][c] = m->Matrix[r][c];
    }
    return 0;
}

extern "C" {

ZEL_API int32_t ZEL_RegenerateObjectMap(ZEL_ObjectMap *map, ZEL_Volume *volume) {
    if (const int32_t error = zel::check_regenerate(map, volume)) return zel::fail(error);
    const zel::HeldVolume grey_copy(ZEL_CopyVolume(volume, nullptr));
    if (!grey_copy) return 0;
    const zel::HeldVolume label_copy(ZEL_CopyVolume(map->Volume, nullptr));
    if (!label_copy) return 0;

    const auto matrices = std::unique_ptr<zel::Matrix4[]>(new (std::nothrow) zel::Matrix4[256]);
    if (!matrices) return zel::fail(ZEL_MALLOC_FAILED);
    for (int32_t i = 0; i < map->NumberOfObjects; ++i) {
        if (map->Object[i]->TransformFlag == 0) continue;
        if (const int32_t error = zel_ObjectTransformMatrix(map->Object[i], matrices[i]))
            return zel::fail(error);
    }

    bool completed = false;
    zel::dispatch<zel::kScalarTypes>(volume->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        completed = zel::Mover<Tag>(*map, *volume, *label_copy, *grey_copy, matrices.get()).run();
    });
    if (!completed) {
        // A stop: both volumes as they were, the transforms kept, no error.
        zel::restore(*volume, *grey_copy);
        zel::restore(*map->Volume, *label_copy);
        return 1;
    }
    zel::clear_transforms(*map);
    map->NeedsSaving = map->NeedsRegionsCalculated = ZEL_TRUE;
    return 1;
}

}  // extern "C"
