// Conversion, window and threshold throughput on a 512 x 512 x 64 stack,
// converted slice by slice through the exported functions, against the
// bounds and peers of the same run:
//   - memcpy of the destination's bytes (goal: at least 0.5 of its speed);
//   - the same conversion written as std::transform with a static_cast
//     (goal: no slower);
//   - OpenCV's convertTo with the same scaling, single-threaded, for the
//     pairs it has, when OpenCV was found at build time (goal: no slower).
// Each case runs at least five times, interleaved with its peers; min and
// median are printed, the results of both sides are compared, and the
// ratios of the medians are printed.  Dithering a 512 x 512 colour image
// prints its time per pixel.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zel/zel.h"

#if defined(ZEL_HAVE_OPENCV)
#include <opencv2/core.hpp>
#endif

namespace {

// OpenCV's element types of the pairs it has (-1 without OpenCV).
#if defined(ZEL_HAVE_OPENCV)
constexpr int kCv8U = CV_8U, kCv16U = CV_16U, kCv16S = CV_16S, kCv32F = CV_32F;
#else
// Both builds define the same names, so the calls in main compile unchanged. The values are read
// only in the block of conversion_case that is compiled with OpenCV.
constexpr int kCv8U = -1, kCv16U = -1, kCv16S = -1, kCv32F = -1;
#endif

constexpr int32_t kWidth = 512;
constexpr int32_t kHeight = 512;
constexpr int32_t kSlices = 64;
constexpr int32_t kPixels = kWidth * kHeight;
// An odd number, so the median is a run that was really timed: with 7 runs it is v[3] after
// sorting, with three runs on each side.
constexpr int kRuns = 7;

// A stack of slices of one type: one buffer, and an image per slice that
// borrows its part of the buffer, so every call reuses it as its output.
struct Stack {
    int32_t type;
    // The slices point into this buffer, so it must keep its size and address once the constructor
    // has filled slices.
    std::vector<uint8_t> bytes;
    std::vector<ZEL_Image *> slices;

    // The size is computed in size_t, and the vector zero-fills the buffer, so its pages are
    // touched before any timing. A float stack takes 4 x 262,144 x 64 = 67,108,864 bytes.
    explicit Stack(int32_t t)
        : type(t),
          bytes(static_cast<size_t>(ZEL_DataTypeToBytes(t)) * ZEL_DataTypeToBands(t) * kPixels *
                kSlices) {
        const size_t slice_bytes = bytes.size() / kSlices;
        for (int32_t z = 0; z < kSlices; ++z)
            slices.push_back(ZEL_CreateImage(bytes.data() + z * slice_bytes, kWidth, kHeight, t));
    }
    // The images go first. The buffer they borrow is a member and is freed only after this body
    // has run.
    ~Stack() {
        for (ZEL_Image *s : slices)
            ZEL_DestroyImage(s);
    }
    // A copy would hold the same image pointers, and both destructors would destroy them.
    Stack(const Stack &) = delete;
    Stack &operator=(const Stack &) = delete;

