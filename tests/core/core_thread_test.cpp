// The core's own outcomes while other threads sample.  Every sample resets
// the process-wide last error, so a helper that learnt its outcome from that
// error would see a missing key as present (value 0) now and then.  Here
// threads sample continuously while others run numeric look-ups, cut planes
// from volumes with and without voxel sizes, read value ranges and destroy
// mapped views without an offset key; every single result is checked.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include "core/info_string.hpp"
#include "core/value_range.hpp"
#include "held.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

constexpr int kSamplers = 4;
// Enough rounds that a look-up which read the shared error would be caught
// between its store and its read (a mapped-view round makes one look-up, a
// plane three).
constexpr int kRounds = 40000;
constexpr int kViewRounds = 200000;

// A 4 x 3 x 5 volume whose voxel value is x + 10y + 100z.
Held<ZEL_Volume> fixture(int32_t type) {
    Held<ZEL_Volume> volume(ZEL_CreateVolume(nullptr, 4, 3, 5, type));
    for (int32_t z = 0; z < 5; ++z) {
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 4; ++x) {
                const ZEL_Point3 p{static_cast<int16_t>(x), static_cast<int16_t>(y),
                                   static_cast<int16_t>(z), 0};
                ZEL_PutVoxel(volume.get(), &p, x + 10.0 * y + 100.0 * z);
            }
        }
    }
    return volume;
}

