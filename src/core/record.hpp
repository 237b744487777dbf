// Creation and fills that images and volumes share.  An image is handled as
// a volume of one slice: the same creation, fill and edge code serves both
// records, which differ only in the depth and the slice table.  The fills
// work on the record's view (view.hpp).
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/buffer.hpp"
#include "core/error.hpp"
#include "core/fill.hpp"
#include "core/pixel.hpp"
#include "core/size.hpp"
#include "core/value_range.hpp"
#include "core/view.hpp"
#include "zel/zel.h"

namespace zel {

template <class Record>
inline constexpr bool kIsVolume = std::is_same_v<Record, ZEL_Volume>;

// A new record of the given sizes: `mem` borrowed when given, else a new
// buffer (not cleared); sizes derived, no colormap, an empty info, the
// offset tables filled.  Null with the error set on failure, with nothing
// left allocated.
template <class Record>
Record *create_record(void *mem, int32_t width, int32_t height, int32_t depth, int32_t type) {
    if (!ZEL_VerifyDataType(type)) return nullptr;
    const int32_t bytes = ZEL_DataTypeToBytes(type);
    const int32_t bands = ZEL_DataTypeToBands(type);
    if (!record_sizes_fit(bands, bytes, width, height, depth)) return fail(ZEL_ILLEGAL_PARAMETER);

    auto *r = static_cast<Record *>(ZEL_Calloc(1, sizeof(Record)));
    if (!r) return fail(ZEL_MALLOC_FAILED);
    if (mem) {
        r->Mem = mem;
        r->MemOwnership = ZEL_MEM_CALLER;
    } else {
        r->Mem =
            allocate_buffer(checked_size(bands, bytes, width, height, depth), &r->MemOwnership);
    }
    r->Info = new_empty_info();
    r->YTable = new_offset_table(height, width);
    bool made = r->Mem && r->Info && r->YTable;
    if constexpr (kIsVolume<Record>) {
        r->ZTable = new_offset_table(depth, width * height);
        made = made && r->ZTable;
    }
    if (!made) {
        if (r->Mem && !mem) release_buffer(r->Mem, r->MemOwnership);
        ZEL_Free(r->Info);
        ZEL_Free(r->YTable);
        if constexpr (kIsVolume<Record>) ZEL_Free(r->ZTable);
        ZEL_Free(r);
        return fail(ZEL_MALLOC_FAILED);
    }

    r->DataType = type;
    r->Width = width;
    r->Height = height;
    r->BytesPerPixel = bytes;
    r->BytesPerLine = bytes * width;
    r->BytesPerImage = bytes * width * height;
    r->PixelsPerImage = width * height;
    if constexpr (kIsVolume<Record>) {
        r->Depth = depth;
        r->BytesPerVolume = bytes * width * height * depth;
        r->VoxelsPerVolume = width * height * depth;
    }
    return r;
}

// The body of ZEL_SetImage and ZEL_SetVolume: every element of every band
// set to `value`; the value range recorded in `info` as the value passed,
// except for complex and colour records.  Types outside `Types`: 4.
template <uint32_t Types>
int32_t set_record(const RecordView &view, char *&info, double value) {
    const int64_t count = view.elements_per_band();
    const bool done = dispatch<Types>(view.type, [&](auto tag) {
        using Tag = decltype(tag);
        fill_bands<Tag>(view.mem, 0, count, view.plane, band_values<Tag>(value));
    });
    if (!done) return fail(ZEL_ILLEGAL_DATATYPE);
    if (view.type == ZEL_COMPLEX || view.type == ZEL_COLOR) return 1;
    return put_value_range(info, value, value) ? 1 : 0;
}

// The body of the edge fills: `slices` slices at each end, then `rows` rows
// at the top and bottom of every other slice, then `columns` columns at both
// sides of every other row.  Each band is clipped to the record, so an edge
// of half the size or more covers that whole axis.  Types outside `Types`: 4.
template <uint32_t Types>
int32_t set_record_edges(const RecordView &view, double value, int32_t x_edge, int32_t y_edge,
                         int32_t z_edge) {
    const int64_t width = view.width();
    const int64_t height = view.height();
    const int64_t depth = view.depth();
    const int64_t slices = std::clamp<int64_t>(z_edge, 0, depth);
    const int64_t rows = std::clamp<int64_t>(y_edge, 0, height);
    const int64_t columns = std::clamp<int64_t>(x_edge, 0, width);
    const bool done = dispatch<Types>(view.type, [&](auto tag) {
        using Tag = decltype(tag);
        const auto v = band_values<Tag>(value);
        void *mem = view.mem;
        const int64_t plane = width * height;
        const int64_t count = view.plane;
        fill_bands<Tag>(mem, 0, slices * plane, count, v);
        fill_bands<Tag>(mem, (depth - slices) * plane, slices * plane, count, v);
        for (int64_t z = slices; z < depth - slices; ++z) {
            const int64_t slice = z * plane;
            fill_bands<Tag>(mem, slice, rows * width, count, v);
            fill_bands<Tag>(mem, slice + (height - rows) * width, rows * width, count, v);
            for (int64_t y = rows; y < height - rows; ++y) {
                const int64_t row = slice + y * width;
                fill_bands<Tag>(mem, row, columns, count, v);
                fill_bands<Tag>(mem, row + width - columns, columns, count, v);
            }
        }
    });
    return done ? 1 : fail(ZEL_ILLEGAL_DATATYPE);
}

}  // namespace zel
