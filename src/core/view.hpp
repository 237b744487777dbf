// A record's buffer as the per-element loops address it.  An image is a view
// of one slice; a volume adds its slice table.  Element (x, y, z) of band b
// lies at index row(y, z) + x + band(b) of the buffer, by the record's own
// offset tables, so a loop written over a view serves both records.
//
//   const zel::ConstRecordView v = zel::view_of(*volume);
//   const int64_t at = v.row(y, z) + x;                 // element index, band 0
//   const auto *e = zel::View<Tag, const void>(v).row(y, z);  // typed row start
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "zel/zel.h"

namespace zel {

// Bands of a data type: 3 for colour planes, 1 for every other code.
constexpr int32_t bands_of(int32_t type) {
    return type == ZEL_COLOR ? 3 : 1;
}

// The untyped view.  `Mem` is `void` for a record the loop may write and
// `const void` for one it only reads.
template <class Mem>
struct BasicRecordView {
    Mem *mem;
    int32_t type;
    int32_t size[3];        // width, height, depth (1 for an image)
    const int32_t *ytable;  // row offsets, in elements
    const int32_t *ztable;  // slice offsets, in elements; null for an image
    int64_t plane;          // distance between bands, in elements

    int32_t width() const { return size[0]; }
    int32_t height() const { return size[1]; }
    int32_t depth() const { return size[2]; }
    int32_t bands() const { return bands_of(type); }
    // Elements of one band (the distance between bands of a packed buffer).
    int64_t elements_per_band() const { return int64_t{size[0]} * size[1] * size[2]; }
    int64_t row_stride() const { return size[0]; }
    int64_t band_stride() const { return plane; }

    // Index of the first element of row y of slice z (band 0).
    int64_t row(int32_t y, int32_t z) const {
        return (ztable ? static_cast<int64_t>(ztable[z]) : 0) + ytable[y];
    }
    // Index of the first element of band b.
    int64_t band(int32_t b) const { return b * plane; }
    // A writable view reads as a read-only one.
    operator BasicRecordView<const void>() const requires(!std::is_const_v<Mem>) {
        return {mem, type, {size[0], size[1], size[2]}, ytable, ztable, plane};
    }

    // True when (x, y, z) is an element of the record.
    bool contains(int64_t x, int64_t y, int64_t z) const {
        return x >= 0 && x < size[0] && y >= 0 && y < size[1] && z >= 0 && z < size[2];
    }
};

using RecordView = BasicRecordView<void>;
using ConstRecordView = BasicRecordView<const void>;

inline RecordView view_of(ZEL_Image &im) {
    return {im.Mem, im.DataType, {im.Width, im.Height, 1}, im.YTable, nullptr, im.PixelsPerImage};
}
inline ConstRecordView view_of(const ZEL_Image &im) {
    return {im.Mem, im.DataType, {im.Width, im.Height, 1}, im.YTable, nullptr, im.PixelsPerImage};
}
inline RecordView view_of(ZEL_Volume &v) {
    return {v.Mem, v.DataType, {v.Width, v.Height, v.Depth}, v.YTable, v.ZTable, v.VoxelsPerVolume};
}
inline ConstRecordView view_of(const ZEL_Volume &v) {
    return {v.Mem, v.DataType, {v.Width, v.Height, v.Depth}, v.YTable, v.ZTable, v.VoxelsPerVolume};
}

// The view typed by the element tag of pixel.hpp: rows and bands as element
// pointers.  Built inside a dispatch, once per call, never per element.
template <class Tag, class Mem = void>
struct View {
    using Element = std::conditional_t<std::is_const_v<Mem>, const typename Tag::Element,
                                       typename Tag::Element>;
    static constexpr int bands = Tag::bands;

    explicit View(const BasicRecordView<Mem> &view) : record(view) {}

    Element *data() const { return static_cast<Element *>(record.mem); }
    // Row y of slice z of band b.
    Element *row(int32_t y, int32_t z, int32_t b = 0) const {
        return data() + record.row(y, z) + record.band(b);
    }
    // The first element of band b.
    Element *band(int32_t b) const { return data() + record.band(b); }
    Element &at(int32_t x, int32_t y, int32_t z, int32_t b = 0) const { return row(y, z, b)[x]; }

    int32_t width() const { return record.width(); }
    int32_t height() const { return record.height(); }
    int32_t depth() const { return record.depth(); }

    BasicRecordView<Mem> record;
};

// Copies `count` elements of every band from (x, y, z) of `from` to (tx,
// ty, tz) of `to`: the one row copy of pastes and plane copies.
template <class Tag>
void copy_run(const View<Tag, const void> &from, int32_t x, int32_t y, int32_t z,
              const View<Tag> &to, int32_t tx, int32_t ty, int32_t tz, int64_t count) {
    for (int b = 0; b < Tag::bands; ++b)
        std::copy_n(from.row(y, z, b) + x, count, to.row(ty, tz, b) + tx);
}

}  // namespace zel
