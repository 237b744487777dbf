// Native volume files made through the public API only, for the real-data
// tests, the fuzz seeds and the benchmark: a new file of one volume whose
// slices are written compressed as asked and in either byte order.
//
// The library writes new files in the host's byte order; a big-endian file
// is made the way a host would meet one: the new file's " Endian=Little"
// line is overwritten in place by " Endian=BigEnd" (same length; any value
// but Little means big-endian), and the file is reopened for update, so the
// driver stores every later slice big-endian.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zel/zel.h"

namespace zel_test {

enum class NativeCoding { kRaw, kZlib, kRunLength, kWavelet };
enum class NativeOrder { kLittle, kBig };

inline const char *coding_label(NativeCoding c) {
    switch (c) {
        case NativeCoding::kRaw:
            return "raw";
        case NativeCoding::kZlib:
            return "zlib";
        case NativeCoding::kRunLength:
            return "runlength";
        case NativeCoding::kWavelet:
            return "wavelet";
    }
    return "?";
}

// The wavelet settings a file's info carries.
struct WaveletSettings {
    int32_t levels = 3;
    double step = 1.0;
    bool visual_weighting = false;
};

// Overwrites " Endian=Little" in the first page of the file; false when the
// file cannot be changed or holds no such line.
inline bool mark_big_endian(const std::string &name) {
    std::FILE *f = std::fopen(name.c_str(), "r+b");
    if (!f) return false;
    std::vector<char> page(4096, 0);
    const size_t got = std::fread(page.data(), 1, page.size(), f);
    const std::string text(page.data(), got);
    const size_t at = text.find("\n Endian=Little\n");
    bool ok = at != std::string::npos && std::fseek(f, static_cast<long>(at + 1), SEEK_SET) == 0 &&
              std::fwrite(" Endian=BigEnd", 1, 14, f) == 14;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Puts the info keys that make the file's slices `coding`; raw keeps the
// ".CONTIG" layout of a new file. Zlib is asked for by `zlib_key`:
// "Z_COMPRESS" is kept in the header, ".Z_COMPRESS" only asks for this
// session's writes.
inline bool ask_for_coding(ZEL_ImageFile *file, NativeCoding coding,
                           const WaveletSettings &wavelet = {},
                           const char *zlib_key = "Z_COMPRESS") {
    if (coding == NativeCoding::kRaw) return true;
    ZEL_RemoveInfo(".CONTIG", file->Info);
    switch (coding) {
        case NativeCoding::kZlib:
            file->Info = ZEL_PutStringInfo(zlib_key, "YES", file->Info);
            break;
        case NativeCoding::kRunLength:
            file->Info = ZEL_PutStringInfo("RL_COMPRESS", "YES", file->Info);
            break;
        default:
            file->Info = ZEL_PutStringInfo("WAVELET_COMPRESS", "YES", file->Info);
            if (file->Info) {
                file->Info = ZEL_PutNumericInfo("WAVELET_LEVELS", wavelet.levels, file->Info);
            }
            if (file->Info) file->Info = ZEL_PutNumericInfo("WAVELET_MB", wavelet.step, file->Info);
            if (file->Info && wavelet.visual_weighting) {
                file->Info = ZEL_PutStringInfo("WAVELET_HVSFlag", "YES", file->Info);
            }
            break;
    }
    return file->Info != nullptr;
}

// A new native file `name` (which should end in ".zel") of one volume,
// positioned at slice 0 and ready for its slices; null with the library's
// error, or with 1005 when the byte order could not be set.
inline ZEL_ImageFile *create_native_file(const std::string &name, int32_t width, int32_t height,
                                         int32_t depth, int32_t type, NativeCoding coding,
                                         NativeOrder order, const WaveletSettings &wavelet = {}) {
    ZEL_ImageFile *file =
        ZEL_CreateImageFile(name.c_str(), "TelvoraZEL", width, height, depth, type);
    if (file && order == NativeOrder::kBig) {
        const bool closed = ZEL_CloseImageFile(file) == 1;
        file = nullptr;
        if (!closed || !mark_big_endian(name)) {
            ZEL_SetError(ZEL_IMAGE_WRITE_FAILED, "cannot mark the file big-endian");
            return nullptr;
        }
        file = ZEL_OpenImageFile(name.c_str(), "r+");
    }
    if (file && !ask_for_coding(file, coding, wavelet)) {
        ZEL_CloseImageFile(file);
        return nullptr;
    }
    return file;
}

// The size of a file in bytes, -1 when it cannot be opened.
inline int64_t native_file_size(const std::string &name) {
    std::FILE *f = std::fopen(name.c_str(), "rb");
    if (!f) return -1;
    const long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    std::fclose(f);
    return size;
}

}  // namespace zel_test
