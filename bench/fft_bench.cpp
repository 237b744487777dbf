// ZEL_FFT2D forward and backward on float images of 256^2, 1024^2 and
// 2048^2, as a host gets them (the exported function of the shared
// library: output creation, padding copy and finishing included), against
// FFTW's single-precision real-to-complex transform of the same plane
// (fftwf_plan_dft_r2c_2d, FFTW_ESTIMATE, planned outside the timed runs).
// The library runs with the library's thread count and, as a second case,
// on one thread (FFTW's plan is single-threaded).  The checks compare the
// library's spectrum with FFTW's (the library's exponent has the plus sign,
// so its coefficients are FFTW's conjugates) and the backward transform
// with the image.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#ifdef ZEL_BENCH_FFTW
#include <fftw3.h>
#endif

#include "harness.hpp"
#include "zel/zel.h"

namespace {

// The sum of the real parts of a few coefficients spread over the buffer,
// as a run's result.
double checksum(const float *p, int64_t floats) {
    double sum = 0.0;
    for (int64_t i = 0; i < floats; i += floats / 61 + 1)
        sum += p[i];
    return sum;
}

struct Images {
    ZEL_Image *image = nullptr;
    ZEL_Image *spectrum = nullptr;
    ~Images() {
        ZEL_DestroyImage(image);
        ZEL_DestroyImage(spectrum);
    }
};

// One library run: the transform, its checksum, the result destroyed.
double library_run(ZEL_Image *input, int32_t direction, int32_t threads) {
    const int32_t before = ZEL_NumberOfThreads(-1);
    if (threads > 0) ZEL_NumberOfThreads(threads);
    ZEL_Image *out = ZEL_FFT2D(input, direction, nullptr);
    if (threads > 0) ZEL_NumberOfThreads(before);
    if (!out) return std::nan("");
    const int64_t floats = int64_t{out->BytesPerImage} / 4;
    const double sum = checksum(static_cast<const float *>(out->Mem), floats);
    ZEL_DestroyImage(out);
    return sum;
}

#ifdef ZEL_BENCH_FFTW
struct Peer {
    float *in = nullptr;
    fftwf_complex *out = nullptr;
    fftwf_plan plan = nullptr;
    int64_t coefficients = 0;
    Peer(const float *values, int32_t side) {
        const int64_t n = int64_t{side} * side;
        coefficients = int64_t{side / 2 + 1} * side;
        in = fftwf_alloc_real(n);
        out = fftwf_alloc_complex(coefficients);
        plan = fftwf_plan_dft_r2c_2d(side, side, in, out, FFTW_ESTIMATE);
        std::memcpy(in, values, sizeof(float) * n);
    }
    ~Peer() {
        fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }
    double run() {
        fftwf_execute(plan);
        return checksum(reinterpret_cast<const float *>(out), 2 * coefficients);
    }
};

// || library - conj(FFTW) || / || FFTW ||
double spectrum_error(const ZEL_Image &spectrum, const Peer &peer) {
    const auto *ours = static_cast<const float *>(spectrum.Mem);
    double difference = 0.0, norm = 0.0;
    for (int64_t i = 0; i < peer.coefficients; ++i) {
        const double re = peer.out[i][0], im = -peer.out[i][1];
        difference += std::pow(ours[2 * i] - re, 2) + std::pow(ours[2 * i + 1] - im, 2);
        norm += re * re + im * im;
    }
    return std::sqrt(difference / norm);
}
#endif

void transform(bench::Report &report, int32_t side, int32_t direction) {
    const std::string title = std::string("ZEL_FFT2D ") +
                              (direction == ZEL_FORWARD ? "forward" : "backward") + " float " +
                              std::to_string(side) + "^2";
    if (!report.wanted(title)) return;
    const int64_t n = int64_t{side} * side;
    std::vector<float> values(n);
    std::mt19937 rng(static_cast<unsigned>(side));
    std::uniform_real_distribution<float> value(0.0f, 4095.0f);
    for (float &v : values)
        v = value(rng);

    Images images;
    images.image = ZEL_CreateImage(nullptr, side, side, ZEL_FLOAT);
    if (!images.image) {
        report.check(false, title + ": image not created");
        return;
    }
    std::memcpy(images.image->Mem, values.data(), sizeof(float) * n);
    images.spectrum = ZEL_FFT2D(images.image, ZEL_FORWARD, nullptr);
    report.check(images.spectrum != nullptr, title + ": forward transform failed");
    if (!images.spectrum) return;
    ZEL_Image *input = direction == ZEL_FORWARD ? images.image : images.spectrum;

    bench::Group g(title, static_cast<double>(n), "pixel");
    g.add("library", [&] { return library_run(input, direction, 0); });
    g.add("1 thread", [&] { return library_run(input, direction, 1); });
#ifdef ZEL_BENCH_FFTW
    Peer peer(values.data(), side);
    g.add("fftw r2c", [&] { return peer.run(); });
#endif
    report.run(g);
    report.check_finite(g, "library");
    report.check(g.result("library") == g.result("1 thread"),
                 title + ": results differ with the thread count");
    if (direction == ZEL_BACKWARD) {
        ZEL_Image *back = ZEL_FFT2D(images.spectrum, ZEL_BACKWARD, nullptr);
        double worst = back ? 0.0 : 1e30;
        for (int64_t i = 0; back && i < n; ++i) {
            worst =
                std::max<double>(worst, std::fabs(static_cast<float *>(back->Mem)[i] - values[i]));
        }
        ZEL_DestroyImage(back);
        report.check(worst <= 1e-5 * 4095.0, title + ": backward does not restore the image");
    }
#ifdef ZEL_BENCH_FFTW
    const double error = spectrum_error(*images.spectrum, peer);
    report.check(error < 1e-5,
                 title + ": spectrum differs from FFTW's by " + std::to_string(error));
    report.ratio(g, "library", "fftw r2c", bench::RatioKind::kTime, 2.0);
    report.ratio(g, "1 thread", "fftw r2c", bench::RatioKind::kTime, -1);
#endif
}

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::parse_options(argc, argv);
    bench::Report report(options);
    std::printf("threads: %d\n", ZEL_NumberOfThreads(-1));
#ifndef ZEL_BENCH_FFTW
    std::printf("FFTW not found: the library is timed without its peer\n");
#endif
    const std::vector<int32_t> sides =
        options.smoke ? std::vector<int32_t>{16, 64} : std::vector<int32_t>{256, 1024, 2048};
    for (int32_t side : sides) {
        transform(report, side, ZEL_FORWARD);
        transform(report, side, ZEL_BACKWARD);
    }
    return report.finish();
}
