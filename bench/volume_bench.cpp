// Value-range scans, fills, copies and planes as a host gets them (the
// exported functions of the shared library), against the bounds of the
// machine over the same bytes:
//   - ZEL_FindVolumeMaxMin (256^3) and ZEL_FindImageMaxMin (512^2) against
//     a plain read pass, an OR over the buffer's words, vectorised for the
//     widest vector unit the processor has;
//   - ZEL_SetVolume against memset, ZEL_CopyVolume against memcpy;
//   - ZEL_GetOrthogonal and ZEL_PutOrthogonal of every plane of each
//     orientation against memcpy of the same number of plane bytes.
// Unsigned shorts and floats.  Every result is checked against a plain
// reference computed outside the timed runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "harness.hpp"
#include "zel/zel.h"

namespace {

// The OR of `count` words: one load per word and nothing else, so that its
// speed is the read bandwidth of the buffer's level of the memory system.
[[gnu::target_clones("avx2", "default"), gnu::noinline]] uint64_t read_pass(const uint64_t *p,
                                                                            size_t count) {
    // The accumulated OR is returned, which gives the loads a visible use; without that the
    // compiler could drop the loop and there would be nothing to time.
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i)
        bits |= p[i];
    return bits;
}

// Turns the word OR into the double that a timed case returns. A 64-bit value may be rounded in
// the conversion but is always finite, which is all that is checked of it. The division by 8 drops
// a tail shorter than one word, so byte counts must stay multiples of eight: the smallest here, 24
// x 24 ushorts, is 1152 bytes or 144 words.
double read_pass_of(const void *mem, size_t bytes) {
    // The records' buffers come from the heap, aligned for any type; their
    // byte counts here are multiples of eight.
    return static_cast<double>(read_pass(static_cast<const uint64_t *>(mem), bytes / 8));
}

struct TypeName {
    int32_t type;
    const char *name;
};
// The helpers below treat every type other than ZEL_FLOAT as uint16_t, so a type added here also
// needs a branch in fill_random and element.
constexpr TypeName kTypes[] = {{ZEL_UNSIGNED_SHORT, "ushort"}, {ZEL_FLOAT, "float"}};

// Random values 0..4095 in every element.
void fill_random(void *mem, int64_t count, int32_t type) {
    // The seed is the element count, so buffers of equal count get the same sequence on every run,
    // whatever their type.
    std::mt19937 rng(static_cast<unsigned>(count));
    for (int64_t i = 0; i < count; ++i) {
        // Values up to 4095 fit a uint16_t and are exact in a float, so the checks can compare
        // with == instead of a tolerance.
        const auto v = static_cast<uint16_t>(rng() % 4096);
        if (type == ZEL_FLOAT) {
            static_cast<float *>(mem)[i] = v;
        } else {
            static_cast<uint16_t *>(mem)[i] = v;
        }
    }
}

// Reads one element as a double without loss: the conditional's common type is float, which holds
// every uint16_t exactly.
double element(const void *mem, int64_t i, int32_t type) {
    return type == ZEL_FLOAT ? static_cast<const float *>(mem)[i]
                             : static_cast<const uint16_t *>(mem)[i];
}

// Maximum and minimum folded into one number (values are below 4096).
double fold_range(double hi, double lo) {
    // With lo below 4096 each pair gives its own number: 4095 and 3 become 4095 * 4096 + 3 =
    // 16773123. The result is never negative, which leaves -1 free to mark a failed call.
    return hi * 4096.0 + lo;
}

// Needs at least one element, since both extremes start from element 0.
double reference_range(const void *mem, int64_t count, int32_t type) {
    double hi = element(mem, 0, type), lo = hi;
    for (int64_t i = 1; i < count; ++i) {
        hi = std::max(hi, element(mem, i, type));
        lo = std::min(lo, element(mem, i, type));
    }
    return fold_range(hi, lo);
}

