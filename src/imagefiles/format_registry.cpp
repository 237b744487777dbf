// The process-wide table of image-file formats.
//
// Records are never freed and a table that was handed out is never freed
// either (a longer table replaces it when it fills), so every pointer a host
// or another thread took stays valid.  One recursive lock guards the count,
// the table and the records' flags: recursive because the first-use step
// registers the built-in formats through ZEL_ExtendImageFile while it holds
// the lock.
#include "imagefiles/format_registry.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/text_reader.hpp"

namespace zel {
namespace {

// A registered record with the texts it points to.
struct StoredFormat {
    ZEL_ImageFormat record{};
    std::string extension;
    std::string name;
};

struct Registry {
    std::recursive_mutex mutex;
    // -1 until the first use; the number of visible records after it.
    int32_t count = -1;
    // The records stored in the current table (count never exceeds it).
    int32_t filled = 0;
    int32_t capacity = 0;
    ZEL_ImageFormat **table = nullptr;
    std::vector<std::unique_ptr<StoredFormat>> records;
    std::vector<std::unique_ptr<ZEL_ImageFormat *[]>> tables;
};

// Built once and never destroyed: a host thread may still query the
// registry while the process runs its exit handlers.
Registry &registry() {
    static Registry *const instance = new Registry;
    return *instance;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// The first-use step.  Every stream the library opens is opened in binary
// mode ("rb", "r+b", "wb"), so there is no default mode to set here.
void initialise(Registry &r) {
    if (r.count != -1) return;
    r.count = 0;
    r.filled = 0;
    r.capacity = 0;
    r.table = nullptr;  // a fresh table; the old one stays valid for its holders
    ZEL_ExtendExternalLibs();
}

int32_t find(const Registry &r, std::string_view name) {
    for (int32_t i = 0; i < r.count; ++i) {
        if (r.table[i]->Name && name == r.table[i]->Name) return i;
    }
    return -1;
}

// Makes room for one more record; throws std::bad_alloc with nothing
// changed.
void reserve_slot(Registry &r) {
    r.records.reserve(r.records.size() + 1);
    if (r.count < r.capacity) return;
    const int32_t capacity = r.capacity > 0 ? 2 * r.capacity : 4;
    r.tables.reserve(r.tables.size() + 1);
    auto table = std::make_unique<ZEL_ImageFormat *[]>(static_cast<size_t>(capacity));
    for (int32_t i = 0; i < r.count; ++i)
        table[i] = r.table[i];
    r.table = table.get();
    r.capacity = capacity;
    r.tables.push_back(std::move(table));
}

int32_t extend(Registry &r, const ZEL_ImageFormat &format) {
    initialise(r);
    if (find(r, format.Name) >= 0) return fail(ZEL_ILLEGAL_PARAMETER);
    auto stored = std::make_unique<StoredFormat>();
    stored->record = format;
    stored->name = format.Name;
    if (format.Extension) stored->extension = format.Extension;
    reserve_slot(r);
    stored->record.Name = stored->name.data();
    stored->record.Extension = format.Extension ? stored->extension.data() : nullptr;
    r.table[r.count] = &stored->record;
    r.records.push_back(std::move(stored));
    ++r.count;
    if (r.filled < r.count) r.filled = r.count;
    return r.count;
}

// Replaces the flags of the format called `name`; the old flags, or nothing.
std::optional<uint32_t> swap_flags(const char *name, uint32_t flags) {
    Registry &r = registry();
    Lock lock(r.mutex);
    initialise(r);
    if (!name || r.count < 1) return std::nullopt;
    std::optional<uint32_t> old;
    for (int32_t i = 0; i < r.count; ++i) {
        if (r.table[i]->Name && std::strcmp(r.table[i]->Name, name) == 0) {
            old = r.table[i]->SupportFlags;
            r.table[i]->SupportFlags = flags;
        }
    }
    return old;
}

ZEL_ImageFormat *record_at(int32_t index) {
    Registry &r = registry();
    if (index < 0 || index >= r.count) return nullptr;
    return r.table[index];
}

// An operation of the record at `index`, null outside the table.
template <class Operation>
Operation operation_at(int32_t index, Operation ZEL_ImageFormat::*member) {
    Registry &r = registry();
    Lock lock(r.mutex);
    const ZEL_ImageFormat *record = record_at(index);
    return record ? record->*member : nullptr;
}

}  // namespace

int32_t format_count() {
    Registry &r = registry();
    Lock lock(r.mutex);
    initialise(r);
    return r.count;
}

std::optional<ZEL_ImageFormat> format_at(int32_t index) {
    Registry &r = registry();
    Lock lock(r.mutex);
    const ZEL_ImageFormat *record = record_at(index);
    if (!record) return std::nullopt;
    return *record;
}

std::vector<FormatEntry> visible_formats() {
    Registry &r = registry();
    Lock lock(r.mutex);
    initialise(r);
    std::vector<FormatEntry> entries;
    entries.reserve(static_cast<size_t>(r.count));
    for (int32_t i = 0; i < r.count; ++i)
        entries.push_back({i, *r.table[i]});
    return entries;
}

int32_t format_index(const char *name) {
    Registry &r = registry();
    Lock lock(r.mutex);
    initialise(r);
    return name ? find(r, name) : -1;
}

bool format_of(const ZEL_ImageFile *file, ZEL_ImageFormat *format) {
    if (!file) return false;
    const std::optional<ZEL_ImageFormat> found = format_at(file->DataFormat);
    if (!found) return false;
    *format = *found;
    return true;
}

}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_GetNumberOfSupportedFormats(void) {
    return zel::format_count();
}

ZEL_API int32_t ZEL_SetNumberOfSupportedFormats(int32_t n) {
    zel::Registry &r = zel::registry();
    zel::Lock lock(r.mutex);
    // A count past the stored records would hand out slots that hold none.
    if (n < -1) n = -1;
    if (n > r.filled) n = r.filled;
    r.count = n;
    return n;
}

ZEL_API ZEL_ImageFormat **ZEL_GetSupportedFormats(void) {
    zel::Registry &r = zel::registry();
    zel::Lock lock(r.mutex);
    zel::initialise(r);
    return r.table;
}

ZEL_API int32_t ZEL_ExtendImageFile(const ZEL_ImageFormat *format) {
    return zel::boundary([&]() -> int32_t {
        zel::Registry &r = zel::registry();
        zel::Lock lock(r.mutex);
        if (!format || !format->Name) {
            zel::initialise(r);
            return zel::fail(ZEL_ILLEGAL_PARAMETER);
        }
        return zel::extend(r, *format);
    });
}

ZEL_API int32_t ZEL_DisableImageFileFormat(const char *name) {
    return static_cast<int32_t>(zel::swap_flags(name, 0).value_or(0));
}

ZEL_API int32_t ZEL_EnableImageFileFormat(const char *name, uint32_t flags) {
    const std::optional<uint32_t> old = zel::swap_flags(name, flags);
    return old ? static_cast<int32_t>(*old) : -1;
}

ZEL_API int32_t ZEL_FormatSupports(const char *format, uint32_t mask) {
    if (!format) return zel::fail(ZEL_UNKNOWN_FORMAT);
    zel::format_count();
    int32_t index = -1;
    zel::TextReader text(format);
    if (text.read_int(&index) == zel::NumberRead::kNone) index = zel::format_index(format);
    const std::optional<ZEL_ImageFormat> found = zel::format_at(index);
    if (!found) return zel::fail(ZEL_UNKNOWN_FORMAT);
    return (found->SupportFlags & mask) == mask ? 1 : 0;
}

ZEL_API int32_t ZEL_ExtendExternalLibs(void) {
    Zeltelvorazel_Init();
    return 1;
}

ZEL_API int32_t zel_InitializeFormatTable(void) {
    zel::Registry &r = zel::registry();
    zel::Lock lock(r.mutex);
    if (r.count == -1) {
        zel::initialise(r);
    } else if (r.count == 0) {
        ZEL_ExtendExternalLibs();
    }
    return r.count;
}

ZEL_API int32_t zel_GetFormatIndex(const char *name) {
    return zel::format_index(name);
}

ZEL_API const char *zel_GetFormatExtension(const char *name) {
    zel::Registry &r = zel::registry();
    zel::Lock lock(r.mutex);
    const int32_t index = zel::format_index(name);
    return index >= 0 ? r.table[index]->Extension : nullptr;
}

ZEL_API const char *zel_DataFormatName(const ZEL_ImageFile *file) {
    if (!file) return nullptr;
    zel::Registry &r = zel::registry();
    zel::Lock lock(r.mutex);
    const ZEL_ImageFormat *record = zel::record_at(file->DataFormat);
    return record ? record->Name : nullptr;
}

ZEL_API ZEL_ImageFileOpenFunction zel_OpenFunction(int32_t index) {
    return zel::operation_at(index, &ZEL_ImageFormat::OpenFunction);
}

ZEL_API ZEL_ImageFileSeekFunction zel_SeekFunction(int32_t index) {
    return zel::operation_at(index, &ZEL_ImageFormat::SeekFunction);
}

// The read operation (typed as one, so a caller cannot end up calling the
// open operation with a record and an image).
ZEL_API ZEL_ImageFileReadFunction zel_ReadFunction(int32_t index) {
    return zel::operation_at(index, &ZEL_ImageFormat::ReadFunction);
}

ZEL_API ZEL_ImageFileWriteFunction zel_WriteFunction(int32_t index) {
    return zel::operation_at(index, &ZEL_ImageFormat::WriteFunction);
}

ZEL_API ZEL_ImageFileCloseFunction zel_CloseFunction(int32_t index) {
    return zel::operation_at(index, &ZEL_ImageFormat::CloseFunction);
}

ZEL_API ZEL_ImageFileCreateFunction zel_CreateFunction(int32_t index) {
    return zel::operation_at(index, &ZEL_ImageFormat::CreateFunction);
}

ZEL_API ZEL_ImageFileQueryFunction zel_QueryFunction(int32_t index) {
    return zel::operation_at(index, &ZEL_ImageFormat::QueryFunction);
}

ZEL_API int32_t zel_DebugMessage(const char *text) {
    if (text) std::fputs(text, stderr);
    return std::fflush(stderr);
}

}  // extern "C"
