// The 9/7 wavelet transform.  The plane is single precision throughout and
// every filter sum is evaluated in float, term by term in the listed order,
// so results do not depend on the compiler's choice of wider arithmetic.

#include "imagefiles/wavelet_transform.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zel {
namespace {

// Analysis low-pass c0..c4 and high-pass d0..d3 (both with gain sqrt(2));
// the synthesis filters reuse the same numbers.
constexpr float kC0 = 0.8526987f, kC1 = 0.3774027f, kC2 = -0.1106240f, kC3 = -0.0238493f,
                kC4 = 0.0378288f;
// The filters are symmetric, so only the centre tap and one side are stored: five numbers make the
// 9-tap low-pass, four the 7-tap high-pass.
constexpr float kD0 = 0.7884849f, kD1 = -0.4180924f, kD2 = -0.0406898f, kD3 = 0.0645391f;

// One line of `n` samples at `data` with `stride` elements between them.
struct Line {
    float *data;
    // 1 for a row; for a column the full plane width, also at coarser levels, where only the
    // top-left part is transformed.
    ptrdiff_t stride;
    int32_t n;
};

void gather(const Line &line, float *to) {
    for (int32_t i = 0; i < line.n; ++i)
        to[i] = line.data[i * line.stride];
}

void scatter(const float *from, const Line &line) {
    for (int32_t i = 0; i < line.n; ++i)
        line.data[i * line.stride] = from[i];
}

// Work space of one transform: the extended line and the result line.
struct Work {
    explicit Work(int32_t longest)
        : line(static_cast<size_t>(longest) + 2 * kWaveletExtension), out(longest) {}
    std::vector<float> line;
    std::vector<float> out;
};

void analyse(const Line &line, Work &work) {
    // Starting four slots in leaves room for the mirrored samples on both sides.
    float *t = work.line.data() + kWaveletExtension;
    gather(line, t);
    wavelet_analyse_line(t, line.n, work.out.data());
    scatter(work.out.data(), line);
}

// work.out serves as both input and output, which works because wavelet_synthesise_line copies all
// its input into the scratch line before it writes a result.
void synthesise(const Line &line, Work &work) {
    gather(line, work.out.data());
    wavelet_synthesise_line(work.out.data(), line.n, work.line.data(), work.out.data());
    scatter(work.out.data(), line);
}

void forward(std::span<float> plane, int32_t width, int32_t height, int32_t levels, Work &work) {
    float *p = plane.data();
    int32_t w = width, h = height;
    for (int32_t l = 0; l < levels; ++l) {
        for (int32_t x = 0; x < w; ++x)
            analyse({p + x, width, h}, work);
        for (int32_t y = 0; y < h; ++y)
            analyse({p + static_cast<ptrdiff_t>(y) * width, 1, w}, work);
        // Only the low-pass quarter at the top left goes on to the next level.
        w /= 2;
        h /= 2;
    }
}

void inverse(std::span<float> plane, int32_t width, int32_t height, int32_t levels, Work &work) {
    float *p = plane.data();
    // Starts from the coarsest LL size and doubles. A width of 64 with 3 levels rebuilds rows of
    // 16, then 32, then 64 samples. Rows come before columns, the reverse of forward.
    int32_t w = width >> levels, h = height >> levels;
    for (int32_t l = 0; l < levels; ++l) {
        for (int32_t y = 0; y < 2 * h; ++y) {
            synthesise({p + static_cast<ptrdiff_t>(y) * width, 1, 2 * w}, work);
        }
        for (int32_t x = 0; x < 2 * w; ++x)
            synthesise({p + x, width, 2 * h}, work);
        w *= 2;
        h *= 2;
    }
}

}  // namespace

void zel_WaveletMirrorExtend(float *line, int32_t n) {
    // The order of i matters for short lines. With samples a b c d, i = 1 sets line[4] = c, which
    // i = 4 then reads for line[-4].
    for (int32_t i = 1; i <= kWaveletExtension; ++i) {
        line[-i] = line[i];
        line[n - 1 + i] = line[n - 1 - i];
    }
}

void wavelet_analyse_line(float *t, int32_t n, float *out) {
    zel_WaveletMirrorExtend(t, n);
    const int32_t half = n / 2;
    float *low = out;
    float *high = out + half;
    for (int32_t k = 0; k < half; ++k) {
        // Low-pass values are centred on even samples and high-pass values on odd ones. Since t is
        // read while out is written, the two must not overlap.
        const float *s = t + 2 * k;
        low[k] = kC0 * s[0] + kC1 * (s[-1] + s[1]) + kC2 * (s[-2] + s[2]) + kC3 * (s[-3] + s[3]) +
                 kC4 * (s[-4] + s[4]);
        high[k] = kD0 * s[1] + kD1 * (s[0] + s[2]) + kD2 * (s[-1] + s[3]) + kD3 * (s[-2] + s[4]);
    }
}

void wavelet_synthesise_line(const float *in, int32_t n, float *u_space, float *out) {
    float *u = u_space + kWaveletExtension;
    const int32_t half = n / 2;
    for (int32_t k = 0; k < half; ++k) {
        u[2 * k] = in[k];
        u[2 * k + 1] = in[half + k];
    }
    // Must follow the interleaving. Mirroring about an end sample keeps the parity of the index,
    // so even slots still hold low-pass values and odd slots high-pass ones beyond the ends.
    zel_WaveletMirrorExtend(u, n);
    for (int32_t k = 0; k < half; ++k) {
        // Low-pass values are weighted by the d numbers and high-pass values by the c numbers,
        // with the odd-numbered coefficients negated. For the last k, s[5] is the fourth and last
        // extension slot.
        const float *s = u + 2 * k;
        out[2 * k] =
            kD0 * s[0] - kC1 * (s[-1] + s[1]) + kD2 * (s[-2] + s[2]) - kC3 * (s[-3] + s[3]);
        out[2 * k + 1] = kC0 * s[1] - kD1 * (s[0] + s[2]) + kC2 * (s[-1] + s[3]) -
                         kD3 * (s[-2] + s[4]) + kC4 * (s[-3] + s[5]);
    }
}

void zel_WaveletTransform2D(std::span<float> plane, int32_t width, int32_t height, int32_t levels,
                            int32_t direction) {
    if (levels <= 0) return;
    // Sized for the longer side, so the same buffers serve every row and column of every level.
    Work work(std::max(width, height));
    if (direction >= 0) {
        forward(plane, width, height, levels, work);
    } else {
        inverse(plane, width, height, levels, work);
    }
}

bool zel_WaveletBandBounds(int32_t band, int32_t level, int32_t width, int32_t height,
                           BandBounds *bounds) {
    // Level 0 is the finest. In a 64 x 48 plane, level 1 covers the top-left 32 x 24, and its band
    // 14 is x 16 to 31, y 12 to 23.
    const int32_t w = width >> level, h = height >> level;
    const int32_t hw = w / 2, hh = h / 2;
    switch (band) {
        case 11:
            *bounds = {0, hw, 0, hh};
            return true;
        case 12:
            *bounds = {hw, w, 0, hh};
            return true;
        case 13:
            *bounds = {0, hw, hh, h};
            return true;
        case 14:
            *bounds = {hw, w, hh, h};
            return true;
        default:
            return false;
    }
}

}  // namespace zel
