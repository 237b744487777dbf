// Pixel-by-pixel arithmetic of two images: the per-pixel rule of each
// operator on doubles, and the run kernels that apply it to whole bands.
#pragma once

#include <cstdint>

#include "core/pixel.hpp"
#include "zel/imageops.h"

namespace zel {

// True for the thirteen operator codes.
bool is_image_operator(int32_t op);

// True for the six comparisons.
bool is_comparison(int32_t op);

// The operators a complex operand takes.
inline bool takes_complex(int32_t op) {
    return op == ZEL_OP_ADD || op == ZEL_OP_SUB || op == ZEL_OP_MUL;
}

// Per-pixel rules.  The remainder, and and or work on 64-bit integers, so
// no operand traps (-2147483648 MOD -1 is 0) and none has undefined
// behaviour (values beyond 64 bits saturate first, NaN counts as 0).
inline double remainder_of(double a, double b) {
    const int64_t x = saturate_to_int64(a);
    const int64_t y = saturate_to_int64(b);
    if (y == 0 || y == -1) return 0.0;  // x % -1 is 0, and INT64_MIN % -1 traps
    return static_cast<double>(x % y);
}

template <int32_t Op>
inline double apply(double a, double b) {
    if constexpr (Op == ZEL_OP_ADD) return a + b;
    if constexpr (Op == ZEL_OP_SUB) return a - b;
    if constexpr (Op == ZEL_OP_MUL) return a * b;
    if constexpr (Op == ZEL_OP_DIV) return b == 0 ? 0.0 : a / b;
    if constexpr (Op == ZEL_OP_MOD) return remainder_of(a, b);
    if constexpr (Op == ZEL_OP_AND) {
        const auto x = static_cast<uint64_t>(saturate_to_int64(a));
        const auto y = static_cast<uint64_t>(saturate_to_int64(b));
        return static_cast<double>(static_cast<uint32_t>(x & y));
    }
    if constexpr (Op == ZEL_OP_OR) {
        const auto x = static_cast<uint64_t>(saturate_to_int64(a));
        const auto y = static_cast<uint64_t>(saturate_to_int64(b));
        return static_cast<double>(static_cast<uint32_t>(x | y));
    }
    if constexpr (Op == ZEL_OP_LT) return a < b ? 1.0 : 0.0;
    if constexpr (Op == ZEL_OP_GT) return a > b ? 1.0 : 0.0;
    if constexpr (Op == ZEL_OP_LE) return a <= b ? 1.0 : 0.0;
    if constexpr (Op == ZEL_OP_GE) return a >= b ? 1.0 : 0.0;
    if constexpr (Op == ZEL_OP_EQ) return a == b ? 1.0 : 0.0;
    if constexpr (Op == ZEL_OP_NE) return a != b ? 1.0 : 0.0;
    return 0.0;
}

// The per-pixel rule of `op` on doubles; 0 for an operator outside the set.
double apply_operator(int32_t op, double a, double b);

// One band of an operand or of the result: `count` elements of a real data
// type starting at `data` (a colour band is passed as ZEL_UNSIGNED_CHAR).
struct ConstRun {
    int32_t type;
    const void *data;
};
struct Run {
    int32_t type;
    void *data;
};

// Stores op(a[i], b[i]) into out[i] for i < count by the rounding and
// clamping store of image arithmetic.  out may be a or b (each element is
// read before it is written).  `op` is one of the thirteen, the types real
// and single-band.
void combine_runs(int32_t op, ConstRun a, ConstRun b, Run out, int64_t count);

// True when combine_runs takes the integer road for these types: integer
// operands of at most 16 bits and an integer result under + - *, whose
// results are whole numbers far below 2^53, so rounding is the identity and
// clamping a saturation.
bool exact_integer_road(int32_t op, int32_t a, int32_t b, int32_t out);

// The integer road for operands and result of one small integer type, as
// combine_runs takes it, by the kernel of one instruction set (kAvx2 only
// where cpu_has_avx2() is true).
enum class InstructionSet { kBaseline, kAvx2 };
void exact_same_type_runs(InstructionSet set, int32_t op, int32_t type, const void *a,
                          const void *b, void *out, int64_t count);

// combine_runs through doubles only, whatever the types: the road the
// integer one must match bit for bit.
void combine_runs_through_doubles(int32_t op, ConstRun a, ConstRun b, Run out, int64_t count);

// As combine_runs with a ZEL_COMPLEX result: each operand is complex or
// real (imaginary part none); an operand that is complex takes only + - *.
void combine_complex_runs(int32_t op, ConstRun a, ConstRun b, Complex *out, int64_t count);

}  // namespace zel
