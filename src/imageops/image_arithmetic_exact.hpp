// The exact integer road of image arithmetic for operands and result of one
// small integer type: a + b, a - b or a * b widened to W, where none can
// overflow, and saturated back into the type.  Included once per
// instruction set by image_arithmetic_kernel.cpp, inside a namespace that
// defines kVectorBytes; it includes nothing itself (the kernel file includes
// <algorithm>, <cstring>, <limits> and the image-arithmetic header first).
// No include guard: each inclusion compiles the kernel anew.

// out[i] = saturate(a[i] op b[i]) for i < n.  Whole vectors are loaded
// before they are stored, so `out` may be `a` or `b`.
template <int32_t Op, class S, class W>
void exact_same_type_run(const S *a, const S *b, S *out, int64_t n) {
    constexpr int64_t kLanes = kVectorBytes / 2;
    typedef S Narrow __attribute__((vector_size(kLanes * sizeof(S))));
    typedef W Wide __attribute__((vector_size(kLanes * sizeof(W))));
    constexpr W kLow = static_cast<W>(std::numeric_limits<S>::min());
    constexpr W kHigh = static_cast<W>(std::numeric_limits<S>::max());
    const Wide low = Wide{} + kLow;
    const Wide high = Wide{} + kHigh;
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Narrow x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        const Wide u = __builtin_convertvector(x, Wide);
        const Wide v = __builtin_convertvector(y, Wide);
        Wide r;
        if constexpr (Op == ZEL_OP_ADD) r = u + v;
        if constexpr (Op == ZEL_OP_SUB) r = u - v;
        if constexpr (Op == ZEL_OP_MUL) r = u * v;
        r = r < low ? low : r;
        r = r > high ? high : r;
        const Narrow s = __builtin_convertvector(r, Narrow);
        std::memcpy(out + i, &s, sizeof s);
    }
    for (; i < n; ++i) {
        const W u = a[i], v = b[i];
        W r = 0;
        if constexpr (Op == ZEL_OP_ADD) r = u + v;
        if constexpr (Op == ZEL_OP_SUB) r = u - v;
        if constexpr (Op == ZEL_OP_MUL) r = u * v;
        out[i] = static_cast<S>(std::min(std::max(r, kLow), kHigh));
    }
}
