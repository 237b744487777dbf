// The image-file front ends: open, create, read, write, seek and close, each
// checking what every format has in common and dispatching to the file's
// format through the registry.
#include "imagefiles/image_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/info_string.hpp"
#include "core/safe_file.hpp"
#include "core/size.hpp"
#include "imagefiles/format_registry.hpp"
#include "imagefiles/row_order.hpp"

namespace zel {

// Carries image files through their life: open or create, read, write, seek and close, with two
// helpers for whole plain files at the end. Each operation works on a copy of the format's
// registry record, does the checks common to the formats, calls the format's own function, and
// supplies an error code where the format left none. Opening tries the modes text as a format
// name, then a multi-line list, then the raw format, and last asks the formats in turn. A file
// record owns its info, colormap, name and modes, which are freed after the format's close
// function has run.
char *heap_copy(const char *text) {
    const size_t bytes = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(ZEL_Malloc(static_cast<uint32_t>(bytes)));
    if (copy) std::memcpy(copy, text, bytes);
    return copy;
}

// Releases memory without calling the format's close function, so a file that a format has opened
// must go through that function first. It also takes half-built records from new_created_record.
void free_image_file_record(ZEL_ImageFile *file) {
    if (!file) return;
    ZEL_Free(file->Info);
    ZEL_DestroyColormap(file->Colormap);
    ZEL_Free(file->FileName);
    ZEL_Free(file->FileModes);
    ZEL_Free(file);
}

// A format without a close function counts as closed successfully, with result 1. The record is
// freed whatever the result, so the caller must not touch `file` afterwards.
int32_t close_through(const ZEL_ImageFormat &format, ZEL_ImageFile *file) {
    const int32_t result = format.CloseFunction ? format.CloseFunction(file) : 1;
    free_image_file_record(file);
    return result;
}

// The products are tested before any field is set, so a refusal leaves the counts unchanged and
// the 32-bit products below are computed after the test. For 3 bytes per pixel and 100 x 50 x 2, a
// line is 300 bytes, an image 15000 and the volume 30000, with 5000 pixels per image and 10000
// voxels.
bool fill_counts(ZEL_ImageFile *file) {
    const int64_t bpp = file->BytesPerPixel;
    if (checked_size(bpp, file->Width, file->Height, file->Depth) < 0 ||
        checked_size(file->Width, file->Height, file->Depth) < 0) {
        return false;
    }
    file->BytesPerLine = file->BytesPerPixel * file->Width;
    file->BytesPerImage = file->BytesPerLine * file->Height;
    file->BytesPerVolume = file->BytesPerImage * file->Depth;
    file->PixelsPerImage = file->Width * file->Height;
    file->VoxelsPerVolume = file->PixelsPerImage * file->Depth;
    return true;
}

namespace {

// The stream mode an open uses for a modes text: never the text itself.
enum class StreamMode { kRead, kUpdate, kCreates, kInvalid };

// The first character decides, and for 'r' a '+' anywhere after it: "r+b" and "rb+" both mean
// update. A modes text that is really a format name often ends as kInvalid, because the test is
// case-sensitive.
StreamMode stream_mode(const char *modes) {
    if (modes[0] == 'w' || modes[0] == 'a') return StreamMode::kCreates;
    if (modes[0] != 'r') return StreamMode::kInvalid;
    return std::strchr(modes, '+') ? StreamMode::kUpdate : StreamMode::kRead;
}

int32_t open_error(int system_error) {
    if (system_error == ENOENT) return ZEL_FILE_DOESNT_EXIST;
    if (system_error == EACCES) return ZEL_FILE_PERMISSION_ERROR;
    return ZEL_FILE_OPEN_ERROR;
}

// The default also covers an errno of 0, when a format's create function gave up without a failed
// system call.
int32_t create_error(int system_error) {
    switch (system_error) {
        case EACCES:
            return ZEL_FILE_PERMISSION_ERROR;
        case ENOSPC:
            return ZEL_NO_SPACE_ON_DEVICE;
        case EROFS:
            return ZEL_READ_ONLY_FILE_SYSTEM;
        default:
            return ZEL_IMAGE_FILE_CREATE_FAILED;
    }
}

// Sets the error of a failed write or close when the format set none.
void report_write_failure(int system_error, const ThreadErrors &driver) {
    // An error the format reported itself is more exact than one derived from errno, so it stays.
    if (driver.last() != ZEL_NO_ERROR) return;
    set_error(system_error == ENOSPC ? ZEL_NO_SPACE_ON_DEVICE : ZEL_IMAGE_WRITE_FAILED);
}

// The common tail of a successful open: the format's index and name.  On
// failure the file is closed again.
ZEL_ImageFile *opened(ZEL_ImageFile *file, const FormatEntry &entry) {
    file->DataFormat = entry.index;
    char *info = ZEL_PutStringInfo(".DataFormat", entry.format.Name, file->Info);
    // The returned pointer is stored before it is tested, so the close below works on the result
    // and not on the pointer handed to the call.
    file->Info = info;
    if (!info) {
        // The close comes before fail, so that the allocation failure is the error left behind
        // even if the format's close sets another.
        close_through(entry.format, file);
        return fail(ZEL_MALLOC_FAILED);
    }
    return file;
}

// A multi-line name: one member name per line.
ZEL_ImageFile *open_list(std::string_view name, const char *modes) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // "a\nb" gives the members "a" and "b". A newline at the very end gives one more, empty
    // member, because the rest after the last newline is added as well.
    for (size_t end; (end = name.find('\n', start)) != std::string_view::npos; start = end + 1) {
        lines.push_back(name.substr(start, end - start));
    }
    lines.push_back(name.substr(start));
    ZEL_List *list = ZEL_CreateList(static_cast<int32_t>(lines.size()));
    if (!list) return fail(ZEL_MALLOC_FAILED);
    for (size_t i = 0; i < lines.size(); ++i) {
        // A piece of `name` ends at a newline and not at a zero byte, so it needs a terminated
        // copy before heap_copy can measure it.
        const std::string member(lines[i]);
        list->Items[i] = heap_copy(member.c_str());
        if (!list->Items[i]) {
            ZEL_DestroyList(list);
            return fail(ZEL_MALLOC_FAILED);
        }
    }
    ZEL_ImageFile *file = ZEL_OpenImageFileList(list, modes);
    ZEL_DestroyList(list);
    if (file) {
        // The opened list stands for many slices, so the position of a single one must not stay in
        // its info. label_slice adds a SliceNumber for each slice when it is read.
        ZEL_RemoveInfo("SliceNumber", file->Info);
        ZEL_RemoveInfo("SliceLocation", file->Info);
    }
    return file;
}

// The file must exist, be readable and not be a folder.
int32_t check_existing(const char *name) {
    struct stat status {};
    if (::stat(name, &status) != 0) {
        // Any stat failure other than a refused permission is reported as a missing file.
        return errno == EACCES ? ZEL_FILE_PERMISSION_ERROR : ZEL_FILE_DOESNT_EXIST;
    }
    if (::access(name, R_OK) != 0) return ZEL_FILE_PERMISSION_ERROR;
    // On POSIX systems a folder can often be opened for reading and fails at the first read, so it
    // is turned away here.
    if (S_ISDIR(status.st_mode)) return ZEL_FILE_OPEN_ERROR;
    return ZEL_NO_ERROR;
}

// The caller passes its modes text as format_name, which must match a registered name exactly.
// Null is not final: it means no such format, or that the format could not open the file, and
// open_image_file then goes on with its other ways.
ZEL_ImageFile *open_named(const char *name, const char *format_name) {
    for (const FormatEntry &entry : visible_formats()) {
        if (std::strcmp(format_name, entry.format.Name) != 0) continue;
        ZEL_ImageFile *file =
            entry.format.OpenFunction ? entry.format.OpenFunction(name, "r") : nullptr;
        if (file) return opened(file, entry);
        break;
    }
    return nullptr;
}

// The format registered under "UNKNOWN", which takes raw files.
ZEL_ImageFile *open_unknown(const char *name) {
    const int32_t index = format_index("UNKNOWN");
    const std::optional<ZEL_ImageFormat> format = format_at(index);
    if (!format || !format->OpenFunction) return fail(ZEL_UNKNOWN_FORMAT);
    ZEL_ImageFile *file = format->OpenFunction(name, "r");
    if (!file) return nullptr;
    // The raw reader may have picked a format of its own (index 3).
    const int32_t chosen = file->DataFormat;
    // opened() overwrites DataFormat with the index of "UNKNOWN", so the reader's own choice has
    // to be saved before the call and put back after it. The info text keeps the name "UNKNOWN".
    file = opened(file, {index, *format});
    if (file && chosen == 3) file->DataFormat = 3;
    return file;
}

// The first bytes of the file, zero-filled to 4096 so that they always end
// in a zero byte; the stream is left at offset 0.
int32_t read_header(std::FILE *stream, std::vector<char> *header) {
    if (::fseeko(stream, 0, SEEK_END) != 0) return ZEL_FILE_OPEN_ERROR;
    const off_t size = ::ftello(stream);
    if (size < 0) return ZEL_FILE_OPEN_ERROR;
    // Files under 10 bytes are refused before any format is asked.
    if (size < 10) return ZEL_CORRUPT_FILE;
    header->assign(4096, 0);
    // A 100-byte file gives 100 bytes and 3996 zeros, and a 10000-byte file gives 4095 bytes and
    // one zero. Query functions can therefore treat the header as terminated text.
    const size_t wanted = size < 4095 ? static_cast<size_t>(size) : 4095;
    std::rewind(stream);
    if (std::fread(header->data(), 1, wanted, stream) != wanted) return ZEL_FILE_OPEN_ERROR;
    std::rewind(stream);
    return ZEL_NO_ERROR;
}

// Asks every readable format in index order whether the file is its own.
ZEL_ImageFile *probe(const char *name, const char *modes, std::FILE *stream,
                     const std::vector<char> &header) {
    const ThreadErrors drivers;
    for (const FormatEntry &entry : visible_formats()) {
        const ZEL_ImageFormat &format = entry.format;
        if (!(format.SupportFlags & ZEL_SUPPORT_READ)) continue;
        if (!format.QueryFunction || !format.OpenFunction) continue;
        // An earlier query may have moved the shared stream, so each format starts from offset 0.
        std::rewind(stream);
        if (!format.QueryFunction(name, stream, header.data())) continue;
        ZEL_ImageFile *file = format.OpenFunction(name, modes);
        // A format that claims the file but cannot open it does not end the search; the later
        // formats are still asked.
        if (file) return opened(file, entry);
    }
    const int32_t error = drivers.last();
    // A specific error from one of the formats is kept. No error, or just the general open error,
    // becomes ZEL_UNKNOWN_FORMAT.
    if (error == ZEL_NO_ERROR || error == ZEL_FILE_OPEN_ERROR) set_error(ZEL_UNKNOWN_FORMAT);
    return nullptr;
}

ZEL_ImageFile *open_image_file(const char *name, const char *modes) {
    // This comes before the modes are interpreted, so that a format whose name begins with 'w' or
    // 'a' is not mistaken for a request to create.
    if (ZEL_ImageFile *file = open_named(name, modes)) return file;
    const StreamMode mode = stream_mode(modes);
    // Create modes are turned down before the file system is touched, so an existing file cannot
    // be truncated through this path.
    if (mode == StreamMode::kCreates) return fail(ZEL_ILLEGAL_PARAMETER);
    // A list must branch off before check_existing, which would look for one file with the whole
    // text as its name.
    if (std::strchr(name, '\n')) return open_list(name, modes);
    if (const int32_t error = check_existing(name)) return fail(error);
    // Neither word begins with a lower-case 'r', so both would fail the kInvalid test below if it
    // came first.
    if (std::strcmp(modes, "UNKNOWN") == 0 || std::strcmp(modes, "RAWBITS") == 0) {
        return open_unknown(name);
    }
    if (mode == StreamMode::kInvalid) return fail(ZEL_FILE_OPEN_ERROR);
    errno = 0;
    // With '+' the file must be writable as well, so a read-only file fails here, before any
    // format sees it.
    std::FILE *stream = std::fopen(name, mode == StreamMode::kUpdate ? "r+b" : "rb");
    if (!stream) return fail(open_error(errno));
    std::vector<char> header;
    ZEL_ImageFile *file = nullptr;
    // An exception from the header buffer or the format list is held here so that the fclose below
    // still runs.
    const bool completed = completes_without_bad_alloc([&] {
        if (const int32_t error = read_header(stream, &header)) {
            set_error(error);
        } else {
            file = probe(name, modes, stream, header);
        }
    });
    std::fclose(stream);
    if (!completed) return fail(ZEL_MALLOC_FAILED);
    return file;
}

// The directory part of a new file's name must be a folder.
int32_t check_folder(const char *name) {
    const std::string_view text(name);
    const size_t slash = text.rfind('/');
    // "a.img" has no folder part and "/a.img" lies in the root, so neither needs a check.
    // "scans/a.img" has "scans" tested.
    if (slash == std::string_view::npos || slash == 0) return ZEL_NO_ERROR;
    const std::string folder(text.substr(0, slash));
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        return errno == EACCES ? ZEL_FILE_PERMISSION_ERROR : ZEL_DIRECTORY_DOESNT_EXIST;
    }
    return S_ISDIR(status.st_mode) ? ZEL_NO_ERROR : ZEL_DIRECTORY_DOESNT_EXIST;
}

