// The registry's first use and its count, in a process of its own: nothing
// else in this executable touches the registry before these tests.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "held.hpp"
#include "imagefiles/native_format.hpp"
#include "test_formats.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

ZEL_ImageFormat named(const char *name) {
    ZEL_ImageFormat record = zel_test::format_record<zel_test::kPlain>();
    record.Name = const_cast<char *>(name);
    return record;
}

// Declared first, so that it also runs first when the executable is run by
// hand: the very first registry call of the process.
TEST(FirstUse, FreshProcessHasOnlyTheBuiltInFormats) {
    // The native format registers itself on the first use, at index 0.
    EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), 1);
    ASSERT_NE(ZEL_GetSupportedFormats(), nullptr);
    EXPECT_STREQ(ZEL_GetSupportedFormats()[0]->Name, "TelvoraZEL");
    EXPECT_EQ(ZEL_GetSupportedFormats()[0]->SupportFlags, 0xFFFFu);
    EXPECT_EQ(zel_GetFormatIndex("TelvoraZEL"), 0);
    EXPECT_STREQ(zel_GetFormatExtension("TelvoraZEL"), "ZEL_ImageFile");
    EXPECT_EQ(zel_GetFormatIndex("ZEL_ImageFile"), -1);  // an extension is no name
    EXPECT_EQ(zel_ReadFunction(0), zel_read_ZEL_image);
    EXPECT_EQ(zel_OpenFunction(0), zel_open_ZEL_image);
    EXPECT_EQ(zel_InitializeFormatTable(), 1);
    ZEL_SetNumberOfSupportedFormats(-1);
}

TEST(FirstUse, CountIsNeverLargerThanTheStoredRecords) {
    ZEL_SetNumberOfSupportedFormats(-1);
    const ZEL_ImageFormat a = named("FirstA"), b = named("FirstB"), c = named("FirstC");
    EXPECT_EQ(ZEL_ExtendImageFile(&a), 2);
    EXPECT_EQ(ZEL_ExtendImageFile(&b), 3);
    EXPECT_EQ(ZEL_SetNumberOfSupportedFormats(5), 3);
    EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), 3);
    // A smaller count hides the records past it; a registration takes their place.
    EXPECT_EQ(ZEL_SetNumberOfSupportedFormats(2), 2);
    EXPECT_EQ(zel_GetFormatIndex("FirstB"), -1);
    EXPECT_EQ(zel_OpenFunction(2), nullptr);
    EXPECT_EQ(ZEL_ExtendImageFile(&c), 3);
    EXPECT_EQ(zel_GetFormatIndex("FirstC"), 2);
    EXPECT_EQ(ZEL_SetNumberOfSupportedFormats(4), 3);
    // Below -1 is "not initialised" as well.
    EXPECT_EQ(ZEL_SetNumberOfSupportedFormats(-7), -1);
}

TEST(FirstUse, ResetRegistersIntoAFreshTable) {
    ZEL_SetNumberOfSupportedFormats(-1);
    const ZEL_ImageFormat a = named("FreshA");
    ASSERT_EQ(ZEL_ExtendImageFile(&a), 2);
    ZEL_ImageFormat **old = ZEL_GetSupportedFormats();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(ZEL_SetNumberOfSupportedFormats(-1), -1);
    EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), 1);  // the native format again
    EXPECT_EQ(zel_GetFormatIndex("FreshA"), -1);
    EXPECT_STREQ(old[1]->Name, "FreshA");   // a table handed out stays readable
    EXPECT_EQ(ZEL_ExtendImageFile(&a), 2);  // the name is free again
}

TEST(FirstUse, CountZeroMeansNoFormatForOpenOrCreate) {
    ZEL_SetNumberOfSupportedFormats(-1);
    const ZEL_ImageFormat a = named("OBJMAP");
    ASSERT_EQ(ZEL_ExtendImageFile(&a), 2);
    zel_test::TempDir dir;
    const std::string name =
        zel_test::make_file(dir, "a.obj", zel_test::kPlain, zel_test::counting_fixture(2, 2, 1, 1));
    ZEL_SetNumberOfSupportedFormats(0);
    Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name.c_str(), "r"));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNKNOWN_FORMAT);
    // Create registers the built-in formats again: the native format takes
    // index 0 back, and "OBJMAP" stays hidden.
    file.reset(ZEL_CreateImageFile(dir.file("b.obj").c_str(), "OBJMAP", 2, 2, 1, 1));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNKNOWN_FORMAT);
    EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), 1);
    EXPECT_EQ(ZEL_SetNumberOfSupportedFormats(2), 2);
    file.reset(ZEL_OpenImageFile(name.c_str(), "r"));
    EXPECT_NE(file, nullptr);
}

