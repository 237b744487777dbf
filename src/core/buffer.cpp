// Buffers of images and volumes: the alternate allocation hooks and the
// small allocations every image and volume record makes.
#include "core/buffer.hpp"

#include <atomic>
#include <cstring>

#include "core/size.hpp"

namespace zel {
namespace {

// Process-wide and set up by the host before it creates images; atomics so
// that a read from another thread is never torn.
std::atomic<ZEL_AllocateHook> g_allocate_hook{nullptr};
std::atomic<ZEL_FreeHook> g_free_hook{nullptr};

}  // namespace

ZEL_AllocateHook alternate_allocate_hook() {
    return g_allocate_hook.load(std::memory_order_relaxed);
}

ZEL_FreeHook alternate_free_hook() {
    return g_free_hook.load(std::memory_order_relaxed);
}

void *allocate_buffer(int64_t bytes, int32_t *ownership) {
    // An empty record still gets a distinct buffer, so that no null pointer
    // reaches the block copies and fills.
    const auto request = static_cast<int32_t>(bytes > 0 ? bytes : 1);
    if (ZEL_AllocateHook hook = alternate_allocate_hook()) {
        *ownership = ZEL_MEM_ALTERNATE;
        return hook(request);
    }
    *ownership = ZEL_MEM_LIBRARY;
    return ZEL_Malloc(static_cast<uint32_t>(request));
}

void release_buffer(void *mem, int32_t ownership) {
    if (ownership == ZEL_MEM_LIBRARY) {
        ZEL_Free(mem);
    } else if (ownership == ZEL_MEM_ALTERNATE) {
        if (ZEL_FreeHook hook = alternate_free_hook()) hook(mem);
    }
}

bool record_sizes_fit(int32_t bands, int32_t bytes, int32_t width, int32_t height, int32_t depth) {
    // Checked factor by factor: a zero depth or height must not hide a row
    // or plane too large for its field.
    return fits_record(bands, bytes, width) && fits_record(bands, bytes, width, height) &&
           fits_record(bands, bytes, width, height, depth) &&
           fits_record(height, sizeof(int32_t)) && fits_record(depth, sizeof(int32_t));
}

char *new_empty_info() {
    auto *info = static_cast<char *>(ZEL_Malloc(2));
    if (info) std::memcpy(info, " ", 2);
    return info;
}

int32_t *new_offset_table(int32_t count, int32_t step) {
    const int64_t bytes = heap_size(count, sizeof(int32_t));
    if (bytes < 0) return nullptr;
    auto *table = static_cast<int32_t *>(ZEL_Malloc(static_cast<uint32_t>(bytes > 0 ? bytes : 1)));
    if (!table) return nullptr;
    // Every entry is below the record's element count, which fits 32 bits.
    for (int32_t i = 0; i < count; ++i)
        table[i] = static_cast<int32_t>(int64_t{i} * step);
    return table;
}

}  // namespace zel

extern "C" {

ZEL_API ZEL_AllocateHook ZEL_AlternateAllocateFunction(ZEL_AllocateHook hook) {
    zel::g_allocate_hook.store(hook, std::memory_order_relaxed);
    return hook;
}

ZEL_API ZEL_FreeHook ZEL_AlternateFreeFunction(ZEL_FreeHook hook) {
    zel::g_free_hook.store(hook, std::memory_order_relaxed);
    return hook;
}

}  // extern "C"
