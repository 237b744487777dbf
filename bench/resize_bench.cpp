// Resizing: a 512 x 512 unsigned short image resized to 1024 x 1024 and to
// 256 x 256 by each method, timed against OpenCV's cv::resize with the
// nearest, linear and cubic interpolations (and Lanczos beside the
// windowed sinc, for information), interleaved, with the ratio of our time
// to OpenCV's from the same run.  The methods have other exact rules than
// OpenCV's, so the check that both computed the same thing is loose: on a
// smooth image both results must agree to within 1% of the value range on
// average.
//
// The library resizes in the caller's thread, so the peer is OpenCV on one
// thread; OpenCV on all its threads is printed beside it.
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

int main() {
    ZEL_Image *in = smooth_input();
    ZEL_Image *out = nullptr;
    std::printf("%-12s %-9s %12s %12s", "method", "size", "zel min ms", "zel med ms");
#if defined(ZEL_HAVE_OPENCV)
    std::printf(" %12s %12s %8s %6s %14s", "cv1 min ms", "cv1 med ms", "ratio", "goal",
                "cv-all min ms");
    const cv::Mat src(kSide, kSide, CV_16UC1, in->Mem);
    const int all_threads = cv::getNumThreads();
#endif
    std::printf("\n");
    bool all_agree = true;
    for (const Method &m : kMethods) {
        for (const int side : {1024, 256}) {
            std::vector<double> ours;
#if defined(ZEL_HAVE_OPENCV)
            std::vector<double> peer, peer_all;
            cv::Mat dst;
#endif
            for (int r = 0; r < kRepetitions; ++r) {
                ours.push_back(
                    seconds([&] { out = ZEL_ResizeImage(in, side, side, m.method, out); }));
#if defined(ZEL_HAVE_OPENCV)
                cv::setNumThreads(1);
                peer.push_back(
                    seconds([&] { cv::resize(src, dst, cv::Size(side, side), 0, 0, m.peer); }));
                cv::setNumThreads(all_threads);
                peer_all.push_back(
                    seconds([&] { cv::resize(src, dst, cv::Size(side, side), 0, 0, m.peer); }));
#endif
            }
            if (!out) {
                std::printf("resize failed: %s\n", ZEL_GetErrorMessage());
                return 1;
            }
            const Stats s = stats(ours);
            std::printf("%-12s %4dx%-4d %12.3f %12.3f", m.name, side, side, s.min * 1e3,
                        s.median * 1e3);
#if defined(ZEL_HAVE_OPENCV)
            const Stats p = stats(peer);
            const Stats pa = stats(peer_all);
            double diff = 0.0;
            const auto *a = static_cast<const uint16_t *>(out->Mem);
            for (int i = 0; i < side * side; ++i)
                diff += std::fabs(double(a[i]) - double(dst.ptr<uint16_t>()[i]));
            const bool agree = diff / (side * side) < 0.01 * 65535.0;
            all_agree = all_agree && agree;
            std::printf(" %12.3f %12.3f %8.2f %6s %14.3f%s", p.min * 1e3, p.median * 1e3,
                        s.min / p.min, m.goal > 0 ? (m.goal == 2.0 ? "<= 2" : "<= 3") : "-",
                        pa.min * 1e3, agree ? "" : "  results differ");
#endif
            std::printf("\n");
        }
    }
    ZEL_DestroyImage(out);
    ZEL_DestroyImage(in);
    return all_agree ? 0 : 1;
}
