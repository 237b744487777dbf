// The finishing step: colormap copy, info merge in order, value-range rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "core/finish.hpp"
#include "held.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

enum class Map { kNone, kTwoEntries, kMalformed };

struct FinishCase {
    const char *name;
    Map source_colormap;
    bool output_has_colormap;
    const char *first;  // info texts merged in order (null: none)
    const char *second;
    zel::RangeRule range;
    // The number finish must return, 0 for success.
    int32_t error;
    int32_t colormap_size;  // -1: no colormap afterwards
    const char *info;       // the output's info afterwards
};

void PrintTo(const FinishCase &c, std::ostream *os) {
    *os << c.name;
}

class FinishStep : public testing::TestWithParam<FinishCase> {};

TEST_P(FinishStep, ColormapInfoAndRange) {
    const FinishCase &c = GetParam();
    Held<ZEL_Colormap> source;
    // Claims five entries but has null pointers for the rest. It lives on the stack and is passed
    // only as a source, so no Held owns it.
    ZEL_Colormap malformed{5, nullptr, nullptr, nullptr};
    const ZEL_Colormap *colormap = nullptr;
    if (c.source_colormap == Map::kTwoEntries) {
        source.reset(ZEL_CreateColormap(2));
        colormap = source.get();
    } else if (c.source_colormap == Map::kMalformed) {
        colormap = &malformed;
    }
    Held<ZEL_Image> out(ZEL_CreateImage(nullptr, 2, 2, ZEL_UNSIGNED_CHAR));
    // An entry of the output's own, to show that merging adds to the output's info and does not
    // replace it.
    out->Info = ZEL_PutNumericInfo("own", 1, out->Info);
    // Seven entries, a size that no source has: an expected size of 2 proves replacement, and -1
    // proves that the old colormap was dropped.
    if (c.output_has_colormap) out->Colormap = ZEL_CreateColormap(7);

    // A marker error set beforehand, so that a success which sets or clears the error is noticed.
    ZEL_SetError(ZEL_USER_INTERRUPT, "User Interrupt");
    EXPECT_EQ(zel::finish(out.get(), colormap, {c.first, c.second}, c.range), c.error);
    if (c.error == 0) {
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT) << "success sets no error";
    }
    if (c.colormap_size < 0) {
        EXPECT_EQ(out->Colormap, nullptr);
    } else {
        ASSERT_NE(out->Colormap, nullptr);
        EXPECT_EQ(out->Colormap->Size, c.colormap_size);
    }
    EXPECT_STREQ(out->Info, c.info);
}

// A merge writes entries in byte order of their keys, capitals before small letters, with no blank
// at the end. With nothing merged, the text stays as the put left it, " own=1 ". In LaterInfoWins,
// a=1 from the first text gives way to a=2 from the second, while c=1 stays. Set puts the maximum
// and then the minimum, each at the front, so the minimum reads first. A refused colormap leaves
// the info alone, yet the output's former colormap is gone.
const FinishCase kFinishCases[] = {
    {"MergeKeepsTheRange", Map::kTwoEntries, false, " a=1 MaximumDataValue=5 MinimumDataValue=1",
     nullptr, zel::kKeepRange, 0, 2, " MaximumDataValue=5 MinimumDataValue=1 a=1 own=1"},
    {"RemoveDropsBothKeys", Map::kNone, true, " a=1 MaximumDataValue=5 MinimumDataValue=1", nullptr,
     zel::kRemoveRange, 0, -1, " a=1 own=1"},
    {"SetWritesMaximumThenMinimum", Map::kNone, false, " a=1", nullptr, zel::set_range(9, 2), 0, -1,
     " MinimumDataValue=2 MaximumDataValue=9 a=1 own=1"},
    {"LaterInfoWins", Map::kTwoEntries, true, " a=1 c=1", " a=2", zel::kKeepRange, 0, 2,
     " a=2 c=1 own=1"},
    {"PrivateKeysStayBehind", Map::kNone, false, " .p=1 a=1", nullptr, zel::kKeepRange, 0, -1,
     " a=1 own=1"},
    {"NullInfosArePassedOver", Map::kNone, false, nullptr, nullptr, zel::kKeepRange, 0, -1,
     " own=1 "},
    {"MalformedColormapIsRefused", Map::kMalformed, true, " a=1", nullptr, zel::kKeepRange,
     ZEL_ILLEGAL_PARAMETER, -1, " own=1 "},
};

INSTANTIATE_TEST_SUITE_P(Cases, FinishStep, testing::ValuesIn(kFinishCases),
                         [](const testing::TestParamInfo<FinishCase> &info) {
                             return std::string(info.param.name);
                         });

// The copy functions use the step: a volume's copy carries colormap and
// entries and keeps the range keys of its source.
TEST(FinishStep, CopiesCarryColormapInfoAndRange) {
    Held<ZEL_Volume> source(ZEL_CreateVolume(nullptr, 2, 2, 2, ZEL_UNSIGNED_CHAR));
    // The fill also records the range, so the source holds both range keys without a scan.
    ASSERT_EQ(ZEL_SetVolume(source.get(), 4), 1);
    source->Colormap = ZEL_CreateColormap(3);
    Held<ZEL_Volume> copy(ZEL_CopyVolume(source.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Colormap, nullptr);
    EXPECT_EQ(copy->Colormap->Size, 3);
    // The merge into the copy sorts by key, so the maximum comes first here.
    EXPECT_STREQ(copy->Info, " MaximumDataValue=4 MinimumDataValue=4");
}

}  // namespace