void scan_image(bench::Report &report, const TypeName &t, int32_t side) {
    const std::string title =
        std::string("ZEL_FindImageMaxMin ") + t.name + " " + std::to_string(side) + "^2";
    // Tested before anything is allocated, so a case that is not wanted costs no buffer and no
    // fill.
    if (!report.wanted(title)) return;
    ZEL_Image *image = ZEL_CreateImage(nullptr, side, side, t.type);
    fill_random(image->Mem, image->PixelsPerImage, t.type);
    const auto bytes = static_cast<size_t>(image->BytesPerImage);
    // The work of one run in KiB: 512 x 512 ushorts are 524288 bytes, or 512 KiB.
    bench::Group g(title, bytes / 1024.0, "KiB");
    g.add("library", [&] {
        double hi = 0, lo = 0;
        // -1 cannot equal a folded range, so a failed call shows up in the comparison with the
        // reference below.
        if (!ZEL_FindImageMaxMin(image, &hi, &lo)) return -1.0;
        return fold_range(hi, lo);
    });
    g.add("read", [&] { return read_pass_of(image->Mem, bytes); });
    report.run(g);
    report.check(g.result("library") == reference_range(image->Mem, image->PixelsPerImage, t.type),
                 title + ": range differs from a plain scan");
    report.check_finite(g, "read");
    report.ratio(g, "library", "read", bench::RatioKind::kSpeed, 0.9);
    ZEL_DestroyImage(image);
}

// Owns the records shared by all volume cases of one type. The source keeps its random values
// after construction, and the checks rely on that; the target is overwritten by the fill, copy and
// put cases, so each of them must set the contents it checks. `bytes` is initialised from `source`
// and must stay declared after it.
struct Volumes {
    ZEL_Volume *source, *target;
    ZEL_Image *plane;
    size_t bytes;
    Volumes(int32_t side, int32_t type)
        : source(ZEL_CreateVolume(nullptr, side, side, side, type)),
          target(ZEL_CreateVolume(nullptr, side, side, side, type)),
          plane(ZEL_CreateImage(nullptr, side, side, type)),
          bytes(static_cast<size_t>(source->BytesPerVolume)) {
        fill_random(source->Mem, source->VoxelsPerVolume, type);
        // Writing every byte here means that memory mapped on first use is already in place before
        // the timed runs.
        std::memset(target->Mem, 1, bytes);
        std::memset(plane->Mem, 1, static_cast<size_t>(plane->BytesPerImage));
    }
    // Frees whatever record `plane` points to by then, as planes() stores the pointer returned by
    // the library back into it.
    ~Volumes() {
        ZEL_DestroyImage(plane);
        ZEL_DestroyVolume(target);
        ZEL_DestroyVolume(source);
    }
    // A copy would destroy the same three records a second time.
    Volumes(const Volumes &) = delete;
    Volumes &operator=(const Volumes &) = delete;
};

std::string volume_title(const char *what, const TypeName &t, int32_t side) {
    return std::string(what) + " " + t.name + " " + std::to_string(side) + "^3";
}

void scan_volume(bench::Report &report, const TypeName &t, Volumes &v, int32_t side) {
    const std::string title = volume_title("ZEL_FindVolumeMaxMin", t, side);
    if (!report.wanted(title)) return;
    bench::Group g(title, v.bytes / 1024.0, "KiB");
    g.add("library", [&] {
        double hi = 0, lo = 0;
        if (!ZEL_FindVolumeMaxMin(v.source, &hi, &lo)) return -1.0;
        return fold_range(hi, lo);
    });
    g.add("read", [&] { return read_pass_of(v.source->Mem, v.bytes); });
    report.run(g);
    report.check(
        g.result("library") == reference_range(v.source->Mem, v.source->VoxelsPerVolume, t.type),
        title + ": range differs from a plain scan");
    report.check_finite(g, "read");
    report.ratio(g, "library", "read", bench::RatioKind::kSpeed, 0.9);
}

