// The neighbour reassignment and the moving of objects against plain
// transcriptions of their step-by-step descriptions, on random label
// volumes: every pass rescans the whole volume, every matrix is built with
// the public matrix functions, and every voxel is visited one by one.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "map_fixture.hpp"
#include "zel/zel.h"

namespace {

using zel_test::drawn_map;
using zel_test::Held;
using zel_test::labels_of;
using zel_test::Map;
using zel_test::Volume;

struct Shape {
    int32_t w, h, d;
    // x runs fastest, then y, then z, the order in which the labels and grey values are listed for
    // comparison. The cast comes first so that the product is formed in size_t.
    size_t at(int32_t x, int32_t y, int32_t z) const {
        return (static_cast<size_t>(z) * h + y) * w + x;
    }
};

// The neighbour reassignment as described: full scans, a (label, count)
// list in order of first appearance, decisions written after each pass.
// `passes` counts the passes that changed a voxel.
std::vector<uint8_t> reassign_by_hand(std::vector<uint8_t> labels, const Shape &s, int from,
                                      int objects, const std::vector<int> &displayed, int *passes) {
    // The loop's own increment counts a pass that changed something but left voxels open. The
    // final pass adds its count by hand, and a pass without changes is not counted.
    for (*passes = 0;; ++*passes) {
        bool unresolved = false;
        // Decisions wait here until the scan ends. Written at once, a new label would vote in the
        // same pass and the result would depend on the scan direction. With row 1 0 0 0 and `from`
        // 0, only x = 1 changes in the first pass, and three passes are needed.
        std::vector<std::pair<size_t, uint8_t>> pending;
        for (int32_t z = 0; z < s.d; ++z)
            for (int32_t y = 0; y < s.h; ++y)
                for (int32_t x = 0; x < s.w; ++x) {
                    if (labels[s.at(x, y, z)] != from) continue;
                    std::vector<std::pair<int, int>> seen;  // label, count
                    for (int32_t zz = z - 1; zz <= z + 1; ++zz)
                        for (int32_t yy = y - 1; yy <= y + 1; ++yy)
                            for (int32_t xx = x - 1; xx <= x + 1; ++xx) {
                                // Neighbours outside the volume do not vote, so a corner voxel of
                                // a thick volume has 7 possible voters instead of 26.
                                if (xx < 0 || yy < 0 || zz < 0 || xx >= s.w || yy >= s.h ||
                                    zz >= s.d)
                                    continue;
                                if (xx == x && yy == y && zz == z) continue;
                                const int l = labels[s.at(xx, yy, zz)];
                                // The range test must come before displayed[l], which has one
                                // entry for each object. Voxels still labelled `from`, labels
                                // without an object and hidden objects have no vote.
                                if (l == from || l >= objects || !displayed[l]) continue;
                                size_t k = 0;
                                while (k < seen.size() && seen[k].first != l)
                                    ++k;
                                // New labels go to the end, so the list keeps the order of first
                                // appearance, which decides ties below.
                                if (k == seen.size()) seen.push_back({l, 0});
                                ++seen[k].second;
                            }
                    if (seen.empty()) {
                        // No neighbour can vote yet. A later pass may decide this voxel once the
                        // change has spread to its surroundings.
                        unresolved = true;
                        continue;
                    }
                    size_t best = 0;
                    // The strict comparison keeps the earlier entry on a tie: with counts 3 and 3
                    // the label met first wins.
                    for (size_t k = 1; k < seen.size(); ++k)
                        if (seen[k].second > seen[best].second) best = k;
                    pending.push_back({s.at(x, y, z), static_cast<uint8_t>(seen[best].first)});
                }
        for (const auto &p : pending)
            labels[p.first] = p.second;
        // Either no voxel of `from` is left or none of the rest has a voter. Another pass would
        // see the same labels, so stopping here also ends the search when some voxels can never be
        // decided.
        if (pending.empty()) return labels;
        if (!unresolved) {
            ++*passes;
            return labels;
        }
    }
}

TEST(ObjectReference, NeighbourReassignmentMatchesFullRescans) {
    // A fixed seed gives the same volumes on every run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 random(20050829);
    // Shapes that are one voxel thick along an axis make every voxel a border voxel there.
    const Shape shapes[] = {{7, 5, 4}, {12, 1, 1}, {1, 9, 3}, {16, 16, 6}, {5, 3, 1}};
    int multi_pass = 0;
    for (int round = 0; round < 200; ++round) {
        const Shape s = shapes[round % 5];
        const int objects = 2 + static_cast<int>(random() % 5);
        const int from = static_cast<int>(random() % objects);
        const int density = 50 + static_cast<int>(random() % 45);  // percent of `from`
        std::vector<uint8_t> start(static_cast<size_t>(s.w) * s.h * s.d);
        for (auto &l : start) {
            const int r = static_cast<int>(random() % 100);
            // With a density of 60, r below 60 gives `from`, 60 to 96 any object, and 97 to 99 a
            // label from 200 up, which no object has since there are at most 6.
            l = static_cast<uint8_t>(r < density ? from
                                     : r < 97    ? random() % objects
                                                 : 200 + random() % 56);
        }
        std::vector<int> displayed(objects);
        for (auto &flag : displayed)
            flag = random() % 4 != 0;

        Map map = drawn_map(s.w, s.h, s.d, objects,
                            [&](int x, int y, int z) { return start[s.at(x, y, z)]; });
        ASSERT_NE(map, nullptr);
        // 7 instead of 1 checks that any nonzero flag counts as displayed.
        for (int i = 0; i < objects; ++i)
            map->Object[i]->DisplayFlag = displayed[i] ? 7 : 0;
        // The last argument -1 asks for the neighbours' choice that reassign_by_hand works out,
        // not for one given object.
        ASSERT_EQ(ZEL_ReassignObject(map.get(), from, -1), 1);
        int passes = 0;
        // The labels are passed by value, so `start` stays as drawn and the expected result does
        // not depend on the library call before it.
        const auto expected = reassign_by_hand(start, s, from, objects, displayed, &passes);
        ASSERT_EQ(labels_of(map->Volume), expected) << "round " << round;
        multi_pass += passes > 1;
    }
    // The volumes are dense enough that many need several passes.
    EXPECT_GT(multi_pass, 20);
}

// matrix = matrix x (elementary matrix made from the identity by `make`).
template <class Make>
void times(ZEL_Matrix *matrix, Make make) {
    // The new matrix is an identity that `make` changes in place and returns, so `e` is the one to
    // destroy below.
    ZEL_Matrix *e = make(ZEL_CreateMatrix(4, 4));
    ASSERT_NE(e, nullptr);
    // The product goes back into its own left operand, so the multiplication has to cope with an
    // output that is also an input.
    ASSERT_EQ(ZEL_MultiplyMatrix(matrix, e, matrix), matrix);
    ZEL_DestroyMatrix(e);
}

// The matrix of an object as described, built with the public functions.
Held<ZEL_Matrix> matrix_by_hand(const ZEL_Object &o) {
    Held<ZEL_Matrix> m(ZEL_CreateMatrix(4, 4));
    // The rotation turns about the centre after the shift, so the translation is already part of
    // the pivot.
    const double px = o.XCenter + o.XTranslation, py = o.YCenter + o.YTranslation,
                 pz = o.ZCenter + o.ZTranslation;
    // Each factor is multiplied on from the right, and a point meets the rightmost factor first.
    // The code therefore runs backwards: the mirror, added last, acts first, then the translation,
    // then the move to the pivot, the rotation and the way back.
    if (o.XRotation || o.YRotation || o.ZRotation) {
        times(m.get(), [&](ZEL_Matrix *e) { return ZEL_TranslateMatrix(e, px, py, pz, e); });
        times(m.get(), [&](ZEL_Matrix *e) {
            return ZEL_RotateMatrix(e, o.XRotation, o.YRotation, o.ZRotation, e);
        });
        times(m.get(), [&](ZEL_Matrix *e) { return ZEL_TranslateMatrix(e, -px, -py, -pz, e); });
    }
    if (o.XTranslation || o.YTranslation || o.ZTranslation) {
        times(m.get(), [&](ZEL_Matrix *e) {
            return ZEL_TranslateMatrix(e, o.XTranslation, o.YTranslation, o.ZTranslation, e);
        });
    }
    if (o.MirrorFlag)
        times(m.get(), [&](ZEL_Matrix *e) { return ZEL_MirrorMatrix(e, o.MirrorFlag, e); });
    return m;
}

// Halves go away from zero, 2.5 to 3 and -2.5 to -3, because the cast cuts towards zero after half
// has been added or taken off.
int64_t round_away(double v) {
    return static_cast<int64_t>(v > 0 ? v + 0.5 : v - 0.5);
}

// The fill and placement passes as described, voxel by voxel.
void regenerate_by_hand(const ZEL_ObjectMap &map, const Shape &s, std::vector<uint8_t> &labels,
                        std::vector<float> &grey) {
    // The placement reads from these copies. By then the fill has overwritten the voxels of moved
    // objects, and their labels and values would be lost.
    const std::vector<uint8_t> label_copy = labels;
    const std::vector<float> grey_copy = grey;
    const int n = map.NumberOfObjects;
    std::vector<Held<ZEL_Matrix>> matrices(n);
    for (int i = 0; i < n; ++i) {
        // Unflagged objects keep an empty matrix holder, which the placement never touches because
        // it skips them first.
        if (map.Object[i]->TransformFlag) matrices[i] = matrix_by_hand(*map.Object[i]);
    }
    for (int32_t z = 0; z < s.d; ++z)
        for (int32_t y = 0; y < s.h; ++y)
            for (int32_t x = 0; x < s.w; ++x) {
                const size_t at = s.at(x, y, z);
                // Only flag 1 empties the old place; any other flag copies and leaves it alone.
                // The test on n comes first, so labels without an object never index Object.
                if (labels[at] >= n || map.Object[labels[at]]->TransformFlag != 1) continue;
                size_t source = at;
                if (x > 0) {
                    // The left neighbour was visited just before, so a gap fills with the last
                    // voxel that stayed.
                    source = s.at(x - 1, y, z);
                } else if (y > 0) {
                    // In column 0 the value comes from the row before. The first voxel of a slice
                    // has neither neighbour and keeps its own label and value.
                    source = s.at(0, y - 1, z);
                }
                labels[at] = labels[source];
                grey[at] = grey[source];
            }
    // The halves are real numbers, so a width of 9 gives 4.5. For x = 2 and a shift of 3: 2 - 4.5
    // + 3 + 4.5 = 5, exactly on a voxel.
    const double cx = s.w / 2.0, cy = s.h / 2.0, cz = s.d / 2.0;
    for (int32_t z = 0; z < s.d; ++z)
        for (int32_t y = 0; y < s.h; ++y)
            for (int32_t x = 0; x < s.w; ++x) {
                const int l = label_copy[s.at(x, y, z)];
                if (l >= n || !map.Object[l]->TransformFlag) continue;
                const ZEL_Object &o = *map.Object[l];
                // Voxels outside the stored box are not placed. If the object was moved with flag
                // 1, the fill has already removed them.
                if (x < o.MinimumXValue || x > o.MaximumXValue || y < o.MinimumYValue ||
                    y > o.MaximumYValue || z < o.MinimumZValue || z > o.MaximumZValue)
                    continue;
                // The fourth component 1 makes the matrix's last column act as the translation.
                const double v[4] = {x - cx, y - cy, z - cz, 1.0};
                int64_t to[3];
                for (int r = 0; r < 3; ++r) {
                    double p = 0.0;
                    for (int c = 0; c < 4; ++c)
                        p += matrices[l]->Matrix[r][c] * v[c];
                    // The half size goes back on before rounding, so rounding takes place in voxel
                    // coordinates. -0.4 still becomes voxel 0, while -0.5 becomes -1 and is
                    // dropped.
                    to[r] = round_away(p + (r == 0 ? cx : r == 1 ? cy : cz));
                }
                if (to[0] < 0 || to[1] < 0 || to[2] < 0 || to[0] >= s.w || to[1] >= s.h ||
                    to[2] >= s.d)
                    continue;
                const size_t dest = s.at(static_cast<int32_t>(to[0]), static_cast<int32_t>(to[1]),
                                         static_cast<int32_t>(to[2]));
                // Where several voxels land on one place, the last in scan order wins, whichever
                // object it belongs to. Changing the loop order would change the result.
                labels[dest] = static_cast<uint8_t>(l);
                grey[dest] = grey_copy[s.at(x, y, z)];
            }
}

// The volume must hold floats, as its memory is read as such. Reading through both offset tables
// gives the same order as Shape::at.
std::vector<float> grey_of(const ZEL_Volume *v) {
    std::vector<float> out;
    for (int32_t z = 0; z < v->Depth; ++z)
        for (int32_t y = 0; y < v->Height; ++y)
            for (int32_t x = 0; x < v->Width; ++x)
                out.push_back(static_cast<const float *>(v->Mem)[v->ZTable[z] + v->YTable[y] + x]);
    return out;
}

TEST(ObjectReference, MovesMatchAVoxelByVoxelTranscription) {
    std::mt19937 random(880102);
    const Shape shapes[] = {{9, 7, 5}, {16, 3, 2}, {8, 8, 8}, {11, 6, 1}};
    // Zero stands twice so that rotations about a single axis are common; the odd angles make
    // targets that need rounding.
    const int angles[] = {0, 0, 90, -90, 180, 30, 45, 17, 270};
    for (int round = 0; round < 120; ++round) {
        const Shape s = shapes[round % 4];
        const int objects = 2 + static_cast<int>(random() % 4);
        std::vector<uint8_t> labels(static_cast<size_t>(s.w) * s.h * s.d);
        for (auto &l : labels)
            l = static_cast<uint8_t>(random() % 20 == 0 ? 250 : random() % objects);
        Map map = drawn_map(s.w, s.h, s.d, objects,
                            [&](int x, int y, int z) { return labels[s.at(x, y, z)]; });
        ASSERT_NE(map, nullptr);
        // The placement depends on the boxes, so they are calculated before the transforms are set
        // and some boxes are cut.
        ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), 1), 1);
        for (int i = 0; i < objects; ++i) {
            ZEL_Object &o = *map->Object[i];
            // Flag 1 stands twice, so about half of the objects move, a quarter copy and a quarter
            // stay.
            const uint8_t flags[] = {0, 1, 1, 2};
            o.TransformFlag = flags[random() % 4];
            o.XRotation = angles[random() % 9];
            o.YRotation = random() % 3 == 0 ? angles[random() % 9] : 0;
            o.ZRotation = angles[random() % 9];
            o.XTranslation = static_cast<int>(random() % 7) - 3;
            o.YTranslation = static_cast<int>(random() % 5) - 2;
            o.ZTranslation = static_cast<int>(random() % 3) - 1;
            o.MirrorFlag = static_cast<uint8_t>(random() % 8);
            // A box one column short leaves voxels outside it. On an object one column wide it
            // even ends before it starts, and nothing is placed.
            if (random() % 3 == 0) o.MaximumXValue = static_cast<int16_t>(o.MaximumXValue - 1);
        }
        Volume grey(ZEL_CreateVolume(nullptr, s.w, s.h, s.d, ZEL_FLOAT));
        ASSERT_NE(grey, nullptr);
        // Multiples of one half are exact in float and differ for each voxel, so the final
        // comparison can be exact and shows where a value came from.
        std::vector<float> values(labels.size());
        for (size_t k = 0; k < values.size(); ++k)
            values[k] = static_cast<float>(k) * 0.5f;
        for (int32_t z = 0; z < s.d; ++z)
            for (int32_t y = 0; y < s.h; ++y)
                for (int32_t x = 0; x < s.w; ++x)
                    static_cast<float *>(grey->Mem)[grey->ZTable[z] + grey->YTable[y] + x] =
                        values[s.at(x, y, z)];

        // This has to run first, because the library call clears the transforms of the objects it
        // moves. It turns labels and values into the expected ones in place.
        regenerate_by_hand(*map, s, labels, values);
        ASSERT_EQ(ZEL_RegenerateObjectMap(map.get(), grey.get()), 1);
        ASSERT_EQ(labels_of(map->Volume), labels) << "round " << round;
        ASSERT_EQ(grey_of(grey.get()), values) << "round " << round;
    }
}

