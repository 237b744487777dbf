// The value-range cache keys and the range functions of images and volumes.
#include "core/value_range.hpp"

#include "core/error.hpp"
#include "core/info_string.hpp"

namespace zel {

bool put_value_range(char *&info, double maximum, double minimum) {
    info = ZEL_PutNumericInfo(kMaximumKey, maximum, info);
    if (!info) return false;
    info = ZEL_PutNumericInfo(kMinimumKey, minimum, info);
    return info != nullptr;
}

void remove_value_range(char *info) {
    ZEL_RemoveInfo(kMaximumKey, info);
    ZEL_RemoveInfo(kMinimumKey, info);
}

bool cached_value_range(const char *info, double *maximum, double *minimum) {
    const std::optional<double> hi = numeric_info(kMaximumKey, info);
    if (!hi) return false;
    const std::optional<double> lo = numeric_info(kMinimumKey, info);
    if (!lo || !(*lo < *hi)) return false;
    *maximum = *hi;
    *minimum = *lo;
    return true;
}

int32_t find_value_range(const ConstRecordView &view, char *&info, double *maximum,
                         double *minimum) {
    if (!maximum || !minimum) return fail(ZEL_ILLEGAL_PARAMETER);
    const int64_t per_band = view.elements_per_band();
    ValueRange range{};
    const bool done = dispatch<kRealTypes>(view.type, [&](auto tag) {
        using Tag = decltype(tag);
        const int64_t count = Tag::bands * per_band;
        if (count > 0) range = scan_value_range(elements<Tag>(view.mem), count);
    });
    if (!done) return fail(ZEL_UNSUPPORTED_OPERATION);
    if (per_band <= 0) return fail(ZEL_ILLEGAL_PARAMETER);
    *maximum = range.maximum;
    *minimum = range.minimum;
    if (!put_value_range(info, range.maximum, range.minimum)) return 0;
    clear_error();
    return 1;
}

int32_t quick_value_range(const ConstRecordView &view, char *&info, double *maximum,
                          double *minimum) {
    if (!maximum || !minimum) return fail(ZEL_ILLEGAL_PARAMETER);
    if (cached_value_range(info, maximum, minimum)) {
        clear_error();
        return 1;
    }
    return find_value_range(view, info, maximum, minimum);
}

}  // namespace zel