void fill_volume(bench::Report &report, const TypeName &t, Volumes &v, int32_t side) {
    const std::string title = volume_title("ZEL_SetVolume", t, side);
    if (!report.wanted(title)) return;
    const int64_t last = v.target->VoxelsPerVolume - 1;
    bench::Group g(title, v.bytes / 1024.0, "KiB");
    g.add("library", [&] {
        if (!ZEL_SetVolume(v.target, 1234.0)) return -1.0;
        // Reading only the two end voxels keeps the timed work close to the bare fill; 1234 + 1234
        // gives the 2468 expected below.
        return element(v.target->Mem, 0, t.type) + element(v.target->Mem, last, t.type);
    });
    g.add("memset", [&] {
        std::memset(v.target->Mem, 0x4D, v.bytes);
        return static_cast<double>(static_cast<const uint8_t *>(v.target->Mem)[v.bytes - 1]);
    });
    report.run(g);
    // The memset case writes the same target, so the fill is repeated before the voxels are
    // examined one by one.
    ZEL_SetVolume(v.target, 1234.0);
    bool all = true;
    for (int64_t i = 0; i <= last && all; ++i)
        all = element(v.target->Mem, i, t.type) == 1234.0;
    report.check(all && g.result("library") == 2468.0, title + ": not every voxel is 1234");
    report.check(g.result("memset") == 0x4D, title + ": memset result");
    report.ratio(g, "library", "memset", bench::RatioKind::kSpeed, 0.9);
}

void copy_volume(bench::Report &report, const TypeName &t, Volumes &v, int32_t side) {
    const std::string title = volume_title("ZEL_CopyVolume", t, side);
    if (!report.wanted(title)) return;
    bench::Group g(title, v.bytes / 1024.0, "KiB");
    g.add("library", [&] {
        ZEL_Volume *copy = ZEL_CopyVolume(v.source, v.target);
        // The destination has the source's sizes and type, so it is reused.
        return copy == v.target ? 1.0 : -1.0;
    });
    g.add("memcpy", [&] {
        std::memcpy(v.target->Mem, v.source->Mem, v.bytes);
        return 1.0;
    });
    report.run(g);
    // Both timed cases leave the target equal to the source. Clearing it first makes the
    // comparison depend on the one copy that follows.
    ZEL_SetVolume(v.target, 0.0);
    const bool reused = ZEL_CopyVolume(v.source, v.target) == v.target;
    report.check(reused && g.result("library") == 1.0 &&
                     std::memcmp(v.source->Mem, v.target->Mem, v.bytes) == 0,
                 title + ": the copy differs from the source");
    report.ratio(g, "library", "memcpy", bench::RatioKind::kSpeed, 0.9);
}

struct Orientation {
    int32_t code;
    const char *name;
};
constexpr Orientation kOrientations[] = {
    {ZEL_TRANSVERSE, "transverse"}, {ZEL_CORONAL, "coronal"}, {ZEL_SAGITTAL, "sagittal"}};

// Voxel (c, r) of plane `slice` of the orientation, as a volume index.
int64_t plane_voxel(int32_t orientation, int32_t slice, int32_t c, int32_t r, int32_t side) {
    // For side 16, slice 5, c = 2 and r = 3, w is 16 and wh is 256: transverse gives 2 + 48 + 1280
    // = 1330, coronal 2 + 80 + 768 = 850, sagittal 5 + 32 + 768 = 805.
    const int64_t w = side, wh = int64_t{side} * side;
    if (orientation == ZEL_TRANSVERSE) return c + w * r + wh * slice;
    if (orientation == ZEL_CORONAL) return c + w * slice + wh * r;
    return slice + w * c + wh * r;
}

// Serves both directions, since a plane read out and a plane written in must satisfy the same
// equality. It assumes a cubic volume and plane rows stored without gaps.
bool plane_matches(const ZEL_Image *plane, const ZEL_Volume *volume, int32_t orientation,
                   int32_t slice, int32_t side, int32_t type) {
    // The sizes are tested before any pixel is read, because the loops index side x side elements.
    if (!plane || plane->Width != side || plane->Height != side) return false;
    for (int32_t r = 0; r < side; ++r) {
        for (int32_t c = 0; c < side; ++c) {
            const int64_t at = plane_voxel(orientation, slice, c, r, side);
            if (element(plane->Mem, c + int64_t{side} * r, type) != element(volume->Mem, at, type))
                return false;
        }
    }
    return true;
}

