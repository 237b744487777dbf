// The library heap, exported so that a host can allocate what the library
// frees and free what the library hands over.
#include <cstdlib>

#include "zel/zel.h"

extern "C" {

ZEL_API void *ZEL_Malloc(uint32_t bytes) {
    return std::malloc(bytes);
}

ZEL_API void *ZEL_Calloc(uint32_t count, uint32_t bytes) {
    return std::calloc(count, bytes);
}

ZEL_API void *ZEL_Realloc(void *pointer, uint32_t bytes) {
    if (bytes == 0) {  // C23 leaves realloc(p, 0) undefined; release explicitly
        std::free(pointer);
        return nullptr;
    }
    return std::realloc(pointer, bytes);
}

ZEL_API void ZEL_Free(void *pointer) {
    std::free(pointer);
}

}  // extern "C"
