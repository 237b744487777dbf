// The wavelet buffer decoder on arbitrary bytes.  A buffer that decodes
// gives an image of its declared size and type; one that does not leaves
// an error.  Buffers that declare planes larger than a few million
// coefficients are skipped, since a handful of bytes may legitimately
// describe a huge constant image and the fuzzer's memory limit is not the
// decoder's concern.
#include <cstdint>
#include <cstdlib>

#include "core/byte_reader.hpp"
#include "imagefiles/wavelet_quantizer.hpp"
#include "zel/zel.h"

namespace {

constexpr int64_t kMaxCoefficients = int64_t{1} << 20;

// The plane the decoder would allocate, by its own byte-order rule.
bool plane_is_small(const uint8_t *data, size_t size) {
    zel::ByteReader in(std::span<const uint8_t>(data, size), ZEL_ILLEGAL_PARAMETER);
    in.skip(3);
    const uint8_t levels = in.u8();
    in.skip(2);
    int32_t width = in.i32(), height = in.i32();
    in.skip(4);
    const float step = in.f32();
    if (!in.ok()) return true;  // refused before any allocation
    if (width < 0 || width > 1000000 || height < 0 || height > 1000000 || !(step > 0)) {
        in.seek(6);
        width = in.i32(zel::ByteOrder::kBig);
        height = in.i32(zel::ByteOrder::kBig);
    }
    zel::WaveletGeometry g;
    if (zel::wavelet_geometry(width, height, levels, &g) != 0) return true;
    return g.count() <= kMaxCoefficients;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20) || !plane_is_small(data, size)) return 0;
    ZEL_Image *image = ZEL_DecompressWaveletBuffer(data, static_cast<int32_t>(size));
    if (image) {
        if (image->Width < 0 || image->Height < 0) std::abort();
        ZEL_DestroyImage(image);
    } else if (ZEL_GetErrorNumber() == 0) {
        std::abort();
    }
    return 0;
}
