// Arbitrary native files updated through the front ends.  The input's first
// byte gives a count n (its low three bits); the next 2n bytes are n
// operations of an opcode byte and an argument byte; the rest is the file.
// The file is opened with "r+", the operations run (writing a slice with a
// pattern, raising NumVols or Depth with or without a seek, adding a long
// info entry so the header outgrows its area, choosing the slice coding,
// flushing the header, reading a slice), the file is closed, reopened
// read-only and read slice by slice, and removed.  Every failure leaves an
// error number; a session whose every step succeeded leaves a file that
// opens again, and the last slice it wrote (when it was coded losslessly)
// reads back as written.  Files or growths beyond a few megabytes are not
// worked on, for the reason the read-only target gives.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "scratch_file.hpp"
#include "zel/zel.h"

namespace {

using zel_fuzz::require;
using zel_fuzz::slice_bytes;

constexpr int64_t kMaxSliceBytes = int64_t{1} << 20;
constexpr int64_t kMaxSlices = 1024;
constexpr int64_t kMaxFileBytes = int64_t{16} << 20;

bool small_enough(const ZEL_ImageFile *file, int64_t volumes, int64_t depth) {
    const int64_t slices = volumes * depth, bytes = slice_bytes(file);
    return bytes <= kMaxSliceBytes && slices <= kMaxSlices && slices * bytes <= kMaxFileBytes;
}

// A slice of the file's size and type whose bytes follow one of four
// patterns (flat, ramp, noise, mostly zeros), so every coding has work.
ZEL_Image *pattern_slice(const ZEL_ImageFile *file, uint8_t seed) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, file->Width, file->Height, file->DataType);
    if (!image) return nullptr;
    auto *bytes = static_cast<uint8_t *>(image->Mem);
    const int64_t count = slice_bytes(file);
    uint32_t noise = seed * 2654435761u + 1;
    for (int64_t i = 0; i < count; ++i) {
        noise = noise * 1664525u + 1013904223u;
        switch (seed & 3) {
            case 0:
                bytes[i] = seed;
                break;
            case 1:
                bytes[i] = static_cast<uint8_t>(i + seed);
                break;
            case 2:
                bytes[i] = static_cast<uint8_t>(noise >> 24);
                break;
            default:
                bytes[i] = i % 97 < 5 ? static_cast<uint8_t>(i) : 0;
                break;
        }
    }
    return image;
}

// The last slice written and its bytes, while nothing since may have
// changed it.
struct Written {
    int32_t volume = 0, slice = 0;
    std::vector<uint8_t> bytes;
};

struct Session {
    ZEL_ImageFile *file;
    bool all_succeeded = true;
    std::optional<Written> last;
};

// Records a step's outcome: a failure must leave an error number.
void outcome(Session &s, bool ok) {
    if (ok) return;
    require(ZEL_GetErrorNumber() != 0);
    s.all_succeeded = false;
    s.last.reset();
}

bool lossy(const ZEL_ImageFile *file) {
    return file->Info && std::strstr(file->Info, " WAVELET_COMPRESS=") != nullptr;
}

void write_slice(Session &s, uint8_t seed) {
    ZEL_Image *image = pattern_slice(s.file, seed);
    if (!image) return outcome(s, false);
    const int32_t volume = s.file->CurrentVolume, slice = s.file->CurrentSlice;
    const bool ok = ZEL_WriteImageFile(s.file, image) == 1;
    outcome(s, ok);
    if (ok && !lossy(s.file)) {
        const auto *bytes = static_cast<const uint8_t *>(image->Mem);
        s.last = Written{volume, slice, {bytes, bytes + slice_bytes(s.file)}};
    } else if (ok) {
        s.last.reset();
    }
    ZEL_DestroyImage(image);
}

void seek(Session &s, int32_t volume, int32_t slice) {
    outcome(s, ZEL_SeekImageFile(s.file, volume, slice) != 0);
}

// An index below `count`, or `count` itself now and then (a bad number).
int32_t pick(uint32_t bits, int32_t count) {
    return count > 0 ? static_cast<int32_t>(bits % (static_cast<uint32_t>(count) + 1)) : 0;
}

// NumVols (`depth` false) or Depth raised; a seek follows unless the
// argument's top bit says the close should find the growth.
void grow(Session &s, uint8_t arg, bool depth) {
    ZEL_ImageFile *f = s.file;
    const int32_t by = 1 + (arg & 3);
    const int64_t volumes = f->NumVols + (depth ? 0 : by), slices = f->Depth + (depth ? by : 0);
    if (!small_enough(f, volumes, slices)) return;
    f->NumVols = static_cast<int32_t>(volumes);
    f->Depth = static_cast<int32_t>(slices);
    if (arg & 0x80) return;
    const int32_t volume = f->NumVols - 1,
                  slice = slices > 0 ? static_cast<int32_t>((arg >> 2) % slices) : 0;
    const bool ok = ZEL_SeekImageFile(f, volume, slice) != 0;
    outcome(s, ok);
    if (!ok && (arg & 0x40)) {  // a host that gives up the growth
        f->NumVols = static_cast<int32_t>(volumes - (depth ? 0 : by));
        f->Depth = static_cast<int32_t>(slices - (depth ? by : 0));
    }
}

// A refused entry returns the info unchanged; null means the heap failed
// and the old info is gone.
void put_info(Session &s, char *info) {
    outcome(s, info != nullptr);
    s.file->Info = info;
}