// Samplers that keep resetting the last error until told to stop.
class Samplers {
  public:
    explicit Samplers(const ZEL_Volume *volume) {
        for (int t = 0; t < kSamplers; ++t) {
            threads_.emplace_back([this, volume, t] {
                ZEL_FPoint3 p{0.5f * static_cast<float>(t % 3), 1.0f, 2.0f};
                while (!stop_.load(std::memory_order_relaxed)) {
                    int32_t inside = 0;
                    ZEL_InterpolatedVoxel(volume, &p, &inside);
                    ZEL_NearestNeighborVoxel(volume, &p, &inside);
                }
            });
        }
    }
    ~Samplers() {
        stop_ = true;
        for (std::thread &t : threads_)
            t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Runs `work(round)` on two threads for `rounds` rounds each while the
// samplers run; `work` returns false for a wrong result, which is counted.
template <class Work>
int wrong_results(const ZEL_Volume *sampled, Work work, int rounds = kRounds) {
    std::atomic<int> wrong{0};
    {
        Samplers samplers(sampled);
        std::vector<std::thread> workers;
        for (int w = 0; w < 2; ++w) {
            workers.emplace_back([&] {
                for (int round = 0; round < rounds; ++round) {
                    if (!work(round)) wrong.fetch_add(1);
                }
            });
        }
        for (std::thread &t : workers)
            t.join();
    }
    return wrong.load();
}

TEST(CoreUnderSampling, NumericLookUpsTellMissingFromPresent) {
    const Held<ZEL_Volume> sampled = fixture(ZEL_FLOAT);
    const char *info = " Present=0 Seven=7 Quoted=\"3\" ";
    const int wrong = wrong_results(sampled.get(), [&](int) {
        const std::optional<double> missing = zel::numeric_info("Missing", info);
        const std::optional<double> zero = zel::numeric_info("Present", info);
        const std::optional<double> seven = zel::numeric_info("Seven", info);
        const zel::NumericLookup quoted = zel::lookup_numeric("Quoted", info);
        const zel::NumericLookup absent = zel::lookup_numeric("Missing", info);
        return !missing && zero == 0.0 && seven == 7.0 && quoted.error == ZEL_BAD_MATCHING_INFO &&
               absent.error == ZEL_NO_MATCHING_INFO;
    });
    EXPECT_EQ(wrong, 0);
}

TEST(CoreUnderSampling, PlanesGetOnlyTheVoxelSizesTheVolumeHas) {
    const Held<ZEL_Volume> sampled = fixture(ZEL_FLOAT);
    Held<ZEL_Volume> sized = fixture(ZEL_UNSIGNED_SHORT);
    sized->Info = ZEL_PutNumericInfo("VoxelWidth", 1, sized->Info);
    sized->Info = ZEL_PutNumericInfo("VoxelHeight", 2, sized->Info);
    sized->Info = ZEL_PutNumericInfo("VoxelDepth", 3, sized->Info);
    const Held<ZEL_Volume> unsized = fixture(ZEL_UNSIGNED_SHORT);
    const int wrong = wrong_results(sampled.get(), [&](int round) {
        const ZEL_Volume *volume = round % 2 ? sized.get() : unsized.get();
        Held<ZEL_Image> plane(ZEL_GetOrthogonal(volume, ZEL_SAGITTAL, 1, nullptr));
        if (!plane) return false;
        const std::optional<double> w = zel::numeric_info("VoxelWidth", plane->Info);
        const std::optional<double> h = zel::numeric_info("VoxelHeight", plane->Info);
        const std::optional<double> d = zel::numeric_info("VoxelDepth", plane->Info);
        if (volume == unsized.get()) return !w && !h && !d;
        return w == 2.0 && h == 3.0 && d == 1.0;
    });
    EXPECT_EQ(wrong, 0);
}

TEST(CoreUnderSampling, ValueRangesComeFromTheCacheOrTheScan) {
    const Held<ZEL_Volume> sampled = fixture(ZEL_FLOAT);
    // Each worker reads its own volume, since a scan writes the keys.
    std::atomic<int> next{0};
    std::vector<Held<ZEL_Volume>> volumes;
    for (int w = 0; w < 2; ++w)
        volumes.push_back(fixture(ZEL_SIGNED_SHORT));
    thread_local int mine = -1;
    const int wrong = wrong_results(sampled.get(), [&](int round) {
        if (mine < 0) mine = next.fetch_add(1);
        ZEL_Volume *volume = volumes[mine].get();
        // A cache without its minimum, or with the minimum not below the
        // maximum, is not trusted: a scan finds 0..423.
        zel::remove_value_range(volume->Info);
        if (round % 3 == 0) {
            volume->Info = ZEL_PutNumericInfo("MaximumDataValue", 9, volume->Info);
        } else if (round % 3 == 1) {
            volume->Info = ZEL_PutNumericInfo("MaximumDataValue", 50, volume->Info);
            volume->Info = ZEL_PutNumericInfo("MinimumDataValue", 5, volume->Info);
        } else {
            volume->Info = ZEL_PutNumericInfo("MaximumDataValue", 7, volume->Info);
            volume->Info = ZEL_PutNumericInfo("MinimumDataValue", 7, volume->Info);
        }
        double hi = -1;
        double lo = -1;
        if (ZEL_QuickVolumeMaxMin(volume, &hi, &lo) != 1) return false;
        if (round % 3 == 1) return hi == 50 && lo == 5;
        return hi == 423 && lo == 0;
    });
    EXPECT_EQ(wrong, 0);
}

// Destroying a view whose info has no ".MMAP_OFFSET" releases nothing: the
// host's mapping stays mapped.
TEST(CoreUnderSampling, MappedViewsWithoutAnOffsetStayMapped) {
    const Held<ZEL_Volume> sampled = fixture(ZEL_FLOAT);
    const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *mapping = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    const int wrong = wrong_results(
        sampled.get(),
        [&](int) {
            ZEL_Volume *view = ZEL_CreateVolume(mapping, 4, 4, 4, ZEL_UNSIGNED_CHAR);
            if (!view) return false;
            view->MemOwnership = ZEL_MEM_MAPPED;
            view->Info = ZEL_PutNumericInfo(".MMAP_HANDLE", 0, view->Info);
            ZEL_DestroyVolume(view);
            return msync(mapping, page, MS_ASYNC) == 0;  // ENOMEM once unmapped
        },
        kViewRounds);
    EXPECT_EQ(wrong, 0);
    munmap(mapping, page);
}

}  // namespace
