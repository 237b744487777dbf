// Object-map measures and the neighbour reassignment as a host gets them,
// on the AAL atlas (Debian's mricron-data; a drawn atlas of the same size
// stands in when it is missing), against a plain histogram pass over the
// same label voxels (the least any per-voxel measure has to do):
//   - ZEL_ComputeObjectVolumes (goal: within 2x of the histogram);
//   - ZEL_CalculateObjectRegions of every object (goal: within 2x);
//   - ZEL_ReassignObject of the largest region to its neighbours (for
//     information; each run first restores the labels with one memcpy).
// Every result is checked against a reference computed outside the timed
// runs.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "harness.hpp"
#include "nifti_labels.hpp"
#include "zel/zel.h"

namespace {

struct Atlas {
    int32_t w, h, d;
    std::vector<uint8_t> voxels;
    std::string name;
};

// 116 blocks of labels inside an ellipsoid, background 0 outside.
Atlas drawn_atlas(int32_t w, int32_t h, int32_t d) {
    Atlas a{w, h, d, std::vector<uint8_t>(size_t(w) * h * d), "drawn atlas"};
    const int32_t step = std::max(1, w / 12);
    for (int32_t z = 0; z < d; ++z) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const double u = (x - w / 2.0) / (w / 2.0), v = (y - h / 2.0) / (h / 2.0),
                             t = (z - d / 2.0) / (d / 2.0);
                const int32_t block = x / step + 7 * (y / step) + 31 * (z / step);
                a.voxels[(size_t(z) * h + y) * w + x] =
                    u * u + v * v + t * t < 0.8 ? static_cast<uint8_t>(1 + block % 116) : 0;
            }
        }
    }
    return a;
}

Atlas load_atlas(bool smoke) {
    if (smoke) return drawn_atlas(40, 48, 40);
    if (zel_test::file_exists(zel_test::kAalAtlas)) {
        zel_test::NiftiLabels n = zel_test::read_nifti_labels(zel_test::kAalAtlas);
        if (n.error.empty()) return {n.width, n.height, n.depth, std::move(n.voxels), "AAL atlas"};
        std::printf("%s: %s; using a drawn atlas\n", zel_test::kAalAtlas, n.error.c_str());
    } else {
        std::printf("%s is missing (mricron-data); using a drawn atlas\n", zel_test::kAalAtlas);
    }
    return drawn_atlas(181, 217, 181);
}

// The peer: one count per voxel into 256 bins, four interleaved tables so
// that runs of one label do not serialise on one counter.
[[gnu::noinline]] void histogram(const uint8_t *p, size_t n, uint64_t (&bins)[256]) {
    uint32_t part[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        ++part[0][p[i]];
        ++part[1][p[i + 1]];
        ++part[2][p[i + 2]];
        ++part[3][p[i + 3]];
    }
    for (; i < n; ++i)
        ++part[0][p[i]];
    for (int b = 0; b < 256; ++b)
        bins[b] = uint64_t{part[0][b]} + part[1][b] + part[2][b] + part[3][b];
}

// Counts folded into one number (label-weighted sum).
double fold_counts(const double *counts, int n) {
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += counts[i] * (i + 1);
    return s;
}

double fold_boxes(const ZEL_ObjectMap &map) {
    double s = 0.0;
    for (int i = 0; i < map.NumberOfObjects; ++i) {
        const ZEL_Object &o = *map.Object[i];
        s += (i + 1) * (o.MinimumXValue + 3.0 * o.MinimumYValue + 5.0 * o.MinimumZValue +
                        7.0 * o.MaximumXValue + 11.0 * o.MaximumYValue + 13.0 * o.MaximumZValue);
    }
    return s;
}

