// A plain scalar transcription of the FFT kernel, one row or column at a
// time, in the order the algorithm is written: the library's transform must
// give the same bits.  Works on a W x H plane of contiguous floats; the
// forward result is widened to rows of W/2+1 complex elements and unpacked
// in place, the backward input packed in place and narrowed.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace fft_reference {

// `count` values uniform in [-1000, 1000), the same for the same seed.
inline std::vector<float> random_values(int64_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    std::vector<float> v(static_cast<size_t>(count));
    for (float &x : v)
        x = value(rng);
    return v;
}

// Cosine and sine pairs for n / 2 steps of an n-point turn, with the sign of direction choosing
// the sense of rotation. The angle is accumulated by repeated addition in double and narrowed
// afterwards, so computing it as k * step could change the last bits. The extra final pair stays
// zero.
inline std::vector<float> twiddles(int64_t n, int direction) {
    std::vector<float> t(2 * (n / 2 + 1), 0.0f);
    const double step = static_cast<double>(direction) * 2.0 * std::numbers::pi / n;
    double a = 0.0;
    for (int64_t k = 0; k < n / 2; ++k) {
        t[2 * k] = static_cast<float>(std::cos(a));
        t[2 * k + 1] = static_cast<float>(std::sin(a));
        a += step;
    }
    return t;
}

// n complex points at data[2 * k * stride], data[2 * k * stride + 1].
inline void complex_fft(float *data, int64_t n, int64_t stride, int direction) {
    auto re = [&](int64_t k) -> float & { return data[2 * k * stride]; };
    auto im = [&](int64_t k) -> float & { return data[2 * k * stride + 1]; };
    // Bit-reversal reordering: j counts with its bits mirrored, the carry running from the top bit
    // downwards. For n = 8 it takes 0, 4, 2, 6, 1, 5, 3, 7, and the test i < j makes each pair
    // swap once instead of twice.
    for (int64_t i = 0, j = 0; i < n; ++i) {
        if (i < j) {
            std::swap(re(i), re(j));
            std::swap(im(i), im(j));
        }
        int64_t bit = n >> 1;
        while (bit >= 1 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    const std::vector<float> table = twiddles(n, direction);
    for (int64_t half = 1; half < n; half *= 2) {
        for (int64_t g = 0; g < n; g += 2 * half) {
            for (int64_t j = 0; j < half; ++j) {
                // Every stage strides through the one table: with n = 8, half = 2 and j = 1, e is
                // 2, a quarter turn.
                const int64_t e = j * n / (2 * half);
                const float wr = table[2 * e], wi = table[2 * e + 1];
                const int64_t a = g + j, b = g + j + half;
                const float tr = wr * re(b) - wi * im(b);
                const float ti = wr * im(b) + wi * re(b);
                // Kept aside because re(a) and im(a) are overwritten before the differences use
                // them.
                const float ar = re(a), ai = im(a);
                re(a) = ar + tr;
                im(a) = ai + ti;
                re(b) = ar - tr;
                im(b) = ai - ti;
            }
        }
    }
    // Only the backward direction scales, by 1 / n; the forward coefficients stay plain sums.
    if (direction < 0) {
        for (int64_t k = 0; k < n; ++k) {
            re(k) = re(k) / static_cast<float>(n);
            im(k) = im(k) / static_cast<float>(n);
        }
    }
}

// Turns the spectrum of n packed complex points into that of the 2n reals they hold, or prepares
// the reverse, working on bins k and n - k together. Bin 0 is left to real_fft. At k = n / 2 both
// pointers meet on one bin, so everything is read before the writes and the b values are the ones
// that remain.
inline void split(float *x, int64_t n, int direction) {
    const std::vector<float> table = twiddles(2 * n, direction);
    const float c2 = 0.5f * static_cast<float>(direction);
    for (int64_t k = 1; k <= n / 2; ++k) {
        float *a = x + 2 * k;
        float *b = x + 2 * (n - k);
        const float wr = table[2 * k], wi = table[2 * k + 1];
        const float h1r = 0.5f * (a[0] + b[0]);
        const float h1i = 0.5f * (a[1] - b[1]);
        const float h2r = c2 * (a[1] + b[1]);
        const float h2i = -c2 * (a[0] - b[0]);
        a[0] = h1r + wr * h2r - wi * h2i;
        a[1] = h1i + wr * h2i + wi * h2r;
        b[0] = h1r - wr * h2r + wi * h2i;
        b[1] = -h1i + wr * h2i + wi * h2r;
    }
}

// 2n contiguous floats.
inline void real_fft(float *x, int64_t n, int direction) {
    // Even samples act as real parts, odd ones as imaginary parts. Forward, x[0] ends as the sum
    // of all samples and x[1] as evens minus odds, the real coefficient at n: samples 3, 1 give 4,
    // 2. The backward branch undoes the steps in reverse order.
    if (direction > 0) {
        complex_fft(x, n, 1, direction);
        const float x0 = x[0], x1 = x[1];
        x[0] = x0 + x1;
        x[1] = x0 - x1;
        split(x, n, direction);
    } else {
        split(x, n, direction);
        const float x0 = x[0], x1 = x[1];
        x[0] = 0.5f * (x0 + x1);
        x[1] = 0.5f * (x0 - x1);
        complex_fft(x, n, 1, direction);
    }
}

// In the packed layout floats 0 and 1 of a row are its two real coefficients, 0 and w / 2, with
// complex ones after them. The complex columns get a complex transform; floats 0 and 1 are
// separate real columns, gathered and run through real_fft. A width of 1 has just one of them.
inline void columns(std::vector<float> &p, int64_t w, int64_t h, int direction) {
    if (h < 2) return;
    for (int64_t u = 1; u < w / 2; ++u)
        complex_fft(p.data() + 2 * u, h, w / 2, direction);
    std::vector<float> column(h);
    for (int64_t c = 0; c < (w < 2 ? 1 : 2); ++c) {
        for (int64_t y = 0; y < h; ++y)
            column[y] = p[y * w + c];
        real_fft(column.data(), h / 2, direction);
        for (int64_t y = 0; y < h; ++y)
            p[y * w + c] = column[y];
    }
}

inline void rows(std::vector<float> &p, int64_t w, int64_t h, int direction) {
    if (w < 2) return;
    for (int64_t y = 0; y < h; ++y)
        real_fft(p.data() + y * w, w / 2, direction);
}

// The half spectrum, (w/2+1) x h complex values as 2 (w/2+1) h floats.
inline std::vector<float> forward(std::vector<float> p, int64_t w, int64_t h) {
    rows(p, w, h, 1);
    columns(p, w, h, 1);
    const int64_t cw = w / 2 + 1;
    std::vector<float> s(2 * cw * h, 0.0f);
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x)
            s[y * 2 * cw + x] = p[y * w + x];
    }
    auto re = [&](int64_t u, int64_t v) -> float & { return s[v * 2 * cw + 2 * u]; };
    auto im = [&](int64_t u, int64_t v) -> float & { return s[v * 2 * cw + 2 * u + 1]; };
    const int64_t last = w / 2;
    if (w >= 2) {
        for (int64_t y = 0; y < h; ++y)
            re(last, y) = p[y * w + 1];
    }
    im(0, 0) = 0.0f;
    im(last, 0) = 0.0f;
    if (h < 2) return s;
    for (int64_t u : {int64_t{0}, last}) {
        // Unpacks a real column whose rows 0 and 1 hold the coefficients 0 and h / 2. Rising v
        // overwrites no unread row except row 1, hence the saved value: for h = 8, v = 1 reads
        // rows 2 and 3, v = 2 reads rows 4 and 5.
        const float kept = re(u, 1);
        for (int64_t v = 1; v < h / 2; ++v) {
            const float a = re(u, 2 * v), b = re(u, 2 * v + 1);
            re(u, v) = a;
            im(u, v) = b;
        }
        re(u, h / 2) = kept;
        im(u, h / 2) = 0.0f;
        // A separate loop, because the mirrored rows hold packed values until the loop above has
        // read them.
        for (int64_t v = 1; v < h / 2; ++v) {
            re(u, h - v) = re(u, v);
            im(u, h - v) = -im(u, v);
        }
        // With w = 1 both entries name column 0, and a second pass would unpack it twice.
        if (last == 0) break;
    }
    return s;
}