// 0 stands for an unknown type, and create_image_file uses it to refuse one.
int32_t bits_per_pixel(int32_t type) {
    switch (type) {
        case ZEL_UNSIGNED_CHAR:
        case ZEL_SIGNED_CHAR:
            return 8;
        case ZEL_UNSIGNED_SHORT:
        case ZEL_SIGNED_SHORT:
            return 16;
        case ZEL_UNSIGNED_INT:
        case ZEL_SIGNED_INT:
        case ZEL_FLOAT:
            return 32;
        case ZEL_COMPLEX:
        case ZEL_DOUBLE_FLOAT:
            return 64;
        case ZEL_COLOR:
            return 24;
        default:
            return 0;
    }
}

// The record a format's create fills in: everything but the file itself.
ZEL_ImageFile *new_created_record(const char *name, int32_t index, int32_t width, int32_t height,
                                  int32_t depth, int32_t type) {
    // Zeroed memory matters here: if one of the copies below fails, the pointers not yet set are
    // null when the record is freed.
    auto *file = static_cast<ZEL_ImageFile *>(ZEL_Calloc(1, sizeof(ZEL_ImageFile)));
    if (!file) return nullptr;
    file->FileName = heap_copy(name);
    file->FileModes = static_cast<char *>(ZEL_Calloc(256, 1));
    file->Info = heap_copy("        ");
    if (!file->FileName || !file->FileModes || !file->Info) {
        free_image_file_record(file);
        return nullptr;
    }
    std::strcpy(file->FileModes, "w+");
    file->DataFormat = index;
    file->DataType = type;
    file->Width = width;
    file->Height = height;
    file->Depth = depth;
    file->NumVols = 1;
    file->BitsPerPixel = bits_per_pixel(type);
    file->BytesPerPixel = ZEL_DataTypeToBytes(type);
    // The result is not looked at because create_image_file has already tested the byte product
    // for the same sizes.
    fill_counts(file);
    // A new file has one volume, so the file totals equal the volume totals.
    file->BytesPerFile = file->BytesPerVolume;
    file->VoxelsPerFile = file->VoxelsPerVolume;
    return file;
}

