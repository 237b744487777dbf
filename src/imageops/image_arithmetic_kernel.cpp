// The run kernels of image arithmetic.  Runs are worked in blocks that stay
// in the first-level cache: each operand is loaded once into a block of
// doubles (or of integers on the exact road), the operator is applied to the
// whole block, and the block is stored by the output's rule.  Every choice
// (operand types, operator, result type) is made once per block, never per
// element.
#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "core/avx2_region.hpp"
#include "imageops/image_arithmetic.hpp"

namespace zel {
namespace {

// The same-type integer road, compiled once for each vector width and
// instruction set (image_arithmetic_exact.hpp uses kVectorBytes of its
// namespace).
namespace exact_baseline {
constexpr int64_t kVectorBytes = 16;
#include "imageops/image_arithmetic_exact.hpp"
}  // namespace exact_baseline

#if defined(__x86_64__) || defined(__i386__)
ZEL_AVX2_BEGIN
namespace exact_avx2 {
constexpr int64_t kVectorBytes = 32;
#include "imageops/image_arithmetic_exact.hpp"
}  // namespace exact_avx2
ZEL_AVX2_END
#endif

constexpr int64_t kBlockSize = 256;

constexpr uint32_t kSmallIntegerTypes =
    ZEL_UNSIGNED_CHAR | ZEL_SIGNED_CHAR | ZEL_UNSIGNED_SHORT | ZEL_SIGNED_SHORT;

template <int32_t Op>
using OperatorTag = std::integral_constant<int32_t, Op>;

// Calls f(OperatorTag<op>{}) for one of the thirteen operators; false for
// any other code.
template <class F>
bool dispatch_operator(int32_t op, F &&f) {
    switch (op) {
#define ZEL_OPERATOR_CASE(OP) \
    case OP:                  \
        f(OperatorTag<OP>{}); \
        return true;
        ZEL_OPERATOR_CASE(ZEL_OP_ADD)
        ZEL_OPERATOR_CASE(ZEL_OP_SUB)
        ZEL_OPERATOR_CASE(ZEL_OP_MUL)
        ZEL_OPERATOR_CASE(ZEL_OP_DIV)
        ZEL_OPERATOR_CASE(ZEL_OP_MOD)
        ZEL_OPERATOR_CASE(ZEL_OP_AND)
        ZEL_OPERATOR_CASE(ZEL_OP_OR)
        ZEL_OPERATOR_CASE(ZEL_OP_LT)
        ZEL_OPERATOR_CASE(ZEL_OP_GT)
        ZEL_OPERATOR_CASE(ZEL_OP_LE)
        ZEL_OPERATOR_CASE(ZEL_OP_GE)
        ZEL_OPERATOR_CASE(ZEL_OP_EQ)
        ZEL_OPERATOR_CASE(ZEL_OP_NE)
#undef ZEL_OPERATOR_CASE
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// The road through doubles.

template <uint32_t Mask = kScalarTypes, class V>
void load_block(ConstRun run, int64_t start, int64_t n, V *v) {
    dispatch<Mask>(run.type, [&](auto tag) {
        const auto *p = elements<decltype(tag)>(run.data) + start;
        for (int64_t i = 0; i < n; ++i)
            v[i] = static_cast<V>(p[i]);
    });
}

void store_block(Run run, int64_t start, int64_t n, const double *v) {
    dispatch<kScalarTypes>(run.type, [&](auto tag) {
        using T = typename decltype(tag)::Element;
        T *p = elements<decltype(tag)>(run.data) + start;
        for (int64_t i = 0; i < n; ++i)
            p[i] = store_round_clamp<T>(v[i]);
    });
}

void apply_block(int32_t op, const double *a, const double *b, double *r, int64_t n) {
    dispatch_operator(op, [&](auto tag) {
        for (int64_t i = 0; i < n; ++i)
            r[i] = apply<decltype(tag)::value>(a[i], b[i]);
    });
}

// ---------------------------------------------------------------------------
// The exact integer road: operands widened to W, where + - * cannot
// overflow, and the result saturated into the output type.

template <class D, class W>
inline D saturate(W v) {
    using DL = std::numeric_limits<D>;
    using WL = std::numeric_limits<W>;
    constexpr W lo = std::cmp_greater(DL::min(), WL::min()) ? static_cast<W>(DL::min()) : WL::min();
    constexpr W hi = std::cmp_less(DL::max(), WL::max()) ? static_cast<W>(DL::max()) : WL::max();
    return static_cast<D>(std::min(std::max(v, lo), hi));
}

template <int32_t Op, class W, class D>
void combine_saturate(const W *a, const W *b, D *out, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        W r;
        if constexpr (Op == ZEL_OP_ADD) r = a[i] + b[i];
        if constexpr (Op == ZEL_OP_SUB) r = a[i] - b[i];
        if constexpr (Op == ZEL_OP_MUL) r = a[i] * b[i];
        out[i] = saturate<D>(r);
    }
}

template <class W>
void combine_integers(int32_t op, ConstRun a, ConstRun b, Run out, int64_t count) {
    W va[kBlockSize];
    W vb[kBlockSize];
    dispatch<kIntegerTypes>(out.type, [&](auto tag) {
        auto *o = elements<decltype(tag)>(out.data);
        for (int64_t start = 0; start < count; start += kBlockSize) {
            const int64_t n = std::min(count - start, kBlockSize);
            load_block<kSmallIntegerTypes>(a, start, n, va);
            load_block<kSmallIntegerTypes>(b, start, n, vb);
            if (op == ZEL_OP_ADD) combine_saturate<ZEL_OP_ADD>(va, vb, o + start, n);
            if (op == ZEL_OP_SUB) combine_saturate<ZEL_OP_SUB>(va, vb, o + start, n);
            if (op == ZEL_OP_MUL) combine_saturate<ZEL_OP_MUL>(va, vb, o + start, n);
        }
    });
}

// The same-type road of one instruction set for operator Op on elements S:
// products of unsigned shorts reach 65535^2, so they widen to uint32_t.
template <int32_t Op, class S>
void exact_same_type(InstructionSet set, const S *a, const S *b, S *out, int64_t count) {
    using W =
        std::conditional_t<Op == ZEL_OP_MUL && std::is_same_v<S, uint16_t>, uint32_t, int32_t>;
#if defined(__x86_64__) || defined(__i386__)
    if (set == InstructionSet::kAvx2) {
        exact_avx2::exact_same_type_run<Op, S, W>(a, b, out, count);
        return;
    }
#endif
    (void)set;
    exact_baseline::exact_same_type_run<Op, S, W>(a, b, out, count);
}

// True when `type` is exactly one of the codes in Mask.
template <uint32_t Mask>
bool one_of(int32_t type) {
    return dispatch<Mask>(type, [](auto) {});
}

// ---------------------------------------------------------------------------
// Complex results.

struct Parts {
    double re[kBlockSize];
    double im[kBlockSize];
};

// The operand's parts; false (and only re loaded) for a real operand.
bool load_parts(ConstRun run, int64_t start, int64_t n, Parts &v) {
    if (run.type != ZEL_COMPLEX) {
        load_block(run, start, n, v.re);
        return false;
    }
    const Complex *p = elements<ComplexTag>(run.data) + start;
    for (int64_t i = 0; i < n; ++i) {
        v.re[i] = p[i].re;
        v.im[i] = p[i].im;
    }
    return true;
}

// r = a op b with at least one complex operand; op is + - or *.
void complex_block(int32_t op, const Parts &a, bool a_complex, const Parts &b, bool b_complex,
                   Parts &r, int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
        const double ar = a.re[i], br = b.re[i];
        const double ai = a_complex ? a.im[i] : 0.0, bi = b_complex ? b.im[i] : 0.0;
        if (op == ZEL_OP_ADD) {
            r.re[i] = ar + br;
            r.im[i] = a_complex && b_complex ? ai + bi : (a_complex ? ai : bi);
        } else if (op == ZEL_OP_SUB) {
            r.re[i] = ar - br;
            r.im[i] = a_complex && b_complex ? ai - bi : (a_complex ? ai : -bi);
        } else if (a_complex && b_complex) {
            r.re[i] = ar * br - ai * bi;
            r.im[i] = ar * bi + ai * br;
        } else {
            r.re[i] = ar * br;
            r.im[i] = a_complex ? br * ai : ar * bi;
        }
    }
}

}  // namespace

bool is_image_operator(int32_t op) {
    return dispatch_operator(op, [](auto) {});
}

bool is_comparison(int32_t op) {
    return op == ZEL_OP_LT || op == ZEL_OP_GT || op == ZEL_OP_LE || op == ZEL_OP_GE ||
           op == ZEL_OP_EQ || op == ZEL_OP_NE;
}

double apply_operator(int32_t op, double a, double b) {
    double r = 0.0;
    dispatch_operator(op, [&](auto tag) { r = apply<decltype(tag)::value>(a, b); });
    return r;
}

bool exact_integer_road(int32_t op, int32_t a, int32_t b, int32_t out) {
    return takes_complex(op) && one_of<kSmallIntegerTypes>(a) && one_of<kSmallIntegerTypes>(b) &&
           one_of<kIntegerTypes>(out);
}

void combine_runs_through_doubles(int32_t op, ConstRun a, ConstRun b, Run out, int64_t count) {
    double va[kBlockSize];
    double vb[kBlockSize];
    for (int64_t start = 0; start < count; start += kBlockSize) {
        const int64_t n = std::min(count - start, kBlockSize);
        load_block(a, start, n, va);
        load_block(b, start, n, vb);
        apply_block(op, va, vb, va, n);
        store_block(out, start, n, va);
    }
}

void exact_same_type_runs(InstructionSet set, int32_t op, int32_t type, const void *a,
                          const void *b, void *out, int64_t count) {
    dispatch<kSmallIntegerTypes>(type, [&](auto tag) {
        using Tag = decltype(tag);
        const auto *x = elements<Tag>(a);
        const auto *y = elements<Tag>(b);
        auto *o = elements<Tag>(out);
        if (op == ZEL_OP_ADD) exact_same_type<ZEL_OP_ADD>(set, x, y, o, count);
        if (op == ZEL_OP_SUB) exact_same_type<ZEL_OP_SUB>(set, x, y, o, count);
        if (op == ZEL_OP_MUL) exact_same_type<ZEL_OP_MUL>(set, x, y, o, count);
    });
}

void combine_runs(int32_t op, ConstRun a, ConstRun b, Run out, int64_t count) {
    if (!exact_integer_road(op, a.type, b.type, out.type)) {
        combine_runs_through_doubles(op, a, b, out, count);
    } else if (a.type == b.type && a.type == out.type) {
        const InstructionSet set =
            cpu_has_avx2() ? InstructionSet::kAvx2 : InstructionSet::kBaseline;
        exact_same_type_runs(set, op, a.type, a.data, b.data, out.data, count);
    } else if (op == ZEL_OP_MUL && a.type == ZEL_UNSIGNED_SHORT && b.type == ZEL_UNSIGNED_SHORT) {
        combine_integers<uint32_t>(op, a, b, out, count);  // up to 65535^2
    } else {
        combine_integers<int32_t>(op, a, b, out, count);
    }
}

void combine_complex_runs(int32_t op, ConstRun a, ConstRun b, Complex *out, int64_t count) {
    Parts va, vb, r;
    for (int64_t start = 0; start < count; start += kBlockSize) {
        const int64_t n = std::min(count - start, kBlockSize);
        const bool a_complex = load_parts(a, start, n, va);
        const bool b_complex = load_parts(b, start, n, vb);
        if (a_complex || b_complex) {
            complex_block(op, va, a_complex, vb, b_complex, r, n);
        } else {
            apply_block(op, va.re, vb.re, r.re, n);
            std::fill_n(r.im, n, 0.0);
        }
        for (int64_t i = 0; i < n; ++i)
            out[start + i] = {static_cast<float>(r.re[i]), static_cast<float>(r.im[i])};
    }
}

}  // namespace zel
