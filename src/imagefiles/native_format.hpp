// The native volume file: its header text, slice table, slice codecs and the
// driver's state of one open file.  The driver (native_driver.cpp), the
// header (native_header.cpp), the codecs (native_codec.cpp) and the header
// rewrite with its slice moves (native_rewrite.cpp) share these.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zel/zel.h"

namespace zel {

// The header area is a multiple of this many bytes on every platform, so
// files written here are the same everywhere.
inline constexpr int32_t kNativePageSize = 4096;
inline constexpr const char *kNativeName = "TelvoraZEL";
inline constexpr const char *kNativeExtension = "ZEL_ImageFile";
// The magic word's characters that identify a file.
inline constexpr size_t kNativeMagicLength = 12;

enum NativeKind : int32_t { kRaw = 0, kWavelet = 1, kZlib = 2, kRunLength = 3 };

// Compressed kinds, whose slices are appended one after another.
inline bool appended_kind(int32_t kind) {
    return kind >= kWavelet && kind <= kRunLength;
}

// The driver's state of one open file.  `data` comes first: FormatData
// points at the state, which a host reads as a ZEL_NativeFileData.
struct NativeState {
    ZEL_NativeFileData data{};
    std::vector<ZEL_SliceTableEntry> table;  // data.SliceTable points into it
    std::vector<uint8_t> scratch;            // a slice in the file's byte order
    std::vector<uint8_t> coded;              // a compressed slice
    int64_t file_end = 0;                    // bytes known to be in the file
    int64_t position = -1;                   // the stream's offset; -1 unknown
    bool writing = false;                    // the last transfer was a write

    int32_t table_depth = 0;  // the Depth the table was laid out for

