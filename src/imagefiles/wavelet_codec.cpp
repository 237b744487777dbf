// The wavelet-compressed image buffer: its writer, its bounded reader and
// the three exported functions that drive the signal path.
//
// Buffer layout, multi-byte fields little-endian as this library writes
// them (a reader also takes the other byte order, see read_header):
//   0  2  magic 0x40 0x1F        2  1  0x50          3  1  levels L
//   4  1  visual-weighting flag  5  1  type code     6  4  width
//   10 4  height                 14 4  mean M        18 4  step (float)
//   22 1  LL-table flag, then with it N (4 bytes) and N bytes of LL
//   differences plus 128; then the code count S (4 bytes), the serialised
//   Huffman tree and the packed code bits.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "core/boundary.hpp"
#include "core/byte_reader.hpp"
#include "core/error.hpp"
#include "core/info_string.hpp"
#include "core/size.hpp"
#include "imagefiles/huffman.hpp"
#include "imagefiles/wavelet_codec.hpp"
#include "imagefiles/wavelet_quantizer.hpp"
#include "imagefiles/wavelet_transform.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

constexpr uint8_t kMagic[3] = {0x40, 0x1F, 0x50};
constexpr size_t kFixedBytes = 23;
constexpr int32_t kMaxUnswappedSize = 1000000;

// The type code a buffer carries for a data type; 0 for a type the codec
// cannot compress.
uint8_t buffer_code_of(int32_t type) {
    switch (type) {
        case ZEL_UNSIGNED_CHAR:
            return 1;
        case ZEL_SIGNED_CHAR:
            return 9;
        case ZEL_UNSIGNED_SHORT:
            return 4;
        case ZEL_SIGNED_SHORT:
            return 3;
        case ZEL_UNSIGNED_INT:
            return 25;
        case ZEL_SIGNED_INT:
            return 24;
        case ZEL_FLOAT:
            return 26;
        default:
            return 0;
    }
}

int32_t type_of_buffer_code(uint8_t code) {
    switch (code) {
        case 9:
            return ZEL_SIGNED_CHAR;
        case 4:
            return ZEL_UNSIGNED_SHORT;
        case 2:
        case 3:
            return ZEL_SIGNED_SHORT;
        case 25:
            return ZEL_UNSIGNED_INT;
        case 24:
            return ZEL_SIGNED_INT;
        case 26:
            return ZEL_FLOAT;
        default:
            return ZEL_UNSIGNED_CHAR;
    }
}