void put_string(Session &s, const char *key, const char *value) {
    put_info(s, ZEL_PutStringInfo(key, value, s.file->Info));
}

void put_number(Session &s, const char *key, double value) {
    put_info(s, ZEL_PutNumericInfo(key, value, s.file->Info));
}

// The coding of later writes, chosen by the info keys the driver reads.
void choose_coding(Session &s, uint8_t arg) {
    char *&info = s.file->Info;
    switch (arg % 8) {
        case 0:
            for (const char *key :
                 {"WAVELET_COMPRESS", "Z_COMPRESS", ".Z_COMPRESS", "RL_COMPRESS", ".RL_COMPRESS"})
                ZEL_RemoveInfo(key, info);
            break;
        case 1:
            put_string(s, (arg & 8) ? ".Z_COMPRESS" : "Z_COMPRESS", "YES");
            break;
        case 2:
            put_string(s, (arg & 8) ? ".RL_COMPRESS" : "RL_COMPRESS", "YES");
            break;
        case 3:
            put_string(s, "WAVELET_COMPRESS", "YES");
            put_number(s, "WAVELET_LEVELS", (arg >> 3) % 4);
            put_number(s, "WAVELET_MB", (arg & 0x80) ? 0.0 : 0.5);
            break;
        case 4:
            ZEL_RemoveInfo(".CONTIG", info);
            break;
        case 5:
            put_string(s, ".CONTIG", "YES");
            break;
        case 6:
            put_number(s, ".InterlaceType", (arg & 8) ? 1 : 0);
            break;
        default:
            put_string(s, "FlushHeader", "YES");
            break;
    }
}

// An entry of up to about 8 KB, enough to push the header past a page.
void add_info(Session &s, uint8_t arg) {
    const std::string key = "Note" + std::to_string(arg & 3);
    put_string(s, key.c_str(),
               std::string(static_cast<size_t>(arg >> 2) * 128, 'a' + (arg & 3)).c_str());
}

void flush_header(Session &s) {
    const int32_t count = s.file->NumVols * s.file->Depth;
    outcome(s, zel_FlushImageFileHeader(s.file, count, count, 0) == 1);
}

void read_slice(Session &s) {
    ZEL_Image *image = ZEL_ReadImageFile(s.file, nullptr);
    outcome(s, image != nullptr);
    ZEL_DestroyImage(image);
}

void run(Session &s, uint8_t code, uint8_t arg) {
    ZEL_ImageFile *f = s.file;
    switch (code % 8) {
        case 0:
            seek(s, pick(arg >> 4, f->NumVols), pick(arg & 15, f->Depth));
            write_slice(s, code >> 3);
            break;
        case 1:
            write_slice(s, arg);
            break;
        case 2:
            grow(s, arg, false);
            break;
        case 3:
            grow(s, arg, true);
            break;
        case 4:
            add_info(s, arg);
            break;
        case 5:
            choose_coding(s, arg);
            break;
        case 6:
            flush_header(s);
            break;
        default:
            read_slice(s);
            break;
    }
}

// Reads every slice of the reopened file; the last written one must hold
// what was written when the whole session succeeded.
void read_back(const std::string &name, const Session &s) {
    ZEL_ImageFile *file = ZEL_OpenImageFile(name.c_str(), "r");
    if (!file) {
        require(ZEL_GetErrorNumber() != 0 && !s.all_succeeded);
        return;
    }
    ZEL_Image *image = nullptr;
    const int32_t volumes = small_enough(file, file->NumVols, file->Depth) ? file->NumVols : 0;
    for (int32_t v = 0; v < volumes; ++v) {
        for (int32_t z = 0; z < file->Depth; ++z) {
            require(ZEL_SeekImageFile(file, v, z) == 1);
            image = ZEL_ReadImageFile(file, image);
            // A slice of no bytes is stored as nothing, so a damaged table
            // may still place it past the file's end.
            const bool last =
                s.last && !s.last->bytes.empty() && s.last->volume == v && s.last->slice == z;
            if (!image) {
                require(ZEL_GetErrorNumber() != 0 && !(s.all_succeeded && last));
                continue;
            }
            require(image->Width == file->Width && image->Height == file->Height &&
                    image->DataType == file->DataType);
            if (last && s.all_succeeded) {
                require(std::memcmp(image->Mem, s.last->bytes.data(), s.last->bytes.size()) == 0);
            }
        }
    }
    ZEL_DestroyImage(image);
    require(ZEL_CloseImageFile(file) == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const size_t operations = data[0] & 7;
    if (size < 1 + 2 * operations) return 0;
    const uint8_t *ops = data + 1;
    const size_t skip = 1 + 2 * operations;
    const std::string name = zel_fuzz::write_input(data + skip, size - skip);
    if (name.empty()) return 0;
    ZEL_ImageFile *file = ZEL_OpenImageFile(name.c_str(), "r+");
    if (!file) {
        require(ZEL_GetErrorNumber() != 0);
    } else if (!small_enough(file, file->NumVols, file->Depth)) {
        ZEL_CloseImageFile(file);
    } else {
        Session session{file, true, std::nullopt};
        for (size_t i = 0; i < operations; ++i)
            run(session, ops[2 * i], ops[2 * i + 1]);
        const bool closed = ZEL_CloseImageFile(file) == 1;
        outcome(session, closed);
        read_back(name, session);
    }
    ::unlink(name.c_str());
    return 0;
}
