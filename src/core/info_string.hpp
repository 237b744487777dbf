// Info strings: the look-ups and merge that internal code uses (they set no
// error), the key check and the key pattern match.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "zel/zel.h"

namespace zel {

// A numeric look-up: 0 "No Error" with the value, 10 "No Matching Info" for
// a missing or invalid key or an empty info, 11 "Bad Matching Info" for a
// value that is not a number.  Sets no error, so any thread may call it.
struct NumericLookup {
    int32_t error;
    double value;
};
NumericLookup lookup_numeric(const char *key, const char *info);

// The numeric value of `key` in `info` as ZEL_GetNumericInfo reads it, or
// nothing when the key is missing or its value is not a number.  Sets no
// error:  if (auto size = zel::numeric_info("VoxelWidth", info)) use(*size);
inline std::optional<double> numeric_info(const char *key, const char *info) {
    const NumericLookup found = lookup_numeric(key, info);
    if (found.error != ZEL_NO_ERROR) return std::nullopt;
    return found.value;
}

// The value of `key` without its quotes, as ZEL_GetStringInfo reads it (a
// view into `info`), or nothing when the key is missing.  Sets no error.
std::optional<std::string_view> string_info(const char *key, const char *info);

// The outcome of an info edit that may move or release the text: the text
// to use from then on and 0, or an error number.  Sets no error.
struct InfoEdit {
    char *info;
    int32_t error;
};

// ZEL_MergeInfo without the last error: the merged text and 0; for a refused
// merge (null source, a text that cannot be listed) the destination as it was
// and 5; when memory ran out null (the destination released) and 1.
//   const zel::InfoEdit merged = zel::merge_info(source->Info, out->Info);
//   out->Info = merged.info;
//   if (merged.error) return merged.error;
InfoEdit merge_info(const char *source, char *destination);

// True when `key` is non-null, non-empty, holds no blank and no "=" outside
// double quotes, and its double quotes are balanced.
bool zel_IsValidInfoKey(const char *key);

// True when a key holds one of the pattern characters "*", "?" or "[".
bool is_info_pattern(std::string_view key);

// Matches a whole key against a pattern: "*" any run, "?" one character,
// "[...]" one character of a set ("!" negates, "a-z" ranges, a "]" right
// after the opening bracket is a member), anything else itself.  A "[" that
// has no closing "]" is an ordinary character.
bool zel_MatchPattern(std::string_view pattern, std::string_view key);

}  // namespace zel