    // Steps by kPixels elements of T per slice, which fits types of one band only. For a colour
    // stack the caller works out the slice offset itself, as colormap_case does.
    template <class T>
    T *data(int32_t z = 0) {
        return reinterpret_cast<T *>(bytes.data()) + static_cast<size_t>(z) * kPixels;
    }
};

// Wall time of one call. The steady clock cannot be set back during a run, so a duration is never
// negative.
double seconds(const std::function<void()> &f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Timing {
    std::vector<double> runs;
    // Needs at least one recorded run, as median does: on an empty vector it would read past the
    // end.
    double min() const { return *std::min_element(runs.begin(), runs.end()); }
    double median() const {
        // Sorts a copy, so runs keeps the order of the rounds and the method can stay const.
        std::vector<double> v = runs;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }
};

// The callables capture the stacks of a case by reference. A copied Side therefore works on the
// same buffers, and no Side may outlive the function that built it.
struct Side {
    const char *name;
    std::function<void()> run;
    Timing timing;
};

// Runs the sides interleaved, kRuns times each, after one warm-up round.
void measure(std::vector<Side> &sides) {
    // The untimed round brings buffers and code into the caches. It also means each output has
    // been written once before the clock starts.
    for (Side &s : sides)
        s.run();
    // The rounds are the outer loop, so a slow spell of the machine falls on neighbouring runs of
    // different sides. Times are appended, so a Side that was measured before must have its timing
    // cleared first. Sides that share an output leave there the result of the last one in the
    // vector.
    for (int r = 0; r < kRuns; ++r)
        for (Side &s : sides)
            s.timing.runs.push_back(seconds(s.run));
}

// Only ever goes from true to false. A mismatch lets the remaining cases run and shows up in the
// exit status of main.
bool g_all_equal = true;

// Compares bytes, not values, so float results must agree in their bit patterns.
void check(const char *what, const void *a, const void *b, size_t bytes) {
    if (std::memcmp(a, b, bytes) != 0) {
        std::printf("  MISMATCH: %s\n", what);
        g_all_equal = false;
    }
}

// Prints the sides of one case and the ratio of the library's median speed
// to each peer's (above 1: the library is faster).
void report(const char *title, std::vector<Side> &sides, size_t destination_bytes) {
    std::printf("%s\n", title);
    for (const Side &s : sides) {
        // Speed counts destination bytes only, in units of 1e9 bytes: 67,108,864 bytes in a median
        // of 10 ms print as 6.71 GB/s.
        std::printf("  %-24s min %8.3f ms  median %8.3f ms  %7.2f GB/s\n", s.name,
                    1e3 * s.timing.min(), 1e3 * s.timing.median(),
                    destination_bytes / s.timing.median() / 1e9);
    }
    // The library must be the first side, since the others are divided by its median. A peer at 6
    // ms against the library at 4 ms gives 1.50.
    const double zel = sides[0].timing.median();
    for (size_t i = 1; i < sides.size(); ++i) {
        // The goal is chosen by the side's name, so renaming the memcpy side would change the
        // printed goal. The goals are text only and do not affect the exit status.
        const bool bound = std::strcmp(sides[i].name, "memcpy") == 0;
        std::printf("  ratio to %-15s %5.2f  (goal %s)\n", sides[i].name,
                    sides[i].timing.median() / zel, bound ? ">= 0.5" : ">= 1");
    }
}

// The memcpy bound: the destination's bytes copied once.
Side memcpy_side(Stack &destination, std::vector<uint8_t> &scratch) {
    // The caller owns scratch because the returned callable keeps a reference to it. Both
    // arguments must live as long as the side is run.
    scratch.resize(destination.bytes.size());
    std::memset(scratch.data(), 1, scratch.size());
    return {"memcpy",
            [&destination, &scratch] {
                std::memcpy(destination.bytes.data(), scratch.data(), scratch.size());
            },
            {}};
}

template <class S, class D>
void fill_source(Stack &source, int modulus) {
    // Scatters values over 0 .. modulus - 1, the same in each run. For i = 1 and modulus 256,
    // 2654435761 >> 7 is 20737779, and the remainder is 243.
    S *v = source.data<S>();
    for (size_t i = 0; i < source.bytes.size() / sizeof(S); ++i)
        v[i] = static_cast<S>((i * 2654435761u >> 7) % modulus);
}

#if defined(ZEL_HAVE_OPENCV)
// Wraps one slice without copying. cv_type must match the stack's element type. As an output it
// already has the right size and type, so OpenCV writes into the stack instead of allocating a new
// buffer.
cv::Mat slice_mat(Stack &stack, int32_t z, int cv_type) {
    return cv::Mat(kHeight, kWidth, cv_type,
                   stack.bytes.data() + stack.bytes.size() / kSlices * static_cast<size_t>(z));
}
#endif

// One conversion pair: the library, memcpy, std::transform and OpenCV.
template <class S, class D>
void conversion_case(const char *title, int32_t from, int32_t to, int modulus,
                     [[maybe_unused]] int cv_from, [[maybe_unused]] int cv_to) {
    Stack source(from);
    Stack zel_out(to);
    Stack peer_out(to);
    std::vector<uint8_t> scratch;
    fill_source<S, D>(source, modulus);

    std::vector<Side> sides;
    sides.push_back({"ZEL_ConvertImage",
                     [&] {
                         for (int32_t z = 0; z < kSlices; ++z)
                             ZEL_ConvertImage(source.slices[z], to, zel_out.slices[z]);
                     },
                     {}});
    // Writes to the same peer_out as std::transform, so it must stand before it: the check after
    // measure has to find converted pixels there, not the scratch bytes.
    sides.push_back(memcpy_side(peer_out, scratch));
    sides.push_back({"std::transform",
                     [&] {
                         for (int32_t z = 0; z < kSlices; ++z)
                             std::transform(source.data<S>(z), source.data<S>(z) + kPixels,
                                            peer_out.data<D>(z),
                                            [](S v) { return static_cast<D>(v); });
                     },
                     {}});
    measure(sides);
    // Must come before the OpenCV part, which overwrites peer_out.
    check(title, zel_out.bytes.data(), peer_out.bytes.data(), zel_out.bytes.size());
#if defined(ZEL_HAVE_OPENCV)
    if (cv_from >= 0) {
        Side cv{"OpenCV convertTo",
                [&] {
                    for (int32_t z = 0; z < kSlices; ++z) {
                        cv::Mat out = slice_mat(peer_out, z, cv_to);
                        slice_mat(source, z, cv_from).convertTo(out, cv_to);
                    }
                },
                {}};
        // Measures the library again beside OpenCV, so that both meet the same load. The copy of
        // sides[0] brings its old times along, hence the reset before measure.
        std::vector<Side> pair{sides[0], cv};
        pair[0].timing = {};
        measure(pair);
        // An exact comparison works although OpenCV rounds and saturates and static_cast
        // truncates: the sources hold whole numbers that fit the destination, such as 0 .. 255 for
        // unsigned char.
        check(title, zel_out.bytes.data(), peer_out.bytes.data(), zel_out.bytes.size());
        // Only OpenCV's times are kept. The report still shows the library's times from the first
        // measurement.
        sides.push_back(pair[1]);
    }
#endif
    report(title, sides, zel_out.bytes.size());
}

// Unsigned char to colour through a 256-entry colormap.
void colormap_case() {
    Stack source(ZEL_UNSIGNED_CHAR);
    Stack zel_out(ZEL_COLOR);
    Stack peer_out(ZEL_COLOR);
    std::vector<uint8_t> scratch;
    fill_source<uint8_t, uint8_t>(source, 256);
    ZEL_Colormap *map = ZEL_CreateColormap(256);
    // The three tables differ, so swapped bands would fail the check. Blue wraps modulo 256: entry
    // 37 is 259 and is stored as 3.
    for (int i = 0; i < 256; ++i) {
        map->Red[i] = static_cast<uint8_t>(i);
        map->Green[i] = static_cast<uint8_t>(255 - i);
        map->Blue[i] = static_cast<uint8_t>(i * 7);
    }
    for (ZEL_Image *s : source.slices)
        s->Colormap = ZEL_CopyColormap(map, nullptr);

    std::vector<Side> sides;
    sides.push_back({"ZEL_ConvertImage",
                     [&] {
                         for (int32_t z = 0; z < kSlices; ++z)
                             ZEL_ConvertImage(source.slices[z], ZEL_COLOR, zel_out.slices[z]);
                     },
                     {}});
    sides.push_back(memcpy_side(peer_out, scratch));
    sides.push_back({"std::transform",
                     [&] {
                         for (int32_t z = 0; z < kSlices; ++z) {
                             const uint8_t *in = source.data<uint8_t>(z);
                             // A colour slice is three whole planes, red, green and blue, of
                             // kPixels bytes each. Slice 2 starts at 3 x 262,144 x 2 = 1,572,864.
                             uint8_t *out = peer_out.bytes.data() + 3 * size_t{kPixels} * z;
                             const uint8_t *bands[3] = {map->Red, map->Green, map->Blue};
                             for (int b = 0; b < 3; ++b)
                                 std::transform(in, in + kPixels, out + b * kPixels,
                                                [t = bands[b]](uint8_t v) { return t[v]; });
                         }
                     },
                     {}});
    measure(sides);
    check("colormap", zel_out.bytes.data(), peer_out.bytes.data(), zel_out.bytes.size());
    report("unsigned char -> colour through a colormap", sides, zel_out.bytes.size());
    // The std::transform side reads these tables directly, so the map may go only after measure.
    ZEL_DestroyColormap(map);
}

// Window 0 .. 4095 of unsigned shorts onto 0 .. 255.
void window_case() {
    Stack source(ZEL_UNSIGNED_SHORT);
    Stack zel_out(ZEL_UNSIGNED_CHAR);
    Stack peer_out(ZEL_UNSIGNED_CHAR);
    std::vector<uint8_t> scratch;
    // Values run up to 4999, so some lie above the window and exercise its upper end.
    fill_source<uint16_t, uint8_t>(source, 5000);
    // With 256 instead of 255, each output level gets an almost equal share of the inputs: 2048
    // maps to 128.03 and 4094 to 255.94, truncated to 128 and 255.
    const double scale = 256.0 / 4095.0;

    std::vector<Side> sides;
    sides.push_back({"ZEL_IntensityScale",
                     [&] {
                         for (int32_t z = 0; z < kSlices; ++z)
                             ZEL_IntensityScaleImage(source.slices[z], 4095, 0, 255, 0,
                                                     ZEL_UNSIGNED_CHAR, zel_out.slices[z]);
                     },
                     {}});
    sides.push_back(memcpy_side(peer_out, scratch));
    sides.push_back({"std::transform",
                     [&] {
                         for (int32_t z = 0; z < kSlices; ++z)
                             std::transform(source.data<uint16_t>(z),
                                            source.data<uint16_t>(z) + kPixels,
                                            peer_out.data<uint8_t>(z), [scale](uint16_t v) {
                                                // The top value is handled apart because 4095 x
                                                // scale is about 256, which does not fit an unsigned
                                                // char.
                                                return v >= 4095 ? uint8_t{255}
                                                                 : static_cast<uint8_t>(v * scale);
                                            });
                     },
                     {}});
    measure(sides);
    check("window", zel_out.bytes.data(), peer_out.bytes.data(), zel_out.bytes.size());
#if defined(ZEL_HAVE_OPENCV)
    // OpenCV rounds and saturates where the window truncates: it is compared
    // within one level.
    Side cv{"OpenCV convertTo",
            [&] {
                for (int32_t z = 0; z < kSlices; ++z) {
                    cv::Mat out = slice_mat(peer_out, z, CV_8U);
                    slice_mat(source, z, CV_16U).convertTo(out, CV_8U, scale);
                }
            },
            {}};
    std::vector<Side> pair{sides[0], cv};
    pair[0].timing = {};
    measure(pair);
    // For example, 8 x scale is 0.5001, which OpenCV rounds to 1 and the window truncates to 0.
    // The loop stops at the first larger difference, so a bad result prints one line.
    for (size_t i = 0; i < zel_out.bytes.size(); ++i) {
        if (std::abs(int(zel_out.bytes[i]) - int(peer_out.bytes[i])) > 1) {
            std::printf("  MISMATCH: window against OpenCV at %zu\n", i);
            g_all_equal = false;
            break;
        }
    }
    sides.push_back(pair[1]);
#endif
    report("window unsigned short 0..4095 -> unsigned char 0..255", sides, zel_out.bytes.size());
}

// Threshold 1000 .. 3000 of unsigned shorts.
void threshold_case() {
    Stack source(ZEL_UNSIGNED_SHORT);
    Stack zel_out(ZEL_UNSIGNED_CHAR);
    Stack peer_out(ZEL_UNSIGNED_CHAR);
    std::vector<uint8_t> scratch;
    fill_source<uint16_t, uint8_t>(source, 5000);

    std::vector<Side> sides;
    sides.push_back({"ZEL_ThresholdImage",
                     [&] {
                         // The upper threshold is passed before the lower one.
                         for (int32_t z = 0; z < kSlices; ++z)
                             ZEL_ThresholdImage(source.slices[z], 3000, 1000, zel_out.slices[z]);
                     },
                     {}});
    sides.push_back(memcpy_side(peer_out, scratch));
    sides.push_back({"std::transform",
                     [&] {
                         for (int32_t z = 0; z < kSlices; ++z)
                             std::transform(source.data<uint16_t>(z),
                                            source.data<uint16_t>(z) + kPixels,
                                            peer_out.data<uint8_t>(z), [](uint16_t v) {
                                                // Both limits belong to the range, as they do for
                                                // inRange, and the result is 0 or 1.
                                                return static_cast<uint8_t>(v >= 1000 && v <= 3000);
                                            });
                     },
                     {}});
    measure(sides);
    check("threshold", zel_out.bytes.data(), peer_out.bytes.data(), zel_out.bytes.size());
#if defined(ZEL_HAVE_OPENCV)
    // inRange marks with 255; divided out before the comparison.
    Side cv{"OpenCV inRange",
            [&] {
                for (int32_t z = 0; z < kSlices; ++z) {
                    cv::Mat out = slice_mat(peer_out, z, CV_8U);
                    cv::inRange(slice_mat(source, z, CV_16U), 1000, 3000, out);
                }
            },
            {}};
    std::vector<Side> pair{sides[0], cv};
    pair[0].timing = {};
    measure(pair);
    // Runs after measure, so this pass is not part of OpenCV's time.
    for (uint8_t &v : peer_out.bytes)
        v = v ? 1 : 0;
    check("threshold against OpenCV", zel_out.bytes.data(), peer_out.bytes.data(),
          zel_out.bytes.size());
    sides.push_back(pair[1]);
#endif
    report("threshold unsigned short 1000..3000", sides, zel_out.bytes.size());
}

void dither_case() {
    ZEL_Image *in = ZEL_CreateImage(nullptr, kWidth, kHeight, ZEL_COLOR);
    auto *mem = static_cast<uint8_t *>(in->Mem);
    // Fills plane after plane with ramps of different slope. In band 2, pixel 1000 lies in row 1
    // and gets (1000 x 5 + 5) % 256 = 141.
    for (int32_t b = 0; b < 3; ++b)
        for (int32_t i = 0; i < kPixels; ++i)
            mem[b * kPixels + i] = static_cast<uint8_t>((i * (b + 3) + (i / kWidth) * 5) % 256);
    ZEL_Image *out = ZEL_CreateImage(nullptr, kWidth, kHeight, ZEL_UNSIGNED_CHAR);
    // The returned image is stored back into out, so the next run reuses it and the last one is
    // destroyed below. With no peer there is nothing to compare, and the times are printed here
    // instead of by report.
    std::vector<Side> sides{{"ZEL_DitherImage", [&] { out = ZEL_DitherImage(in, 256, out); }, {}}};
    measure(sides);
    std::printf(
        "dither 512 x 512 colour to 256 colours\n  min %.2f ns/pixel  median %.2f "
        "ns/pixel\n",
        1e9 * sides[0].timing.min() / kPixels, 1e9 * sides[0].timing.median() / kPixels);
    ZEL_DestroyImage(out);
    ZEL_DestroyImage(in);
}

}  // namespace

int main() {
#if defined(ZEL_HAVE_OPENCV)
    // Set before any case runs, so that OpenCV's times are those of one thread.
    cv::setNumThreads(1);
    std::printf("OpenCV %s, one thread\n", CV_VERSION);
#else
    std::printf("OpenCV not found at build time: no OpenCV comparison\n");
#endif
    std::printf("512 x 512 x 64 stack, slice by slice; %d runs each, interleaved\n\n", kRuns);
    // Modulus 65536 covers the whole unsigned short range, and a float holds each of these values
    // exactly.
    conversion_case<uint16_t, float>("unsigned short -> float", ZEL_UNSIGNED_SHORT, ZEL_FLOAT,
                                     65536, kCv16U, kCv32F);
    conversion_case<float, uint8_t>("float -> unsigned char", ZEL_FLOAT, ZEL_UNSIGNED_CHAR, 256,
                                    kCv32F, kCv8U);
    conversion_case<int16_t, uint8_t>("signed short -> unsigned char", ZEL_SIGNED_SHORT,
                                      ZEL_UNSIGNED_CHAR, 256, kCv16S, kCv8U);
    colormap_case();
    window_case();
    threshold_case();
    dither_case();
    // Fails on mismatched results only. A missed speed goal still returns 0.
    return g_all_equal ? 0 : 1;
}