    ZEL_SliceTableEntry &entry(int64_t k) { return table[static_cast<size_t>(k)]; }
    // Installs `entries` (count + 2 spare, laid out for `depth` slices a
    // volume) as the table.
    void set_table(std::vector<ZEL_SliceTableEntry> entries, int32_t count, int32_t depth);
};
static_assert(std::is_standard_layout_v<NativeState>);

// The state of an open native file; null for any other record.
NativeState *native_state(const ZEL_ImageFile *file);

// ---- geometry -----------------------------------------------------------

// The byte counts of one file's slices, in 64 bits.
struct NativeGeometry {
    int64_t plane;   // one band of one slice (BytesPerImage)
    int64_t slice;   // all bands of one slice (U)
    int64_t volume;  // distance between volumes in the contiguous layout
    int32_t bands;
    int32_t depth;
    int32_t volumes;
};
NativeGeometry native_geometry(int32_t type, int32_t width, int32_t height, int32_t depth,
                               int32_t volumes);
NativeGeometry native_geometry(const ZEL_ImageFile *file);

// The page-rounded length of a header text.
inline int64_t round_to_page(int64_t length) {
    return (length + kNativePageSize - 1) / kNativePageSize * kNativePageSize;
}

// True when every slice of the contiguous layout with a header area of
// `header_bytes` ends within the signed 32-bit offsets of the table.
bool contiguous_layout_fits(const NativeGeometry &g, int64_t header_bytes);

// Sets entries [first, count) of `table` to the contiguous layout.
void fill_contiguous(const NativeGeometry &g, int32_t header_bytes, int32_t first, int32_t count,
                     std::vector<ZEL_SliceTableEntry> &table);

// Whether the file's slices are written compressed, and how.
bool has_info_key(const char *info, const char *key);
bool colour_interlaced(const ZEL_ImageFile *file);
// The kind a write uses (0 while ".CONTIG" is set or for interlaced colour).
int32_t write_kind(const ZEL_ImageFile *file);
// True when the table holds appended (compressed) slices rather than the
// computed layout of raw ones.
bool compressed_layout(const ZEL_ImageFile *file, const NativeState &state);

// ---- header -------------------------------------------------------------

// The header text (lines 1 to 15) for a header area of `header_bytes`;
// removes ".DataFormat" from the file's info first.  May throw
// std::bad_alloc.
std::string pack_text_header(ZEL_ImageFile *file, const NativeState &state, int32_t header_bytes);

// The header area: the text, its page padding ("#", a zero byte last) and
// "#" up to `header_bytes` when that is larger.
std::vector<uint8_t> header_area(std::string_view text, int64_t header_bytes);

// What a header says.
struct ParsedHeader {
    int32_t header_bytes = 0;
    int32_t type = 0, width = 0, height = 0, depth = 0, volumes = 0;
    bool little_endian = false;
    bool has_colormap = false;
    std::vector<uint8_t> colormap;  // red, green, blue of each entry
    std::string info;
    bool contiguous = false;
    std::vector<ZEL_SliceTableEntry> table;  // volumes x depth + 2
};

// HeaderBytes from the first line, or 0 when the line is not a header's
// first line (the magic word included).
int32_t header_bytes_of(std::string_view first_line);

// Parses the header area `text` (HeaderBytes bytes) of a file of
// `file_size` bytes.  0, 1010 (a line missing, an unknown data type) or 1013
// (sizes, counts or table rows that cannot be).  May throw std::bad_alloc.
int32_t parse_text_header(std::string_view text, int64_t file_size, ParsedHeader *out);

// ---- codecs -------------------------------------------------------------

// Reverses the bytes of each element of a slice of `type` (each float of a
// complex); one-byte and colour types are left alone.
void swap_slice(uint8_t *bytes, int64_t count, int32_t type);
bool has_byte_order(int32_t type);

// Run-length pairs (count 1 to 255, value) of `in`, appended to `out`.
void run_length_encode(std::span<const uint8_t> in, std::vector<uint8_t> &out);
// Expands pairs into exactly `out`; false for an odd length, a zero count
// or pairs that give more or fewer bytes.
bool run_length_decode(std::span<const uint8_t> in, std::span<uint8_t> out);

// zlib's compress at its default level into `out` (resized to the result);
// false when zlib fails.  The buffer is compressBound bytes, so every slice
// can be stored.
bool zlib_compress(std::span<const uint8_t> in, std::vector<uint8_t> &out);
// Inflates into exactly `out`; the zlib result (Z_OK) or an error, -100
// when the stream inflates to another size.
int zlib_uncompress(std::span<const uint8_t> in, std::span<uint8_t> out);

// ---- stream -------------------------------------------------------------

// The error of a failed write: 1016 for a full device, 1017 for a read-only
// file system, else 1005.
int32_t write_error(int system_error);

// Reads `out.size()` bytes at `offset`; the bytes read (fewer at the end of
// the file), -1 when positioning or the stream failed.
int64_t read_at(NativeState &state, int64_t offset, std::span<uint8_t> out);
// Writes every byte at `offset`; 0 or the write error.
int32_t write_at(NativeState &state, int64_t offset, std::span<const uint8_t> bytes);
// Flushes the stream; 0 or the write error.
int32_t flush_stream(NativeState &state);

// ---- header rewrite and growth --------------------------------------------

// The table before a growth and the depth it was laid out for.
struct OldTable {
    std::vector<ZEL_SliceTableEntry> entries;
    int32_t depth;
};

// Rewrites the header, moving stored slices where a larger header or a
// grown table puts them.  `old` holds the table before a growth (null: the
// current table).  0 or an error number (a write error; 5 for a layout
// beyond 2 GiB).  May throw std::bad_alloc before it changes anything.
int32_t rewrite_header(ZEL_ImageFile *file, NativeState &state, int32_t old_count,
                       int32_t new_count, int32_t growth, const OldTable *old);

// The growth step of a seek: a larger table when NumVols or Depth was
// raised, and the header rewritten.  0 or an error number.
int32_t grow_table(ZEL_ImageFile *file, NativeState &state);

// ---- debug lines -----------------------------------------------------------

bool native_debug();
void set_native_debug(bool on);
// Prints a line on standard output and flushes it while the switch is on.
void native_debug_line(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zel
