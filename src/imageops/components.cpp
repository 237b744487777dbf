// Connected components of an 8-bit image: a flood fill from each region's
// first pixel in scan order, then the order of the label mode, the size
// window and one pass that writes the labels in the output's type.  Region
// numbers are in scan order whatever the order the fill takes, so they are
// the labels of ZEL_LABEL.
#include "imageops/components.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/value_range.hpp"
#include "core/view.hpp"
#include "imageops/operation.hpp"
#include "zel/imageops.h"

namespace zel {

namespace {

// A max tree over the keys: finds the first entry after a position whose
// key exceeds a bound in O(log n).
class MaxTree {
  public:
    static constexpr size_t kNone = std::numeric_limits<size_t>::max();

    explicit MaxTree(std::span<const int64_t> keys) {
        while (leaves_ < keys.size())
            leaves_ *= 2;
        tree_.assign(2 * leaves_, std::numeric_limits<int64_t>::min());
        std::copy(keys.begin(), keys.end(), tree_.begin() + static_cast<ptrdiff_t>(leaves_));
        for (size_t i = leaves_ - 1; i >= 1; --i)
            tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
    }

    void set(size_t position, int64_t key) {
        size_t i = position + leaves_;
        tree_[i] = key;
        for (i /= 2; i >= 1; i /= 2)
            tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
    }

    // The first position >= `from` whose key is greater than `bound`.
    size_t first_above(size_t from, int64_t bound) const {
        if (from >= leaves_) return kNone;
        size_t i = from + leaves_;
        while (tree_[i] <= bound) {
            while (i & 1)
                i /= 2;  // a right child: its parent's right end is passed
            if (i == 0) return kNone;
            ++i;  // the subtree right beside the ones passed
        }
        while (i < leaves_) {
            i *= 2;
            if (tree_[i] <= bound) ++i;
        }
        return i - leaves_;
    }

  private:
    size_t leaves_ = 1;
    std::vector<int64_t> tree_;
};

}  // namespace

void sort_regions(std::span<int64_t> sizes, std::span<int32_t> order, bool decreasing) {
    const size_t n = sizes.size();
    if (n < 2) return;
    // Keys turn both rules into "exchange when key j > key i".
    std::vector<int64_t> keys(n);
    for (size_t k = 0; k < n; ++k)
        keys[k] = decreasing ? sizes[k] : -sizes[k];
    MaxTree tree(keys);
    for (size_t i = 0; i + 1 < n; ++i) {
        // Entry i holds the running maximum; it is exchanged with each
        // later entry that exceeds it, in position order.
        for (size_t j = tree.first_above(i + 1, keys[i]); j != MaxTree::kNone;
             j = tree.first_above(j + 1, keys[i])) {
            std::swap(keys[i], keys[j]);
            std::swap(sizes[i], sizes[j]);
            std::swap(order[i], order[j]);
            tree.set(j, keys[j]);
        }
        tree.set(i, keys[i]);
    }
}

namespace {

// The most labels a ZEL_UNSIGNED_SHORT output holds.
constexpr int64_t kMaximumLabels = 65535;

// Fills the grid from an 8-bit image: border and background kBackground,
// foreground 0.
void make_grid(const ConstRecordView &in, RegionGrid &r) {
    const int32_t w = in.width(), h = in.height();
    int32_t *grid = r.allocate(w, h);
    const View<UCharTag, const void> pixels(in);
    int64_t foreground = 0;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *row = pixels.row(y, 0);
        int32_t *line = grid + r.cell(0, y);
        for (int32_t x = 0; x < w; ++x) {
            line[x] = -int32_t{row[x] == 0};
            foreground += row[x] != 0;
        }
    }
    r.foreground = foreground;
}

void find_regions(const ConstRecordView &in, bool eight, RegionGrid &r) {
    make_grid(in, r);
    fill_grid(r, in.width(), in.height(), eight, [](auto, auto) { return true; });
}

// The output value of every grid cell, indexed by the cell plus one: entry
// 0 (kBackground) is 0, entry k + 1 the new label of region k (0 when it is
// dropped, 1 for every kept region under ZEL_NO_LABEL).
struct Relabel {
    std::vector<int32_t> table;
    int64_t kept = 0;
};

Relabel relabel_regions(RegionGrid &r, int32_t mode, int32_t largest, int32_t smallest) {
    const size_t n = r.sizes.size();
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 1);
    if (mode == ZEL_SORT_AND_LABEL || mode == ZEL_INVERSE_SORT_AND_LABEL)
        sort_regions(r.sizes, order, mode == ZEL_SORT_AND_LABEL);
    Relabel out;
    out.table.assign(n + 2, 0);
    for (size_t k = 0; k < n; ++k) {
        const int64_t size = r.sizes[k];
        if (size < smallest || size > largest) continue;
        ++out.kept;
        out.table[static_cast<size_t>(order[k]) + 1] =
            mode == ZEL_NO_LABEL ? 1 : static_cast<int32_t>(out.kept);
    }
    return out;
}

