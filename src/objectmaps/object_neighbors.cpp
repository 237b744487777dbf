// Relabelling an object as its neighbours: each voxel of the object takes
// the displayed object that is most frequent among its 26 neighbours, layer
// by layer from the object's surface inward.
#include <cstdint>
#include <cstring>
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

struct Voxel {
    int32_t x, y, z;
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
    // appends the decisions; the voxels that saw no counting neighbour are
    // appended to `unresolved`, in buffer order.
    void first_pass(std::vector<Pending> &pending, std::vector<Voxel> &unresolved) const {
        const auto *base = static_cast<const uint8_t *>(view_.mem);
        for (int32_t z = 0; z < view_.depth(); ++z) {
            for (int32_t y = 0; y < view_.height(); ++y) {
                const uint8_t *row = base + view_.row(y, z);
                const uint8_t *at = row;
                const uint8_t *end = row + view_.width();
                while ((at = static_cast<const uint8_t *>(std::memchr(at, from_, end - at)))) {
                    decide({static_cast<int32_t>(at - row), y, z}, pending, unresolved);
                    ++at;
                }
            }
        }
    }

    // A later pass: only the voxels the last pass left unresolved can still
    // hold `from` (no voxel ever takes it), visited in the same order.
    void next_pass(std::vector<Pending> &pending, std::vector<Voxel> &unresolved) const {
        std::vector<Voxel> left;
        left.swap(unresolved);
        for (const Voxel &v : left)
            decide(v, pending, unresolved);
    }

  private:
    void decide(const Voxel &v, std::vector<Pending> &pending,
                std::vector<Voxel> &unresolved) const {
        int32_t label = 0;
        if (vote(v.x, v.y, v.z, &label)) {
            const auto offset = static_cast<uint32_t>(view_.row(v.y, v.z) + v.x);
            pending.push_back({offset, static_cast<uint8_t>(label)});
        } else {
            unresolved.push_back(v);
        }
    }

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
    std::vector<zel::Voxel> unresolved;
    pending.reserve(1024);
    for (bool first = true;; first = false) {
        pending.clear();
        if (first) {
            vote.first_pass(pending, unresolved);
        } else {
            vote.next_pass(pending, unresolved);
        }
        for (const zel::Pending &p : pending)
            labels[p.offset] = p.label;
        if (unresolved.empty() || pending.empty()) break;
    }
    map->NeedsSaving = ZEL_TRUE;
    return 1;
}
