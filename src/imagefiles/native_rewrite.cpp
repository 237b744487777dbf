// Rewriting a native file's header and growing its slice table.  A header
// area never shrinks and every slice moves towards the end of the file, so
// visiting slices from the last to the first never overwrites data that has
// not been moved yet.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/size.hpp"
#include "imagefiles/native_format.hpp"

namespace zel {
namespace {

// Moves a block of `bytes` bytes from `from` to `to` through `buffer`.
// Only what a file of `held_end` bytes held at `from` is read; zeros stand
// for the rest wherever the file already reaches the new place, so no
// stale bytes remain there, but nothing is written beyond the file's end
// for bytes it never held: a short file declaring a large layout costs no
// more than its own size.
int32_t move_block(NativeState &state, int64_t from, int64_t to, int64_t bytes, int64_t held_end,
                   std::vector<uint8_t> &buffer) {
    const int64_t held = std::clamp<int64_t>(held_end - from, 0, bytes);
    const int64_t length = std::max(held, std::min(bytes, state.file_end - to));
    if (length <= 0) return ZEL_NO_ERROR;
    const std::span<uint8_t> block(buffer.data(), static_cast<size_t>(length));
    const int64_t got = held > 0 ? read_at(state, from, block.first(static_cast<size_t>(held))) : 0;
    if (got < 0) return ZEL_IMAGE_WRITE_FAILED;
    std::fill(block.begin() + got, block.end(), uint8_t{0});
    int32_t error = write_at(state, to, block);
    if (!error) error = flush_stream(state);
    return error;
}

// The header area for the current table: packed until the printed size and
// the rounded text agree (at least `floor` bytes).
std::string settled_text(ZEL_ImageFile *file, NativeState &state, int64_t floor,
                         int64_t *header_bytes) {
    int64_t bytes = floor;
    std::string text = pack_text_header(file, state, static_cast<int32_t>(bytes));
    while (round_to_page(static_cast<int64_t>(text.size())) > bytes) {
        bytes = round_to_page(static_cast<int64_t>(text.size()));
        text = pack_text_header(file, state, static_cast<int32_t>(bytes));
    }
    *header_bytes = bytes;
    return text;
}

int32_t write_area(NativeState &state, std::string_view text, int64_t header_bytes) {
    const std::vector<uint8_t> area = header_area(text, header_bytes);
    int32_t error = write_at(state, 0, area);
    native_debug_line(" 2da write ret = %d \n", error ? 0 : static_cast<int>(area.size()));
    if (!error) error = flush_stream(state);
    return error;
}

// Interlaced colour: each slice's block of three planes moves up whole to
// its place behind a header area of `new_bytes` in volumes of the current
// Depth; `old_depth` slices a volume and `old_count` blocks were stored.
int32_t move_interlaced(ZEL_ImageFile *file, NativeState &state, int64_t old_bytes,
                        int64_t new_bytes, int32_t old_depth, int64_t old_count) {
    const NativeGeometry g = native_geometry(file);
    if (!contiguous_layout_fits(g, new_bytes)) return ZEL_ILLEGAL_PARAMETER;
    std::vector<uint8_t> buffer(static_cast<size_t>(g.slice));
    const int64_t held_end = state.file_end;
    native_debug_line("Shuffling Images for growing HEADER %d -> %d Depth=%d newvolume=%d\n",
                      static_cast<int>(old_bytes), static_cast<int>(new_bytes), file->Depth,
                      file->NumVols);
    const int32_t depth = std::min(old_depth, file->Depth);
    for (int32_t v = file->NumVols - 1; v >= 0; --v) {
        for (int32_t s = depth - 1; s >= 0; --s) {
            const int64_t k_old = int64_t{v} * old_depth + s;
            if (k_old >= old_count) continue;
            const int64_t k = int64_t{v} * file->Depth + s;
            const int64_t from = old_bytes + k_old * g.slice, to = new_bytes + k * g.slice;
            if (from == to) continue;
            native_debug_line("Moving Slice %d from %d to %d \n", static_cast<int>(k),
                              static_cast<int>(from), static_cast<int>(to));
            const int32_t error = move_block(state, from, to, g.slice, held_end, buffer);
            if (error) return error;
        }
    }
    return ZEL_NO_ERROR;
}

// A raw slice among appended ones is read and written whole at its offset,
// whatever length its row gives.
int64_t stored_bytes(const NativeGeometry &g, const ZEL_SliceTableEntry &e) {
    return e.Compression == kRaw && g.bands == 1 ? std::max<int64_t>(e.Length, g.slice) : e.Length;
}

bool holds_data(const NativeGeometry &g, const ZEL_SliceTableEntry &e) {
    return e.StoredOffset != 0 && stored_bytes(g, e) > 0;
}

// The bytes of a stored slice that a file of `file_end` bytes holds: a
// damaged row may claim more than that, and only what is there is moved.
int64_t held_bytes(const NativeGeometry &g, int64_t file_end, const ZEL_SliceTableEntry &e) {
    return std::clamp<int64_t>(file_end - e.StoredOffset, 0, stored_bytes(g, e));
}

// Appended slices move up by the header's growth, last first, and their
// entries follow.  What each slice holds is measured before the first
// move, since every move lengthens the file.
int32_t move_appended(const ZEL_ImageFile *file, NativeState &state, int64_t growth) {
    if (growth <= 0) return ZEL_NO_ERROR;
    const NativeGeometry g = native_geometry(file);
    const int64_t file_end = state.file_end;
    int64_t largest = 0, end = 0;
    for (int32_t k = 0; k < state.data.Entries + 2; ++k) {
        const ZEL_SliceTableEntry &e = state.entry(k);
        if (holds_data(g, e)) largest = std::max(largest, held_bytes(g, file_end, e));
        end = std::max<int64_t>(end, int64_t{e.Offset} + stored_bytes(g, e));
    }
    if (end + growth > kMaxRecordBytes) return ZEL_IMAGE_WRITE_FAILED;
    std::vector<uint8_t> buffer(static_cast<size_t>(largest));
    // The highest place first, whatever order another writer gave the rows.
    std::vector<int32_t> order;
    for (int32_t k = 0; k < state.data.Entries + 2; ++k) {
        if (holds_data(g, state.entry(k))) order.push_back(k);
    }
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        return state.entry(a).StoredOffset > state.entry(b).StoredOffset;
    });
    for (const int32_t k : order) {
        const ZEL_SliceTableEntry &e = state.entry(k);
        const int32_t error = move_block(state, e.StoredOffset, e.StoredOffset + growth,
                                         held_bytes(g, file_end, e), file_end, buffer);
        if (error) return error;
    }
    for (int32_t k = 0; k < state.data.Entries + 2; ++k) {
        ZEL_SliceTableEntry &e = state.entry(k);
        if (e.Offset != 0) e.Offset += static_cast<int32_t>(growth);
        if (e.StoredOffset != 0) e.StoredOffset += static_cast<int32_t>(growth);
    }
    return ZEL_NO_ERROR;
}

