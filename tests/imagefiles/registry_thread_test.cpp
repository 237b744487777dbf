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

// Eight workers run the same loop while a format outside the opens is switched off and on. All
// registrations are finished before the first thread starts, so the format count and the index
// read up front stay valid as reference values for the whole run.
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
    // Workers only add to this counter; the one expectation on it runs on the main thread after
    // all joins.
    std::atomic<int> failures{0};
    auto work = [&](int t) {
        for (int round = 0; round < 50; ++round) {
            if (ZEL_GetNumberOfSupportedFormats() != count) ++failures;
            if (zel_GetFormatIndex("OBJMAP") != plain_index) ++failures;
            if (ZEL_FormatSupports("TestFlipped", ZEL_SUPPORT_READ) != 1) ++failures;
            // Threads 0 and 4 both toggle the same format, so flag writes also meet each other,
            // not just readers. The format stays in the table while disabled, so the count checked
            // above must not move.
            if (t % 4 == 0) {
                ZEL_DisableImageFileFormat("ThreadToggle");
                ZEL_EnableImageFileFormat("ThreadToggle", 0xFFFF);
            }
            // Odd threads open the OBJMAP file and even ones the TestFlipped file, so thread 3
            // must later see OBJMAP and thread 4 TestFlipped.
            Held<ZEL_ImageFile> file(ZEL_OpenImageFile((t % 2 ? plain : flipped).c_str(), "r"));
            if (!file) {
                ++failures;
                continue;
            }
            // Slice by slice: whole-volume reads report progress, whose
            // callback state is the host's to share.
            Held<ZEL_Image> image;
            for (int slice = 0; slice < 2; ++slice) {
                // release() empties the holder before the call, which takes the previous image as
                // its output argument; reset() then owns just what comes back. The first round
                // passes null.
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

// Registrations that outgrow the table while other threads hold the table,
// names and extensions they were given and open files through the registry.
TEST(RegistryThreads, RegistrationsWhileOthersRead) {
    zel_test::register_test_formats();
    zel_test::TempDir dir;
    const std::string plain =
        zel_test::make_file(dir, "p.obj", zel_test::kPlain, zel_test::counting_fixture(4, 3, 1, 1));
    const int32_t plain_index = zel_GetFormatIndex("OBJMAP");
    // Table and extension are fetched once, before any growth, and the readers keep using these
    // old pointers throughout: they must stay readable after the table has been outgrown.
    ZEL_ImageFormat **first_table = ZEL_GetSupportedFormats();
    const char *extension = zel_GetFormatExtension("OBJMAP");
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto read = [&] {
        while (!done) {
            if (std::string(first_table[plain_index]->Name) != "OBJMAP") ++failures;
            if (std::string(extension) != "ZOBJ") ++failures;
            // The count may be newer than the table fetched just before it, so the loop never
            // indexes by count, only by the old index of OBJMAP.
            ZEL_ImageFormat **table = ZEL_GetSupportedFormats();
            const int32_t count = ZEL_GetNumberOfSupportedFormats();
            if (count < 1 || std::string(table[plain_index]->Name) != "OBJMAP") ++failures;
            Held<ZEL_ImageFile> file(ZEL_OpenImageFile(plain.c_str(), "r"));
            if (!file || std::string(zel_DataFormatName(file.get())) != "OBJMAP") ++failures;
        }
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back(read);
    // Filled completely before the first c_str() is taken, because growing the vector could move
    // the strings and invalidate pointers into them.
    std::vector<std::string> names;
    for (int i = 0; i < 64; ++i)
        names.push_back("Grown" + std::to_string(i));
    for (const std::string &name : names) {
        ZEL_ImageFormat record = zel_test::format_record<zel_test::kPlain>();
        record.Name = const_cast<char *>(name.c_str());
        if (ZEL_ExtendImageFile(&record) == 0) ++failures;
    }
    done = true;
    for (std::thread &thread : readers)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // New formats are appended in order, so the last of the 64 names holds the last index.
    EXPECT_EQ(zel_GetFormatIndex("Grown63"), ZEL_GetNumberOfSupportedFormats() - 1);
}

}  // namespace