double reference_boxes(const Atlas &a, int objects) {
    std::vector<std::array<int, 6>> b(256, {a.w, a.h, a.d, -1, -1, -1});
    for (int32_t z = 0; z < a.d; ++z)
        for (int32_t y = 0; y < a.h; ++y)
            for (int32_t x = 0; x < a.w; ++x) {
                auto &e = b[a.voxels[(size_t(z) * a.h + y) * a.w + x]];
                e = {std::min(e[0], x), std::min(e[1], y), std::min(e[2], z),
                     std::max(e[3], x), std::max(e[4], y), std::max(e[5], z)};
            }
    double s = 0.0;
    for (int i = 0; i < objects; ++i) {
        if (b[i][3] < 0) b[i] = {0, 0, 0, a.w - 1, a.h - 1, a.d - 1};
        s += (i + 1) * (b[i][0] + 3.0 * b[i][1] + 5.0 * b[i][2] + 7.0 * b[i][3] + 11.0 * b[i][4] +
                        13.0 * b[i][5]);
    }
    return s;
}

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::parse_options(argc, argv);
    bench::Report report(options);
    const Atlas atlas = load_atlas(options.smoke);
    const size_t n = atlas.voxels.size();

    ZEL_Volume *labels = ZEL_CreateVolume(nullptr, atlas.w, atlas.h, atlas.d, ZEL_UNSIGNED_CHAR);
    ZEL_ObjectMap *map = ZEL_CreateObjectMap(atlas.w, atlas.h, atlas.d);
    if (!labels || !map) return 1;
    std::memcpy(labels->Mem, atlas.voxels.data(), n);
    report.check(ZEL_PutMultipleObjects(labels, map) == 1, "ZEL_PutMultipleObjects");
    const int objects = map->NumberOfObjects;
    const std::string size = std::to_string(atlas.w) + "x" + std::to_string(atlas.h) + "x" +
                             std::to_string(atlas.d) + " " + atlas.name;
    std::printf("%s, %d objects\n", size.c_str(), objects);

    uint64_t bins[256];
    histogram(atlas.voxels.data(), n, bins);
    double reference[256];
    for (int i = 0; i < 256; ++i)
        reference[i] = static_cast<double>(bins[i]);
    const double counts_reference = fold_counts(reference, objects);
    const auto histogram_case = [&] {
        uint64_t b[256];
        histogram(atlas.voxels.data(), n, b);
        double c[256];
        for (int i = 0; i < 256; ++i)
            c[i] = static_cast<double>(b[i]);
        return fold_counts(c, objects);
    };

    const std::string volumes_title = "ZEL_ComputeObjectVolumes " + size;
    if (report.wanted(volumes_title)) {
        bench::Group g(volumes_title, static_cast<double>(n), "voxel");
        g.add("zel", [&] {
            double c[256];
            ZEL_ComputeObjectVolumes(map, c);
            return fold_counts(c, objects);
        });
        g.add("histogram", histogram_case);
        report.run(g);
        report.check_close(g, "zel", "histogram", 0.0);
        report.check(g.result("zel") == counts_reference, volumes_title + ": counts");
        report.ratio(g, "zel", "histogram", bench::RatioKind::kTime, 2.0);
    }

    const std::string regions_title = "ZEL_CalculateObjectRegions " + size;
    if (report.wanted(regions_title)) {
        bench::Group g(regions_title, static_cast<double>(n), "voxel");
        g.add("zel", [&] {
            ZEL_CalculateObjectRegions(map, 1);
            return fold_boxes(*map);
        });
        g.add("histogram", histogram_case);
        report.run(g);
        report.check(g.result("zel") == reference_boxes(atlas, objects), regions_title + ": boxes");
        report.ratio(g, "zel", "histogram", bench::RatioKind::kTime, 2.0);
    }

    const std::string reassign_title = "ZEL_ReassignObject to neighbours " + size;
    if (report.wanted(reassign_title)) {
        // The largest region is dissolved into its neighbours.
        const int from =
            static_cast<int>(std::max_element(reference + 1, reference + objects) - reference);
        auto *writable = static_cast<uint8_t *>(map->Volume->Mem);
        bench::Group g(reassign_title, static_cast<double>(n), "voxel");
        g.add("zel", [&] {
            std::memcpy(writable, atlas.voxels.data(), n);
            return static_cast<double>(ZEL_ReassignObject(map, from, -1));
        });
        g.add("histogram", histogram_case);
        report.run(g);
        double c[256];
        ZEL_ComputeObjectVolumes(map, c);
        report.check(g.result("zel") == 1.0 && c[from] == 0.0,
                     reassign_title + ": the region is gone");
        report.ratio(g, "zel", "histogram", bench::RatioKind::kTime, -1.0);
    }

    ZEL_DestroyObjectMap(map);
    ZEL_DestroyVolume(labels);
    return report.finish();
}
