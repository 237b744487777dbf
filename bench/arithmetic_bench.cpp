// Image arithmetic: the sum and the product of two 2048 x 2048 signed short
// images into a reused signed short output by ZEL_ImageOpImage, against
// OpenCV's saturating cv::add and cv::multiply on one thread (when OpenCV
// was found at build time), interleaved, with the ratio of our time to
// OpenCV's from the same run (goal: at most 1.5).  Both sides round and
// saturate the same way, so their outputs must agree bit for bit: each run
// returns a checksum of a sample of its output (cheap beside the operation),
// and after the rounds the whole outputs are compared.  Without OpenCV the
// library's times are printed alone.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.hpp"
#include "zel/zel.h"

#if defined(ZEL_HAVE_OPENCV)
#include <opencv2/core.hpp>
#endif

namespace {

constexpr double kGoal = 1.5;

// Values that reach both ends of the type and saturate often under both
// operators, in a pattern the compiler cannot foresee.
void fill(ZEL_Image *image, uint32_t seed) {
    auto *p = static_cast<int16_t *>(image->Mem);
    uint32_t s = seed;
    for (int32_t i = 0; i < image->PixelsPerImage; ++i) {
        s = s * 1664525u + 1013904223u;
        p[i] = static_cast<int16_t>(s >> 16);
    }
}

// A weighted sum of every 997th element.
double checksum(const void *data, int32_t count) {
    const auto *p = static_cast<const int16_t *>(data);
    double sum = 0.0;
    for (int32_t i = 0; i < count; i += 997)
        sum += p[i] * static_cast<double>(i % 1021 + 1);
    return sum;
}

struct Images {
    ZEL_Image *a, *b, *out;
    explicit Images(int32_t side)
        : a(ZEL_CreateImage(nullptr, side, side, ZEL_SIGNED_SHORT)),
          b(ZEL_CreateImage(nullptr, side, side, ZEL_SIGNED_SHORT)),
          out(ZEL_CreateImage(nullptr, side, side, ZEL_SIGNED_SHORT)) {
        fill(a, 1);
        fill(b, 2);
    }
    ~Images() {
        ZEL_DestroyImage(a);
        ZEL_DestroyImage(b);
        ZEL_DestroyImage(out);
    }
    Images(const Images &) = delete;
    Images &operator=(const Images &) = delete;
};

void operator_group(bench::Report &report, Images &images, const char *title, int32_t op,
                    [[maybe_unused]] bool multiply) {
    if (!report.wanted(title)) return;
    const int32_t count = images.a->PixelsPerImage;
    bench::Group group(title, count, "pixel");
    group.add("zel", [&] {
        images.out = ZEL_ImageOpImage(images.a, op, images.b, images.out);
        return images.out ? checksum(images.out->Mem, count) : -1.0;
    });
#if defined(ZEL_HAVE_OPENCV)
    const int side = images.a->Width;
    const cv::Mat a(side, side, CV_16SC1, images.a->Mem);
    const cv::Mat b(side, side, CV_16SC1, images.b->Mem);
    cv::Mat dst(side, side, CV_16SC1);
    group.add("opencv", [&, a, b] {
        if (multiply) {
            cv::multiply(a, b, dst);
        } else {
            cv::add(a, b, dst);
        }
        return checksum(dst.data, count);
    });
#endif
    report.run(group);
    report.check(images.out != nullptr, std::string(title) + ": ZEL_ImageOpImage failed");
    report.check_close(group, "zel", "opencv", 0.0);
#if defined(ZEL_HAVE_OPENCV)
    report.check(images.out && std::memcmp(images.out->Mem, dst.data, count * sizeof(int16_t)) == 0,
                 std::string(title) + ": outputs differ");
#endif
    report.ratio(group, "zel", "opencv", bench::RatioKind::kTime, kGoal);
}

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::parse_options(argc, argv);
    bench::Report report(options);
#if defined(ZEL_HAVE_OPENCV)
    cv::setNumThreads(1);
#endif
    const int32_t side = options.smoke ? 256 : 2048;
    Images images(side);
    const std::string size = std::to_string(side) + " x " + std::to_string(side);
    operator_group(report, images, ("signed short + signed short, " + size).c_str(), ZEL_OP_ADD,
                   false);
    operator_group(report, images, ("signed short * signed short, " + size).c_str(), ZEL_OP_MUL,
                   true);
    return report.finish();
}
