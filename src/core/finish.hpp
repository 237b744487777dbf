// The finishing step of an operation that makes an image or volume: the
// result's colormap, its info and its value-range keys, in that order.
//
//   if (const int32_t error = zel::finish_from(source, result)) return out.fail(error);
//   // two inputs, the second one's entries winning, the range removed:
//   zel::finish(result, a->Colormap ? a->Colormap : b->Colormap, {a->Info, b->Info},
//               zel::kRemoveRange);
#pragma once

#include <cstdint>
#include <initializer_list>

#include "zel/zel.h"

namespace zel {

// What an operation does with the "MaximumDataValue" and "MinimumDataValue"
// keys of its result after the merge.
struct RangeRule {
    enum Kind { kKeep, kRemove, kSet } kind;
    double maximum;
    double minimum;
};
inline constexpr RangeRule kKeepRange{RangeRule::kKeep, 0.0, 0.0};
inline constexpr RangeRule kRemoveRange{RangeRule::kRemove, 0.0, 0.0};
inline constexpr RangeRule set_range(double maximum, double minimum) {
    return {RangeRule::kSet, maximum, minimum};
}

// Sets `colormap` to a copy of `source_colormap` (null removes it), merges
// the texts of `infos` into `info` in order (so a later text wins a
// conflict; null texts are passed over), then applies the range rule.
// Returns 0, or the error number to report: 1 when memory ran out, 5 for a
// malformed source colormap or a merge that was refused.  `info` is always
// left valid to release (null when the heap failed).  The outcome is the
// return value, never the last error (which the library functions called
// here may set when they fail).
int32_t finish_output(ZEL_Colormap *&colormap, char *&info, const ZEL_Colormap *source_colormap,
                      std::initializer_list<const char *> infos, RangeRule range);

// finish_output on a result record (ZEL_Image or ZEL_Volume).
template <class Record>
int32_t finish(Record *result, const ZEL_Colormap *source_colormap,
               std::initializer_list<const char *> infos, RangeRule range = kKeepRange) {
    return finish_output(result->Colormap, result->Info, source_colormap, infos, range);
}

// The tail of a copy or of an operation with one source that is not its
// result: the source's colormap and info, then the range rule.  An
// operation that may work in place uses finish_single.
template <class Source, class Record>
int32_t finish_from(const Source *source, Record *result, RangeRule range = kKeepRange) {
    return finish(result, source->Colormap, {source->Info}, range);
}

// The finishing step of a one-input operation that may work in place:
// `colormap` copied into the result, the input's info merged into it, then
// the range rule.  A result that is the input itself keeps its own info,
// since merging a text into itself adds nothing.  Returns 0 or the error to
// report.
template <class Record>
int32_t finish_single(const Record *input, Record *result, const ZEL_Colormap *colormap,
                      RangeRule range) {
    if (input != result) return finish(result, colormap, {input->Info}, range);
    return finish(result, colormap == input->Colormap ? result->Colormap : colormap, {}, range);
}

}  // namespace zel
