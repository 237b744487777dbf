// Colormap checks shared by the colormap functions and the finishing step.
#pragma once

#include "zel/zel.h"

namespace zel {

// A record whose size is not negative and whose three bands exist (a
// zero-size colormap may have none).
inline bool colormap_is_well_formed(const ZEL_Colormap *colormap) {
    if (colormap->Size < 0) return false;
    return colormap->Size == 0 || (colormap->Red && colormap->Green && colormap->Blue);
}

}  // namespace zel
