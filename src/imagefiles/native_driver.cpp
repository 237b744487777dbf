// The native format's driver: its registry record and the seven operations
// (query, open, create, seek, read, write, close) over one file's state.
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/file_handle.hpp"
#include "core/info_string.hpp"
#include "core/pixel.hpp"
#include "core/size.hpp"
#include "core/text_reader.hpp"
#include "imagefiles/format_registry.hpp"
#include "imagefiles/image_file.hpp"
#include "imagefiles/native_format.hpp"
#include "imagefiles/wavelet_codec.hpp"

namespace zel {

// Null for a null file as well as for one whose state was released or never made, so callers need
// a single test.
NativeState *native_state(const ZEL_ImageFile *file) {
    return file ? static_cast<NativeState *>(file->FormatData) : nullptr;
}

namespace {

// Uses the same 0 or 1 as data.LittleEndian, so the two can be compared directly.
constexpr int32_t kHostLittle = std::endian::native == std::endian::little ? 1 : 0;

bool swaps(const NativeState &state, int32_t type) {
    return state.data.LittleEndian != kHostLittle && has_byte_order(type);
}

// Slices are numbered through all volumes: with Depth 10, volume 2 and slice 3 give 23. Widening
// the volume first makes the product 64-bit.
int64_t slice_index(const ZEL_ImageFile *file) {
    return int64_t{file->CurrentVolume} * file->Depth + file->CurrentSlice;
}

// Moves to the next slice, then to the next volume. With Depth 3 and NumVols 2, (0,2) goes to
// (1,0), while (1,2) stays where it is, so the position remains valid after the last slice.
void advance(ZEL_ImageFile *file) {
    if (++file->CurrentSlice < file->Depth) return;
    file->CurrentSlice = 0;
    if (++file->CurrentVolume < file->NumVols) return;
    file->CurrentVolume = file->NumVols - 1;
    file->CurrentSlice = file->Depth - 1;
}

// The length comes from the file's geometry, not from the image, so image_fits must have accepted
// the image before this view is used.
std::span<uint8_t> slice_bytes(const ZEL_Image *image, const NativeGeometry &g) {
    return {static_cast<uint8_t *>(image->Mem), static_cast<size_t>(g.slice)};
}

bool image_fits(const ZEL_ImageFile *file, const ZEL_Image *image) {
    return image && image->Mem && image->DataType == file->DataType &&
           image->Width == file->Width && image->Height == file->Height;
}

// Deletes the state without closing its stream; whoever calls this has closed the stream or left
// it with another owner. Clearing FormatData makes native_state return null from then on.
void release_state(ZEL_ImageFile *file) {
    delete native_state(file);
    file->FormatData = nullptr;
}

// ---- open -------------------------------------------------------------------

int64_t stream_size(std::FILE *stream) {
    // The rewind leaves the stream at its start, where read_header_area expects to find the first
    // line.
    if (::fseeko(stream, 0, SEEK_END) != 0) return -1;
    const off_t size = ::ftello(stream);
    std::rewind(stream);
    return size;
}

// The header area: the first line's HeaderBytes bytes.  0, 1010 (not a
// native file) or 1013.
int32_t read_header_area(std::FILE *stream, int64_t size, std::vector<uint8_t> *area) {
    // The first line as the header parser reads lines (at most 509
    // characters), not only the 30 that the writer produces.
    char first[510] = {};
    if (!std::fgets(first, sizeof first, stream)) return ZEL_FILE_OPEN_ERROR;
    if (std::strncmp(first, kNativeExtension, kNativeMagicLength) != 0) {
        return ZEL_FILE_OPEN_ERROR;
    }
    // Zero means no native header, a negative value a damaged one. Comparing with the file size
    // before the resize keeps a false header size from allocating more than the file holds.
    const int32_t bytes = header_bytes_of(first);
    if (bytes == 0) return ZEL_FILE_OPEN_ERROR;
    if (bytes < 0 || bytes > size) return ZEL_CORRUPT_FILE;
    area->resize(static_cast<size_t>(bytes));
    std::rewind(stream);
    if (std::fread(area->data(), 1, area->size(), stream) != area->size()) {
        return ZEL_FILE_OPEN_ERROR;
    }
    return ZEL_NO_ERROR;
}

// Splits interleaved triples into three tables: the six bytes r0 g0 b0 r1 g1 b1 give Size 2, with
// Red holding r0 and r1. Bytes left over after the last full triple are ignored.
ZEL_Colormap *colormap_of(const std::vector<uint8_t> &rgb) {
    const auto size = static_cast<uint32_t>(rgb.size() / 3);
    auto *map = static_cast<ZEL_Colormap *>(ZEL_Calloc(1, sizeof(ZEL_Colormap)));
    if (!map) return nullptr;
    map->Size = static_cast<int32_t>(size);
    map->Red = static_cast<uint8_t *>(ZEL_Malloc(size));
    map->Green = static_cast<uint8_t *>(ZEL_Malloc(size));
    map->Blue = static_cast<uint8_t *>(ZEL_Malloc(size));
    if (!map->Red || !map->Green || !map->Blue) {
        ZEL_DestroyColormap(map);
        return nullptr;
    }
    for (uint32_t i = 0; i < size; ++i) {
        map->Red[i] = rgb[3 * i];
        map->Green[i] = rgb[3 * i + 1];
        map->Blue[i] = rgb[3 * i + 2];
    }
    return map;
}

// The record's members from the header; false when the heap failed.
bool fill_record(ZEL_ImageFile *file, const ParsedHeader &h, const char *name, const char *modes) {
    // All three copies are tried before the test. On failure the record is partly filled and the
    // caller releases it.
    file->FileName = heap_copy(name);
    file->FileModes = heap_copy(modes);
    file->Info = heap_copy(h.info.empty() ? " " : h.info.c_str());
    if (!file->FileName || !file->FileModes || !file->Info) return false;
    if (h.has_colormap && !(file->Colormap = colormap_of(h.colormap))) return false;
    file->DataFormat = format_index(kNativeName);
    file->DataType = h.type;
    file->Width = h.width;
    file->Height = h.height;
    file->Depth = h.depth;
    file->NumVols = h.volumes;
    // A colour pixel counts as one byte here because its three bands are handled as separate
    // planes; slice_bytes takes the full size from the geometry instead.
    file->BytesPerPixel = h.type == ZEL_COLOR ? 1 : ZEL_DataTypeToBytes(h.type);
    file->BitsPerPixel = 8 * file->BytesPerPixel;
    fill_counts(file);
    file->BytesPerFile = -1;
    // Needs VoxelsPerVolume, so it must follow fill_counts.
    file->VoxelsPerFile = file->VoxelsPerVolume * h.volumes;
    return true;
}

bool put_info(ZEL_ImageFile *file, const char *key, double value) {
    // The returned list replaces the old pointer, as the list may move when it grows. On failure
    // Info becomes null.
    file->Info = ZEL_PutNumericInfo(key, value, file->Info);
    return file->Info != nullptr;
}

// ".MMAP_FILENO" and ".MMAP_OFFSET" for a host that maps a contiguous file
// holding a whole volume in the host's byte order.
bool put_mapping_hint(ZEL_ImageFile *file, const NativeState &state, int64_t size) {
    const ZEL_NativeFileData &d = state.data;
    // Returning true here means that no hint applies, not that one was stored; false is kept for a
    // failed Info update. Byte order does not matter for one-byte pixels, so those files qualify
    // on either kind of host.
    if (!d.Contiguous || (d.LittleEndian != kHostLittle && file->BytesPerPixel != 1)) return true;
    const NativeGeometry g = native_geometry(file);
    // The hint promises a whole volume, so there must be a first slice and the file must reach a
    // full volume beyond that slice's offset.
    if (d.Entries < 1 || size < d.SliceTable[0].Offset + g.volume) return true;
    return put_info(file, ".MMAP_FILENO", ::fileno(d.File)) &&
           put_info(file, ".MMAP_OFFSET", d.SliceTable[0].Offset);
}

ZEL_ImageFile *open_native(const char *name, const char *modes) {
    // Only modes that begin with 'r' open an existing file; new files come from create_native.
    if (!name || !modes || modes[0] != 'r') return fail(ZEL_FILE_OPEN_ERROR);
    // FileHandle owns the stream until the release at the end, so every early return below closes
    // it. A '+' anywhere in the modes asks for writing as well.
    FileHandle stream = FileHandle::open(name, std::strchr(modes, '+') ? "r+b" : "rb");
    if (!stream) return fail(ZEL_FILE_OPEN_ERROR);
    const int64_t size = stream_size(stream.get());
    if (size <= 0) return fail(ZEL_FILE_OPEN_ERROR);
    std::vector<uint8_t> area;
    ParsedHeader h;
    int32_t error = read_header_area(stream.get(), size, &area);
    if (!error) error = parse_text_header(as_text(area), size, &h);
    if (error) return fail(error);
    // The state first: a failure to make it leaves no record behind.
    auto made = std::make_unique<NativeState>();
    auto *file = static_cast<ZEL_ImageFile *>(ZEL_Calloc(1, sizeof(ZEL_ImageFile)));
    if (!file) return fail(ZEL_MALLOC_FAILED);
    NativeState *state = made.release();
    file->FormatData = state;
    state->data.HeaderBytes = h.header_bytes;
    state->data.LittleEndian = h.little_endian ? 1 : 0;
    state->data.Contiguous = h.contiguous ? 1 : 0;
    state->data.numVols = h.volumes;
    // The parsed table carries two entries more than there are slices, so a table of 12 describes
    // 10. The count must be taken before the table is moved away on the next line.
    const int32_t entries = static_cast<int32_t>(h.table.size()) - 2;
    state->set_table(std::move(h.table), entries, h.depth);
    state->file_end = size;
    bool ok = fill_record(file, h, name, modes);
    if (ok && h.contiguous) {
        file->Info = ZEL_PutStringInfo(".CONTIG", "YES", file->Info);
        ok = file->Info != nullptr;
    }
    // Set before put_mapping_hint, which asks this stream for its descriptor. The handle still
    // owns the stream at this point.
    state->data.File = stream.get();
    if (ok) ok = put_mapping_hint(file, *state, size);
    if (!ok) {
        // The state goes first, because free_image_file_record does not touch FormatData and the
        // pointer would be lost with the record. The handle closes the stream on return.
        release_state(file);
        free_image_file_record(file);
        return fail(ZEL_MALLOC_FAILED);
    }
    // From here the stream belongs to the state, and close_native closes it. Without this release
    // the handle would close it on return.
    stream.release();
    return file;
}

// ---- create -----------------------------------------------------------------

bool needs_extension(const std::string &name) {
    // Any value other than FALSE switches the automatic extension off; an unset variable or FALSE
    // leaves it on.
    const char *disable = std::getenv("DISABLE_AUTO_ZEL_FILE_EXTENSION");
    if (disable && std::strcmp(disable, "FALSE") != 0) return false;
    // The extension may stand anywhere in the name, so "scan.zel.bak" is left alone. The length
    // test wants at least one character besides the extension: a file called just ".zel" becomes
    // ".zel.zel".
    if (name.size() >= 5 &&
        (name.find(".zel") != std::string::npos || name.find(".ZEL") != std::string::npos)) {
        return false;
    }
    if (name.size() >= 6 &&
        (name.find(".mmap") != std::string::npos || name.find(".MMAP") != std::string::npos)) {
        return false;
    }
    return true;
}

// The header that create writes: packed, and packed again for a larger
// area when the text outgrew one page.
int32_t write_first_header(ZEL_ImageFile *file, NativeState &state) {
    const NativeGeometry g = native_geometry(file);
    std::string text = pack_text_header(file, state, state.data.HeaderBytes);
    const int64_t rounded = round_to_page(static_cast<int64_t>(text.size()));
    // Slices start right behind the header, so a larger header moves them all. The new layout is
    // checked before anything changes, then the offsets are filled again and the text is packed
    // once more to match them.
    if (rounded > state.data.HeaderBytes) {
        if (!contiguous_layout_fits(g, rounded)) return ZEL_ILLEGAL_PARAMETER;
        state.data.HeaderBytes = static_cast<int32_t>(rounded);
        fill_contiguous(g, state.data.HeaderBytes, 0, state.data.Entries, state.table);
        text = pack_text_header(file, state, state.data.HeaderBytes);
    }
    for (int32_t k = 0; k < state.data.Entries; ++k) {
        const ZEL_SliceTableEntry &e = state.entry(k);
        native_debug_line("vol:%d slc:%d offset:%ld length:%ld \n", e.Vol, e.Slc,
                          static_cast<long>(e.Offset), static_cast<long>(e.Length));
    }
    const std::vector<uint8_t> area = header_area(text, state.data.HeaderBytes);
    // Flushed at once, so that a full disk makes the create fail instead of a later write.
    int32_t error = write_at(state, 0, area);
    if (!error) error = flush_stream(state);
    return error;
}

ZEL_ImageFile *create_native(ZEL_ImageFile *file) {
    const NativeGeometry g = native_geometry(file);
    // Negative counts and layouts that do not fit are refused before the product below is formed
    // and before the disk is touched.
    if (file->NumVols < 0 || file->Depth < 0 || !contiguous_layout_fits(g, kNativePageSize)) {
        return fail(ZEL_ILLEGAL_PARAMETER);
    }
    const int32_t count = file->NumVols * file->Depth;
    std::string name = file->FileName;
    if (needs_extension(name)) {
        name += ".zel";
        // The new name is allocated before the old one is freed, so a failed copy leaves the
        // record with its valid FileName.
        char *renamed = heap_copy(name.c_str());
        if (!renamed) return fail(ZEL_MALLOC_FAILED);
        ZEL_Free(file->FileName);
        file->FileName = renamed;
    }
    auto state = std::make_unique<NativeState>();
    // Two entries beyond the slices, as open_native also has them. write_appended relies on this
    // when it sets the entry after the last slice.
    std::vector<ZEL_SliceTableEntry> table(static_cast<size_t>(count) + 2);
    fill_contiguous(g, kNativePageSize, 0, count, table);
    state->set_table(std::move(table), count, file->Depth);
    // The old list pointer is not used again after this call: success stores the returned list,
    // failure leaves Info null.
    char *info = ZEL_PutStringInfo(".CONTIG", "YES", file->Info);
    if (!info) {
        file->Info = nullptr;
        return fail(ZEL_MALLOC_FAILED);
    }
    file->Info = info;
    struct stat status {};
    // Must be asked before fopen, which creates the file. It decides whether a failure below
    // removes the file: only one that was not there before is deleted.
    const bool existed = ::stat(name.c_str(), &status) == 0;
    std::FILE *stream = std::fopen(name.c_str(), "w+b");
    if (!stream) return fail(ZEL_FILE_OPEN_ERROR);
    state->data.File = stream;
    state->data.HeaderBytes = kNativePageSize;
    state->data.LittleEndian = kHostLittle;
    state->data.Contiguous = 1;
    state->data.numVols = 1;
    const int32_t error = write_first_header(file, *state);
    if (error) {
        std::fclose(stream);
        if (!existed) std::remove(name.c_str());
        return fail(error);
    }
    // Ownership passes to the record only after the header is on disk. On the earlier returns
    // unique_ptr deletes the state and FormatData is left as it was.
    file->FormatData = state.release();
    return file;
}

// ---- read -------------------------------------------------------------------

// A slice's stored bytes into state.coded; false when they lie past the
// file's end or cannot be read.
bool read_stored(NativeState &state, const ZEL_SliceTableEntry &e) {
    // The sum is formed in 64 bits, so large 32-bit values cannot wrap past the test. As it comes
    // before the resize, a damaged Length cannot allocate more than the file's size.
    if (e.Offset < 0 || e.Length < 0 || int64_t{e.Offset} + e.Length > state.file_end) {
        return false;
    }
    state.coded.resize(static_cast<size_t>(e.Length));
    return read_at(state, e.Offset, state.coded) == e.Length;
}

bool read_full(NativeState &state, int64_t offset, std::span<uint8_t> out) {
    // A short count and the -1 of a failed read both differ from the wanted size, so either one
    // gives false.
    return read_at(state, offset, out) == static_cast<int64_t>(out.size());
}

bool read_raw(const ZEL_ImageFile *file, NativeState &state, const ZEL_SliceTableEntry &e,
              int64_t k, ZEL_Image *image) {
    const NativeGeometry g = native_geometry(file);
    const std::span<uint8_t> bytes = slice_bytes(image, g);
    // The table's Length is not consulted for raw slices; the geometry says how much to read.
    // Pixels go straight into the image and are swapped there in place.
    if (file->DataType != ZEL_COLOR) {
        if (!read_full(state, e.Offset, bytes)) return false;
        if (swaps(state, file->DataType))
            swap_slice(bytes.data(), image->PixelsPerImage, file->DataType);
        return true;
    }
    if (colour_interlaced(file)) {
        // Interlaced slices are placed by index, not by the table's offset: with slices of 300
        // bytes, slice 2 starts 600 bytes behind the header.
        return read_full(state, state.data.HeaderBytes + k * g.slice, bytes);
    }
    for (int32_t b = 0; b < 3; ++b) {
        // The bands of one slice lie a whole volume of planes apart. With planes of 100 bytes and
        // Depth 5 they start at the slice's offset, 500 and 1000 bytes further on. In the image
        // they are adjacent. write_raw must use the same places.
        const int64_t at = e.Offset + b * g.plane * file->Depth;
        native_debug_line("vol:%d slc:%d Reading band %d at %ld \n", file->CurrentVolume,
                          file->CurrentSlice, b, static_cast<long>(at));
        if (!read_full(
                state, at,
                bytes.subspan(static_cast<size_t>(b * g.plane), static_cast<size_t>(g.plane)))) {
            return false;
        }
    }
    return true;
}

// A wavelet slice must declare the file's slice: its size and type are
// compared before decoding, since a few bytes can declare a plane of
// gigabytes.
bool read_wavelet(const ZEL_ImageFile *file, NativeState &state, ZEL_Image *image) {
    WaveletGeometry declared;
    int32_t type = 0;
    if (wavelet_buffer_geometry(state.coded, &declared, &type) != 0 ||
        declared.width != file->Width || declared.height != file->Height ||
        type != file->DataType) {
        return false;
    }
    // The decoder makes an image of exactly the declared size and type.
    ZEL_Image *decoded =
        ZEL_DecompressWaveletBuffer(state.coded.data(), static_cast<int32_t>(state.coded.size()));
    if (!decoded) return false;
    // The pixels are copied into the caller's image, which read_native hands back, so the decoded
    // image is temporary. The copy is in bounds because image_fits and the checks above tie both
    // images to the file's size and type.
    std::memcpy(image->Mem, decoded->Mem, static_cast<size_t>(native_geometry(file).slice));
    ZEL_DestroyImage(decoded);
    return true;
}

bool read_slice_data(const ZEL_ImageFile *file, NativeState &state, int64_t k, ZEL_Image *image) {
    const ZEL_SliceTableEntry &e = state.entry(k);
    const NativeGeometry g = native_geometry(file);
    switch (e.Compression) {
        case kRaw:
            return read_raw(file, state, e, k, image);
        // No byte swap follows for this kind: code_slice gives the wavelet encoder the image
        // itself, not the bytes in file order.
        case kWavelet:
            return read_stored(state, e) && read_wavelet(file, state, image);
        case kZlib:
        case kRunLength: {
            if (!read_stored(state, e)) return false;
            const std::span<uint8_t> out = slice_bytes(image, g);
            if (e.Compression == kZlib) {
                const int result = zlib_uncompress(state.coded, out);
                if (result != 0) native_debug_line("zel_zuncompress() err:%d \n", result);
                if (result != 0) return false;
            } else if (!run_length_decode(state.coded, out)) {
                return false;
            }
            // Swapped after decoding, because the run-length and zlib encoders were given bytes
            // already in the file's order.
            if (swaps(state, file->DataType))
                swap_slice(out.data(), image->PixelsPerImage, file->DataType);
            return true;
        }
        case 4:
        case 5:
            return false;
        default:
            return true;  // no defined content: the image keeps its own
    }
}

ZEL_Image *read_native(ZEL_ImageFile *file, ZEL_Image *image) {
    NativeState *state = native_state(file);
    const int64_t k = slice_index(file);
    // The index is checked again although seeking checks it, since the position and sizes are
    // members of the public record. The table's extra entries lie outside Entries and are never
    // read as slices.
    bool ok = state && image_fits(file, image) && k >= 0 && k < state->data.Entries;
    if (ok) {
        const ZEL_SliceTableEntry &e = state->entry(k);
        native_debug_line(
            "Offset calc     vol:%d slc:%d index:%d offset:%ld compression:%d ftell:%ld\n",
            file->CurrentVolume, file->CurrentSlice, static_cast<int>(k),
            static_cast<long>(e.Offset), e.Compression, static_cast<long>(state->position));
        ok = read_slice_data(file, *state, k, image);
    }
    if (!ok) {
        // The image is given up on every failure, so after a null result the caller must not use
        // it again. The position stays on the slice that failed.
        ZEL_DestroyImage(image);
        return fail(ZEL_IMAGE_READ_FAILED);
    }
    advance(file);
    return image;
}

// ---- write ------------------------------------------------------------------

// The slice's bytes in the file's byte order: the image's own, or a swapped
// copy in state.scratch.
std::span<const uint8_t> ordered_bytes(const ZEL_ImageFile *file, NativeState &state,
                                       const ZEL_Image *image) {
    const NativeGeometry g = native_geometry(file);
    const std::span<uint8_t> bytes = slice_bytes(image, g);
    if (!swaps(state, file->DataType)) return bytes;
    // The image is const and belongs to the caller, so the swap is done on a copy. The returned
    // view ends with the next change of state.scratch; without a swap it points into the image
    // itself.
    state.scratch.assign(bytes.begin(), bytes.end());
    swap_slice(state.scratch.data(), image->PixelsPerImage, file->DataType);
    return state.scratch;
}

int32_t write_raw(const ZEL_ImageFile *file, NativeState &state, int64_t k,
                  const ZEL_Image *image) {
    const NativeGeometry g = native_geometry(file);
    const ZEL_SliceTableEntry &e = state.entry(k);
    const std::span<const uint8_t> bytes = ordered_bytes(file, state, image);
    if (colour_interlaced(file))
        return write_at(state, state.data.HeaderBytes + k * g.slice, bytes);
    // A raw slice has its place behind the header, never inside it, and
    // never among appended (compressed) slices.
    if (e.Offset < state.data.HeaderBytes || e.Compression != kRaw) return ZEL_IMAGE_WRITE_FAILED;
    // A colour slice goes to its three planar places even with ".BYSLICE":
    // reads always take the planes there, and one block at the slice's
    // offset would overwrite the planes of the slices after it.
    if (file->DataType != ZEL_COLOR) {
        native_debug_line("**writing vol:%d slc:%d at:%ld \n", file->CurrentVolume,
                          file->CurrentSlice, static_cast<long>(e.Offset));
        return write_at(state, e.Offset, bytes);
    }
    for (int32_t b = 0; b < 3; ++b) {
        const int64_t at = e.Offset + b * g.plane * file->Depth;
        native_debug_line("vol:%d slc:%d Writing band %d at %ld \n", file->CurrentVolume,
                          file->CurrentSlice, b, static_cast<long>(at));
        const int32_t error =
            write_at(state, at,
                     bytes.subspan(static_cast<size_t>(b * g.plane), static_cast<size_t>(g.plane)));
        if (error) return error;
    }
    return ZEL_NO_ERROR;
}

// The slice in state.coded as `kind` codes it; 0 or an error number.
int32_t code_slice(const ZEL_ImageFile *file, NativeState &state, int32_t kind,
                   const ZEL_Image *image) {
    if (kind == kWavelet) {
        const char *info = file->Info;
        // Clamped while still a double, so the later narrowing to 32 bits stays in range: 100
        // becomes 64 and -7 becomes -1. A missing entry counts as 0.
        const double levels =
            std::clamp(numeric_info("WAVELET_LEVELS", info).value_or(0.0), -1.0, 64.0);
        const double step = numeric_info("WAVELET_MB", info).value_or(0.0);
        const std::optional<std::string_view> hvs = string_info("WAVELET_HVSFlag", info);
        const int32_t flag = hvs && *hvs == "YES" ? 1 : 0;
        // Set up before the encoder runs and asked after it. If it holds no error number, the
        // failure is reported as ZEL_IMAGE_WRITE_FAILED.
        const ThreadErrors codec;
        int32_t size = 0;
        // The encoder reads the image and never changes it.
        uint8_t *buffer = ZEL_WaveletCompressImage(const_cast<ZEL_Image *>(image),
                                                   static_cast<int32_t>(saturate_to_int64(levels)),
                                                   flag, step, &size);
        if (!buffer || size <= 0) {
            ZEL_Free(buffer);
            std::fputs("Error from WaveletCompressImage \n", stdout);
            std::fflush(stdout);
            return codec.last() ? codec.last() : ZEL_IMAGE_WRITE_FAILED;
        }
        // The encoder's heap buffer is copied into state.coded, so that write_appended finds every
        // kind in the same place, and is then released here.
        state.coded.assign(buffer, buffer + size);
        ZEL_Free(buffer);
        return ZEL_NO_ERROR;
    }
    const std::span<const uint8_t> bytes = ordered_bytes(file, state, image);
    if (kind == kRunLength) {
        // run_length_encode appends, so the previous slice's bytes must be cleared first.
        // zlib_compress sizes the vector itself.
        state.coded.clear();
        run_length_encode(bytes, state.coded);
        return ZEL_NO_ERROR;
    }
    return zlib_compress(bytes, state.coded) ? ZEL_NO_ERROR : ZEL_IMAGE_WRITE_FAILED;
}

// Stores the coded slice k where its predecessor ends and records it.
int32_t write_appended(const ZEL_ImageFile *file, NativeState &state, int64_t k, int32_t kind) {
    int64_t at = state.data.HeaderBytes;
    if (k > 0) {
        // Appended slices follow one another: one whose predecessor was never
        // stored has no place.
        const ZEL_SliceTableEntry &before = state.entry(k - 1);
        // A StoredOffset of 0 marks a slice that was never stored. No stored slice can have that
        // value, because the header occupies the start of the file. Compressed slices must
        // therefore first be written in order.
        if (!appended_kind(before.Compression) || before.StoredOffset == 0) {
            return ZEL_IMAGE_WRITE_FAILED;
        }
        at = int64_t{before.Offset} + before.Length;
    }
    const auto length = static_cast<int64_t>(state.coded.size());
    // Checked in 64 bits before anything is written, because the offsets and the length are
    // narrowed to 32 bits below.
    if (at + length > kMaxRecordBytes) return ZEL_IMAGE_WRITE_FAILED;
    int32_t error = write_at(state, at, state.coded);
    if (!error) error = flush_stream(state);
    if (error) return error;  // the table still describes what was stored
    // Stored slices that the new one overlaps are gone.
    for (int32_t j = 0; j < state.data.Entries; ++j) {
        ZEL_SliceTableEntry &other = state.entry(j);
        if (j == k || other.StoredOffset == 0 || other.Length == 0) continue;
        // Compares half-open ranges. If slice 1 is rewritten at 1000 with 150 bytes, slice 2 at
        // 1100 to 1200 overlaps it and is cleared, so it has to be written again; a slice starting
        // exactly at 1150 is kept.
        if (other.Offset < at + length && at < int64_t{other.Offset} + other.Length) {
            other.Offset = other.Length = other.StoredOffset = 0;
        }
    }
    ZEL_SliceTableEntry &e = state.entry(k);
    e.Offset = e.StoredOffset = static_cast<int32_t>(at);
    e.Length = static_cast<int32_t>(length);
    e.Compression = kind;
    // For the last slice this is the first of the extra entries, so the index stays inside the
    // table. Only the expected Offset is set; StoredOffset remains 0, and the slice still counts
    // as not stored.
    ZEL_SliceTableEntry &next = state.entry(k + 1);
    if (next.StoredOffset == 0) next.Offset = static_cast<int32_t>(at + length);
    if (kind != kWavelet && length > 0) {
        native_debug_line(
            "vol:%d slc:%d sliceCompression=%f \n", file->CurrentVolume, file->CurrentSlice,
            static_cast<double>(native_geometry(file).slice) / static_cast<double>(length));
        native_debug_line("vol:%d slc:%d index k=%d offset=%ld length=%ld \n\n",
                          file->CurrentVolume, file->CurrentSlice, static_cast<int>(k),
                          static_cast<long>(e.Offset), static_cast<long>(e.Length));
        // native_debug() in the condition skips the walk over the table when debug lines are off.
        for (int32_t j = 0; j < state.data.Entries && native_debug(); ++j) {
            const ZEL_SliceTableEntry &t = state.entry(j);
            native_debug_line("vol:%d slc:%d off:%ld len:%ld \n", t.Vol, t.Slc,
                              static_cast<long>(t.Offset), static_cast<long>(t.Length));
        }
    }
    return ZEL_NO_ERROR;
}

// Steps before a compressed write: a fresh table at slice 0 and room for
// the header before the first slice is placed.
int32_t prepare_appended(ZEL_ImageFile *file, NativeState &state, int32_t kind) {
    // Writing slice 0 starts the file's sequence anew: all earlier places are forgotten and every
    // entry takes the new kind. With Depth 5, entry 7 becomes volume 1, slice 2. The two extra
    // entries are reset as well, and a Depth of 0 is replaced by 1 to avoid dividing by zero.
    if (file->CurrentVolume == 0 && file->CurrentSlice == 0) {
        for (int32_t k = 0; k < state.data.Entries + 2; ++k) {
            const int32_t depth = file->Depth > 0 ? file->Depth : 1;
            state.entry(k) = {k / depth, k % depth, 0, 0, 0, kind};
        }
        state.data.Contiguous = 0;
    }
    // Once slices are stored with this kind, the header's room was settled
    // by the first of them.
    bool stored = false, raw = false;
    for (int32_t k = 0; k < state.data.Entries; ++k) {
        stored = stored || state.entry(k).StoredOffset != 0;
        raw = raw || state.entry(k).Compression == kRaw;
    }
    // Enlarging the header now would concern slices already placed behind it, so its size is left
    // alone. Just after the reset for slice 0 nothing is stored, and the check below does run.
    if (stored && !raw) return ZEL_NO_ERROR;
    const int32_t held = state.data.HeaderBytes;
    const std::string text = pack_text_header(file, state, held);
    if (round_to_page(static_cast<int64_t>(text.size())) <= held) return ZEL_NO_ERROR;
    const int32_t count = state.data.Entries;
    // Must happen before write_appended, which puts slice 0 at HeaderBytes. A header that outgrew
    // its area later would run into that slice.
    const int32_t error = rewrite_header(file, state, count, count, 0, nullptr);
    native_debug_line("Header rebuilt at %d bytes from %d\n", state.data.HeaderBytes, held);
    return error;
}

int32_t write_native(ZEL_ImageFile *file, const ZEL_Image *image) {
    NativeState *state = native_state(file);
    if (!state || !image_fits(file, image)) return fail(ZEL_ILLEGAL_PARAMETER);
    native_debug_line("calling zel_seek_ZEL_image v:%d s:%d \n", file->CurrentVolume,
                      file->CurrentSlice);
    // Called for its checks and for growing the table, not to move the stream. It has already set
    // the error, so a plain 0 is returned.
    if (!zel_seek_ZEL_image(file, file->CurrentVolume, file->CurrentSlice)) {
        native_debug_line("seek failed%d %d \n", file->CurrentVolume, file->CurrentSlice);
        return 0;
    }
    native_debug_line("Past seek %d %d \n", file->CurrentVolume, file->CurrentSlice);
    const int64_t k = slice_index(file);
    const int32_t kind = write_kind(file);
    // Comes before the slice is coded and placed, since it may reset the table or enlarge the
    // header that the placing depends on.
    int32_t error = kind != kRaw ? prepare_appended(file, *state, kind) : ZEL_NO_ERROR;
    if (!error && image->Colormap) {
        // The file keeps its own copy of the image's colormap, handing in the one it already has.
        // It is updated before the header is rewritten below.
        file->Colormap = ZEL_CopyColormap(image->Colormap, file->Colormap);
        if (!file->Colormap) error = ZEL_MALLOC_FAILED;
    }
    // An interlaced colour slice is written raw whatever kind was asked for, as its place follows
    // from the index alone.
    if (!error && kind != kRaw && !colour_interlaced(file)) {
        error = code_slice(file, *state, kind, image);
        if (!error) error = write_appended(file, *state, k, kind);
    } else if (!error) {
        error = write_raw(file, *state, k, image);
    }
    // Flushed now, so that a full disk fails this write rather than a later
    // one or the close.
    if (!error) error = flush_stream(*state);
    const std::optional<std::string_view> flush = string_info("FlushHeader", file->Info);
    // The header is rewritten after slice 0 and when FlushHeader says YES; otherwise the changed
    // table reaches the disk at close. The request is removed afterwards, so it holds for one
    // write only.
    if (!error && (k == 0 || (flush && *flush == "YES"))) {
        error = rewrite_header(file, *state, state->data.Entries, state->data.Entries, 0, nullptr);
        ZEL_RemoveInfo("FlushHeader", file->Info);
    }
    if (error) return fail(error);
    // Reached only on success, so a failed write leaves the position on the same slice and the
    // caller can try it again.
    advance(file);
    return 1;
}

// ---- close ------------------------------------------------------------------

int32_t close_native(ZEL_ImageFile *file) {
    NativeState *state = native_state(file);
    if (!state) return fail(ZEL_ILLEGAL_PARAMETER);
    int32_t error = ZEL_NO_ERROR;
    const char *modes = file->FileModes ? file->FileModes : "";
    // Only a file open for writing gets its header rewritten; closing one opened with "r" leaves
    // its bytes unchanged.
    if (std::strchr(modes, '+') || std::strchr(modes, 'w')) {
        // A table that a raised NumVols or Depth outgrew follows first, so
        // the header describes every slice it counts.
        error = grow_table(file, *state);
        if (!error) {
            // Read after grow_table, which may have changed the number of entries.
            const int32_t count = state->data.Entries;
            error = rewrite_header(file, *state, count, count, 0, nullptr);
        }
    }
    errno = 0;
    // The stream is closed even when the header failed, and the earlier error is the one reported.
    // fclose can itself fail while writing the last buffered bytes, hence its own check.
    if (std::fclose(state->data.File) != 0 && !error) error = write_error(errno);
    state->data.File = nullptr;
    // Frees only the state. The record is still needed by the caller, as close_through releases it
    // after the close operation.
    release_state(file);
    return error ? fail(error) : 1;
}

int32_t register_native() {
    ZEL_ImageFormat format{};
    // The record's members are plain char pointers, so the constants need a cast.
    format.Extension = const_cast<char *>(kNativeExtension);
    format.Name = const_cast<char *>(kNativeName);
    format.Reserved = 0;
    format.SupportFlags = 0xFFFF;
    // The exported functions are registered, not the inner ones, so that calls through the
    // registry also pass through boundary.
    format.OpenFunction = zel_open_ZEL_image;
    format.SeekFunction = zel_seek_ZEL_image;
    format.ReadFunction = zel_read_ZEL_image;
    format.WriteFunction = zel_write_ZEL_image;
    format.CloseFunction = zel_close_ZEL_image;
    format.CreateFunction = zel_create_ZEL_image;
    format.QueryFunction = zel_query_ZEL_image;
    if (std::getenv("DEBUG64IO")) set_native_debug(true);
    // Here 0 means success, the reverse of seek, write and close, which return 1.
    return ZEL_ExtendImageFile(&format) ? 0 : 1;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API int32_t Zeltelvorazel_Init(void) {
    return zel::register_native();
}

ZEL_API int32_t zel_query_ZEL_image(const char *, FILE *, const char *header) {
    // strncmp stops at a terminating zero, so a header text shorter than the magic does not match
    // and is not read past its end.
    return header && std::strncmp(header, zel::kNativeExtension, zel::kNativeMagicLength) == 0;
}

ZEL_API ZEL_ImageFile *zel_open_ZEL_image(const char *name, const char *modes) {
    // The vectors and strings used inside can throw when memory runs out. boundary stands between
    // them and the C caller, here and in the functions below.
    return zel::boundary([&] { return zel::open_native(name, modes); });
}

ZEL_API ZEL_ImageFile *zel_create_ZEL_image(const char *, ZEL_ImageFile *file) {
    // The first argument is ignored: create_native takes the name from the record, where it also
    // stores the name with the added extension.
    if (!file || !file->FileName) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::boundary([&] { return zel::create_native(file); });
}

ZEL_API int32_t zel_seek_ZEL_image(ZEL_ImageFile *file, int32_t volume, int32_t slice) {
    zel::NativeState *state = zel::native_state(file);
    if (!state) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    zel::native_debug_line("Start zel_seek_ZEL_image %d %d \n", volume, slice);
    // The table follows raised NumVols or Depth before the range checks, so a volume just added
    // can be reached. An exception while growing becomes ZEL_MALLOC_FAILED.
    const int32_t error = zel::boundary([&] { return zel::grow_table(file, *state); },
                                        [] { return int32_t{ZEL_MALLOC_FAILED}; });
    if (error) return zel::fail(error);
    if (volume < 0 || volume >= file->NumVols) return zel::fail(ZEL_BAD_VOLUME_NUMBER);
    if (slice < 0 || slice >= file->Depth) return zel::fail(ZEL_BAD_SLICE_NUMBER);
    // Only the record's position changes, and only after both checks passed. The stream itself
    // moves later, when read_at or write_at needs an offset.
    file->CurrentVolume = volume;
    file->CurrentSlice = slice;
    zel::native_debug_line("End zel_seek_ZEL_image %d %d \n", volume, slice);
    return 1;
}

ZEL_API ZEL_Image *zel_read_ZEL_image(ZEL_ImageFile *file, ZEL_Image *image) {
    return zel::boundary([&] { return zel::read_native(file, image); },
                         [&]() -> ZEL_Image * {
                             // Keeps the rule of read_native when an exception cuts it short: the
                             // image is destroyed whenever null is returned.
                             ZEL_DestroyImage(image);
                             return nullptr;
                         });
}

ZEL_API int32_t zel_write_ZEL_image(ZEL_ImageFile *file, const ZEL_Image *image) {
    return zel::boundary([&] { return zel::write_native(file, image); });
}

ZEL_API int32_t zel_close_ZEL_image(ZEL_ImageFile *file) {
    return zel::boundary([&] { return zel::close_native(file); },
                         [&] {
                             if (zel::NativeState *state = zel::native_state(file)) {
                                 // close_native sets File to null after its fclose, so this test
                                 // prevents a second close if the exception came later. Stream and
                                 // state are released even though the header may not have been
                                 // rewritten.
                                 if (state->data.File) std::fclose(state->data.File);
                                 delete state;
                                 file->FormatData = nullptr;
                             }
                             return 0;
                         });
}

ZEL_API int32_t zel_FlushImageFileHeader(ZEL_ImageFile *file, int32_t old_count, int32_t new_count,
                                         int32_t growth) {
    const char *format = zel_DataFormatName(file);
    zel::NativeState *state = zel::native_state(file);
    // The state pointer comes from a cast of FormatData, which means something else for other
    // formats, so it may be followed only once the name has matched. The null test comes first.
    if (!state || !format || std::strcmp(format, zel::kNativeName) != 0) {
        return zel::fail(ZEL_ILLEGAL_PARAMETER);
    }
    // new_count must equal the table's current Entries, so a caller that changes the number of
    // slices has to let the table grow first, for example through a seek.
    if (old_count < 0 || new_count != state->data.Entries || growth < 0 || growth > 2) {
        return zel::fail(ZEL_ILLEGAL_PARAMETER);
    }
    return zel::boundary([&]() -> int32_t {
        const int32_t error =
            zel::rewrite_header(file, *state, old_count, new_count, growth, nullptr);
        return error ? zel::fail(error) : 1;
    });
}

}  // extern "C"