void print_flushed(const char *text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Runs `f`, which allocates work space; false after the allocation message
// when memory runs out.
template <class F>
bool with_work_space(F &&f) {
    if (completes_without_bad_alloc(f)) return true;
    print_flushed("\nERROR: check_malloc() unable to allocate sufficient memory!\n");
    return false;
}

// A work array of `count` elements, or false after the allocation message.
template <class T>
bool allocate_work(std::vector<T> &work, int64_t count) {
    return with_work_space([&] { work.assign(static_cast<size_t>(count), T{}); });
}

// The plane of `g` transformed in place (direction 1 forward, -1 inverse),
// or false after the allocation message.
bool transform(std::span<float> plane, const WaveletGeometry &g, int32_t direction) {
    return with_work_space([&] {
        zel_WaveletTransform2D(plane, g.padded_width, g.padded_height, g.levels, direction);
    });
}

// Progress of one compression; off when the image's info says
// "WAVELET_PROGRESS" is "NO".
class Progress {
  public:
    explicit Progress(const char *info) {
        // The internal lookup sets no error: a missing key is the default.
        const std::optional<std::string_view> value =
            info ? string_info("WAVELET_PROGRESS", info) : std::nullopt;
        on_ = !(value && *value == "NO");
    }
    // False (with 950 "User Interrupt" set) when the host asked to stop.
    bool report(int32_t percent) {
        if (!on_ || ZEL_Progress(percent) != 0) return true;
        set_error(ZEL_USER_INTERRUPT);
        return false;
    }

  private:
    bool on_ = true;
};

// The image as the zero-padded float plane of its geometry: the one place
// where the codec calls the image operations.
ZEL_Image *padded_float_image(ZEL_Image *image, const WaveletGeometry &g) {
    ZEL_Image *as_float = ZEL_ConvertImage(image, ZEL_FLOAT, nullptr);
    if (!as_float) return nullptr;
    const ZEL_Point2 offset{static_cast<int16_t>(g.x_offset), static_cast<int16_t>(g.y_offset)};
    // The float image is the output argument: padding replaces it.
    return ZEL_PadImage(as_float, g.padded_width, g.padded_height, &offset, ZEL_PAD_ZERO, as_float);
}

struct ImageRelease {
    void operator()(ZEL_Image *image) const { ZEL_DestroyImage(image); }
};

// Everything a buffer holds besides its fixed fields.
struct Coded {
    WaveletGeometry geometry;
    uint8_t flag = 0;
    uint8_t type_code = 0;
    int32_t mean = 0;
    float step = 0;
    QuantizedPlane quantized;
    int32_t code_count = 0;
    HuffmanEncoded huffman;
};

// Little-endian fields into a buffer of the exact length.
class FieldWriter {
  public:
    explicit FieldWriter(uint8_t *to) : p_(to) {}
    void u8(uint8_t v) { *p_++ = v; }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            *p_++ = static_cast<uint8_t>(v >> (8 * i));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void bytes(const std::vector<uint8_t> &v) {
        if (!v.empty()) std::memcpy(p_, v.data(), v.size());
        p_ += v.size();
    }

  private:
    uint8_t *p_;
};

int64_t buffer_length(const Coded &c) {
    int64_t length = kFixedBytes + 4 + static_cast<int64_t>(c.huffman.tree.size()) +
                     static_cast<int64_t>(c.huffman.bits.size());
    if (c.quantized.ll_table) length += 4 + c.quantized.ll_count;
    return length;
}

// The signal path up to the symbols: 0 or an error number.
int32_t quantize_image(ZEL_Image *image, Coded &c, Progress &progress) {
    const std::unique_ptr<ZEL_Image, ImageRelease> padded(padded_float_image(image, c.geometry));
    if (!padded) return ZEL_MALLOC_FAILED;
    const WaveletGeometry &g = c.geometry;
    const std::span<float> plane(static_cast<float *>(padded->Mem), static_cast<size_t>(g.count()));
    if (!progress.report(10)) return ZEL_USER_INTERRUPT;
    if (!transform(plane, g, 1)) return ZEL_MALLOC_FAILED;
    if (!zel_WaveletRemoveMean(plane, g, &c.mean) ||
        !zel_WaveletQuantize(plane, g, c.step, c.flag != 0, &c.quantized)) {
        return ZEL_ILLEGAL_PARAMETER;
    }
    return progress.report(25) ? 0 : ZEL_USER_INTERRUPT;
}

// Zero-run and Huffman coding of the symbols: 0 or an error number.
int32_t code_symbols(Coded &c, Progress &progress) {
    if (!progress.report(30)) return ZEL_USER_INTERRUPT;
    const std::span<const int16_t> all(c.quantized.symbols);
    const size_t skipped = c.quantized.ll_table ? static_cast<size_t>(c.quantized.ll_count) : 0;
    std::vector<uint16_t> codes;
    if (!run_length_encode_zeros(all.subspan(skipped), &codes)) return ZEL_ILLEGAL_PARAMETER;
    c.code_count = static_cast<int32_t>(codes.size());
    if (!progress.report(35) || !progress.report(40)) return ZEL_USER_INTERRUPT;
    c.huffman = zel_HuffmanEncode(codes);
    if (!progress.report(45) || !progress.report(50)) return ZEL_USER_INTERRUPT;
    return 0;
}

// Fills the buffer field by field: 0 or 950.
int32_t write_buffer(const Coded &c, uint8_t *buffer, Progress &progress) {
    FieldWriter out(buffer);
    for (uint8_t b : kMagic)
        out.u8(b);
    out.u8(static_cast<uint8_t>(c.geometry.levels));
    out.u8(c.flag);
    out.u8(c.type_code);
    out.i32(c.geometry.width);
    out.i32(c.geometry.height);
    out.i32(c.mean);
    out.f32(c.step);
    out.u8(c.quantized.ll_table ? 1 : 0);
    if (c.quantized.ll_table) {
        out.i32(c.quantized.ll_count);
        for (int32_t i = 0; i < c.quantized.ll_count; ++i) {
            out.u8(static_cast<uint8_t>(c.quantized.symbols[static_cast<size_t>(i)] + 128));
        }
    }
    if (!progress.report(60)) return ZEL_USER_INTERRUPT;
    out.i32(c.code_count);
    if (!progress.report(65)) return ZEL_USER_INTERRUPT;
    out.bytes(c.huffman.tree);
    out.bytes(c.huffman.bits);
    if (!progress.report(75)) return ZEL_USER_INTERRUPT;
    return 0;
}

// Validates the arguments and fills the parameters of `c`: 0 or an error.
int32_t prepare(ZEL_Image *image, int32_t levels, int32_t flag, double step, Coded &c) {
    if (!image) return ZEL_ILLEGAL_PARAMETER;
    c.type_code = buffer_code_of(image->DataType);
    if (c.type_code == 0) return ZEL_ILLEGAL_DATATYPE;
    c.step = static_cast<float>(step);
    if (!(step > 0) || !std::isfinite(c.step) || !(c.step > 0)) return ZEL_ILLEGAL_PARAMETER;
    // The flag travels as one byte; weighting follows that byte, so the
    // buffer decodes with the schedule it was coded with.
    c.flag = static_cast<uint8_t>(flag & 0xFF);
    // A reader takes a larger width or height as a sign of the other byte
    // order, so such a buffer could not be read back.
    if (image->Width > kMaxUnswappedSize || image->Height > kMaxUnswappedSize) {
        return ZEL_ILLEGAL_PARAMETER;
    }
    return wavelet_geometry(image->Width, image->Height, levels, &c.geometry);
}

// The exported function has set *size to 0 already.
uint8_t *compress(ZEL_Image *image, int32_t levels, int32_t flag, double step, int32_t *size) {
    Coded c;
    int32_t error = prepare(image, levels, flag, step, c);
    if (error) return fail(error);
    Progress progress(image->Info);
    error = quantize_image(image, c, progress);
    if (!error) error = code_symbols(c, progress);
    if (error) return fail(error);
    const int64_t length = buffer_length(c);
    if (length > kMaxRecordBytes) return fail(ZEL_ILLEGAL_PARAMETER);
    auto *buffer = static_cast<uint8_t *>(ZEL_Malloc(static_cast<uint32_t>(length)));
    if (!buffer) return fail(ZEL_MALLOC_FAILED);
    error = write_buffer(c, buffer, progress);
    c = Coded();
    if (!error && !progress.report(90)) error = ZEL_USER_INTERRUPT;
    if (error) {
        ZEL_Free(buffer);
        return fail(error);
    }
    if (size) *size = static_cast<int32_t>(length);
    return buffer;
}

// The fields of a buffer up to the LL-table flag.
struct Header {
    WaveletGeometry geometry;
    bool weighting = false;
    int32_t type = ZEL_UNSIGNED_CHAR;
    int32_t mean = 0;
    float step = 0;
    ByteOrder order = ByteOrder::kLittle;
};

bool looks_swapped(int32_t width, int32_t height, float step) {
    return width < 0 || width > kMaxUnswappedSize || height < 0 || height > kMaxUnswappedSize ||
           !(step > 0);
}

// Reads and checks the fixed fields: 0 or 5.  A width or height that is
// negative or above 1000000, or a step not above 0, marks a buffer of the
// other byte order; its 32-bit fields are then swapped.
int32_t read_header(ByteReader &in, Header &h) {
    uint8_t magic[3] = {};
    in.read(magic);
    const uint8_t levels = in.u8();
    h.weighting = in.u8() != 0;
    h.type = type_of_buffer_code(in.u8());
    if (!in.ok() || std::memcmp(magic, kMagic, 3) != 0) return ZEL_ILLEGAL_PARAMETER;
    int32_t width = in.i32(), height = in.i32();
    h.mean = in.i32();
    h.step = in.f32();
    if (!in.ok()) return ZEL_ILLEGAL_PARAMETER;
    if (looks_swapped(width, height, h.step)) {
        h.order = ByteOrder::kBig;
        in.set_order(h.order);
        in.seek(6);
        width = in.i32();
        height = in.i32();
        h.mean = in.i32();
        h.step = in.f32();
    }
    if (!(h.step > 0) || !std::isfinite(h.step)) return ZEL_ILLEGAL_PARAMETER;
    return wavelet_geometry(width, height, levels, &h.geometry);
}

// The coded part of a buffer after the fixed fields, read and checked
// against the bytes before any plane-sized array exists.
struct Stream {
    std::span<const uint8_t> table;  // LL differences plus 128
    int32_t code_count = 0;
    HuffmanReadTree tree;
    std::vector<uint16_t> codes;  // decoded codes, when the tree has two or more leaves
};

// Decodes the codes that the zero-run decoder will take (it stops once
// `capacity` values are filled): false when the bits end first.  Every code
// takes at least one bit, so the codes kept are bounded by the bytes.
bool decode_codes(Stream &s, BitSource bits, uint64_t capacity) {
    s.codes.reserve(static_cast<size_t>(s.code_count));
    uint64_t filled = 0;
    for (int32_t i = 0; i < s.code_count && filled < capacity; ++i) {
        uint16_t code = 0;
        if (!zel_HuffmanDecodeSymbol(s.tree, bits, &code)) return false;
        s.codes.push_back(code);
        filled += (code & 0x8000) ? uint64_t{1} << (code & 31) : 1;
    }
    return true;
}

// Reads the LL table, the code count, the tree and the bits of a plane of
// `count` symbols: 0 or 5.
int32_t read_stream(ByteReader &in, int64_t count, Stream &s) {
    const bool table = in.u8() != 0;
    if (table) {
        const int32_t n = in.i32();
        if (!in.ok() || n < 0 || n > count || static_cast<size_t>(n) > in.remaining()) {
            return ZEL_ILLEGAL_PARAMETER;
        }
        s.table = in.take(static_cast<size_t>(n));
    }
    const std::span<const uint8_t> stored = in.rest().first(std::min<size_t>(4, in.remaining()));
    s.code_count = in.i32();
    if (!in.ok() || s.code_count < 0) return ZEL_ILLEGAL_PARAMETER;
    if (std::getenv("DEBUGIO")) {
        ByteReader raw(stored, ZEL_ILLEGAL_PARAMETER, ByteOrder::kLittle);
        std::fprintf(stderr, "symbol_stream_length=%d \n", raw.i32());
        std::fflush(stderr);
    }
    const TreeRead read = zel_HuffmanReadTree(in, &s.tree);
    if (read == TreeRead::kBadByte) {
        print_flushed("Error Reading Huffman Tree!\n");
        print_flushed("Error Reading HuffmanTree2\n");
    }
    if (read != TreeRead::kOk) return ZEL_ILLEGAL_PARAMETER;
    if (s.tree.leaves == 1) return 0;  // its codes take no bits
    const BitSource bits(in.rest());
    if (static_cast<uint64_t>(s.code_count) > bits.bits_left()) return ZEL_ILLEGAL_PARAMETER;
    const auto capacity = static_cast<uint64_t>(count) - s.table.size();
    return decode_codes(s, bits, capacity) ? 0 : ZEL_ILLEGAL_PARAMETER;
}

// The symbols of a checked stream: the LL table, then the zero-run codes.
void expand_symbols(const Stream &s, std::span<int16_t> symbols) {
    for (size_t i = 0; i < s.table.size(); ++i)
        symbols[i] = static_cast<int16_t>(s.table[i] - 128);
    ZeroRunDecoder decoder(symbols.subspan(s.table.size()));
    if (s.tree.leaves == 1) {
        const uint16_t code = s.tree.nodes[0].code;
        for (int32_t i = 0; i < s.code_count && decoder.put(code); ++i) {
        }
        return;
    }
    for (uint16_t code : s.codes) {
        if (!decoder.put(code)) break;
    }
}

ZEL_Image *decompress(const uint8_t *buffer, int32_t length) {
    if (!buffer || length < 0) return fail(ZEL_ILLEGAL_PARAMETER);
    ByteReader in(std::span<const uint8_t>(buffer, static_cast<size_t>(length)),
                  ZEL_ILLEGAL_PARAMETER, ByteOrder::kLittle);
    Header h;
    int32_t error = read_header(in, h);
    if (error) return fail(error);
    const WaveletGeometry &g = h.geometry;
    Stream stream;
    error = read_stream(in, g.count(), stream);
    if (error) return fail(error);
    std::vector<int16_t> symbols;
    std::vector<float> plane;
    if (!allocate_work(symbols, g.count())) return fail(ZEL_MALLOC_FAILED);
    expand_symbols(stream, symbols);
    stream = Stream();
    if (!allocate_work(plane, g.count())) return fail(ZEL_MALLOC_FAILED);
    zel_WaveletDequantize(symbols, g, h.step, h.weighting, plane);
    symbols = {};
    zel_WaveletAddMean(plane, g, h.mean);
    if (!transform(plane, g, -1)) return fail(ZEL_MALLOC_FAILED);
    ZEL_Image *image = ZEL_CreateImage(nullptr, g.width, g.height, h.type);
    if (!image) return nullptr;
    zel_WaveletFloatToImage(plane, g, image);
    return image;
}

}  // namespace