// Which format a create names, and whether it can make such a file.
int32_t check_create_format(const char *format, int32_t depth, int32_t type, int32_t *index) {
    *index = format_index(format);
    // "ZEL_ImageFile" serves as another name for "TelvoraZEL", unless a format is registered under
    // that very name.
    if (*index < 0 && std::strcmp(format, "ZEL_ImageFile") == 0)
        *index = format_index("TelvoraZEL");
    const std::optional<ZEL_ImageFormat> entry = format_at(*index);
    if (!entry) return ZEL_UNKNOWN_FORMAT;
    if (!(entry->SupportFlags & ZEL_SUPPORT_WRITE)) return ZEL_IMAGE_FILE_CREATE_FAILED;
    // Data types are bits that share a word with the format's other support flags, so one AND
    // tells whether the type can be stored.
    if ((static_cast<uint32_t>(type) & entry->SupportFlags) == 0) return ZEL_ILLEGAL_DATATYPE;
    if (depth > 1 && !(entry->SupportFlags & ZEL_SUPPORT_3D)) return ZEL_INCOMPATIBLE_VOLUME;
    if (!entry->CreateFunction) return ZEL_IMAGE_FILE_CREATE_FAILED;
    return ZEL_NO_ERROR;
}

ZEL_ImageFile *create_image_file(const char *name, const char *format, int32_t width,
                                 int32_t height, int32_t depth, int32_t type) {
    if (const int32_t error = check_folder(name)) return fail(error);
    int32_t index = -1;
    if (const int32_t error = check_create_format(format, depth, type, &index)) return fail(error);
    // The flag test asks for just one common bit, so a mix of type bits could pass it. The switch
    // in bits_per_pixel recognises listed values alone and gives 0 for others.
    if (bits_per_pixel(type) == 0) return fail(ZEL_ILLEGAL_DATATYPE);
    if (checked_size(ZEL_DataTypeToBytes(type), width, height, depth) < 0) {
        return fail(ZEL_ILLEGAL_PARAMETER);
    }
    // The record is fetched again by index, and the visible table may have changed since the
    // check, so the result is tested once more.
    const std::optional<ZEL_ImageFormat> entry = format_at(index);
    if (!entry) return fail(ZEL_UNKNOWN_FORMAT);
    ZEL_ImageFile *file = new_created_record(name, index, width, height, depth, type);
    if (!file) return fail(ZEL_MALLOC_FAILED);
    errno = 0;
    const ThreadErrors driver;
    ZEL_ImageFile *created = entry->CreateFunction(name, file);
    if (!created) {
        // errno is saved first because freeing the record may change it. The record still belongs
        // to this function when a create function returns null, so such a function must not free
        // it.
        const int system_error = errno;
        free_image_file_record(file);
        if (driver.last() == ZEL_NO_ERROR) set_error(create_error(system_error));
        return nullptr;
    }
    char *info = ZEL_PutStringInfo("DataFormat", format, created->Info);
    created->Info = info;
    if (!info) {
        close_through(*entry, created);
        return fail(ZEL_MALLOC_FAILED);
    }
    return created;
}

