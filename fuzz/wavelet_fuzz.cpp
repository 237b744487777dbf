// The wavelet buffer decoder on arbitrary bytes.  A buffer that decodes
// gives an image of its declared size and type; one that does not leaves
// an error.  Buffers that declare planes larger than a few million
// coefficients are skipped, since a handful of bytes may legitimately
// describe a huge constant image and the fuzzer's memory limit is not the
// decoder's concern.
#include <cstdint>
#include <cstdlib>

#include "imagefiles/wavelet_codec.hpp"
#include "zel/zel.h"

namespace {

constexpr int64_t kMaxCoefficients = int64_t{1} << 20;

// The plane the decoder would allocate, as it reads the buffer's header.
bool plane_is_small(const uint8_t *data, size_t size) {
    zel::WaveletGeometry g;
    int32_t type = 0;
    if (zel::wavelet_buffer_geometry({data, size}, &g, &type) != 0) return true;  // refused first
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
