// Info strings: the key check and the key pattern match, shared by the
// functions that read and edit info texts.
#pragma once

#include <string_view>

#include "zel/zel.h"

namespace zel {

// The numeric value of `key` in `info`, read as ZEL_GetNumericInfo reads it;
// false when the key is missing or its value is not a number (the last error
// then says which).
inline bool numeric_info(const char *key, const char *info, double *value) {
    const double v = ZEL_GetNumericInfo(key, info);
    if (ZEL_GetErrorNumber() != ZEL_NO_ERROR) return false;
    *value = v;
    return true;
}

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