// The image a read fills: the one passed when it fits the file, else new.
ZEL_Image *slice_image(const ZEL_ImageFile *file, ZEL_Image *image) {
    if (image && zel_CompatibleImage(file, image)) return image;
    // An image that does not fit is destroyed, so the caller's old pointer is dead and the
    // returned one must be used.
    ZEL_DestroyImage(image);
    return ZEL_CreateImage(nullptr, file->Width, file->Height, file->DataType);
}

// The file's metadata in a slice just read: info, colormap, position keys.
bool label_slice(const ZEL_ImageFile *file, ZEL_Image *image, int32_t volume, int32_t slice) {
    if (file->Info) {
        const InfoEdit merged = merge_info(file->Info, image->Info);
        image->Info = merged.info;
        // Other merge errors are tolerated; running out of memory alone fails the read.
        if (merged.error == ZEL_MALLOC_FAILED) return false;
    }
    image->Colormap = ZEL_CopyColormap(file->Colormap, image->Colormap);
    // A null colormap is normal for a file without one, and a failure just when the file has one
    // to copy.
    if (file->Colormap && !image->Colormap) return false;
    // The position keys are written where there is a choice: a file with one volume and one slice
    // gets neither.
    if (file->NumVols > 1) {
        image->Info = ZEL_PutNumericInfo("VolumeNumber", volume, image->Info);
        if (!image->Info) return false;
    }
    if (file->Depth > 1) {
        image->Info = ZEL_PutNumericInfo("SliceNumber", slice, image->Info);
        if (!image->Info) return false;
    }
    return true;
}