// The w x h floats of a half spectrum of (w/2+1) x h complex values.
inline std::vector<float> backward(std::vector<float> s, int64_t w, int64_t h) {
    const int64_t cw = w / 2 + 1;
    auto re = [&](int64_t u, int64_t v) -> float & { return s[v * 2 * cw + 2 * u]; };
    auto im = [&](int64_t u, int64_t v) -> float & { return s[v * 2 * cw + 2 * u + 1]; };
    const int64_t last = w / 2;
    if (h >= 2) {
        for (int64_t u : {int64_t{0}, last}) {
            // Packing runs with falling v so that rows are read before they are overwritten: for h
            // = 8, v = 3 fills rows 6 and 7, v = 2 rows 4 and 5. Row 4 holds the middle
            // coefficient, so it is saved first.
            const float kept = re(u, h / 2);
            for (int64_t v = h / 2 - 1; v >= 1; --v) {
                const float a = re(u, v), b = im(u, v);
                re(u, 2 * v) = a;
                re(u, 2 * v + 1) = b;
            }
            re(u, 1) = kept;
            if (last == 0) break;
        }
    }
    // Must follow the packing above, which still reads im(0, v). The copy below takes w floats a
    // row and so drops the last column.
    if (w >= 2) {
        for (int64_t y = 0; y < h; ++y)
            im(0, y) = re(last, y);
    }
    std::vector<float> p(w * h);
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t x = 0; x < w; ++x)
            p[y * w + x] = s[y * 2 * cw + x];
    }
    columns(p, w, h, -1);
    rows(p, w, h, -1);
    return p;
}

}  // namespace fft_reference
