// Connected components: a 1024 x 1024 binary image of about 5,000 blobs
// (ragged disks on a jittered grid, some split into pieces) labelled with
// eight-connectivity by ZEL_FindImageComponents into a reused 16-bit output,
// against OpenCV's connectedComponents (eight-connectivity, 16-bit labels,
// one thread) on the same pixels, interleaved.  Both sides must find the
// same number of regions, and their label images must be the same partition
// (one label of ours for each of OpenCV's and back).  The ratio of our time
// to OpenCV's is printed (goal: at most 3).
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "harness.hpp"
#include "zel/zel.h"

#if defined(ZEL_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Ragged disks, one per grid cell of `cell` pixels, their centres jittered
// and about a tenth of their pixels knocked out.
std::vector<uint8_t> blobs(int32_t side, int32_t cell) {
    std::vector<uint8_t> pixels(static_cast<size_t>(side) * side, 0);
    std::mt19937 random(20261227);
    std::uniform_int_distribution<int32_t> radius(2, cell / 2 - 1);
    std::uniform_int_distribution<int32_t> percent(0, 99);
    for (int32_t cy = 0; cy + cell <= side; cy += cell) {
        for (int32_t cx = 0; cx + cell <= side; cx += cell) {
            const int32_t r = radius(random);
            std::uniform_int_distribution<int32_t> jitter(-(cell / 2 - 1 - r), cell / 2 - 1 - r);
            const int32_t x0 = cx + cell / 2 + jitter(random), y0 = cy + cell / 2 + jitter(random);
            for (int32_t y = y0 - r; y <= y0 + r; ++y)
                for (int32_t x = x0 - r; x <= x0 + r; ++x)
                    if ((x - x0) * (x - x0) + (y - y0) * (y - y0) <= r * r && percent(random) >= 10)
                        pixels[static_cast<size_t>(y) * side + x] = 255;
        }
    }
    return pixels;
}

// True when the two label images are one partition: each label of one side
// meets exactly one label of the other.
template <class A, class B>
bool same_partition(const A *a, const B *b, size_t count, size_t labels) {
    std::vector<int64_t> to_b(labels + 1, -1), to_a(labels + 1, -1);
    for (size_t i = 0; i < count; ++i) {
        if (a[i] > labels || b[i] > labels) return false;
        if (to_b[a[i]] < 0) to_b[a[i]] = b[i];
        if (to_a[b[i]] < 0) to_a[b[i]] = a[i];
        if (to_b[a[i]] != b[i] || to_a[b[i]] != a[i]) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::parse_options(argc, argv);
    bench::Report report(options);
    const int32_t side = options.smoke ? 128 : 1024;
    const std::vector<uint8_t> pixels = blobs(side, 14);
    ZEL_Image *in = ZEL_CreateImage(nullptr, side, side, ZEL_UNSIGNED_CHAR);
    std::copy(pixels.begin(), pixels.end(), static_cast<uint8_t *>(in->Mem));
    ZEL_Image *labels = nullptr;

    const std::string title = "ZEL_FindImageComponents 8-connected " + std::to_string(side) + "^2";
    bench::Group g(title, static_cast<double>(side) * side, "pixel");
    g.add("zel", [&] {
        labels = ZEL_FindImageComponents(in, ZEL_LABEL, ZEL_8_CONNECTED, side * side, 0, labels);
        return labels ? ZEL_GetNumericInfo("MaximumDataValue", labels->Info) : -1.0;
    });
#if defined(ZEL_HAVE_OPENCV)
    cv::setNumThreads(1);
    const cv::Mat src(side, side, CV_8UC1, in->Mem);
    cv::Mat peer_labels;
    g.add("opencv", [&] {
        return static_cast<double>(cv::connectedComponents(src, peer_labels, 8, CV_16U) - 1);
    });
#else
    std::printf("OpenCV not found: the library is timed without its peer\n");
#endif
    if (report.wanted(title)) {
        report.run(g);
        report.check(labels != nullptr, title + ": labelling failed");
        report.check(g.result("zel") > 0, title + ": no region found");
#if defined(ZEL_HAVE_OPENCV)
        report.check_close(g, "zel", "opencv", 0.0);
        if (labels && labels->DataType == ZEL_UNSIGNED_SHORT) {
            report.check(
                same_partition(static_cast<const uint16_t *>(labels->Mem),
                               peer_labels.ptr<uint16_t>(), static_cast<size_t>(side) * side,
                               static_cast<size_t>(g.result("zel"))),
                title + ": the label images are not the same partition");
        }
        report.ratio(g, "zel", "opencv", bench::RatioKind::kTime, 3.0);
#endif
    }
    ZEL_DestroyImage(labels);
    ZEL_DestroyImage(in);
    return report.finish();
}
