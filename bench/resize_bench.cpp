// Resizing: a 512 x 512 unsigned short image resized to 1024 x 1024 and to
// 256 x 256 by each method, timed against OpenCV's cv::resize with the
// nearest, linear and cubic interpolations (and Lanczos beside the
// windowed sinc, for information), interleaved, with the ratio of our time
// to OpenCV's from the same run.  The methods have other exact rules than
// OpenCV's, so the check that both computed the same thing is loose: on a
// smooth image both results must agree to within 1% of the value range on
// average.
//
// Both sides run twice: on one thread (the goals' ratio) and on all the
// threads each would use by default.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zel/zel.h"

#if defined(ZEL_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int kSide = 512;
constexpr int kRepetitions = 11;

struct Method {
    const char *name;
    int32_t method;
    int peer;  // OpenCV interpolation, or -1
    double goal;
};

#if defined(ZEL_HAVE_OPENCV)
const Method kMethods[] = {
    {"NN_ID", ZEL_RESIZE_NN_ID, cv::INTER_NEAREST, 2.0},
    {"LINEAR_ID", ZEL_RESIZE_LINEAR_ID, cv::INTER_LINEAR, 2.0},
    {"NN_OD", ZEL_RESIZE_NN_OD, cv::INTER_NEAREST, 2.0},
    {"LINEAR_OD", ZEL_RESIZE_LINEAR_OD, cv::INTER_LINEAR, 2.0},
    {"CUBIC", ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE, cv::INTER_CUBIC, 3.0},
    {"SINC", ZEL_RESIZE_WINDOWED_SINC_INTERPOLATE, cv::INTER_LANCZOS4, 0.0},
    {"SHAPE_BASED", ZEL_RESIZE_SHAPE_BASED, cv::INTER_NEAREST, 2.0},
};
#else
const Method kMethods[] = {
    {"NN_ID", ZEL_RESIZE_NN_ID, -1, 0},
    {"LINEAR_ID", ZEL_RESIZE_LINEAR_ID, -1, 0},
    {"NN_OD", ZEL_RESIZE_NN_OD, -1, 0},
    {"LINEAR_OD", ZEL_RESIZE_LINEAR_OD, -1, 0},
    {"CUBIC", ZEL_RESIZE_CUBIC_SPLINE_INTERPOLATE, -1, 0},
    {"SINC", ZEL_RESIZE_WINDOWED_SINC_INTERPOLATE, -1, 0},
    {"SHAPE_BASED", ZEL_RESIZE_SHAPE_BASED, -1, 0},
};
#endif

using Clock = std::chrono::steady_clock;

template <class F>
double seconds(F &&f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Stats {
    double min, median;
};

Stats stats(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return {t.front(), t[t.size() / 2]};
}

// A smooth image: a slow gradient and two slow waves.
ZEL_Image *smooth_input() {
    ZEL_Image *in = ZEL_CreateImage(nullptr, kSide, kSide, ZEL_UNSIGNED_SHORT);
    auto *e = static_cast<uint16_t *>(in->Mem);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double v = 20000.0 + 40.0 * x + 30.0 * y + 8000.0 * std::sin(x / 23.0) +
                             6000.0 * std::cos(y / 31.0);
            e[y * kSide + x] = static_cast<uint16_t>(v);
        }
    }
    return in;
}

}  // namespace

// One timed run of each side: ours, then OpenCV's (when present).
struct Runs {
    std::vector<double> ours, peer;
};

int main() {
    ZEL_Image *in = smooth_input();
    ZEL_Image *out = nullptr;
    const int32_t zel_threads = ZEL_NumberOfThreads(-1);
    std::printf("%-12s %-9s %9s %9s", "method", "size", "zel1 min", "zel1 med");
#if defined(ZEL_HAVE_OPENCV)
    std::printf(" %9s %9s %7s %5s %9s %9s %7s", "cv1 min", "cv1 med", "ratio1", "goal", "zelN min",
                "cvN min", "ratioN");
    const cv::Mat src(kSide, kSide, CV_16UC1, in->Mem);
    const int cv_threads = cv::getNumThreads();
    cv::Mat dst;
#endif
    std::printf("   (ms; 1: one thread, N: zel %d, OpenCV default)\n", zel_threads);
    bool all_agree = true;
    for (const Method &m : kMethods) {
        for (const int side : {1024, 256}) {
            Runs one, all;
            for (int r = 0; r < kRepetitions; ++r) {
                for (Runs *runs : {&one, &all}) {
                    const bool single = runs == &one;
                    ZEL_NumberOfThreads(single ? 1 : zel_threads);
                    runs->ours.push_back(
                        seconds([&] { out = ZEL_ResizeImage(in, side, side, m.method, out); }));
#if defined(ZEL_HAVE_OPENCV)
                    cv::setNumThreads(single ? 1 : cv_threads);
                    runs->peer.push_back(
                        seconds([&] { cv::resize(src, dst, cv::Size(side, side), 0, 0, m.peer); }));
#endif
                }
            }
            if (!out) {
                std::printf("resize failed: %s\n", ZEL_GetErrorMessage());
                return 1;
            }
            const Stats s = stats(one.ours);
            std::printf("%-12s %4dx%-4d %9.3f %9.3f", m.name, side, side, s.min * 1e3,
                        s.median * 1e3);
#if defined(ZEL_HAVE_OPENCV)
            const Stats p = stats(one.peer);
            const Stats sn = stats(all.ours);
            const Stats pn = stats(all.peer);
            double diff = 0.0;
            const auto *a = static_cast<const uint16_t *>(out->Mem);
            for (int i = 0; i < side * side; ++i)
                diff += std::fabs(double(a[i]) - double(dst.ptr<uint16_t>()[i]));
            const bool agree = diff / (side * side) < 0.01 * 65535.0;
            all_agree = all_agree && agree;
            std::printf(" %9.3f %9.3f %7.2f %5s %9.3f %9.3f %7.2f%s", p.min * 1e3, p.median * 1e3,
                        s.min / p.min, m.goal > 0 ? (m.goal == 2.0 ? "<= 2" : "<= 3") : "-",
                        sn.min * 1e3, pn.min * 1e3, sn.min / pn.min,
                        agree ? "" : "  results differ");
#endif
            std::printf("\n");
        }
    }
    ZEL_NumberOfThreads(zel_threads);
    ZEL_DestroyImage(out);
    ZEL_DestroyImage(in);
    return all_agree ? 0 : 1;
}
