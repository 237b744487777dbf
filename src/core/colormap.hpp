// The colormap file's text, parsed and formatted in memory.  The file
// functions read or write the file and leave the text to these, so the
// parser sees exactly the bytes a fuzz target feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "zel/zel.h"

namespace zel {

// The largest colormap file that is read (far beyond any real colormap:
// 256 entries take about 3 KB).
inline constexpr size_t kMaxColormapFileBytes = size_t{1} << 30;

// Parses colormap file text: decimal integers separated by white space,
// up to the first text that is not one; each in 0..255, their count a
// non-zero multiple of 3, each triple one entry.  Returns a new colormap,
// or null with *error set to 2202 (a value outside 0..255), 2203 (a count
// that is not a non-zero multiple of 3), 5 (a single entry) or 1 (no
// memory).  Sets no last error.
ZEL_Colormap *parse_colormap(std::span<const uint8_t> text, int32_t *error) noexcept;

// "%d %d %d\n" of entry i (a line of at most 12 characters); returns its
// length.
inline constexpr size_t kColormapLineBytes = 12;
size_t format_colormap_entry(const ZEL_Colormap &colormap, int32_t i,
                             char (&line)[kColormapLineBytes]);
// A record whose size is not negative and whose three bands exist (a
// zero-size colormap may have none).
inline bool colormap_is_well_formed(const ZEL_Colormap *colormap) {
    if (colormap->Size < 0) return false;
    return colormap->Size == 0 || (colormap->Red && colormap->Green && colormap->Blue);
}

}  // namespace zel
