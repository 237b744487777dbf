// Row order of foreign formats.
#include "imagefiles/row_order.hpp"

#include <cstring>
#include <initializer_list>
#include <optional>

#include "core/info_string.hpp"

namespace zel {
namespace {

bool named_one_of(const char *name, std::initializer_list<const char *> names) {
    for (const char *candidate : names) {
        if (std::strcmp(name, candidate) == 0) return true;
    }
    return false;
}

// The two formats that say in "TelvoraOrient" whether their rows are
// stored bottom side up.
bool says_its_orientation(const char *name) {
    return named_one_of(name, {"TelvoraImage", "TelvoraImage(7.5)"});
}

// An orientation code above 2: rows stored bottom side up.
bool bottom_up(const char *info) {
    const std::optional<double> orient = numeric_info("TelvoraOrient", info);
    return orient && *orient > 2.0;
}

}  // namespace

bool flips_on_read(const char *name, const char *info) {
    if (!name) return false;
    if (says_its_orientation(name)) return bottom_up(info);
    return !named_one_of(
        name, {"ZEL_ImageFile", "TelvoraZEL", "ZEL_VolumeFile", "VolumeFile", "UNKNOWN", "OBJMAP"});
}

bool flips_on_write(const char *name, const char *info) {
    if (!name) return false;
    if (says_its_orientation(name)) return bottom_up(info);
    return !named_one_of(name, {"ZEL_ImageFile", "TelvoraZEL", "OBJMAP", "ZEL_VolumeFile"});
}

ZEL_Image *flip_rows_in_place(ZEL_Image *image) {
    return ZEL_FlipImage(image, ZEL_FLIPY, image);
}

ZEL_Image *flipped_rows_copy(const ZEL_Image *image) {
    // The flip only reads its input when the output is another image.
    return ZEL_FlipImage(const_cast<ZEL_Image *>(image), ZEL_FLIPY, nullptr);
}

}  // namespace zel
