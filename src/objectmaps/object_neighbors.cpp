// Relabelling an object as its neighbours: each voxel of the object takes
// the displayed object that is most frequent among its 26 neighbours, layer
// by layer from the object's surface inward.
#include <cstdint>
#include <vector>

#include "objectmaps/object_map.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// One decided voxel of a pass: its element index and its new label.
struct Pending {
    uint32_t offset;
    uint8_t label;
};

// The neighbour vote of one pass over the current label volume.
class NeighborVote {
  public:
    NeighborVote(const ZEL_ObjectMap &map, uint8_t from)
        : view_(view_of(*map.Volume)), from_(from) {
        for (int32_t label = 0; label < 256; ++label) {
            counts_[label] =
                label != from && label < map.NumberOfObjects && map.Object[label]->DisplayFlag != 0;
        }
    }

    // Decides every voxel labelled `from` by the labels as they stand and
    // appends the decisions; true when some voxel saw no counting neighbour.
    bool pass(std::vector<Pending> &pending) const {
        bool unresolved = false;
        const auto *base = static_cast<const uint8_t *>(view_.mem);
        for (int32_t z = 0; z < view_.depth(); ++z) {
            for (int32_t y = 0; y < view_.height(); ++y) {
                const int64_t row = view_.row(y, z);
                for (int32_t x = 0; x < view_.width(); ++x) {
                    if (base[row + x] != from_) continue;
                    int32_t label = 0;
                    if (vote(x, y, z, &label)) {
                        pending.push_back(
                            {static_cast<uint32_t>(row + x), static_cast<uint8_t>(label)});
                    } else {
                        unresolved = true;
                    }
                }
            }
        }
        return unresolved;
    }

  private:
    // The most frequent counting label among the neighbours of (x, y, z),
    // visited z outermost, then y, then x; of equal counts the label met
    // first wins.  False when no neighbour counts.
    bool vote(int32_t x, int32_t y, int32_t z, int32_t *winner) const {
        uint8_t labels[28];
        uint8_t counts[28];
        int32_t seen = 0;
        const auto *base = static_cast<const uint8_t *>(view_.mem);
        for (int32_t zz = z - 1; zz <= z + 1; ++zz) {
            if (zz < 0 || zz >= view_.depth()) continue;
            for (int32_t yy = y - 1; yy <= y + 1; ++yy) {
                if (yy < 0 || yy >= view_.height()) continue;
                const uint8_t *row = base + view_.row(yy, zz);
                for (int32_t xx = x - 1; xx <= x + 1; ++xx) {
                    if (xx < 0 || xx >= view_.width()) continue;
                    const uint8_t label = row[xx];
                    if (!counts_[label]) continue;
                    int32_t k = 0;
                    while (k < seen && labels[k] != label)
                        ++k;
                    if (k == seen) {
                        labels[seen] = label;
                        counts[seen++] = 0;
                    }
                    ++counts[k];
                }
            }
        }
        if (seen == 0) return false;
        int32_t best = 0;
        for (int32_t k = 1; k < seen; ++k) {
            if (counts[k] > counts[best]) best = k;
        }
        *winner = labels[best];
        return true;
    }

    ConstRecordView view_;
    uint8_t from_;
    bool counts_[256];
};

}  // namespace
}  // namespace zel

int32_t zel_ReassignObjectToNeighbors(ZEL_ObjectMap *map, int32_t from) {
    if (!map || from < 0 || from >= map->NumberOfObjects || map->NumberOfObjects < 2) return 0;
    const zel::NeighborVote vote(*map, static_cast<uint8_t>(from));
    auto *labels = static_cast<uint8_t *>(map->Volume->Mem);
    std::vector<zel::Pending> pending;
    pending.reserve(1024);
    for (;;) {
        pending.clear();
        const bool unresolved = vote.pass(pending);
        for (const zel::Pending &p : pending)
            labels[p.offset] = p.label;
        if (!unresolved || pending.empty()) break;
    }
    map->NeedsSaving = ZEL_TRUE;
    return 1;
}
