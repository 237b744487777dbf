// Small image-file formats that the image-file tests register themselves,
// as a host registers its own drivers.  A file of these formats holds only
// its format's four-byte magic and the number of a fixture kept in memory
// (sizes, info, colormap and slice bytes), so a test builds its files in
// code and can make any step of a driver fail on purpose.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zel/zel.h"

namespace zel_test {

// One file's content.
struct Fixture {
    int32_t width = 4, height = 3, depth = 1, volumes = 1, type = ZEL_UNSIGNED_CHAR;
    std::string info = " ";
    bool colormap = false;
    std::vector<std::vector<uint8_t>> slices;  // volume-major, all bands of a slice
    int fail_read_at = -1;                     // slice index whose read fails with 1013
    bool fail_write = false;                   // writes fail, errno ENOSPC
    int32_t close_result = 1;
};

// Magic and driver behaviour of each registered test format.
enum FormatKind { kPlain, kFlipped, kSliceA, kSliceB, kBroken, kReadOnly, kKinds };

struct FormatSpec {
    const char *name;
    const char *magic;
    uint32_t flags;
};

inline constexpr uint32_t kAllTypes = 0x1FF | ZEL_SUPPORT_DOUBLE_FLOAT;
inline constexpr FormatSpec kFormats[kKinds] = {
    // A name of the never-flipped set, so slices read as stored.
    {"OBJMAP", "ZOBJ", kAllTypes | ZEL_SUPPORT_3D | ZEL_SUPPORT_READ | ZEL_SUPPORT_WRITE},
    // A foreign name: rows are flipped on read and on write.
    {"TestFlipped", "ZFLP", kAllTypes | ZEL_SUPPORT_3D | ZEL_SUPPORT_READ | ZEL_SUPPORT_WRITE},
    // Two single-slice formats for slice-file lists.
    {"SliceA", "ZSLA", kAllTypes | ZEL_SUPPORT_READ | ZEL_SUPPORT_WRITE},
    {"SliceB", "ZSLB", kAllTypes | ZEL_SUPPORT_READ | ZEL_SUPPORT_WRITE},
    // Claims its files and then fails to open them (1013), or without an
    // error when the fixture's info says " Silent=1".
    {"TestBroken", "ZBAD", kAllTypes | ZEL_SUPPORT_READ},
    // Reads, never writes.
    {"TestReadOnly", "ZRDO", kAllTypes | ZEL_SUPPORT_3D | ZEL_SUPPORT_READ},
};

struct Store {
    std::mutex mutex;
    std::map<int, Fixture> fixtures;
    int next = 1;
    int create_errno = 0;         // a create that fails sets this errno
    std::string last_open_modes;  // the modes the last driver open received
    long query_offset = 0;        // where the last query found its stream
    int open_records = 0;         // records opened or created and not yet closed
};

inline Store &store() {
    static Store instance;
    return instance;
}

inline int add_fixture(Fixture fixture) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.fixtures[s.next] = std::move(fixture);
    return s.next++;
}

inline Fixture fixture(int id) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.fixtures.at(id);
}

inline int32_t slice_bytes(const Fixture &f) {
    return ZEL_DataTypeToBytes(f.type) * ZEL_DataTypeToBands(f.type) * f.width * f.height;
}

// A fixture whose byte i of slice s is s * 16 + i (low 8 bits).
inline Fixture counting_fixture(int32_t width, int32_t height, int32_t depth, int32_t volumes,
                                int32_t type = ZEL_UNSIGNED_CHAR) {
    Fixture f;
    f.width = width, f.height = height, f.depth = depth, f.volumes = volumes, f.type = type;
    for (int32_t s = 0; s < depth * volumes; ++s) {
        std::vector<uint8_t> bytes(static_cast<size_t>(slice_bytes(f)));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(s * 16 + i);
        f.slices.push_back(bytes);
    }
    return f;
}

inline bool write_text(const std::string &name, const std::string &text) {
    std::FILE *stream = std::fopen(name.c_str(), "wb");
    if (!stream) return false;
    const bool ok = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    return std::fclose(stream) == 0 && ok;
}

// Writes a file of `kind` that names fixture `id`.
inline void write_fixture_file(const std::string &name, FormatKind kind, int id) {
    write_text(name, std::string(kFormats[kind].magic) + " " + std::to_string(id) + "          \n");
}

