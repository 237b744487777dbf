// The real two-dimensional FFT kernel (see fft_kernel.hpp).
//
// Work is done in a lane buffer: n complex elements, each stored as one
// vector of real parts and one of imaginary parts, one lane per row or
// column being transformed.  Every lane sees the same operations in the same
// order as a single transform would, so any grouping of rows or columns
// into lanes gives the same bits.
#include "imageops/fft_kernel.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "core/avx2_region.hpp"
#include "core/parallel.hpp"
#include "zel/zel.h"

// The vector helpers below pass 32-byte vectors by value.  They are
// always inlined and local to this file, so the note that such values are
// passed differently with and without AVX concerns no call that exists.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace zel::fft {
namespace {

constexpr int kLanes = 8;
using Vec = float __attribute__((vector_size(kLanes * sizeof(float))));

#define ZEL_INLINE [[gnu::always_inline]] inline

ZEL_INLINE Vec splat(float x) {
    return Vec{x, x, x, x, x, x, x, x};
}

ZEL_INLINE Vec load(const float *p) {
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

ZEL_INLINE void store(float *p, const Vec &v) {
    std::memcpy(p, &v, sizeof v);
}

// r[i][j] becomes r[j][i] for an 8 x 8 block of floats.
ZEL_INLINE void transpose(Vec r[8]) {
    Vec t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
        t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = __builtin_shufflevector(t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 1] = __builtin_shufflevector(t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[i + 2] = __builtin_shufflevector(t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[i + 3] = __builtin_shufflevector(t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = __builtin_shufflevector(u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[i + 4] = __builtin_shufflevector(u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// n/2 twiddles (cos a, sin a), a = k * direction * 2 pi / n advanced by
// repeated addition in double precision, plus one spare pair (0, 0).
std::vector<float> twiddles(int64_t n, int32_t direction) {
    std::vector<float> table(2 * (n / 2 + 1), 0.0f);
    const double step = static_cast<double>(direction) * 2.0 * std::numbers::pi / n;
    double angle = 0.0;
    for (int64_t k = 0; k < n / 2; ++k) {
        table[2 * k] = static_cast<float>(std::cos(angle));
        table[2 * k + 1] = static_cast<float>(std::sin(angle));
        angle += step;
    }
    return table;
}

std::vector<int32_t> bit_reversal(int64_t n) {
    std::vector<int32_t> rev(n, 0);
    int bits = 0;
    while ((int64_t{1} << bits) < n)
        ++bits;
    for (int64_t i = 0; i < n; ++i) {
        int32_t r = 0;
        for (int b = 0; b < bits; ++b)
            r |= static_cast<int32_t>(((i >> b) & 1) << (bits - 1 - b));
        rev[i] = r;
    }
    return rev;
}

// The tables of one complex FFT length n and of the real transform of 2n
// floats built on it, for one direction.
struct Plan {
    int64_t n = 0;  // complex points
    int32_t direction = kForward;
    std::vector<float> complex_table;  // length n
    std::vector<float> split_table;    // length 2n
    std::vector<int32_t> reversal;

    Plan(int64_t points, int32_t dir, bool real)
        : n(points),
          direction(dir),
          complex_table(twiddles(points, dir)),
          split_table(real ? twiddles(2 * points, dir) : std::vector<float>()),
          reversal(bit_reversal(points)) {}
};

// A lane buffer: element k is buf[2k] (real parts) and buf[2k + 1]
// (imaginary parts).
struct Lanes {
    explicit Lanes(int64_t n) : buf(new Vec[2 * n]) {}
    std::unique_ptr<Vec[]> buf;
};

ZEL_INLINE void permute(Vec *buf, const Plan &plan) {
    for (int64_t i = 0; i < plan.n; ++i) {
        const int64_t j = plan.reversal[i];
        if (i < j) {
            const Vec re = buf[2 * i], im = buf[2 * i + 1];
            buf[2 * i] = buf[2 * j];
            buf[2 * i + 1] = buf[2 * j + 1];
            buf[2 * j] = re;
            buf[2 * j + 1] = im;
        }
    }
}

// The butterflies of a complex FFT over bit-reversed input; the backward
// direction divides every element by n.
ZEL_INLINE void butterflies(Vec *buf, const Plan &plan) {
    const int64_t n = plan.n;
    const float *table = plan.complex_table.data();
    for (int64_t half = 1; half < n; half *= 2) {
        const int64_t step = n / (2 * half);
        for (int64_t j = 0; j < half; ++j) {
            const Vec wr = splat(table[2 * j * step]);
            const Vec wi = splat(table[2 * j * step + 1]);
            for (int64_t g = j; g < n; g += 2 * half) {
                Vec *a = buf + 2 * g;
                Vec *b = buf + 2 * (g + half);
                const Vec br = b[0], bi = b[1];
                const Vec tr = wr * br - wi * bi;
                const Vec ti = wr * bi + wi * br;
                const Vec ar = a[0], ai = a[1];
                a[0] = ar + tr;
                a[1] = ai + ti;
                b[0] = ar - tr;
                b[1] = ai - ti;
            }
        }
    }
    if (plan.direction < 0) {
        const Vec scale = splat(static_cast<float>(n));
        for (int64_t k = 0; k < 2 * n; ++k)
            buf[k] = buf[k] / scale;
    }
}

ZEL_INLINE void complex_fft(Vec *buf, const Plan &plan) {
    permute(buf, plan);
    butterflies(buf, plan);
}

// The split step between the complex FFT of n points and the real FFT of
// 2n floats, for k = 1 .. n/2.
ZEL_INLINE void split(Vec *buf, const Plan &plan) {
    const int64_t n = plan.n;
    const float *table = plan.split_table.data();
    const Vec half = splat(0.5f);
    const Vec c2 = splat(0.5f * static_cast<float>(plan.direction));
    const Vec minus_c2 = splat(-(0.5f * static_cast<float>(plan.direction)));
    for (int64_t k = 1; k <= n / 2; ++k) {
        Vec *a = buf + 2 * k;
        Vec *b = buf + 2 * (n - k);
        const Vec wr = splat(table[2 * k]), wi = splat(table[2 * k + 1]);
        const Vec h1r = half * (a[0] + b[0]);
        const Vec h1i = half * (a[1] - b[1]);
        const Vec h2r = c2 * (a[1] + b[1]);
        const Vec h2i = minus_c2 * (a[0] - b[0]);
        const Vec ar = h1r + wr * h2r - wi * h2i;
        const Vec ai = h1i + wr * h2i + wi * h2r;
        const Vec br = h1r - wr * h2r + wi * h2i;
        const Vec bi = -h1i + wr * h2i + wi * h2r;
        a[0] = ar;
        a[1] = ai;
        b[0] = br;
        b[1] = bi;
    }
}

ZEL_INLINE void real_fft(Vec *buf, const Plan &plan) {
    if (plan.direction > 0) {
        complex_fft(buf, plan);
        const Vec x0 = buf[0], x1 = buf[1];
        buf[0] = x0 + x1;
        buf[1] = x0 - x1;
        split(buf, plan);
    } else {
        split(buf, plan);
        const Vec x0 = buf[0], x1 = buf[1];
        buf[0] = splat(0.5f) * (x0 + x1);
        buf[1] = splat(0.5f) * (x0 - x1);
        complex_fft(buf, plan);
    }
}

// Lanes are rows y0 .. y0+count-1 of the plane; element k of a lane is the
// float pair (2k, 2k+1) of its row.  Unused lanes are zero.  Eight full rows
// move as 8 x 8 blocks.
ZEL_INLINE void load_rows(Vec *buf, const float *plane, int64_t stride, int64_t n, int count) {
    int64_t k = 0;
    if (count == kLanes) {
        for (; k + 8 <= 2 * n; k += 8) {
            Vec block[8];
            for (int l = 0; l < 8; ++l)
                block[l] = load(plane + l * stride + k);
            transpose(block);
            for (int i = 0; i < 8; ++i)
                buf[k + i] = block[i];
        }
    }
    for (; k < 2 * n; ++k) {
        Vec v = {};
        for (int l = 0; l < count; ++l)
            v[l] = plane[l * stride + k];
        buf[k] = v;
    }
}

ZEL_INLINE void store_rows(const Vec *buf, float *plane, int64_t stride, int64_t n, int count) {
    int64_t k = 0;
    if (count == kLanes) {
        for (; k + 8 <= 2 * n; k += 8) {
            Vec block[8];
            for (int i = 0; i < 8; ++i)
                block[i] = buf[k + i];
            transpose(block);
            for (int l = 0; l < 8; ++l)
                store(plane + l * stride + k, block[l]);
        }
    }
    for (; k < 2 * n; ++k) {
        const Vec v = buf[k];
        for (int l = 0; l < count; ++l)
            plane[l * stride + k] = v[l];
    }
}

// Lanes are the complex columns u0 .. u0+count-1; element k is row k.
ZEL_INLINE void load_columns(Vec *buf, const float *plane, int64_t stride, int64_t n, int count) {
    for (int64_t k = 0; k < n; ++k) {
        const float *row = plane + k * stride;
        if (count == kLanes) {
            const Vec a = load(row), b = load(row + 8);
            buf[2 * k] = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
            buf[2 * k + 1] = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
            continue;
        }
        Vec re = {}, im = {};
        for (int l = 0; l < count; ++l) {
            re[l] = row[2 * l];
            im[l] = row[2 * l + 1];
        }
        buf[2 * k] = re;
        buf[2 * k + 1] = im;
    }
}

ZEL_INLINE void store_columns(const Vec *buf, float *plane, int64_t stride, int64_t n, int count) {
    for (int64_t k = 0; k < n; ++k) {
        float *row = plane + k * stride;
        const Vec re = buf[2 * k], im = buf[2 * k + 1];
        if (count == kLanes) {
            store(row, __builtin_shufflevector(re, im, 0, 8, 1, 9, 2, 10, 3, 11));
            store(row + 8, __builtin_shufflevector(re, im, 4, 12, 5, 13, 6, 14, 7, 15));
            continue;
        }
        for (int l = 0; l < count; ++l) {
            row[2 * l] = re[l];
            row[2 * l + 1] = im[l];
        }
    }
}

// Lanes are the float columns 0 .. count-1, each a real sequence of 2n
// floats down the rows; element k is rows (2k, 2k+1).
void load_real_columns(Vec *buf, const float *plane, int64_t stride, int64_t n, int count) {
    for (int64_t k = 0; k < n; ++k) {
        Vec re = {}, im = {};
        for (int l = 0; l < count; ++l) {
            re[l] = plane[2 * k * stride + l];
            im[l] = plane[(2 * k + 1) * stride + l];
        }
        buf[2 * k] = re;
        buf[2 * k + 1] = im;
    }
}

void store_real_columns(const Vec *buf, float *plane, int64_t stride, int64_t n, int count) {
    for (int64_t k = 0; k < n; ++k) {
        const Vec re = buf[2 * k], im = buf[2 * k + 1];
        for (int l = 0; l < count; ++l) {
            plane[2 * k * stride + l] = re[l];
            plane[(2 * k + 1) * stride + l] = im[l];
        }
    }
}

// The real transforms of rows [y0, y0 + count), and the complex transforms
// of columns [u0, u0 + count).
ZEL_INLINE void row_group_body(Vec *buf, float *rows, int64_t stride, const Plan &plan, int count) {
    load_rows(buf, rows, stride, plan.n, count);
    real_fft(buf, plan);
    store_rows(buf, rows, stride, plan.n, count);
}

ZEL_INLINE void column_group_body(Vec *buf, float *base, int64_t stride, const Plan &plan,
                                  int count) {
    load_columns(buf, base, stride, plan.n, count);
    complex_fft(buf, plan);
    store_columns(buf, base, stride, plan.n, count);
}

// Each group is built twice, for the baseline instruction set and for AVX2,
// and each transform picks the build it runs (see Build).  The arithmetic,
// and so the result, is the same for both.  (Chosen in code rather than by
// the loader's indirect functions, which run before a sanitizer's runtime
// is ready.)
void row_group_baseline(Vec *buf, float *rows, int64_t stride, const Plan &plan, int count) {
    row_group_body(buf, rows, stride, plan, count);
}
void column_group_baseline(Vec *buf, float *base, int64_t stride, const Plan &plan, int count) {
    column_group_body(buf, base, stride, plan, count);
}

#if defined(__x86_64__) || defined(__i386__)
#define ZEL_FFT_AVX2 1
[[gnu::target("avx2")]] void row_group_avx2(Vec *buf, float *rows, int64_t stride, const Plan &plan,
                                            int count) {
    row_group_body(buf, rows, stride, plan, count);
}
[[gnu::target("avx2")]] void column_group_avx2(Vec *buf, float *base, int64_t stride,
                                               const Plan &plan, int count) {
    column_group_body(buf, base, stride, plan, count);
}
#endif

using GroupFunction = void (*)(Vec *, float *, int64_t, const Plan &, int);

struct GroupFunctions {
    GroupFunction rows = row_group_baseline;
    GroupFunction columns = column_group_baseline;
};

bool avx2_available() {
#ifdef ZEL_FFT_AVX2
    return cpu_has_avx2();
#else
    return false;
#endif
}

GroupFunctions group_functions(Build build) {
    GroupFunctions f;
#ifdef ZEL_FFT_AVX2
    if (build != Build::kBaseline && avx2_available()) {
        f.rows = row_group_avx2;
        f.columns = column_group_avx2;
    }
#endif
    return f;
}

// Threads for a pass over `floats` values: one per 256 Ki values, so that
// small planes are not spread over threads that cost more to start than
// they save.
ParallelOptions pass_options(int64_t floats) {
    constexpr int64_t kFloatsPerThread = int64_t{1} << 18;
    const int64_t wanted = floats / kFloatsPerThread;
    const int32_t available = ZEL_NumberOfThreads(-1);
    const int64_t threads = std::max<int64_t>(1, std::min<int64_t>(wanted, available));
    return ParallelOptions{static_cast<int32_t>(threads), false};
}

// Every row as a real sequence of `width` floats.
int32_t transform_rows(float *plane, int64_t stride, int32_t width, int32_t height,
                       int32_t direction, GroupFunction group) {
    if (width < 2) return 0;
    const Plan plan(width / 2, direction, true);
    const int64_t groups = (height + kLanes - 1) / kLanes;
    return parallel_for(
        groups,
        [&](int64_t begin, int64_t end) {
            Lanes lanes(plan.n);
            for (int64_t g = begin; g < end; ++g) {
                const int64_t y0 = g * kLanes;
                const int count = static_cast<int>(std::min<int64_t>(kLanes, height - y0));
                group(lanes.buf.get(), plane + y0 * stride, stride, plan, count);
            }
        },
        pass_options(int64_t{width} * height));
}

// The complex columns 1 .. width/2 - 1, each a complex FFT of `height`
// points.
int32_t transform_complex_columns(float *plane, int64_t stride, int32_t width, int32_t height,
                                  int32_t direction, GroupFunction group) {
    const int64_t columns = width / 2 - 1;
    if (height < 2 || columns < 1) return 0;
    const Plan plan(height, direction, false);
    const int64_t groups = (columns + kLanes - 1) / kLanes;
    return parallel_for(
        groups,
        [&](int64_t begin, int64_t end) {
            Lanes lanes(plan.n);
            for (int64_t g = begin; g < end; ++g) {
                const int64_t u0 = 1 + g * kLanes;
                const int count = static_cast<int>(std::min<int64_t>(kLanes, columns + 1 - u0));
                group(lanes.buf.get(), plane + 2 * u0, stride, plan, count);
            }
        },
        pass_options(int64_t{width} * height));
}

// Float columns 0 and 1 (only 0 for a width of 1) as real sequences.
void transform_real_columns(float *plane, int64_t stride, int32_t width, int32_t height,
                            int32_t direction) {
    if (height < 2) return;
    const Plan plan(height / 2, direction, true);
    const int count = width < 2 ? 1 : 2;
    Lanes lanes(plan.n);
    load_real_columns(lanes.buf.get(), plane, stride, plan.n, count);
    real_fft(lanes.buf.get(), plan);
    store_real_columns(lanes.buf.get(), plane, stride, plan.n, count);
}

int32_t transform_columns(float *plane, int64_t stride, int32_t width, int32_t height,
                          int32_t direction, GroupFunction group) {
    if (const int32_t error =
            transform_complex_columns(plane, stride, width, height, direction, group)) {
        return error;
    }
    transform_real_columns(plane, stride, width, height, direction);
    return 0;
}

// Column c of the packed form as a complex column of the half spectrum.
void unpack_column(const std::vector<float> &packed, float *column, int64_t stride,
                   int32_t height) {
    auto at = [&](int64_t row) { return column + row * stride; };
    at(0)[0] = packed[0];
    at(0)[1] = 0.0f;
    if (height < 2) return;
    const int64_t half = height / 2;
    for (int64_t v = 1; v < half; ++v) {
        at(v)[0] = packed[2 * v];
        at(v)[1] = packed[2 * v + 1];
        at(height - v)[0] = packed[2 * v];
        at(height - v)[1] = -packed[2 * v + 1];
    }
    at(half)[0] = packed[1];
    at(half)[1] = 0.0f;
}

void pack_column(const float *column, std::vector<float> &packed, int64_t stride, int32_t height) {
    auto at = [&](int64_t row) { return column + row * stride; };
    packed[0] = at(0)[0];
    if (height < 2) return;
    const int64_t half = height / 2;
    packed[1] = at(half)[0];
    for (int64_t v = 1; v < half; ++v) {
        packed[2 * v] = at(v)[0];
        packed[2 * v + 1] = at(v)[1];
    }
}

}  // namespace

bool runs(Build build) {
    return build != Build::kAvx2 || avx2_available();
}

int32_t transform_plane(float *plane, int64_t stride, int32_t width, int32_t height,
                        int32_t direction, Build build) {
    const GroupFunctions f = group_functions(build);
    if (direction > 0) {
        if (const int32_t error = transform_rows(plane, stride, width, height, direction, f.rows)) {
            return error;
        }
        return transform_columns(plane, stride, width, height, direction, f.columns);
    }
    if (const int32_t error =
            transform_columns(plane, stride, width, height, direction, f.columns)) {
        return error;
    }
    return transform_rows(plane, stride, width, height, direction, f.rows);
}

void unpack_columns(float *plane, int64_t stride, int32_t width, int32_t height) {
    // Both packed columns are read first: column 0's imaginary parts are
    // float column 1.
    std::vector<float> first(height), second(height);
    for (int64_t y = 0; y < height; ++y) {
        first[y] = plane[y * stride];
        if (width >= 2) second[y] = plane[y * stride + 1];
    }
    unpack_column(first, plane, stride, height);
    if (width >= 2) unpack_column(second, plane + 2 * (width / 2), stride, height);
}

void pack_spectrum(const float *spectrum, int64_t spectrum_stride, float *plane, int64_t stride,
                   int32_t width, int32_t height) {
    std::vector<float> first(height, 0.0f), second(height, 0.0f);
    pack_column(spectrum, first, spectrum_stride, height);
    if (width >= 2) pack_column(spectrum + 2 * (width / 2), second, spectrum_stride, height);
    for (int64_t y = 0; y < height; ++y) {
        float *row = plane + y * stride;
        std::memcpy(row, spectrum + y * spectrum_stride, sizeof(float) * width);
        row[0] = first[y];
        if (width >= 2) row[1] = second[y];
    }
}

}  // namespace zel::fft
