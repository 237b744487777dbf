/*
 * Converts between numbers and text under one fixed C locale object. The formatters all go through
 * vformat_c, which switches the calling thread's locale around vsnprintf, while the parsers hand
 * the locale object straight to the strto*_l calls and switch nothing.
 */
#include "core/number_text.hpp"

#include <locale.h>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zel {
namespace {

// The C locale object, made once and never freed (threads may use it).
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Switches the calling thread to the C locale for one scope.
class CLocaleScope {
  public:
    // uselocale changes the calling thread only and returns its former locale, which the
    // destructor puts back on every exit path.
    CLocaleScope() : previous_(uselocale(c_locale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

  private:
    locale_t previous_;
};

}  // namespace

int vformat_c(char *buffer, size_t size, const char *format, va_list args) {
    CLocaleScope scope;
    return std::vsnprintf(buffer, size, format, args);
}

int format_c(char *buffer, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vformat_c(buffer, size, format, args);
    va_end(args);
    return n;
}

std::string format_c_string(const char *format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first formatting pass consumes args, so a second pass needs its own copy taken
    // beforehand.
    va_copy(again, args);
    const int n = vformat_c(small, sizeof small, format, args);
    va_end(args);
    std::string text;
    // n excludes the terminating null: 255 characters still fit in small, while 256 take the
    // second pass with a 257-byte buffer.
    if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
        text.assign(small, static_cast<size_t>(n));
    } else if (n >= 0) {
        std::vector<char> big(static_cast<size_t>(n) + 1);
        vformat_c(big.data(), big.size(), format, again);
        text.assign(big.data(), static_cast<size_t>(n));
    }
    va_end(again);
    return text;
}

bool parse_double(const char *text, double *value, const char **end) {
    if (!text) return false;
    char *stop = nullptr;
    const double v = strtod_l(text, &stop, c_locale());
    // An unmoved stop means no digits were converted; *value and *end then stay untouched.
    if (stop == text) return false;
    if (value) *value = v;
    if (end) *end = stop;
    return true;
}

bool parse_int(const char *text, int32_t *value, const char **end) {
    if (!text) return false;
    char *stop = nullptr;
    // strtoll_l sets errno on overflow but never clears it, so a stale ERANGE would refuse a valid
    // number.
    errno = 0;
    const long long v = strtoll_l(text, &stop, 10, c_locale());
    if (stop == text) return false;
    if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    if (value) *value = static_cast<int32_t>(v);
    if (end) *end = stop;
    return true;
}

}  // namespace zel