// Raw slices move from their old places to those of the contiguous layout
// for `header_bytes`: volumes, then bands (blue first), then slices, each
// from the last to the first.
int32_t move_contiguous(ZEL_ImageFile *file, NativeState &state, int64_t header_bytes,
                        int32_t new_count, const std::vector<ZEL_SliceTableEntry> &old,
                        int32_t old_depth) {
    const NativeGeometry g = native_geometry(file);
    if (!contiguous_layout_fits(g, header_bytes)) return ZEL_ILLEGAL_PARAMETER;
    std::vector<ZEL_SliceTableEntry> table(static_cast<size_t>(new_count) + 2);
    fill_contiguous(g, static_cast<int32_t>(header_bytes), 0, new_count, table);
    std::vector<uint8_t> buffer(static_cast<size_t>(g.plane));
    const int64_t held_end = state.file_end;
    state.set_table(std::move(table), new_count, file->Depth);
    state.data.HeaderBytes = static_cast<int32_t>(header_bytes);
    const int32_t depth = std::min(old_depth, file->Depth);
    for (int32_t v = file->NumVols - 1; v >= 0; --v) {
        for (int32_t b = g.bands - 1; b >= 0; --b) {
            for (int32_t s = depth - 1; s >= 0; --s) {
                const int64_t k_old = int64_t{v} * old_depth + s;
                if (k_old >= static_cast<int64_t>(old.size())) continue;
                const ZEL_SliceTableEntry &was = old[static_cast<size_t>(k_old)];
                if (was.StoredOffset == 0) continue;
                const int64_t from = was.Offset + b * g.plane * old_depth;
                const int64_t to =
                    state.entry(int64_t{v} * file->Depth + s).Offset + b * g.plane * file->Depth;
                if (from == to) {
                    if (g.bands == 3) {
                        native_debug_line("        no move! vol:%d slice:%d band:%d \n", v, s, b);
                    }
                    continue;
                }
                if (g.bands == 3) {
                    native_debug_line("    move slice! vol:%d slice:%d band:%d old:%ld new:%ld \n",
                                      v, s, b, static_cast<long>(from), static_cast<long>(to));
                } else {
                    native_debug_line("Moved vol%d slc:%d from:%ld to:%ld (seek:%d) %d\n", v, s,
                                      static_cast<long>(from), static_cast<long>(to), 0, 1);
                }
                if (const int32_t error = move_block(state, from, to, g.plane, held_end, buffer)) {
                    return error;
                }
            }
        }
    }
    return ZEL_NO_ERROR;
}