// The fixture number of a file of `kind`, or 0.
inline int fixture_of_file(const char *name, FormatKind kind) {
    std::FILE *stream = std::fopen(name, "rb");
    if (!stream) return 0;
    char text[64] = {};
    const size_t got = std::fread(text, 1, sizeof text - 1, stream);
    std::fclose(stream);
    if (got < 5 || std::memcmp(text, kFormats[kind].magic, 4) != 0) return 0;
    return std::atoi(text + 5);
}

inline char *heap_text(const std::string &text) {
    auto *copy = static_cast<char *>(ZEL_Malloc(static_cast<uint32_t>(text.size() + 1)));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

inline ZEL_ImageFile *record_of(const char *name, const char *modes, int id, const Fixture &f) {
    auto *file = static_cast<ZEL_ImageFile *>(ZEL_Calloc(1, sizeof(ZEL_ImageFile)));
    file->FileName = heap_text(name);
    file->FileModes = heap_text(modes);
    file->DataType = f.type;
    file->Width = f.width;
    file->Height = f.height;
    file->Depth = f.depth;
    file->NumVols = f.volumes;
    file->BytesPerPixel = ZEL_DataTypeToBytes(f.type);
    file->BitsPerPixel = 8 * file->BytesPerPixel;
    file->BytesPerLine = file->BytesPerPixel * f.width;
    file->BytesPerImage = file->BytesPerLine * f.height;
    file->BytesPerVolume = file->BytesPerImage * f.depth;
    file->BytesPerFile = -1;
    file->PixelsPerImage = f.width * f.height;
    file->VoxelsPerVolume = file->PixelsPerImage * f.depth;
    file->VoxelsPerFile = file->VoxelsPerVolume * f.volumes;
    file->Colormap = f.colormap ? ZEL_CreateColormap(4) : nullptr;
    file->Info = heap_text(f.info);
    file->FormatData = new int(id);
    std::lock_guard<std::mutex> lock(store().mutex);
    ++store().open_records;
    return file;
}

inline int id_of(const ZEL_ImageFile *file) {
    return *static_cast<int *>(file->FormatData);
}

template <FormatKind Kind>
ZEL_ImageFile *open_format(const char *name, const char *modes) {
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        store().last_open_modes = modes;
    }
    const int id = fixture_of_file(name, Kind);
    if (!id) {
        ZEL_SetError(ZEL_CORRUPT_FILE, "Corrupt File");
        return nullptr;
    }
    const Fixture f = fixture(id);
    if (Kind == kBroken) {
        if (f.info.find("Silent=1") == std::string::npos)
            ZEL_SetError(ZEL_CORRUPT_FILE, "Corrupt File");
        return nullptr;
    }
    return record_of(name, modes, id, f);
}

inline int32_t seek_format(ZEL_ImageFile *file, int32_t volume, int32_t slice) {
    if (volume < 0 || volume >= file->NumVols || slice < 0 || slice >= file->Depth) return 0;
    file->CurrentVolume = volume;
    file->CurrentSlice = slice;
    return 1;
}

inline void advance(ZEL_ImageFile *file) {
    if (++file->CurrentSlice == file->Depth) {
        file->CurrentSlice = 0;
        ++file->CurrentVolume;
    }
}

inline ZEL_Image *read_format(ZEL_ImageFile *file, ZEL_Image *image) {
    const Fixture f = fixture(id_of(file));
    const int index = file->CurrentVolume * file->Depth + file->CurrentSlice;
    if (index == f.fail_read_at || index < 0 || index >= static_cast<int>(f.slices.size())) {
        ZEL_DestroyImage(image);
        ZEL_SetError(ZEL_CORRUPT_FILE, "Corrupt File");
        return nullptr;
    }
    std::memcpy(image->Mem, f.slices[index].data(), f.slices[index].size());
    advance(file);
    return image;
}

inline int32_t write_format(ZEL_ImageFile *file, const ZEL_Image *image) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    Fixture &f = s.fixtures.at(id_of(file));
    if (f.fail_write) {
        errno = ENOSPC;
        return 0;
    }
    const size_t index =
        static_cast<size_t>(file->CurrentVolume * file->Depth + file->CurrentSlice);
    if (f.slices.size() <= index) f.slices.resize(index + 1);
    const auto *bytes = static_cast<const uint8_t *>(image->Mem);
    f.slices[index].assign(bytes, bytes + slice_bytes(f));
    advance(file);
    return 1;
}