// A read that is refused leaves the image to the caller unless `consume`.
ZEL_Image *read_image_file(ZEL_ImageFile *file, ZEL_Image *image, bool consume) {
    ZEL_ImageFormat format{};
    // Refusals are collected first so that the rule on who keeps the image is applied in one
    // place. read_slice gives the image up even then, while ZEL_ReadImageFile leaves it to its
    // caller.
    int32_t refusal = ZEL_NO_ERROR;
    if (!format_of(file, &format)) {
        refusal = ZEL_UNKNOWN_FORMAT;
    } else if (!(format.SupportFlags & ZEL_SUPPORT_READ) || !format.ReadFunction) {
        refusal = ZEL_FORMAT_DOES_NOT_SUPPORT_READ;
    }
    if (refusal) {
        if (consume) ZEL_DestroyImage(image);
        return fail(refusal);
    }
    image = slice_image(file, image);
    if (!image) return fail(ZEL_MALLOC_FAILED);
    // The position is noted before the read because the format's function may move on to the next
    // slice, and the labels must name the one just read.
    const int32_t volume = file->CurrentVolume;
    const int32_t slice = file->CurrentSlice;
    const ThreadErrors driver;
    image = format.ReadFunction(file, image);
    // The image was handed to the format's function, so after a null result there is no pointer
    // left to destroy here.
    if (!image) {
        if (driver.last() == ZEL_NO_ERROR) set_error(ZEL_IMAGE_READ_FAILED);
        return nullptr;
    }
    if (!label_slice(file, image, volume, slice)) {
        ZEL_DestroyImage(image);
        return fail(ZEL_MALLOC_FAILED);
    }
    // This has to follow label_slice, because the decision looks at the image's info, which by
    // then includes the file's.
    if (flips_on_read(format.Name, image->Info)) return flip_rows_in_place(image);
    return image;
}