// Moves the slices behind a header area of `bytes` (from the current one)
// and installs it.
int32_t rebuild(ZEL_ImageFile *file, NativeState &state, int64_t bytes, int32_t old_count,
                int32_t new_count, const OldTable *old) {
    const int64_t held = state.data.HeaderBytes;
    native_debug_line("Rebuilding Header: bytes:%d ifl->HeaderBytes=%d\n", static_cast<int>(bytes),
                      static_cast<int>(held));
    native_debug_line("oldslicecount=%d newslicecount=%d \n", old_count, new_count);
    native_debug_line("Bands = %d \n", native_geometry(file).bands);
    int32_t error = ZEL_NO_ERROR;
    if (compressed_layout(file, state)) {
        native_debug_line("Kerchunk2 headerGrowth=%d\n", static_cast<int>(bytes - held));
        error = move_appended(file, state, bytes - held);
    } else {
        OldTable current;
        if (!old) {
            const size_t kept =
                std::min<size_t>(state.table.size(), static_cast<size_t>(old_count));
            current.entries.assign(state.table.begin(), state.table.begin() + kept);
            current.depth = file->Depth;
            old = &current;
        }
        native_debug_line("tabBytes=%d cpbytes:%d \n",
                          static_cast<int>(sizeof(ZEL_SliceTableEntry) * (new_count + 2)),
                          static_cast<int>(sizeof(ZEL_SliceTableEntry) * old->entries.size()));
        native_debug_line("Kerchunk1\n");
        error = move_contiguous(file, state, bytes, new_count, old->entries, old->depth);
    }
    if (!error) state.data.HeaderBytes = static_cast<int32_t>(bytes);
    return error;
}

// Interlaced colour slices sit at fixed places behind the header: each
// slice's block moves up whole, to the place a deeper volume gives it too.
int32_t rebuild_interlaced(ZEL_ImageFile *file, NativeState &state, int64_t bytes,
                           int32_t old_count, const OldTable *old) {
    const int64_t held = state.data.HeaderBytes;
    const int32_t old_depth = old ? old->depth : file->Depth;
    if (bytes == held && old_depth == file->Depth) return ZEL_NO_ERROR;
    const NativeGeometry g = native_geometry(file);
    if (!contiguous_layout_fits(g, bytes)) return ZEL_ILLEGAL_PARAMETER;
    const int32_t error = move_interlaced(file, state, held, bytes, old_depth, old_count);
    if (error) return error;
    fill_contiguous(g, static_cast<int32_t>(bytes), 0, state.data.Entries, state.table);
    state.data.HeaderBytes = static_cast<int32_t>(bytes);
    return ZEL_NO_ERROR;
}

}  // namespace

