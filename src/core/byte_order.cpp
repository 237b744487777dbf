// Byte-order swaps for file readers and writers, and bit-order reversal.
#include <array>
#include <cstring>
#include <utility>

#include "core/pixel.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

// Exchanges mirrored pairs from both ends inwards: for N = 4, bytes 0 and 3, then 1 and 2. Working
// on single bytes, it needs no alignment.
template <int N>
inline void reverse_bytes(void *pointer) {
    auto *b = static_cast<unsigned char *>(pointer);
    for (int i = 0; i < N / 2; ++i)
        std::swap(b[i], b[N - 1 - i]);
}

// `count` is in elements of N bytes packed without gaps, not in bytes.
template <int N>
void reverse_each(void *buffer, int64_t count) {
    auto *b = static_cast<unsigned char *>(buffer);
    for (int64_t i = 0; i < count; ++i)
        reverse_bytes<N>(b + i * N);
}

constexpr std::array<uint8_t, 256> make_bit_table() {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int k = 0; k < 8; ++k) {
            // Bit k moves to bit 7 - k, so 0x06 (bits 1 and 2) becomes 0x60 (bits 6 and 5).
            if (v & (1 << k)) r |= 1 << (7 - k);
        }
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}

// Built at compile time: immutable, so any thread may read it.
constexpr std::array<uint8_t, 256> kBitTable = make_bit_table();

}  // namespace
}  // namespace zel

extern "C" {

// A null pointer has nothing to swap; the swaps set no error.
ZEL_API void ZEL_SwapShort(void *pointer) {
    if (pointer) zel::reverse_bytes<2>(pointer);
}
ZEL_API void ZEL_SwapInt(void *pointer) {
    if (pointer) zel::reverse_bytes<4>(pointer);
}
ZEL_API void ZEL_SwapFloat(void *pointer) {
    ZEL_SwapInt(pointer);
}
// Swaps eight bytes whatever the width of the platform's `long`.
ZEL_API void ZEL_SwapLong(void *pointer) {
    if (pointer) zel::reverse_bytes<8>(pointer);
}
ZEL_API void ZEL_SwapDouble(void *pointer) {
    ZEL_SwapLong(pointer);
}

// `bytes` is a length in bytes; an odd last byte stays as it is: 7 gives three swapped pairs.
ZEL_API void ZEL_SwapBlock(void *buffer, int32_t bytes) {
    if (!buffer || bytes < 2) return;
    zel::reverse_each<2>(buffer, bytes / 2);
}

ZEL_API void ZEL_SwapImage(ZEL_Image *image) {
    if (!image || !image->Mem || image->PixelsPerImage <= 0) return;
    // Widened to 64 bits so that 2 * n below cannot overflow.
    const int64_t n = image->PixelsPerImage;
    zel::dispatch<zel::kAllTypes>(image->DataType, [&](auto tag) {
        using Tag = decltype(tag);
        // Each half of a complex pixel is swapped by itself; reversing all eight bytes would also
        // exchange the two halves. One-byte elements match neither branch and stay unchanged.
        if constexpr (Tag::is_complex) {
            zel::reverse_each<4>(image->Mem, 2 * n);  // real and imaginary in place
        } else if constexpr (sizeof(typename Tag::Element) > 1) {
            zel::reverse_each<sizeof(typename Tag::Element)>(image->Mem, n);
        }
    });
}

// Bytes keep their positions; `out` may equal `in`, since each byte is read before its place is
// written.
ZEL_API void ZEL_ReverseBits(const uint8_t *in, uint8_t *out, int32_t count) {
    if (!in || !out) return;
    for (int32_t i = 0; i < count; ++i)
        out[i] = zel::kBitTable[in[i]];
}

}  // extern "C"
