// Mapped views on POSIX: the view is a range of pages mapped with mmap, and
// the handles the host recorded are file descriptors.
#include "platform/mapped_view.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>

namespace zel {
namespace {

// Unmaps from `view` to `end`; 0 or the system's error code.  A view made by
// mmap begins on a page boundary, so a start that does not means the host's
// offset is wrong: nothing is unmapped rather than a neighbouring page.
int unmap_range(uintptr_t view, uintptr_t end) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    if (view % page != 0 || end <= view) return EINVAL;
    return munmap(reinterpret_cast<void *>(view), end - view) == 0 ? 0 : errno;
}

// Closes a descriptor; 0 means none.
void close_handle(int64_t handle, const char *name) {
    if (handle == 0) return;
    int error = EBADF;
    if (handle > 0 && handle <= INT_MAX) {
        error = close(static_cast<int>(handle)) == 0 ? 0 : errno;
    }
    if (error != 0) {
        std::printf("CloseHandle(%s): Error Number=%d\n", name, error);
        std::fflush(stdout);
    }
}

}  // namespace

void release_mapped_view(void *mem, int64_t buffer_bytes, int64_t offset, int64_t handle2,
                         int64_t handle) {
    const auto address = reinterpret_cast<uintptr_t>(mem);
    const uintptr_t view = address - static_cast<uintptr_t>(offset);
    // An offset that would put the view's start after `mem` or below the
    // address space describes no view of this buffer.
    int error = EINVAL;
    if (mem && offset >= 0 && static_cast<uint64_t>(offset) <= address && buffer_bytes >= 0) {
        error = unmap_range(view, address + static_cast<uintptr_t>(buffer_bytes));
    }
    if (error != 0) {
        std::printf("UnmapViewOfFile(0x%jx): mmap_offset=%jd, Error Number=%d\n",
                    static_cast<uintmax_t>(view), static_cast<intmax_t>(offset), error);
        std::fflush(stdout);
    }
    close_handle(handle2, "handle2");
    close_handle(handle, "handle");
}

}  // namespace zel