int32_t wavelet_buffer_geometry(std::span<const uint8_t> buffer, WaveletGeometry *geometry,
                                int32_t *type) {
    ByteReader in(buffer, ZEL_ILLEGAL_PARAMETER, ByteOrder::kLittle);
    Header h;
    if (const int32_t error = read_header(in, h)) return error;
    *geometry = h.geometry;
    *type = h.type;
    return 0;
}

}  // namespace zel

extern "C" {

ZEL_API uint8_t *ZEL_WaveletCompressImage(ZEL_Image *image, int32_t levels, int32_t flag,
                                          double step, int32_t *size) {
    if (size) *size = 0;
    return zel::boundary([&] { return zel::compress(image, levels, flag, step, size); });
}

ZEL_API ZEL_Image *ZEL_DecompressWaveletBuffer(const uint8_t *buffer, int32_t length) {
    return zel::boundary([&] { return zel::decompress(buffer, length); });
}

ZEL_API ZEL_Image *ZEL_WaveletCompressAndDecompressImage(ZEL_Image *image, int32_t levels,
                                                         int32_t flag, double step, int32_t *size,
                                                         ZEL_Image *out_image) {
    int32_t length = 0;
    uint8_t *buffer = ZEL_WaveletCompressImage(image, levels, flag, step, &length);
    if (size) *size = length;
    if (!buffer) return nullptr;
    ZEL_DestroyImage(out_image);
    ZEL_Image *result = ZEL_DecompressWaveletBuffer(buffer, length);
    ZEL_Free(buffer);
    return result;
}

}  // extern "C"
