// Numbers as text, independent of the process locale: files and info strings
// are read and written in the C locale whatever the host has set.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel {

// vsnprintf in the C locale.  Returns what vsnprintf returns.
int format_c(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int vformat_c(char *buffer, size_t size, const char *format, va_list args);

// The whole formatted text, in the C locale.
std::string format_c_string(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Parses a double at the start of `text` as the "%lf" directive does
// (leading white space skipped, the longest number prefix taken), in the C
// locale.  Returns false when no number converts; `end` (when given)
// receives the position after the number.
bool parse_double(const char *text, double *value, const char **end = nullptr);

// Parses a decimal integer as the "%d" directive does (leading white space,
// optional sign).  Values beyond the int range are refused.
bool parse_int(const char *text, int32_t *value, const char **end = nullptr);

}  // namespace zel
