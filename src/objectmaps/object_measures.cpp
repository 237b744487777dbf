// Measures taken from the labels: every object's bounding box and centre,
// and every object's voxel count.
#include <algorithm>
#include <cstdint>

#include "core/error.hpp"
#include "core/progress.hpp"
#include "objectmaps/object_map.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// Bounding boxes of the counting objects, widened run by run.  Labels that
// do not count go to one spare slot that is never read back.
class Boxes {
  public:
    static constexpr int32_t kSpare = 256;

    Boxes(const ZEL_ObjectMap &map, bool all) {
        const ZEL_Volume &labels = *map.Volume;
        for (int32_t label = 0; label < 256; ++label) {
            const bool counts =
                label < map.NumberOfObjects && (all || map.Object[label]->DisplayFlag != 0);
            slot_[label] = static_cast<uint16_t>(counts ? label : kSpare);
        }
        for (auto &box : box_) {
            box[0] = static_cast<int16_t>(labels.Width - 1);
            box[1] = static_cast<int16_t>(labels.Height - 1);
            box[2] = static_cast<int16_t>(labels.Depth - 1);
            box[3] = box[4] = box[5] = 0;
        }
    }

    bool counts(int32_t label) const { return slot_[label] != kSpare; }

    // Widens the boxes by one row of labels.
    void add_row(const uint8_t *row, int32_t width, int32_t y, int32_t z) {
        const auto ys = static_cast<int16_t>(y);
        const auto zs = static_cast<int16_t>(z);
        for (int32_t x = 0; x < width;) {
            const uint8_t label = row[x];
            const int32_t end = run_end(row, x, width);
            int16_t *box = box_[slot_[label]];
            widen(box, 0, static_cast<int16_t>(x));
            widen(box, 0, static_cast<int16_t>(end - 1));
            widen(box, 1, ys);
            widen(box, 2, zs);
            x = end;
        }
    }

    // Stores the box of every counting object in its record.
    void store(ZEL_ObjectMap &map) const {
        for (int32_t i = 0; i < map.NumberOfObjects; ++i) {
            if (!counts(i)) continue;
            ZEL_Object &o = *map.Object[i];
            o.MinimumXValue = box_[i][0];
            o.MinimumYValue = box_[i][1];
            o.MinimumZValue = box_[i][2];
            o.MaximumXValue = box_[i][3];
            o.MaximumYValue = box_[i][4];
            o.MaximumZValue = box_[i][5];
        }
    }

  private:
    static void widen(int16_t *box, int axis, int16_t at) {
        box[axis] = std::min(box[axis], at);
        box[axis + 3] = std::max(box[axis + 3], at);
    }

    uint16_t slot_[256];
    int16_t box_[kSpare + 1][6];
};

// An axis the object never reached spans the whole volume; the centre is
// the box's middle measured from the volume's middle (integer halves).
void finish_axis(int16_t &minimum, int16_t &maximum, int32_t &center, int32_t size) {
    if (minimum > maximum) {
        minimum = 0;
        maximum = static_cast<int16_t>(size - 1);
    }
    center = (minimum + maximum) / 2 - size / 2;
}

void finish_boxes(ZEL_ObjectMap &map, const Boxes &boxes) {
    const ZEL_Volume &labels = *map.Volume;
    for (int32_t i = 0; i < map.NumberOfObjects; ++i) {
        if (!boxes.counts(i)) continue;
        ZEL_Object &o = *map.Object[i];
        finish_axis(o.MinimumXValue, o.MaximumXValue, o.XCenter, labels.Width);
        finish_axis(o.MinimumYValue, o.MaximumYValue, o.YCenter, labels.Height);
        finish_axis(o.MinimumZValue, o.MaximumZValue, o.ZCenter, labels.Depth);
    }
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_CalculateObjectRegions(ZEL_ObjectMap *map, int32_t all) {
    if (!zel::map_is_well_formed(map)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    zel::Boxes boxes(*map, all != 0);
    boxes.store(*map);
    const int32_t depth = map->Volume->Depth;
    const int64_t slices = int64_t{map->NumberOfVolumes} * depth;
    for (int32_t v = 0; v < map->NumberOfVolumes; ++v) {
        const zel::ConstRecordView view = zel::view_of(*zel::label_volume(*map, v));
        const auto *base = static_cast<const uint8_t *>(view.mem);
        for (int32_t z = 0; z < depth; ++z) {
            if (!zel::report_progress(int64_t{depth} * v + z + 1, slices)) return 0;
            for (int32_t y = 0; y < view.height(); ++y)
                boxes.add_row(base + view.row(y, z), view.width(), y, z);
            boxes.store(*map);
        }
    }
    zel::finish_boxes(*map, boxes);
    map->NeedsRegionsCalculated = ZEL_FALSE;
    map->NeedsSaving = ZEL_TRUE;
    return 1;
}

ZEL_API int32_t ZEL_ComputeObjectVolumes(const ZEL_ObjectMap *map, double *counts) {
    if (!zel::map_is_well_formed(map) || !counts) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    const int32_t n = map->NumberOfObjects;
    std::fill(counts, counts + n, 0.0);
    const zel::ConstRecordView view = zel::view_of(*map->Volume);
    const auto *base = static_cast<const uint8_t *>(view.mem);
    for (int32_t z = 0; z < view.depth(); ++z) {
        if (!zel::report_progress(z + 1, view.depth())) return 0;
        // Whole counts per slice, added to the doubles once per slice: the
        // same sums as adding 1.0 per voxel.
        zel::LabelCounts slice;
        if (zel::slice_is_packed(view, z)) {
            slice.add(base + view.row(0, z), int64_t{view.width()} * view.height());
        } else {
            for (int32_t y = 0; y < view.height(); ++y)
                slice.add(base + view.row(y, z), view.width());
        }
        for (int32_t label = 0; label < n; ++label)
            counts[label] += static_cast<double>(slice.total(label));
    }
    return 1;
}

}  // extern "C"
