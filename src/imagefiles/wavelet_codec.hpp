// What a wavelet buffer declares, read without decoding it.
#pragma once

#include <cstdint>
#include <span>

#include "imagefiles/wavelet_quantizer.hpp"

namespace zel {

// The geometry and data type a wavelet buffer's fixed fields declare, read
// and checked as the decoder reads them: 0, or 5 "Illegal Parameter" when
// they are not a wavelet buffer's.  A few bytes may declare a huge image, so
// a reader that knows what it expects compares these before decoding.
int32_t wavelet_buffer_geometry(std::span<const uint8_t> buffer, WaveletGeometry *geometry,
                                int32_t *type);

}  // namespace zel
