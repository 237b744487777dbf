// A real label volume: the AAL atlas (116 regions) as an object map, with
// the counts and regions checked against direct passes over its voxels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "held.hpp"
#include "nifti_labels.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

TEST(AalAtlas, LoadsAsObjectsWithTheirCountsAndRegions) {
    if (!zel_test::file_exists(zel_test::kAalAtlas)) {
        GTEST_SKIP() << zel_test::kAalAtlas
                     << " is missing: install Debian's mricron-data to run this test";
    }
    const zel_test::NiftiLabels atlas = zel_test::read_nifti_labels(zel_test::kAalAtlas);
    ASSERT_TRUE(atlas.error.empty()) << atlas.error;
    const int32_t w = atlas.width, h = atlas.height, d = atlas.depth;

    Held<ZEL_Volume> labels(ZEL_CreateVolume(nullptr, w, h, d, ZEL_UNSIGNED_CHAR));
    ASSERT_NE(labels, nullptr);
    // The copy here and the comparison after loading treat the volume's buffer as packed bytes
    // with x running fastest, then y, then z, which is also the order the counting loop indexes.
    std::memcpy(labels->Mem, atlas.voxels.data(), atlas.voxels.size());
    Held<ZEL_ObjectMap> map(ZEL_CreateObjectMap(w, h, d));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(ZEL_PutMultipleObjects(labels.get(), map.get()), 1);
    // The background stays object 0; label v becomes object v.
    ASSERT_EQ(map->NumberOfObjects, 117);
    EXPECT_EQ(std::memcmp(map->Volume->Mem, atlas.voxels.data(), atlas.voxels.size()), 0);

    // Counts and boxes by direct passes.
    std::vector<double> histogram(256, 0.0);
    // A box starts inverted, its low corner at the volume's size and its high corner at -1, so the
    // first voxel of a label sets all six bounds.
    std::vector<std::array<int, 6>> boxes(256, {w, h, d, -1, -1, -1});
    for (int32_t z = 0; z < d; ++z) {
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t v = atlas.voxels[(size_t(z) * h + y) * w + x];
                histogram[v] += 1.0;
                auto &b = boxes[v];
                b = {std::min(b[0], x), std::min(b[1], y), std::min(b[2], z),
                     std::max(b[3], x), std::max(b[4], y), std::max(b[5], z)};
            }
        }
    }
    // No count can be -1, so an entry the call leaves unwritten fails the comparison with the
    // histogram.
    std::vector<double> counts(117, -1.0);
    ASSERT_EQ(ZEL_ComputeObjectVolumes(map.get(), counts.data()), 1);
    for (int i = 0; i < 117; ++i) {
        EXPECT_GT(histogram[i], 0.0) << i;
        EXPECT_EQ(counts[i], histogram[i]) << "object " << i;
    }

    ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 1);
    for (int i = 0; i < 117; ++i) {
        const ZEL_Object &o = *map->Object[i];
        const std::array<int, 6> box = {o.MinimumXValue, o.MinimumYValue, o.MinimumZValue,
                                        o.MaximumXValue, o.MaximumYValue, o.MaximumZValue};
        EXPECT_EQ(box, boxes[i]) << "object " << i;
        // Centres are measured from the middle of the volume, with both halves cut to integers: a
        // box from 10 to 21 in a width of 181 gives 31 / 2 - 181 / 2 = 15 - 90 = -75. The bounds
        // are inclusive.
        EXPECT_EQ(o.XCenter, (boxes[i][0] + boxes[i][3]) / 2 - w / 2) << i;
        EXPECT_EQ(o.ZCenter, (boxes[i][2] + boxes[i][5]) / 2 - d / 2) << i;
    }
}

}  // namespace
