// A format driver reports its failure through the last error, which other
// threads set and clear at any moment (every sample clears it).  The front
// ends must learn the driver's own report, not another thread's clear: a
// failed read whose driver said 1013 "Corrupt File" must not be reported as
// the fallback 1004 "Image Read Failed".
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/error.hpp"
#include "held.hpp"
#include "test_formats.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

TEST(DriverErrorThreads, FrontEndsKeepTheDriversErrorWhileOthersClear) {
    zel_test::register_test_formats();
    zel_test::TempDir dir;
    zel_test::Fixture f = zel_test::counting_fixture(4, 3, 2, 1);
    f.fail_read_at = 0;
    const std::string name = zel_test::make_file(dir, "bad.obj", zel_test::kPlain, f);
    Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name.c_str(), "r"));
    ASSERT_NE(file, nullptr);

    Held<ZEL_Volume> volume(ZEL_CreateVolume(nullptr, 8, 8, 8, ZEL_UNSIGNED_SHORT));
    ASSERT_NE(volume, nullptr);
    ZEL_SetVolume(volume.get(), 7);
    std::atomic<bool> stop{false};
    std::vector<std::thread> samplers;
    for (int t = 0; t < 3; ++t) {
        samplers.emplace_back([&] {
            const ZEL_FPoint3 p{2.5f, 2.5f, 2.5f};
            int32_t inside = 0;
            while (!stop.load(std::memory_order_relaxed))
                ZEL_InterpolatedVoxel(volume.get(), &p, &inside);
        });
    }
    int wrong = 0;
    for (int round = 0; round < 20000; ++round) {
        const zel::ThreadErrors reported;
        if (ZEL_ReadImageFile(file.get(), nullptr) != nullptr) ++wrong;
        if (reported.last() != ZEL_CORRUPT_FILE) ++wrong;
    }
    stop = true;
    for (std::thread &t : samplers)
        t.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
