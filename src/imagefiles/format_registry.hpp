// The format registry as the front ends read it: copies of the records taken
// under the registry's lock, so that a front end never reads a record while
// another thread enables, disables or registers formats.  The texts a copy
// points to stay valid until the process ends.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zel/zel.h"

namespace zel {

struct FormatEntry {
    int32_t index;
    ZEL_ImageFormat format;
};

// The number of visible formats; the registry's first use registers the
// built-in formats.
int32_t format_count();

// The record at `index`, or nothing outside the visible table.
std::optional<ZEL_ImageFormat> format_at(int32_t index);

// Every visible record in index order (may throw std::bad_alloc).
std::vector<FormatEntry> visible_formats();

// The first index whose Name is `name`, -1 when absent (first use as
// format_count).
int32_t format_index(const char *name);

// True when the format of `file` may be used: its index names a visible
// record.  The record is stored in *format.
bool format_of(const ZEL_ImageFile *file, ZEL_ImageFormat *format);

}  // namespace zel
