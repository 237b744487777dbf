// Single elements of an image or volume read and written as doubles: the one
// body of ZEL_GetPixel / ZEL_GetVoxel and ZEL_PutPixel / ZEL_PutVoxel, and
// the typed reads and writes that operations call inside their own dispatch.
#pragma once

#include <cstdint>

#include "core/fill.hpp"
#include "core/pixel.hpp"
#include "core/view.hpp"

namespace zel {

// The element at `index` as a double (colour packed from its three planes,
// `band_stride` elements apart).  Not for complex.
template <class Tag>
double read_element(const void *mem, int64_t index, int64_t band_stride) {
    const auto *e = elements<Tag>(mem) + index;
    if constexpr (Tag::is_color) {
        return pack_color(e[0], e[band_stride], e[2 * band_stride]);
    } else {
        return load(e[0]);
    }
}

// Stores one voxel's bands (band_values) at `index`.
template <class Tag>
void write_element(void *mem, int64_t index, int64_t band_stride, const BandValues<Tag> &v) {
    auto *e = elements<Tag>(mem) + index;
    for (int b = 0; b < Tag::bands; ++b)
        e[b * band_stride] = v[b];
}

// The element (x, y, z) of a view as a double, for the exported pixel and
// voxel reads: resets the last error, then fails with 5 outside the record
// and with 4 for complex and invalid types (0.0 then).
//   return zel::get_element(zel::view_of(*image), point->X, point->Y, 0);
double get_element(const ConstRecordView &view, int32_t x, int32_t y, int32_t z);

// Stores `value` at (x, y, z) by the truncating store (colour unpacked into
// its three planes), for the exported pixel and voxel writes: 1, or 0 with
// error 5 outside the record and 4 for complex and invalid types.  The last
// error is otherwise left alone, and so are the value-range keys.
//   return zel::put_element(zel::view_of(*volume), p->X, p->Y, p->Z, value);
int32_t put_element(const RecordView &view, int32_t x, int32_t y, int32_t z, double value);

}  // namespace zel
