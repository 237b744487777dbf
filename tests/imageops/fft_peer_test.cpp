// ZEL_FFT2D against FFTW's single-precision real-to-complex transform on
// random images.  FFTW's forward transform has the exponent's minus sign,
// so for a real image its coefficients are the conjugates of ours; both are
// unscaled and laid out as H rows of W/2+1 coefficients.
#ifdef ZEL_TEST_FFTW

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "held.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

// FFTW's half spectrum of a w x h row-major plane.
std::vector<std::complex<float>> fftw_spectrum(std::vector<float> plane, int32_t w, int32_t h) {
    const int64_t count = int64_t{w / 2 + 1} * h;
    std::vector<std::complex<float>> out(count);
    fftwf_plan plan = fftwf_plan_dft_r2c_2d(
        h, w, plane.data(), reinterpret_cast<fftwf_complex *>(out.data()), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    return out;
}

// Our spectrum of `plane` against FFTW's (conjugated): the error's norm below
// 1e-5 of the spectrum's.
void expect_close_to_fftw(const ZEL_Image &spectrum, const std::vector<float> &plane, int32_t w,
                          int32_t h) {
    const std::vector<std::complex<float>> peer = fftw_spectrum(plane, w, h);
    const auto *ours = static_cast<const std::complex<float> *>(spectrum.Mem);
    double difference = 0.0, norm = 0.0;
    for (size_t i = 0; i < peer.size(); ++i) {
        const std::complex<double> expected = std::conj(std::complex<double>(peer[i]));
        difference += std::norm(std::complex<double>(ours[i]) - expected);
        norm += std::norm(expected);
    }
    EXPECT_LT(std::sqrt(difference), 1e-5 * std::sqrt(norm));
}

struct Size {
    int32_t width, height;
};

std::vector<Size> sizes() {
    std::vector<Size> s;
    for (int32_t w = 1; w <= 256; w *= 2) {
        for (int32_t h = 1; h <= 512; h *= 2)
            s.push_back({w, h});
    }
    return s;
}

TEST(Fft2dPeer, ForwardMatchesFftwAndBackwardRestores) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (const Size &size : sizes()) {
        const int32_t w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        std::vector<float> plane(int64_t{w} * h);
        for (float &x : plane)
            x = value(rng);
        Held<ZEL_Image> image(ZEL_CreateImage(nullptr, w, h, ZEL_FLOAT));
        ASSERT_NE(image, nullptr);
        std::memcpy(image->Mem, plane.data(), plane.size() * sizeof(float));

        Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
        ASSERT_NE(spectrum, nullptr);
        expect_close_to_fftw(*spectrum, plane, w, h);

        Held<ZEL_Image> back(ZEL_FFT2D(spectrum.get(), ZEL_BACKWARD, nullptr));
        ASSERT_NE(back, nullptr);
        const auto *restored = static_cast<const float *>(back->Mem);
        for (size_t i = 0; i < plane.size(); ++i) {
            ASSERT_NEAR(restored[i], plane[i], 1e-5) << i;
        }
    }
}

// A padded image is compared with FFTW's transform of the padded plane.
TEST(Fft2dPeer, PaddedImageMatchesFftwOfThePaddedPlane) {
    const int32_t w = 100, h = 37, pw = 128, ph = 64, x0 = 14, y0 = 13;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 255);
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, w, h, ZEL_UNSIGNED_CHAR));
    ASSERT_NE(image, nullptr);
    std::vector<float> padded(int64_t{pw} * ph, 0.0f);
    auto *p = static_cast<uint8_t *>(image->Mem);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            p[y * w + x] = static_cast<uint8_t>(value(rng));
            padded[(y + y0) * pw + x + x0] = p[y * w + x];
        }
    }
    Held<ZEL_Image> spectrum(ZEL_FFT2D(image.get(), ZEL_FORWARD, nullptr));
    ASSERT_NE(spectrum, nullptr);
    ASSERT_EQ(spectrum->Width, pw / 2 + 1);
    ASSERT_EQ(spectrum->Height, ph);
    expect_close_to_fftw(*spectrum, padded, pw, ph);
}

}  // namespace

#endif  // ZEL_TEST_FFTW
