// Connected components: the flood fill over a bordered grid, and the region
// order of the sorting label modes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zel {

// A work grid of an image with a one-pixel border, so that no neighbour
// test of the fill needs a bounds check: a cell holds kBackground for
// background and border, 0 for a pixel to label not yet reached and its
// region's number (1, 2, ... in scan order of the regions' first pixels)
// once reached.
inline constexpr int32_t kBackground = -1;

struct RegionGrid {
    int64_t stride = 0;                // cells per grid row: width + 2
    std::unique_ptr<int32_t[]> cells;  // (width + 2) x (height + 2)
    int64_t foreground = 0;            // cells to label
    std::vector<int64_t> sizes;        // pixels of region k + 1
    std::vector<int64_t> firsts;       // the first cell of region k + 1

    int64_t cell(int32_t x, int32_t y) const { return (y + 1) * stride + x + 1; }

    // Allocates the cells and sets the border to kBackground; the caller
    // fills the inside and `foreground`.  Returns the cells.
    int32_t *allocate(int32_t width, int32_t height) {
        stride = int64_t{width} + 2;
        const int64_t count = stride * (int64_t{height} + 2);
        cells.reset(new int32_t[static_cast<size_t>(count)]);
        int32_t *grid = cells.get();
        std::fill_n(grid, stride, kBackground);
        std::fill_n(grid + count - stride, stride, kBackground);
        for (int32_t y = 0; y < height; ++y) {
            grid[cell(-1, y)] = kBackground;
            grid[cell(width, y)] = kBackground;
        }
        return grid;
    }
};

// The flood fill of one region from its first cell: every cell reached
// gets `label`; returns the region's size.  Kept out of line, so that the
// scan for first cells stays a tight loop.
template <bool Eight, class Index, class Joins>
[[gnu::noinline]] int64_t fill_region(int32_t *grid, Index stride, Index start, int32_t label,
                                      Index *stack, Joins &joins) {
    // Right, left, below, above, then above-right, above-left, below-left,
    // below-right; unsigned arithmetic wraps the negative steps.
    const Index s = stride;
    const Index steps[8] = {Index{1},     Index(0 - Index{1}), s,
                            Index(0 - s), Index(1 - s),        Index(0 - s - 1),
                            Index(s - 1), Index(s + 1)};
    constexpr int kSteps = Eight ? 8 : 4;
    grid[start] = label;
    int64_t size = 1;
    size_t top = 0;
    stack[top++] = start;
    while (top != 0) {
        const Index at = stack[--top];
        for (int k = 0; k < kSteps; ++k) {
            const Index next = at + steps[k];
            if (grid[next] != 0 || !joins(at, next)) continue;
            grid[next] = label;
            stack[top++] = next;
            ++size;
        }
    }
    return size;
}

// Labels every region of the grid by a flood fill from its first cell in
// scan order, with one stack of cell indices that holds each cell at most
// once (so it never grows).  Two neighbouring cells to label belong to one
// region when joins(cell, neighbour) is true.
template <bool Eight, class Index, class Joins>
void fill_regions(RegionGrid &r, int32_t width, int32_t height, Joins &&joins) {
    std::unique_ptr<Index[]> stack(
        new Index[static_cast<size_t>(std::max<int64_t>(r.foreground, 1))]);
    int32_t *grid = r.cells.get();
    const auto stride = static_cast<Index>(r.stride);
    int32_t label = 0;
    for (int32_t y = 0; y < height; ++y) {
        const int64_t row = r.cell(0, y);
        const int32_t *line = grid + row;
        const int32_t *end = line + width;
        for (const int32_t *at = std::find(line, end, 0); at != end;
             at = std::find(at + 1, end, 0)) {
            const auto start = static_cast<Index>(row + (at - line));
            const int64_t size =
                fill_region<Eight>(grid, stride, start, ++label, stack.get(), joins);
            r.sizes.push_back(size);
            r.firsts.push_back(static_cast<int64_t>(start));
        }
    }
}

// fill_regions with 32-bit cell indices where the grid allows them.
template <class Joins>
void fill_grid(RegionGrid &r, int32_t width, int32_t height, bool eight, Joins &&joins) {
    const bool narrow = r.stride * (int64_t{height} + 2) <= int64_t{UINT32_MAX};
    if (eight) {
        narrow ? fill_regions<true, uint32_t>(r, width, height, joins)
               : fill_regions<true, uint64_t>(r, width, height, joins);
    } else {
        narrow ? fill_regions<false, uint32_t>(r, width, height, joins)
               : fill_regions<false, uint64_t>(r, width, height, joins);
    }
}

// Reorders `order` (region numbers) with `sizes` (their pixel counts, entry
// k beside order[k]) as the exchange sequence of the sorting label modes
// leaves them: for i from the first entry and every j after it, entries i
// and j of both are exchanged when size i < size j (`decreasing`), or when
// size j < size i (otherwise).  Equal sizes are never exchanged directly,
// but an entry can pass its equals when it is exchanged, so the order of
// ties is that sequence's own (a stable sort does not give it).  The same
// result in O(n log n) for typical size lists: a pass over i exchanges only
// at the successive records of the running maximum after i, which a max
// tree finds one after another.
void sort_regions(std::span<int64_t> sizes, std::span<int32_t> order, bool decreasing);

}  // namespace zel
