// The registry and the front ends from several threads at once: queries,
// probing opens, slice reads and flag changes of a format nobody opens.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "held.hpp"
#include "test_formats.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

TEST(RegistryThreads, QueriesOpensAndFlagChangesAtOnce) {
    zel_test::register_test_formats();
    ZEL_ImageFormat toggled = zel_test::format_record<zel_test::kPlain>();
    toggled.Name = const_cast<char *>("ThreadToggle");
    toggled.QueryFunction = nullptr;
    ZEL_ExtendImageFile(&toggled);
    zel_test::TempDir dir;
    const std::string plain =
        zel_test::make_file(dir, "p.obj", zel_test::kPlain, zel_test::counting_fixture(4, 3, 2, 1));
    const std::string flipped = zel_test::make_file(dir, "f.flp", zel_test::kFlipped,
                                                    zel_test::counting_fixture(4, 3, 2, 1));
    const int32_t count = ZEL_GetNumberOfSupportedFormats();
    const int32_t plain_index = zel_GetFormatIndex("OBJMAP");
    std::atomic<int> failures{0};
    auto work = [&](int t) {
        for (int round = 0; round < 50; ++round) {
            if (ZEL_GetNumberOfSupportedFormats() != count) ++failures;
            if (zel_GetFormatIndex("OBJMAP") != plain_index) ++failures;
            if (ZEL_FormatSupports("TestFlipped", ZEL_SUPPORT_READ) != 1) ++failures;
            if (t % 4 == 0) {
                ZEL_DisableImageFileFormat("ThreadToggle");
                ZEL_EnableImageFileFormat("ThreadToggle", 0xFFFF);
            }
            Held<ZEL_ImageFile> file(ZEL_OpenImageFile((t % 2 ? plain : flipped).c_str(), "r"));
            if (!file) {
                ++failures;
                continue;
            }
            // Slice by slice: whole-volume reads report progress, whose
            // callback state is the host's to share.
            Held<ZEL_Image> image;
            for (int slice = 0; slice < 2; ++slice) {
                image.reset(ZEL_ReadImageFile(file.get(), image.release()));
                if (!image || ZEL_GetNumericInfo("SliceNumber", image->Info) != slice) ++failures;
            }
            if (std::string(zel_DataFormatName(file.get())) != (t % 2 ? "OBJMAP" : "TestFlipped")) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(work, t);
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