int32_t write_image_file(ZEL_ImageFile *file, const ZEL_Image *image) {
    ZEL_ImageFormat format{};
    if (!format_of(file, &format)) return fail(ZEL_UNKNOWN_FORMAT);
    if (!(format.SupportFlags & ZEL_SUPPORT_WRITE) || !format.WriteFunction) {
        return fail(ZEL_UNSUPPORTED_OPERATION);
    }
    if (!zel_CompatibleImage(file, image)) return fail(ZEL_INCOMPATIBLE_IMAGE);
    ZEL_Image *copy = nullptr;
    if (flips_on_write(format.Name, file->Info)) {
        // The caller's image is const, so the rows are turned in a copy that lives just for this
        // write.
        copy = flipped_rows_copy(image);
        if (!copy) return 0;
    }
    errno = 0;
    const ThreadErrors driver;
    const int32_t result = format.WriteFunction(file, copy ? copy : image);
    // Destroying the copy may change errno, so the value left by the write is saved before that.
    const int system_error = errno;
    ZEL_DestroyImage(copy);
    if (!result) report_write_failure(system_error, driver);
    return result;
}

}  // namespace

ZEL_Image *read_slice(ZEL_ImageFile *file, ZEL_Image *image) {
    return read_image_file(file, image, true);
}

}  // namespace zel