// Boxes and centres as described: empty forms, voxel-by-voxel widening over
// every label volume, whole axes where nothing was found.
struct Region {
    // Minima first, then maxima, so entries a and a + 3 are the two ends of axis a.
    int box[6];
    int centre[3];
};

std::vector<Region> regions_by_hand(const ZEL_ObjectMap &map, bool all) {
    const ZEL_Volume &v0 = *map.Volume;
    const int size[3] = {v0.Width, v0.Height, v0.Depth};
    // The current values come first, so an object that is not counted keeps its old box and centre
    // in the expected result.
    std::vector<Region> out(map.NumberOfObjects);
    for (int i = 0; i < map.NumberOfObjects; ++i) {
        const ZEL_Object &o = *map.Object[i];
        out[i] = {{o.MinimumXValue, o.MinimumYValue, o.MinimumZValue, o.MaximumXValue,
                   o.MaximumYValue, o.MaximumZValue},
                  {o.XCenter, o.YCenter, o.ZCenter}};
    }
    const auto counts = [&](int i) { return all || map.Object[i]->DisplayFlag != 0; };
    for (int i = 0; i < map.NumberOfObjects; ++i) {
        if (!counts(i)) continue;
        for (int a = 0; a < 3; ++a) {
            // The box starts turned inside out, so the first voxel found sets both ends.
            out[i].box[a] = size[a] - 1;
            out[i].box[a + 3] = 0;
        }
    }
    for (int v = 0; v < map.NumberOfVolumes; ++v) {
        // All volumes of a 4D map widen the same boxes, whichever one is selected at the moment.
        const ZEL_Volume &labels = map.NumberOfVolumes > 1 ? *map.Volumes[v] : *map.Volume;
        const auto s = labels_of(&labels);
        const Shape shape{size[0], size[1], size[2]};
        for (int32_t z = 0; z < size[2]; ++z)
            for (int32_t y = 0; y < size[1]; ++y)
                for (int32_t x = 0; x < size[0]; ++x) {
                    const int l = s[shape.at(x, y, z)];
                    if (l >= map.NumberOfObjects || !counts(l)) continue;
                    const int at[3] = {x, y, z};
                    for (int a = 0; a < 3; ++a) {
                        // Both tests are needed for each voxel: the first one found lowers the
                        // minimum and raises the maximum.
                        if (at[a] < out[l].box[a]) out[l].box[a] = at[a];
                        if (at[a] > out[l].box[a + 3]) out[l].box[a + 3] = at[a];
                    }
                }
    }
    for (int i = 0; i < map.NumberOfObjects; ++i) {
        if (!counts(i)) continue;
        for (int a = 0; a < 3; ++a) {
            // The ends are still crossed only when no voxel was found. On an axis of size 1 they
            // are both 0 from the start, which already is the whole axis.
            if (out[i].box[a] > out[i].box[a + 3]) {
                out[i].box[a] = 0;
                out[i].box[a + 3] = size[a] - 1;
            }
            // Each division drops its half on its own: 0 to 63 in a width of 64 gives 31 - 32 =
            // -1, while 0 to 36 in a width of 37 gives 18 - 18 = 0.
            out[i].centre[a] = (out[i].box[a] + out[i].box[a + 3]) / 2 - size[a] / 2;
        }
    }
    return out;
}

