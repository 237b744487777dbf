// Code compiled for AVX2 and run only where the processor has it, so the
// library still loads on any x86-64.  ZEL_AVX2_BEGIN and ZEL_AVX2_END mark
// the region of a source file whose functions are compiled for AVX2: GCC's
// target pragma, or clang's attribute pragma, which clang has in place of
// it.
#pragma once

#if defined(__clang__)
#define ZEL_AVX2_BEGIN \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define ZEL_AVX2_END _Pragma("clang attribute pop")
#else
#define ZEL_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define ZEL_AVX2_END _Pragma("GCC pop_options")
#endif

namespace zel {

// True when the processor runs AVX2 code (asked once); false on other
// processor families.  Callers choose their AVX2 kernels by it.
bool cpu_has_avx2();

}  // namespace zel
