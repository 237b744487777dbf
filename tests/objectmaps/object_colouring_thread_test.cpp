// Colouring by one shared object map from several threads at once: every
// thread gets the result of a call made alone, and the map's band tables
// end as one call leaves them.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "held.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;
using Image = Held<ZEL_Image>;
using Map = Held<ZEL_ObjectMap>;

constexpr int32_t kWidth = 37;
constexpr int32_t kHeight = 23;
constexpr int kThreads = 8;
constexpr int kRounds = 20;

// Labels in blocks of objects 0 .. objects - 1, and a few of no object.
Image labels_image(int32_t objects) {
    // Labels run from 0 to objects, and the top value matches no object in the map. With 6
    // objects, x = 30 and y = 0 give 6 % 7 = 6, a pixel of no object, while x = 35 wraps round to
    // object 0.
    Image image(ZEL_CreateImage(nullptr, kWidth, kHeight, ZEL_UNSIGNED_CHAR));
    auto *mem = static_cast<uint8_t *>(image->Mem);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            mem[image->YTable[y] + x] = static_cast<uint8_t>((x / 5 + y / 4) % (objects + 1));
    }
    return image;
}

Image values_image() {
    // Values span 0 to 100, so some pixels fall below the 10 and some above the 90 passed to the
    // scaling calls.
    Image image(ZEL_CreateImage(nullptr, kWidth, kHeight, ZEL_FLOAT));
    auto *mem = static_cast<float *>(image->Mem);
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x)
            mem[image->YTable[y] + x] = static_cast<float>((x * 7 + y * 13) % 101);
    }
    return image;
}

Map shared_map(int32_t objects, int32_t shades) {
    Map map(ZEL_CreateObjectMap(kWidth, kHeight, 1));
    // Counts from the objects the new map already holds, so the indexing below does not depend on
    // how many that is.
    while (map->NumberOfObjects < objects)
        ZEL_AddObject(map.get());
    for (int32_t i = 0; i < objects; ++i) {
        map->Object[i]->Shades = shades;
        // Of 6 objects, 2 and 5 are off, so the flags that look at enabled objects meet both
        // kinds.
        map->Object[i]->DisplayFlag = i % 3 != 2;
    }
    return map;
}

std::vector<uint8_t> pixels_of(const ZEL_Image *image) {
    const auto *mem = static_cast<const uint8_t *>(image->Mem);
    const size_t bands = image->DataType == ZEL_COLOR ? 3 : 1;
    // Returns a copy, because a thread's output image is handed back to the next call and may be
    // overwritten.
    return {mem, mem + bands * static_cast<size_t>(image->PixelsPerImage)};
}

struct ThreadCase {
    const char *name;
    int32_t objects;
    int32_t shades;  // 6 x 20 fits 256 entries (indexed); 6 x 50 does not (colour)
};

class ObjectColouringThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ObjectColouringThreads, ShareOneMap) {
    const ThreadCase &c = GetParam();
    Map map = shared_map(c.objects, c.shades);
    const Image values = values_image();
    const Image labels = labels_image(c.objects);
    const int32_t flags[] = {ZEL_OBJECT_COLOR, ZEL_ENHANCED_OBJECT_COLOR + ZEL_ENABLED_OBJECTS_ONLY,
                             ZEL_OBJECT_COLOR_ONLY + ZEL_COLOR_ENABLED_OBJECTS,
                             ZEL_OBJECT_COLOR_EDGES, ZEL_OBJECT_EDGES_ONLY};
    std::vector<std::vector<uint8_t>> expected;
    for (const int32_t flag : flags) {
        // A null output image here keeps each expected result independent of the flag before it.
        Image out(
            ZEL_ObjectScaleImage(values.get(), 90, 10, labels.get(), map.get(), flag, nullptr));
        ASSERT_NE(out, nullptr);
        expected.push_back(pixels_of(out.get()));
    }
    // Taken after the last single call. The final write among the threads may come from any flag,
    // so the closing comparison relies on every flag leaving the same tables.
    uint8_t first[256], last[256];
    std::memcpy(first, map->MinimumPixelValue, sizeof first);
    std::memcpy(last, map->MaximumPixelValue, sizeof last);
    // The threads write the tables again (the same entries) while others read them.
    std::memset(map->MinimumPixelValue, 0, sizeof map->MinimumPixelValue);
    // Clearing both tables means the closing comparison can't pass on entries left from the single
    // calls.
    std::memset(map->MaximumPixelValue, 0, sizeof map->MaximumPixelValue);

    // Each thread writes only its own slot, and the slots are read after the joins, so the counts
    // need no lock.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it; the rest is captured by reference and outlives
        // the threads, which are joined below.
        threads.emplace_back([&, t] {
            ZEL_Image *out = nullptr;
            for (int round = 0; round < kRounds; ++round) {
                // Staggers the flags so neighbouring threads use different ones in the same round:
                // thread 3 in round 4 takes 7 % 5 = 2. Over 20 rounds each thread runs every flag
                // 4 times.
                const size_t k = static_cast<size_t>(round + t) % std::size(flags);
                out = ZEL_ObjectScaleImage(values.get(), 90, 10, labels.get(), map.get(), flags[k],
                                           out);
                // A null result counts as a mismatch and is tested first, since pixels_of
                // dereferences its argument.
                if (!out || pixels_of(out) != expected[k]) ++mismatches[t];
            }
            ZEL_DestroyImage(out);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    EXPECT_EQ(std::memcmp(first, map->MinimumPixelValue, sizeof first), 0);
    EXPECT_EQ(std::memcmp(last, map->MaximumPixelValue, sizeof last), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ObjectColouringThreads,
                         ::testing::Values(ThreadCase{"Indexed", 6, 20},
                                           ThreadCase{"Colour", 6, 50}),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
