// Single-element reads and writes shared by images and volumes.
#include "core/element.hpp"

#include "core/error.hpp"

namespace zel {

double get_element(const ConstRecordView &view, int32_t x, int32_t y, int32_t z) {
    clear_error();
    // The position is tested before the type, so a point outside a complex record reports
    // ZEL_ILLEGAL_PARAMETER, not ZEL_ILLEGAL_DATATYPE.
    if (!view.contains(x, y, z)) return fail(ZEL_ILLEGAL_PARAMETER);
    double value = 0.0;
    const bool done = dispatch<kRealTypes>(view.type, [&](auto tag) {
        value = read_element<decltype(tag)>(view.mem, view.row(y, z) + x, view.plane);
    });
    return done ? value : fail(ZEL_ILLEGAL_DATATYPE);
}

int32_t put_element(const RecordView &view, int32_t x, int32_t y, int32_t z, double value) {
    if (!view.contains(x, y, z)) return fail(ZEL_ILLEGAL_PARAMETER);
    const bool done = dispatch<kRealTypes>(view.type, [&](auto tag) {
        using Tag = decltype(tag);
        // The index is that of the first band; band b lies b * view.plane elements further on, so
        // a colour's three bytes go to offsets 0, plane and 2 * plane.
        write_element<Tag>(view.mem, view.row(y, z) + x, view.plane, band_values<Tag>(value));
    });
    return done ? 1 : fail(ZEL_ILLEGAL_DATATYPE);
}

}  // namespace zel
