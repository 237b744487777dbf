// Writes the seed files of the native-file fuzz target into the folder given
// as the only argument (normally fuzz/corpus/native_file): small native
// files of every slice coding in both byte orders, colour files (planar,
// interlaced, compressed), a file with a colormap and info entries, and a
// file grown by a second volume.  Each stays below 8 KB.  Not built by
// default: cmake --build --preset fuzz --target native_file_seeds.
#include <cstdio>
#include <string>
#include <vector>

#include "native_files.hpp"
#include "zel/zel.h"

namespace {

using zel_test::NativeCoding;
using zel_test::NativeOrder;

struct Seed {
    const char *name;
    int32_t type;
    NativeCoding coding;
    NativeOrder order;
    int32_t volumes = 1;
    bool interlaced = false;
    bool colormap = false;
};

// Voxel (x, y) of slice z of volume v: a ramp with a flat run, so run-length
// and zlib have something to code.
ZEL_Image *seed_slice(int32_t type, int32_t width, int32_t height, int32_t z, int32_t v) {
    ZEL_Image *image = ZEL_CreateImage(nullptr, width, height, type);
    if (!image) return nullptr;
    for (int16_t y = 0; y < height; ++y) {
        for (int16_t x = 0; x < width; ++x) {
            const ZEL_Point2 p{x, y};
            const double value = x < 2 ? 7.0 : x + 10.0 * y + 30.0 * z + 60.0 * v - 20.0;
            ZEL_PutPixel(image, &p, type == ZEL_COLOR ? value * 65793.0 : value);
        }
    }
    return image;
}

bool write_volume(ZEL_ImageFile *file, int32_t volume, bool colormap) {
    if (!ZEL_SeekImageFile(file, volume, 0)) return false;
    for (int32_t z = 0; z < file->Depth; ++z) {
        ZEL_Image *slice = seed_slice(file->DataType, file->Width, file->Height, z, volume);
        if (slice && colormap) {
            slice->Colormap = ZEL_CreateColormap(4);
            for (int32_t i = 0; slice->Colormap && i < 4; ++i) {
                slice->Colormap->Red[i] = static_cast<uint8_t>(60 * i);
                slice->Colormap->Blue[i] = static_cast<uint8_t>(255 - 60 * i);
            }
        }
        const bool ok = slice && ZEL_WriteImageFile(file, slice) == 1;
        ZEL_DestroyImage(slice);
        if (!ok) return false;
    }
    return true;
}

bool make_seed(const std::string &folder, const Seed &seed) {
    const std::string name = folder + "/" + seed.name + ".zel";
    const zel_test::WaveletSettings wavelet{2, 0.5, false};
    ZEL_ImageFile *file =
        zel_test::create_native_file(name, 6, 5, 3, seed.type, seed.coding, seed.order, wavelet);
    if (!file) return false;
    if (seed.interlaced) file->Info = ZEL_PutNumericInfo(".InterlaceType", 1, file->Info);
    if (seed.colormap) {
        file->Info = ZEL_PutStringInfo("Modality", "MR", file->Info);
        file->Info = ZEL_PutNumericInfo("VoxelWidth", 0.5, file->Info);
    }
    bool ok = file->Info && write_volume(file, 0, seed.colormap);
    for (int32_t v = 1; ok && v < seed.volumes; ++v) {
        file->NumVols = v + 1;  // grown by whole volumes, then a seek
        ok = write_volume(file, v, false);
    }
    ok = ZEL_CloseImageFile(file) == 1 && ok;
    const int64_t size = zel_test::native_file_size(name);
    if (ok && size >= 8192)
        std::printf("%s: %lld bytes, too large\n", name.c_str(), static_cast<long long>(size));
    return ok && size < 8192;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s folder\n", argv[0]);
        return 2;
    }
    const NativeOrder le = NativeOrder::kLittle, be = NativeOrder::kBig;
    const Seed seeds[] = {
        {"raw_uchar_le", ZEL_UNSIGNED_CHAR, NativeCoding::kRaw, le},
        {"raw_short_le", ZEL_SIGNED_SHORT, NativeCoding::kRaw, le},
        {"raw_short_be", ZEL_SIGNED_SHORT, NativeCoding::kRaw, be},
        {"raw_double_be", ZEL_DOUBLE_FLOAT, NativeCoding::kRaw, be},
        {"raw_complex_le", ZEL_COMPLEX, NativeCoding::kRaw, le},
        {"zlib_ushort_le", ZEL_UNSIGNED_SHORT, NativeCoding::kZlib, le},
        {"zlib_ushort_be", ZEL_UNSIGNED_SHORT, NativeCoding::kZlib, be},
        {"zlib_float_be", ZEL_FLOAT, NativeCoding::kZlib, be},
        {"runlength_int_le", ZEL_SIGNED_INT, NativeCoding::kRunLength, le},
        {"runlength_int_be", ZEL_SIGNED_INT, NativeCoding::kRunLength, be},
        {"wavelet_uchar_le", ZEL_UNSIGNED_CHAR, NativeCoding::kWavelet, le},
        {"wavelet_short_be", ZEL_SIGNED_SHORT, NativeCoding::kWavelet, be},
        {"colour_planar", ZEL_COLOR, NativeCoding::kRaw, le},
        {"colour_interlaced", ZEL_COLOR, NativeCoding::kRaw, le, 1, true},
        {"colour_zlib", ZEL_COLOR, NativeCoding::kZlib, le},
        {"colour_runlength", ZEL_COLOR, NativeCoding::kRunLength, le},
        {"colormap_info", ZEL_UNSIGNED_CHAR, NativeCoding::kRaw, le, 1, false, true},
        {"grown_raw_2vols", ZEL_UNSIGNED_SHORT, NativeCoding::kRaw, le, 2},
        {"grown_zlib_3vols", ZEL_SIGNED_SHORT, NativeCoding::kZlib, be, 3},
    };
    int failures = 0;
    for (const Seed &seed : seeds) {
        if (!make_seed(argv[1], seed)) {
            std::fprintf(stderr, "%s: failed (%d %s)\n", seed.name, ZEL_GetErrorNumber(),
                         ZEL_GetErrorMessage());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
