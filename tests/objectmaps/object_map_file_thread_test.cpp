// Object-map files saved, inspected and loaded from several threads at
// once, each thread with its own maps and files: no call may see another
// thread's map or file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "big_endian_writer.hpp"
#include "map_fixture.hpp"
#include "zel/zel.h"

namespace {

using zel_test::labels_of;
using zel_test::Map;

constexpr int kThreads = 8;
constexpr int kRounds = 6;

// A map only thread t makes: its own sizes, objects and labels.  One slice
// of one label volume, since maps of several report progress, whose
// callback state is the host's to share.
Map thread_map(int t, int round) {
    const int32_t w = 20 + t, h = 7 + 13 * round, d = 1, volumes = 1;
    Map map(ZEL_Create4DObjectMap(w, h, d, volumes));
    if (!map) return map;
    for (int i = 0; i < 1 + t; ++i)
        ZEL_AddObject(map.get());
    std::snprintf(map->Object[0]->Name, 32, "thread %d round %d", t, round);
    for (int32_t v = 0; v < volumes; ++v) {
        zel_test::draw(map->Volumes[v], [&](int32_t x, int32_t y, int32_t z) {
            return (x / (1 + t) + y + z + v + round) % (2 + t);
        });
    }
    return map;
}

// Saves, reads the header of and loads one file; false on any mismatch.
bool round_trip(const std::string &file, int t, int round) {
    Map map = thread_map(t, round);
    if (!map || ZEL_SaveObjectMap(file.c_str(), map.get()) != 1) return false;
    int32_t version, w, h, d, volumes, objects;
    if (ZEL_GetObjectMapInfo(file.c_str(), &version, &w, &h, &d, &volumes, &objects) != 1)
        return false;
    if (w != map->Volume->Width || h != map->Volume->Height || volumes != map->NumberOfVolumes ||
        objects != map->NumberOfObjects)
        return false;
    Map loaded(ZEL_LoadObjectMap(file.c_str()));
    if (!loaded || loaded->NumberOfVolumes != map->NumberOfVolumes) return false;
    if (std::strcmp(loaded->Object[0]->Name, map->Object[0]->Name) != 0) return false;
    for (int32_t v = 0; v < map->NumberOfVolumes; ++v) {
        if (labels_of(loaded->Volumes[v]) != labels_of(map->Volumes[v])) return false;
    }
    return true;
}

TEST(ObjectMapFileThreads, SaveAndLoadDifferentFilesAtOnce) {
    zel_test::ScratchFolder dir;
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string file = dir.path("map" + std::to_string(t) + ".obj");
            for (int round = 0; round < kRounds; ++round)
                good[t] += round_trip(file, t, round) ? 1 : 0;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(good[t], kRounds) << "thread " << t;
}

}  // namespace
