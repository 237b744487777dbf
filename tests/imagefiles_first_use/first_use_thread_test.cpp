// The registry's first use reached from several threads at once in a fresh
// process: it runs once, and every registration made meanwhile is kept.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_formats.hpp"
#include "zel/zel.h"

namespace {

TEST(FirstUseThreads, ConcurrentFirstUseAndRegistration) {
    constexpr int kThreads = 8;
    std::vector<std::string> names;
    for (int t = 0; t < kThreads; ++t)
        names.push_back("Concurrent" + std::to_string(t));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&names, t] {
            ZEL_GetNumberOfSupportedFormats();
            ZEL_ImageFormat record = zel_test::format_record<zel_test::kPlain>();
            record.Name = const_cast<char *>(names[t].c_str());
            ZEL_ExtendImageFile(&record);
            zel_GetFormatIndex(names[(t + 1) % kThreads].c_str());
            ZEL_GetSupportedFormats();
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), kThreads + 1);  // and the native format
    for (const std::string &name : names)
        EXPECT_GE(zel_GetFormatIndex(name.c_str()), 0) << name;
}

}  // namespace