extern "C" {

ZEL_API ZEL_ImageFile *ZEL_OpenImageFile(const char *name, const char *modes) {
    zel::clear_error();
    std::fflush(stdout);
    if (!name || !modes) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    // The code inside builds vectors and strings that may throw, and an exception must not reach a
    // C caller.
    return zel::boundary([&] { return zel::open_image_file(name, modes); });
}

ZEL_API ZEL_ImageFile *ZEL_CreateImageFile(const char *name, const char *format, int32_t width,
                                           int32_t height, int32_t depth, int32_t type) {
    zel::clear_error();
    zel_InitializeFormatTable();
    if (!name || !format) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::boundary(
        [&] { return zel::create_image_file(name, format, width, height, depth, type); });
}

ZEL_API ZEL_Image *ZEL_ReadImageFile(ZEL_ImageFile *file, ZEL_Image *image) {
    // The error left by earlier calls is not cleared here, unlike in open, create, write and
    // close.
    if (!file) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::read_image_file(file, image, false);
}

ZEL_API int32_t ZEL_WriteImageFile(ZEL_ImageFile *file, const ZEL_Image *image) {
    zel::clear_error();
    if (!file || !image) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::write_image_file(file, image);
}

ZEL_API int32_t ZEL_SeekImageFile(ZEL_ImageFile *file, int32_t volume, int32_t slice) {
    if (!file) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    ZEL_ImageFormat format{};
    if (!zel::format_of(file, &format)) return zel::fail(ZEL_UNKNOWN_FORMAT);
    // The format's own function goes first, and a nonzero result is returned at once. The range
    // checks then explain a zero or a missing function: with NumVols 1 and Depth 20, slice 20
    // gives ZEL_BAD_SLICE_NUMBER. For a position in range, a missing function gives
    // ZEL_UNSUPPORTED_OPERATION, and a failed one keeps whatever error it set.
    if (format.SeekFunction) {
        const int32_t result = format.SeekFunction(file, volume, slice);
        if (result) return result;
    }
    if (volume < 0 || volume >= file->NumVols) return zel::fail(ZEL_BAD_VOLUME_NUMBER);
    if (slice < 0 || slice >= file->Depth) return zel::fail(ZEL_BAD_SLICE_NUMBER);
    if (!format.SeekFunction) return zel::fail(ZEL_UNSUPPORTED_OPERATION);
    return 0;
}

ZEL_API int32_t ZEL_CloseImageFile(ZEL_ImageFile *file) {
    zel::clear_error();
    if (!file) return zel::fail(ZEL_IMAGE_WRITE_FAILED);
    ZEL_ImageFormat format{};
    // A file whose format is no longer visible gets an empty record: no close function is called,
    // the memory is freed and the result is 1.
    if (!zel::format_of(file, &format)) format = ZEL_ImageFormat{};
    errno = 0;
    const zel::ThreadErrors driver;
    const int32_t result = format.CloseFunction ? format.CloseFunction(file) : 1;
    const int system_error = errno;
    zel::free_image_file_record(file);
    // 1 alone counts as success. Any other result is passed on unchanged, with an error set if the
    // format gave none.
    if (result != 1) zel::report_write_failure(system_error, driver);
    return result;
}

ZEL_API int32_t zel_CompatibleImage(const ZEL_ImageFile *file, const ZEL_Image *image) {
    if (!file || !image) return 0;
    const char *name = zel_DataFormatName(file);
    // For the screen the size does not matter, just the pixel type. Other files need the same
    // type, width and height; depth is not compared, since an image is one slice.
    if (name && std::strcmp(name, "TelvoraScreen") == 0) {
        return image->DataType == ZEL_UNSIGNED_CHAR || image->DataType == ZEL_COLOR;
    }
    return image->DataType == file->DataType && image->Width == file->Width &&
           image->Height == file->Height;
}

ZEL_API void *zel_ReadFile(const char *name, int32_t *size) {
    if (size) *size = 0;
    if (!name || !size) return nullptr;
    std::FILE *stream = std::fopen(name, "rb");
    if (!stream) return nullptr;
    void *buffer = nullptr;
    off_t length = -1;
    if (::fseeko(stream, 0, SEEK_END) == 0) length = ::ftello(stream);
    // The limit is tested before the length is narrowed to 32 bits. An empty file gives null and
    // size 0, just like a failure.
    if (length > 0 && length <= zel::kMaxRecordBytes && ::fseeko(stream, 0, SEEK_SET) == 0) {
        buffer = ZEL_Malloc(static_cast<uint32_t>(length));
        if (buffer && std::fread(buffer, 1, static_cast<size_t>(length), stream) !=
                          static_cast<size_t>(length)) {
            // A short read is dropped whole, so the caller gets the complete file or nothing.
            ZEL_Free(buffer);
            buffer = nullptr;
        }
    }
    std::fclose(stream);
    if (buffer) *size = static_cast<int32_t>(length);
    return buffer;
}

ZEL_API int32_t zel_WriteFile(const char *name, int32_t size, const void *buffer) {
    // A null buffer is accepted with size 0, in which case the write is skipped and the file is
    // committed empty.
    if (!name || size < 0 || (!buffer && size > 0)) return 0;
    return zel::boundary([&]() -> int32_t {
        zel::SafeFile file;
        if (!file.open(name)) return 0;
        const auto bytes = static_cast<size_t>(size);
        if (bytes && std::fwrite(buffer, 1, bytes, file.stream()) != bytes) return 0;
        // Streams buffer their data, so a full fwrite does not prove that the bytes arrived; the
        // result rests on the commit.
        return file.commit() ? 1 : 0;
    });
}

}  // extern "C"