// Kept out of the shared suite, where "UNKNOWN" stays unregistered.
TEST(FirstUse, RawModesUseTheFormatNamedUnknown) {
    ZEL_SetNumberOfSupportedFormats(-1);
    const ZEL_ImageFormat other = named("Other"), unknown = named("UNKNOWN");
    ASSERT_EQ(ZEL_ExtendImageFile(&other), 2);
    ASSERT_EQ(ZEL_ExtendImageFile(&unknown), 3);
    zel_test::TempDir dir;
    const std::string name =
        zel_test::make_file(dir, "raw", zel_test::kPlain, zel_test::counting_fixture(2, 2, 1, 1));
    for (const char *modes : {"UNKNOWN", "RAWBITS"}) {
        Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name.c_str(), modes));
        ASSERT_NE(file, nullptr) << modes;
        EXPECT_EQ(file->DataFormat, 2);
        EXPECT_EQ(zel_test::store().last_open_modes, "r");
        Held<char> format(ZEL_GetStringInfo(".DataFormat", file->Info));
        EXPECT_STREQ(format.get(), "UNKNOWN");
    }
}

TEST(FirstUse, ListWithoutAVolumeFileFormat) {
    ZEL_SetNumberOfSupportedFormats(-1);
    zel_test::register_test_formats(false);
    zel_test::TempDir dir;
    const std::string a = zel_test::make_file(dir, "a", zel_test::kSliceA, zel_test::Fixture{});
    const std::string b = zel_test::make_file(dir, "b", zel_test::kSliceB, zel_test::Fixture{});
    Held<ZEL_ImageFile> file(ZEL_OpenImageFile((a + "\n" + b).c_str(), "r"));
    EXPECT_EQ(file, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNKNOWN_FORMAT);
    EXPECT_EQ(zel_test::store().open_records, 0);
}

}  // namespace

namespace {

// The native driver's debug switch follows DEBUG64IO when the format is
// registered; registering again with it unset leaves the switch as it was.
TEST(FirstUse, DebugSwitchIsSetAtRegistration) {
    zel::set_native_debug(false);
    setenv("DEBUG64IO", "", 1);
    ZEL_SetNumberOfSupportedFormats(-1);
    EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), 1);
    EXPECT_TRUE(zel::native_debug());
    unsetenv("DEBUG64IO");
    ZEL_SetNumberOfSupportedFormats(-1);
    EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), 1);
    EXPECT_TRUE(zel::native_debug());
    zel::set_native_debug(false);
}

}  // namespace

namespace {

TEST(FirstUse, NativeFormatRegistersOnce) {
    ZEL_SetNumberOfSupportedFormats(-1);
    EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), 1);
    EXPECT_EQ(Zeltelvorazel_Init(), 1);  // the name is taken
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    EXPECT_EQ(ZEL_ExtendExternalLibs(), 1);
    EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), 1);
    EXPECT_EQ(ZEL_FormatSupports("0", ZEL_SUPPORT_READ | ZEL_SUPPORT_WRITE), 1);
    EXPECT_EQ(ZEL_DisableImageFileFormat("TelvoraZEL"), 0xFFFF);
    EXPECT_EQ(ZEL_DisableImageFileFormat("TelvoraZEL"), 0);
    EXPECT_EQ(ZEL_EnableImageFileFormat("TelvoraZEL", ZEL_SUPPORT_READ), 0);
    EXPECT_EQ(ZEL_FormatSupports("TelvoraZEL", ZEL_SUPPORT_WRITE), 0);
    ZEL_EnableImageFileFormat("TelvoraZEL", 0xFFFF);
}

}  // namespace
