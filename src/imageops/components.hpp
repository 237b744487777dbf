// Connected components: the region order of the sorting label modes.
#pragma once

#include <cstdint>
#include <span>

namespace zel {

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
