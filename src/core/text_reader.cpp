#include "core/text_reader.hpp"

#include <locale.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace zel {
namespace {

// The C locale object, made once and never freed (threads may use it).
locale_t c_locale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// The value of a digit in any base up to 36; 36 for a character that is none.
int digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 36;
}

// Characters that can belong to a text strtod reads; a number is always a
// prefix of a run of them.
bool in_number_text(char c) {
    return digit_value(c) < 36 || c == '+' || c == '-' || c == '.' || c == '_' || c == '(' ||
           c == ')';
}

// strtod in the C locale over a zero-ended copy.  Returns the number of
// characters taken (0: none).
size_t parse_c_double(std::string_view token, double *value, bool *overflow) {
    char small[128];
    std::string large;
    char *text = small;
    if (token.size() < sizeof small) {
        token.copy(small, token.size());
        small[token.size()] = '\0';
    } else {
        large.assign(token);
        text = large.data();
    }
    char *end = nullptr;
    errno = 0;
    const locale_t loc = c_locale();
    const double v = loc ? strtod_l(text, &end, loc) : std::strtod(text, &end);
    *overflow = errno == ERANGE && std::isinf(v);
    *value = v;
    return static_cast<size_t>(end - text);
}

}  // namespace

NumberRead TextReader::read_integer(int64_t min, int64_t max, IntegerBase base, int64_t *value) {
    size_t p = position_;
    while (p < text_.size() && is_space(text_[p]))
        ++p;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    int radix = 10;
    if (base == IntegerBase::kAuto && p < text_.size() && text_[p] == '0') {
        const bool hex = p + 2 < text_.size() && (text_[p + 1] == 'x' || text_[p + 1] == 'X') &&
                         digit_value(text_[p + 2]) < 16;
        radix = hex ? 16 : 8;
        if (hex) p += 2;
    }
    // The magnitude may reach |min| for a negative number, max otherwise.
    const uint64_t limit =
        negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max);
    const size_t first_digit = p;
    uint64_t magnitude = 0;
    bool overflow = false;
    for (int d; p < text_.size() && (d = digit_value(text_[p])) < radix; ++p) {
        const auto digit = static_cast<uint64_t>(d);
        if (overflow || magnitude > (limit - digit) / static_cast<uint64_t>(radix)) {
            overflow = true;
        } else {
            magnitude = magnitude * static_cast<uint64_t>(radix) + digit;
        }
    }
    if (p == first_digit) return NumberRead::kNone;
    position_ = p;
    if (overflow) {
        *value = negative ? min : max;
        return NumberRead::kOutOfRange;
    }
    // -(magnitude - 1) - 1 reaches min without overflowing.
    *value = negative ? (magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1)
                      : static_cast<int64_t>(magnitude);
    return NumberRead::kOk;
}

NumberRead TextReader::read_int(int32_t *value, IntegerBase base) {
    int64_t wide = 0;
    const NumberRead result = read_integer(std::numeric_limits<int32_t>::min(),
                                           std::numeric_limits<int32_t>::max(), base, &wide);
    if (result != NumberRead::kNone) *value = static_cast<int32_t>(wide);
    return result;
}

NumberRead TextReader::read_int(int64_t *value, IntegerBase base) {
    int64_t wide = 0;
    const NumberRead result = read_integer(std::numeric_limits<int64_t>::min(),
                                           std::numeric_limits<int64_t>::max(), base, &wide);
    if (result != NumberRead::kNone) *value = wide;
    return result;
}

NumberRead TextReader::read_double(double *value) {
    size_t p = position_;
    while (p < text_.size() && is_space(text_[p]))
        ++p;
    size_t end = p;
    while (end < text_.size() && in_number_text(text_[end]))
        ++end;
    if (end == p) return NumberRead::kNone;
    double v = 0.0;
    bool overflow = false;
    const size_t taken = parse_c_double(text_.substr(p, end - p), &v, &overflow);
    if (taken == 0) return NumberRead::kNone;
    position_ = p + taken;
    *value = v;
    return overflow ? NumberRead::kOutOfRange : NumberRead::kOk;
}

std::optional<std::string_view> TextReader::read_line(size_t limit) {
    if (at_end()) return std::nullopt;
    // A limit of 0 would take nothing and never reach the end.
    const std::string_view window = rest().substr(0, limit > 0 ? limit : 1);
    const size_t feed = window.find('\n');
    if (feed == std::string_view::npos) {
        position_ += window.size();
        return window;
    }
    position_ += feed + 1;
    return window.substr(0, feed);
}

std::string_view TextReader::read_word() {
    skip_space();
    size_t end = position_;
    while (end < text_.size() && !is_space(text_[end]))
        ++end;
    const std::string_view word = text_.substr(position_, end - position_);
    position_ = end;
    return word;
}

}  // namespace zel
