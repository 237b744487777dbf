// Release of a volume buffer that is a view of a file mapped by the host.
#pragma once

#include <cstdint>

namespace zel {

// Releases the view that holds `mem`, described by the info keys the host
// wrote: ".MMAP_OFFSET" (bytes from the start of the view to `mem`),
// ".MMAP_HANDLE2" and ".MMAP_HANDLE" (descriptors closed after the unmap;
// a missing key or 0 means nothing to close).  The view is unmapped from its
// start to the end of the volume's buffer (`buffer_bytes` from `mem`).
// Without a numeric ".MMAP_OFFSET" nothing is released.  Failures are
// reported on the standard output and otherwise ignored.
void release_mapped_view(void *mem, int64_t buffer_bytes, const char *info);

}  // namespace zel