TEST(ObjectReference, RegionsAndCountsMatchVoxelByVoxelPasses) {
    std::mt19937 random(910926);
    const Shape shapes[] = {{37, 5, 4}, {9, 1, 1}, {1, 7, 3}, {64, 3, 2}, {5, 5, 5}};
    for (int round = 0; round < 150; ++round) {
        const Shape s = shapes[round % 5];
        const int volumes = 1 + static_cast<int>(random() % 3);
        const int objects = 1 + static_cast<int>(random() % 8);
        Map map(ZEL_Create4DObjectMap(s.w, s.h, s.d, volumes));
        ASSERT_NE(map, nullptr);
        while (map->NumberOfObjects < objects)
            ASSERT_EQ(ZEL_AddObject(map.get()), 1);
        for (int i = 0; i < objects; ++i) {
            map->Object[i]->DisplayFlag = random() % 3 != 0;
            map->Object[i]->XCenter = 1000 + i;  // kept where the object does not count
        }
        // Sparse objects in long runs, so that runs, gaps and missing
        // objects all occur.
        for (int v = 0; v < volumes; ++v) {
            int label = 0;
            zel_test::draw(map->Volumes[v], [&](int, int, int) {
                // The label changes with a chance of 1 in 6 and is otherwise carried on, across
                // row ends too. Besides 254, the labels `objects` and `objects + 1` belong to no
                // object and test the limit closely.
                if (random() % 6 == 0) {
                    const int r = static_cast<int>(random() % 40);
                    label = r < 2 ? 254 : r % (objects + 2);
                }
                return label;
            });
        }
        // A randomly selected volume must not affect the boxes, which cover all volumes, but it
        // decides which voxels are counted below.
        ZEL_SelectObjectMap(map.get(), static_cast<int32_t>(random() % volumes));
        const bool all = random() % 2 == 0;
        // Worked out before the call, since the old boxes and centres are part of the expected
        // result.
        const auto expected = regions_by_hand(*map, all);
        ASSERT_EQ(ZEL_CalculateObjectRegions(map.get(), all), 1);
        for (int i = 0; i < objects; ++i) {
            const ZEL_Object &o = *map->Object[i];
            const int box[6] = {o.MinimumXValue, o.MinimumYValue, o.MinimumZValue,
                                o.MaximumXValue, o.MaximumYValue, o.MaximumZValue};
            const int centre[3] = {o.XCenter, o.YCenter, o.ZCenter};
            for (int a = 0; a < 6; ++a)
                ASSERT_EQ(box[a], expected[i].box[a]) << "round " << round << " object " << i;
            for (int a = 0; a < 3; ++a)
                ASSERT_EQ(centre[a], expected[i].centre[a]) << "round " << round << " object " << i;
        }

        // Unlike the regions, the counts cover the selected volume only, so the histogram reads
        // map->Volume and leaves out labels without an object.
        std::vector<double> histogram(objects, 0.0);
        for (uint8_t l : labels_of(map->Volume))
            if (l < objects) histogram[l] += 1.0;
        std::vector<double> counts(objects, -1.0);
        ASSERT_EQ(ZEL_ComputeObjectVolumes(map.get(), counts.data()), 1);
        ASSERT_EQ(counts, histogram) << "round " << round;
    }
}

}  // namespace
