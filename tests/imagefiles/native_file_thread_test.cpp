// Different native files written, grown, reopened and read from several
// threads at once: each open file belongs to one thread, and nothing else
// the driver uses is shared.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_text.hpp"
#include "native_support.hpp"

namespace {

using native_test::Coding;
using native_test::Held;

// One thread's work on its own file; the number of checks that failed.
int round_trip(const std::string &name, int32_t type, Coding coding) {
    int failures = 0;
    {
        Held<ZEL_ImageFile> file = native_test::create_file(name, 12, 9, 4, type, coding);
        if (!file) return 1;
        file->NumVols = 2;
        failures += !native_test::write_volume(file.get(), 0);
        failures += !native_test::write_volume(file.get(), 1);
        failures += ZEL_CloseImageFile(file.release()) != 1;
    }
    for (const char *modes : {"r", "r+"}) {
        Held<ZEL_ImageFile> file = native_test::open_file(name, modes);
        if (!file) return failures + 1;
        failures += !native_test::volume_matches(file.get(), 0);
        failures += !native_test::volume_matches(file.get(), 1);
    }
    return failures;
}

TEST(NativeFileThreads, DifferentFilesAtOnce) {
    ZEL_GetNumberOfSupportedFormats();  // the registry is built before the threads start
    zel_test::TempDir dir;
    const int32_t types[] = {ZEL_UNSIGNED_CHAR, ZEL_SIGNED_SHORT, ZEL_FLOAT,
                             ZEL_COLOR,         ZEL_DOUBLE_FLOAT, ZEL_UNSIGNED_INT};
    const Coding codings[] = {Coding::kRaw, Coding::kZlib, Coding::kRunLength};
    constexpr int kThreads = 8;
    constexpr int kRounds = 4;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const int32_t type = types[(t + r) % 6];
                const Coding coding = codings[(t + 2 * r) % 3];
                const std::string name = dir.file(zel::format_c_string("t%d_%d.zel", t, r));
                failures += round_trip(name, type, coding);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
