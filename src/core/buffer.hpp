// Buffers and tables of image and volume records: where a new pixel or voxel
// buffer comes from (the heap or the alternate allocation hook) and how it is
// released, the size check of a new record, and the small allocations every
// record makes (its empty info and its offset tables).
#pragma once

#include <cstdint>

#include "zel/zel.h"

namespace zel {

// The installed alternate allocation hooks (null when none).
ZEL_AllocateHook alternate_allocate_hook();
ZEL_FreeHook alternate_free_hook();

// A new buffer of `bytes` bytes (0 <= bytes <= INT32_MAX): from the
// alternate allocate hook when one is installed (ownership -1), else from
// the library heap (ownership 1).  Null when the allocation failed.
void *allocate_buffer(int64_t bytes, int32_t *ownership);

// Releases a buffer by its ownership: 1 the heap, -1 the alternate free hook
// (kept when no free hook is installed, since the heap did not make it); any
// other value is not the library's to release.
void release_buffer(void *mem, int32_t ownership);

// True when the sizes are not negative and every size derived from them (a
// row, a plane, the whole buffer with all bands, the offset tables) fits the
// records' signed 32-bit fields.
bool record_sizes_fit(int32_t bands, int32_t bytes, int32_t width, int32_t height, int32_t depth);

// A new empty info string " " on the library heap, or null.
char *new_empty_info();

// A new table of `count` offsets on the library heap, entry i = i * step, or
// null (allocation failure, or a table too large for the heap's 32-bit sizes).
int32_t *new_offset_table(int32_t count, int32_t step);

}  // namespace zel
