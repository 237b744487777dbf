// The format registry as a host uses it: registering its own formats, the
// queries and accessors, enabling and disabling.  The registry's first use
// is tested in a process of its own (tests/imagefiles_first_use).
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "test_formats.hpp"
#include "zel/zel.h"

namespace {

// Starts from the complete plain record, so its functions are valid, and changes just the name and
// the flags. The name pointer is not copied here, so the text must live until the registration has
// been made.
ZEL_ImageFormat named(const char *name, uint32_t flags) {
    ZEL_ImageFormat record = zel_test::format_record<zel_test::kPlain>();
    record.Name = const_cast<char *>(name);
    record.SupportFlags = flags;
    return record;
}

// Tests add formats and do not remove them, so they compare with a count taken inside the test
// instead of a fixed number.
class Registry : public testing::Test {
  protected:
    void SetUp() override { zel_test::register_test_formats(); }
};

TEST_F(Registry, RegistrationCopiesTheRecord) {
    // Writable arrays, so that the caller's text can be changed after the registration.
    char name[] = "RegistryCopy";
    char extension[] = "rcp";
    ZEL_ImageFormat record = named(name, ZEL_SUPPORT_READ);
    record.Extension = extension;
    record.Reserved = 42;
    const int32_t before = ZEL_GetNumberOfSupportedFormats();
    // Success returns the new number of formats, so the new format's index is the old count.
    ASSERT_EQ(ZEL_ExtendImageFile(&record), before + 1);
    // Both new texts fit their arrays. If the registry had kept the pointers, the lookups below
    // would find the changed text.
    std::strcpy(name, "Changed");
    std::strcpy(extension, "chg");
    EXPECT_EQ(zel_GetFormatIndex("RegistryCopy"), before);
    EXPECT_STREQ(zel_GetFormatExtension("RegistryCopy"), "rcp");
    EXPECT_EQ(zel_GetFormatIndex("rcp"), -1);  // an extension is no name
    const ZEL_ImageFormat *stored = ZEL_GetSupportedFormats()[before];
    EXPECT_STREQ(stored->Name, "RegistryCopy");
    EXPECT_EQ(stored->Reserved, 42);
    EXPECT_EQ(stored->SupportFlags, static_cast<uint32_t>(ZEL_SUPPORT_READ));
    EXPECT_EQ(stored->OpenFunction, record.OpenFunction);
}

TEST_F(Registry, RefusedRegistrations) {
    const int32_t before = ZEL_GetNumberOfSupportedFormats();
    // Its flags are 0, yet the name alone is enough for the refusal.
    const ZEL_ImageFormat duplicate = named("OBJMAP", 0);
    ZEL_ImageFormat nameless = named("x", 0);
    nameless.Name = nullptr;
    struct Row {
        const ZEL_ImageFormat *record;
    };
    for (const Row row : {Row{&duplicate}, Row{&nameless}, Row{nullptr}}) {
        ZEL_SetError(0, "No Error");
        // A refusal returns 0, which cannot be mistaken for a count, since a successful call
        // returns at least 1.
        EXPECT_EQ(ZEL_ExtendImageFile(row.record), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        EXPECT_EQ(ZEL_GetNumberOfSupportedFormats(), before);
    }
}

TEST_F(Registry, FormatSupports) {
    // A format can be asked for by name or by its index written as text, so the current index is
    // looked up first.
    const std::string index = std::to_string(zel_GetFormatIndex("TestReadOnly"));
    const uint32_t read = ZEL_SUPPORT_READ, write = ZEL_SUPPORT_WRITE;
    struct Row {
        std::string format;
        uint32_t mask;
        int32_t result, error;
    };
    // Every bit of the mask must be supported: read and write together give 0 for the read-only
    // format, but no error. Mask 0 only asks whether the format exists. An unknown format also
    // gives 0 and is told apart by the error number.
    const Row rows[] = {
        {index, read, 1, 0},
        {index, read | write, 0, 0},
        {"TestReadOnly", read | ZEL_SUPPORT_3D, 1, 0},
        {"TestReadOnly", 0, 1, 0},
        {"OBJMAP", read | write, 1, 0},
        {"NoSuchFormat", 0, 0, ZEL_UNKNOWN_FORMAT},
        {"999", 1, 0, ZEL_UNKNOWN_FORMAT},
        {"-1", 1, 0, ZEL_UNKNOWN_FORMAT},
        {" " + index + "junk", read, 1, 0},  // "%d" reads the leading number
    };
    for (const Row &row : rows) {
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(ZEL_FormatSupports(row.format.c_str(), row.mask), row.result) << row.format;
        EXPECT_EQ(ZEL_GetErrorNumber(), row.error) << row.format;
    }
}

TEST_F(Registry, DisableAndEnable) {
    // A format of its own, so switching it on and off does not disturb the formats other tests
    // open.
    const ZEL_ImageFormat record = named("RegistryToggle", 0xFFFF);
    ZEL_ExtendImageFile(&record);
    // Both calls return the flags that were in force before, so disabling a second time gives 0.
    EXPECT_EQ(ZEL_DisableImageFileFormat("RegistryToggle"), 0xFFFF);
    EXPECT_EQ(ZEL_DisableImageFileFormat("RegistryToggle"), 0);
    // Enabling sets exactly the flags given: after this only reading is supported, and the next
    // enabling call returns that as the old value.
    EXPECT_EQ(ZEL_EnableImageFileFormat("RegistryToggle", ZEL_SUPPORT_READ), 0);
    EXPECT_EQ(ZEL_FormatSupports("RegistryToggle", ZEL_SUPPORT_READ), 1);
    EXPECT_EQ(ZEL_FormatSupports("RegistryToggle", ZEL_SUPPORT_WRITE), 0);
    EXPECT_EQ(ZEL_EnableImageFileFormat("RegistryToggle", 0xFFFF), ZEL_SUPPORT_READ);
    EXPECT_EQ(ZEL_EnableImageFileFormat("NoSuchFormat", 1), -1);
    // For an unknown name disabling returns 0, the same as for a format already disabled, while
    // enabling returns -1.
    EXPECT_EQ(ZEL_DisableImageFileFormat("NoSuchFormat"), 0);
    EXPECT_EQ(ZEL_DisableImageFileFormat(nullptr), 0);
}

TEST_F(Registry, Accessors) {
    const int32_t index = zel_GetFormatIndex("OBJMAP");
    const ZEL_ImageFormat *record = ZEL_GetSupportedFormats()[index];
    EXPECT_EQ(zel_OpenFunction(index), record->OpenFunction);
    EXPECT_EQ(zel_SeekFunction(index), record->SeekFunction);
    EXPECT_EQ(zel_ReadFunction(index), record->ReadFunction);
    EXPECT_EQ(zel_WriteFunction(index), record->WriteFunction);
    EXPECT_EQ(zel_CloseFunction(index), record->CloseFunction);
    EXPECT_EQ(zel_CreateFunction(index), record->CreateFunction);
    EXPECT_EQ(zel_QueryFunction(index), record->QueryFunction);
    // One below the first index and one past the last, the two nearest values outside the range.
    for (int32_t outside : {-1, ZEL_GetNumberOfSupportedFormats()}) {
        EXPECT_EQ(zel_OpenFunction(outside), nullptr);
        EXPECT_EQ(zel_ReadFunction(outside), nullptr);
        EXPECT_EQ(zel_QueryFunction(outside), nullptr);
    }
    // Not an opened file: the zeroed record is enough because the name is found through DataFormat
    // alone.
    ZEL_ImageFile file{};
    file.DataFormat = index;
    EXPECT_STREQ(zel_DataFormatName(&file), "OBJMAP");
    file.DataFormat = -3;
    EXPECT_EQ(zel_DataFormatName(&file), nullptr);
    EXPECT_EQ(zel_DataFormatName(nullptr), nullptr);
    EXPECT_EQ(zel_GetFormatExtension("NoSuchFormat"), nullptr);
}

TEST(DebugMessage, WritesTheTextUnchanged) {
    testing::internal::CaptureStderr();
    // The text holds "%d" and "%s" but no arguments are passed, so it must be written as plain
    // text and not used as a format string.
    EXPECT_EQ(zel_DebugMessage("100%d done %s\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "100%d done %s\n");
}

}  // namespace