// Writes every pixel's value through the table into the output.
void write_labels(const RegionGrid &r, const Relabel &relabel, const RecordView &to) {
    dispatch<ZEL_UNSIGNED_CHAR | ZEL_UNSIGNED_SHORT>(to.type, [&](auto tag) {
        using T = typename decltype(tag)::Element;
        const View<decltype(tag)> out(to);
        const int32_t *table = relabel.table.data() + 1;
        for (int32_t y = 0; y < to.height(); ++y) {
            const int32_t *line = r.cells.get() + r.cell(0, y);
            T *row = out.row(y, 0);
            for (int32_t x = 0; x < to.width(); ++x)
                row[x] = static_cast<T>(table[line[x]]);
        }
    });
}

ZEL_Image *find_components(ZEL_Image *in, int32_t mode, int32_t connectivity, int32_t largest,
                           int32_t smallest, ZEL_Image *out_image) {
    Output<ImageRecord> out(out_image, in, kNewWhenInput);
    if (!in) return out.refuse(ZEL_ILLEGAL_PARAMETER);
    if (in->DataType != ZEL_UNSIGNED_CHAR) return out.refuse(ZEL_ILLEGAL_DATATYPE);
    RegionGrid regions;
    find_regions(view_of(static_cast<const ZEL_Image &>(*in)), connectivity != ZEL_4_CONNECTED,
                 regions);
    const Relabel relabel = relabel_regions(regions, mode, largest, smallest);
    // Labels beyond 16 bits would wrap onto other regions' labels.
    if (mode != ZEL_NO_LABEL && relabel.kept > kMaximumLabels)
        return out.fail(ZEL_UNSUPPORTED_OPERATION);
    const int32_t type =
        mode == ZEL_NO_LABEL || relabel.kept <= 255 ? ZEL_UNSIGNED_CHAR : ZEL_UNSIGNED_SHORT;
    ZEL_Image *result = out.acquire(in->Width, in->Height, type);
    if (!result) return nullptr;
    write_labels(regions, relabel, view_of(*result));
    if (mode == ZEL_NO_LABEL) {
        // A 0/1 image, as a threshold leaves it: without a colormap.
        ZEL_DestroyColormap(result->Colormap);
        result->Colormap = nullptr;
    }
    const double maximum = mode == ZEL_NO_LABEL ? 1.0 : static_cast<double>(relabel.kept);
    if (!put_value_range(result->Info, maximum, 0.0)) return out.fail(ZEL_MALLOC_FAILED);
    return out.release();
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_FindImageComponents(ZEL_Image *in_image, int32_t mode, int32_t connectivity,
                                           int32_t largest, int32_t smallest,
                                           ZEL_Image *out_image) {
    return zel::boundary([&] {
        return zel::find_components(in_image, mode, connectivity, largest, smallest, out_image);
    });
}

}  // extern "C"
