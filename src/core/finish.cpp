// The finishing step: colormap copy, info merge and value-range rule.
#include "core/finish.hpp"

#include "core/colormap.hpp"
#include "core/info_string.hpp"
#include "core/value_range.hpp"

namespace zel {
namespace {

int32_t copy_colormap(ZEL_Colormap *&colormap, const ZEL_Colormap *source) {
    // ZEL_CopyColormap fails only for a malformed source or when memory runs
    // out; the source tells which, without asking the last error.
    colormap = ZEL_CopyColormap(source, colormap);
    if (!source || colormap) return ZEL_NO_ERROR;
    return colormap_is_well_formed(source) ? ZEL_MALLOC_FAILED : ZEL_ILLEGAL_PARAMETER;
}

int32_t apply_range_rule(char *&info, RangeRule range) {
    switch (range.kind) {
        case RangeRule::kKeep:
            return ZEL_NO_ERROR;
        case RangeRule::kRemove:
            remove_value_range(info);
            return ZEL_NO_ERROR;
        case RangeRule::kSet:
            return put_value_range(info, range.maximum, range.minimum) ? ZEL_NO_ERROR
                                                                       : ZEL_MALLOC_FAILED;
    }
    return ZEL_NO_ERROR;
}

}  // namespace

int32_t finish_output(ZEL_Colormap *&colormap, char *&info, const ZEL_Colormap *source_colormap,
                      std::initializer_list<const char *> infos, RangeRule range) {
    if (const int32_t error = copy_colormap(colormap, source_colormap)) return error;
    for (const char *source : infos) {
        if (!source) continue;  // a host may have taken the info away
        const InfoEdit merged = merge_info(source, info);
        info = merged.info;
        if (merged.error) return merged.error;
    }
    return apply_range_rule(info, range);
}

}  // namespace zel