inline int32_t close_format(ZEL_ImageFile *file) {
    const int id = id_of(file);
    delete static_cast<int *>(file->FormatData);
    std::lock_guard<std::mutex> lock(store().mutex);
    --store().open_records;
    return store().fixtures.at(id).close_result;
}

template <FormatKind Kind>
ZEL_ImageFile *create_format(const char *name, ZEL_ImageFile *file) {
    Store &s = store();
    if (s.create_errno) {
        errno = s.create_errno;
        return nullptr;
    }
    Fixture f;
    f.width = file->Width, f.height = file->Height, f.depth = file->Depth, f.type = file->DataType;
    const int id = add_fixture(f);
    write_fixture_file(name, Kind, id);
    file->FormatData = new int(id);
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.open_records;
    return file;
}

template <FormatKind Kind>
int32_t query_format(const char *, std::FILE *stream, const char *header) {
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        store().query_offset = std::ftell(stream);
    }
    return std::memcmp(header, kFormats[Kind].magic, 4) == 0;
}

template <FormatKind Kind>
ZEL_ImageFormat format_record() {
    ZEL_ImageFormat f{};
    f.Extension = const_cast<char *>(kFormats[Kind].magic);
    f.Name = const_cast<char *>(kFormats[Kind].name);
    f.SupportFlags = kFormats[Kind].flags;
    f.OpenFunction = open_format<Kind>;
    f.SeekFunction = seek_format;
    f.ReadFunction = read_format;
    f.WriteFunction = Kind == kReadOnly ? nullptr : write_format;
    f.CloseFunction = close_format;
    f.CreateFunction = Kind == kReadOnly ? nullptr : create_format<Kind>;
    f.QueryFunction = query_format<Kind>;
    return f;
}

// The volume-file driver of slice-file lists: slice k is read from member k
// of FormatData through the front ends.
inline ZEL_Image *read_list_slice(ZEL_ImageFile *file, ZEL_Image *image) {
    const auto *names = static_cast<const ZEL_List *>(file->FormatData);
    ZEL_ImageFile *member = ZEL_OpenImageFile(names->Items[file->CurrentSlice], "r");
    if (!member) {
        ZEL_DestroyImage(image);
        return nullptr;
    }
    image = ZEL_ReadImageFile(member, image);
    ZEL_CloseImageFile(member);
    if (image) advance(file);
    return image;
}

inline int32_t close_list(ZEL_ImageFile *file) {
    ZEL_DestroyList(static_cast<ZEL_List *>(file->FormatData));
    return 1;
}

inline ZEL_ImageFormat volume_file_record() {
    ZEL_ImageFormat f{};
    f.Name = const_cast<char *>("ZEL_VolumeFile");
    f.SupportFlags = kAllTypes | ZEL_SUPPORT_3D | ZEL_SUPPORT_READ;
    f.SeekFunction = seek_format;
    f.ReadFunction = read_list_slice;
    f.CloseFunction = close_list;
    return f;
}

// Registers the test formats once per process (without the volume-file
// driver unless asked).
inline void register_test_formats(bool with_volume_file = true) {
    static std::once_flag once;
    std::call_once(once, [with_volume_file] {
        const ZEL_ImageFormat records[] = {format_record<kPlain>(),  format_record<kFlipped>(),
                                           format_record<kSliceA>(), format_record<kSliceB>(),
                                           format_record<kBroken>(), format_record<kReadOnly>()};
        for (const ZEL_ImageFormat &record : records)
            ZEL_ExtendImageFile(&record);
        if (with_volume_file) {
            const ZEL_ImageFormat list = volume_file_record();
            ZEL_ExtendImageFile(&list);
        }
    });
}

// A folder of its own for one test, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/zel_imagefiles_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

  private:
    std::string path_;
};

// A file of `kind` holding `f`, in `dir`.
inline std::string make_file(const TempDir &dir, const std::string &name, FormatKind kind,
                             Fixture f) {
    const std::string path = dir.file(name);
    write_fixture_file(path, kind, add_fixture(std::move(f)));
    return path;
}

}  // namespace zel_test
