// Whether the processor runs the AVX2 kernels.
#include "core/avx2_region.hpp"

namespace zel {

bool cpu_has_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
#else
    return false;
#endif
}

}  // namespace zel
