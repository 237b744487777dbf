// Release of a volume buffer that is a view of a file mapped by the host.
#pragma once

#include <cstdint>

namespace zel {

// Releases the view that holds `mem`: unmaps from `mem` - `offset` (the
// view's start) to the end of the volume's buffer (`buffer_bytes` from
// `mem`), then closes `handle2` and `handle` (descriptors; 0 means none).
// Failures are reported on the standard output and otherwise ignored.
void release_mapped_view(void *mem, int64_t buffer_bytes, int64_t offset, int64_t handle2,
                         int64_t handle);

}  // namespace zel