// The kind of growth is told by `old` (its depth), so `growth` itself is
// only the caller's description.
int32_t rewrite_header(ZEL_ImageFile *file, NativeState &state, int32_t old_count,
                       int32_t new_count, int32_t /*growth*/, const OldTable *old) {
    const int64_t held = state.data.HeaderBytes;
    int64_t bytes = 0;
    std::string text = settled_text(file, state, held, &bytes);
    native_debug_line("After zel_packTextHeader1 old:%d new:%d headerGrew:%d\n",
                      static_cast<int>(held), static_cast<int>(bytes),
                      bytes > held && bytes > kNativePageSize ? 1 : 0);
    // Only a ".InterlaceType" of 1 interlaces colour slices (as reads and
    // writes place them); any other colour file moves its planes.
    const bool interlaced = colour_interlaced(file);
    if (!interlaced) {
        native_debug_line("Not contig slices\n");
        if (bytes == held && old_count == new_count) return write_area(state, text, held);
    }
    // Moving slices can lengthen the table's text (longer offsets), so the
    // header is packed again until it fits the area the slices were moved
    // behind.
    for (int32_t counts = old_count;; counts = new_count, old = nullptr) {
        const int32_t error = interlaced ? rebuild_interlaced(file, state, bytes, counts, old)
                                         : rebuild(file, state, bytes, counts, new_count, old);
        if (error) return error;
        text = settled_text(file, state, state.data.HeaderBytes, &bytes);
        if (bytes == state.data.HeaderBytes) break;
    }
    native_debug_line("After zel_PackTextHeader2 old:%d new:%d \n", static_cast<int>(held),
                      static_cast<int>(bytes));
    const int32_t error = write_area(state, text, bytes);
    native_debug_line("After zel_PackTextHeader2e old:%d new:%d \n", static_cast<int>(held),
                      static_cast<int>(bytes));
    return error;
}

int32_t grow_table(ZEL_ImageFile *file, NativeState &state) {
    ZEL_NativeFileData &d = state.data;
    if (file->NumVols < 0 || file->Depth < 0) return ZEL_ILLEGAL_PARAMETER;
    const int64_t wanted = checked_size(file->NumVols, file->Depth);
    native_debug_line("oldslicecount=%d newslicecount=%d \n", d.Entries, static_cast<int>(wanted));
    native_debug_line("ifl->numVols=%d sdb->NumVols=%d \n", d.numVols, file->NumVols);
    if (d.numVols >= file->NumVols && d.Entries >= wanted) return ZEL_NO_ERROR;
    if (wanted < 0 || checked_size(wanted + 2, sizeof(ZEL_SliceTableEntry)) < 0) {
        return ZEL_ILLEGAL_PARAMETER;
    }
    const auto count = static_cast<int32_t>(wanted);
    OldTable old{state.table, state.table_depth};
    const bool depth_grew = old.depth != file->Depth;
    const int32_t old_count = d.Entries, old_volumes = d.numVols;
    std::vector<ZEL_SliceTableEntry> table(static_cast<size_t>(count) + 2);
    const bool appended = compressed_layout(file, state);
    if (appended) {
        if (depth_grew) return ZEL_UNSUPPORTED_OPERATION;
        std::copy_n(state.table.begin(), std::min(old_count, count), table.begin());
        const int32_t kind = write_kind(file);
        for (int32_t k = old_count; k < count; ++k) {
            table[static_cast<size_t>(k)] = {k / file->Depth, k % file->Depth, 0, 0, 0, kind};
        }
    } else {
        const NativeGeometry g = native_geometry(file);
        if (!contiguous_layout_fits(g, d.HeaderBytes)) return ZEL_ILLEGAL_PARAMETER;
        fill_contiguous(g, d.HeaderBytes, 0, count, table);
    }
    native_debug_line("newslice:%d newvolume:%d \n", file->Depth, file->NumVols);
    state.set_table(std::move(table), count, file->Depth);
    d.numVols = file->NumVols;
    const int32_t growth = depth_grew ? 1 : old_count != count ? 2 : 0;
    const auto restore_old = [&] {
        state.set_table(std::move(old.entries), old_count, old.depth);
        d.numVols = old_volumes;
    };
    int32_t error = ZEL_NO_ERROR;
    try {
        error = rewrite_header(file, state, old_count, count, growth, &old);
    } catch (const std::bad_alloc &) {
        // The rewrite allocates before it changes anything: the old table
        // still describes the file.
        restore_old();
        throw;
    }
    if (growth == 1) {
        native_debug_line("after zel_FlushImageFileHeader() 2 \n");
    } else {
        native_debug_line("after zel_FlushImageFileHeader() 1 ret:%d\n", error ? 0 : 1);
    }
    if (error == ZEL_ILLEGAL_PARAMETER) {
        // The layout did not fit: nothing was moved, so the old table stands.
        restore_old();
    }
    return error;
}

}  // namespace zel