// Every plane of the orientation read out (or written in), against memcpy
// of the same bytes between the plane and consecutive slices.
void planes(bench::Report &report, const TypeName &t, Volumes &v, int32_t side,
            const Orientation &o, bool put) {
    const std::string title =
        volume_title(put ? "ZEL_PutOrthogonal" : "ZEL_GetOrthogonal", t, side) + " " + o.name;
    if (!report.wanted(title)) return;
    const auto plane_bytes = static_cast<size_t>(v.plane->BytesPerImage);
    // All `side` planes together hold as many bytes as the volume: 256 planes of 131072 bytes for
    // ushorts make 33554432.
    bench::Group g(title, v.bytes / 1024.0, "KiB");
    g.add("library", [&] {
        // Counts successes; the check after the run expects exactly `side`, so each call has to
        // contribute 1.
        double ok = 0;
        for (int32_t s = 0; s < side; ++s) {
            if (put) {
                ok += ZEL_PutOrthogonal(v.plane, v.target, o.code, s);
            } else {
                // The previous plane is offered as the destination and the returned pointer kept,
                // so the next call, the memcpy case and the destructor all use the current record.
                v.plane = ZEL_GetOrthogonal(v.source, o.code, s, v.plane);
                ok += v.plane != nullptr;
            }
        }
        return ok;
    });
    g.add("memcpy", [&] {
        auto *volume = static_cast<uint8_t *>(put ? v.target->Mem : v.source->Mem);
        auto *plane = static_cast<uint8_t *>(v.plane->Mem);
        for (int32_t s = 0; s < side; ++s) {
            // Slices are contiguous blocks. Coronal and sagittal planes are spread over the
            // volume, so for them memcpy moves the same number of bytes but not the same
            // addresses.
            uint8_t *slice = volume + s * plane_bytes;
            if (put) {
                std::memcpy(slice, plane, plane_bytes);
            } else {
                std::memcpy(plane, slice, plane_bytes);
            }
        }
        return static_cast<double>(side);
    });
    report.run(g);
    report.check(g.result("library") == side, title + ": a call failed");
    // An interior slice, 85 of 256 or 5 of 16.
    const int32_t slice = side / 3;
    if (put) {
        // The timed runs have already written the plane's earlier contents over the target.
        // Without a refill the check could pass on what they left behind.
        fill_random(v.plane->Mem, v.plane->PixelsPerImage, t.type);
        ZEL_PutOrthogonal(v.plane, v.target, o.code, slice);
        report.check(plane_matches(v.plane, v.target, o.code, slice, side, t.type),
                     title + ": the plane was not written where it belongs");
    } else {
        // Fetched again because the timed cases leave some other slice's data in the plane.
        v.plane = ZEL_GetOrthogonal(v.source, o.code, slice, v.plane);
        report.check(plane_matches(v.plane, v.source, o.code, slice, side, t.type),
                     title + ": the plane differs from the volume's voxels");
    }
    report.ratio(g, "library", "memcpy", bench::RatioKind::kSpeed, -1);
}

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::parse_options(argc, argv);
    bench::Report report(options);
    // Both smoke sizes still give byte counts divisible by eight, as read_pass_of needs.
    const int32_t image_side = options.smoke ? 24 : 512;
    const int32_t volume_side = options.smoke ? 16 : 256;
    for (const TypeName &t : kTypes)
        scan_image(report, t, image_side);
    for (const TypeName &t : kTypes) {
        // Scoped to the loop body, so one type's volumes are freed before the next type's are
        // created; at 256^3 floats each volume takes 64 MiB.
        Volumes v(volume_side, t.type);
        scan_volume(report, t, v, volume_side);
        fill_volume(report, t, v, volume_side);
        copy_volume(report, t, v, volume_side);
        for (const Orientation &o : kOrientations) {
            planes(report, t, v, volume_side, o, false);
            planes(report, t, v, volume_side, o, true);
        }
    }
    return report.finish();
}
