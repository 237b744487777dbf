// A cursor over outside text (header lines, number lists), independent of
// the process locale.  Numbers are read as the C library's "%d", "%i" and
// "%lf" directives read them in the C locale, with out-of-range values
// reported instead of left undefined:
//
//   zel::TextReader in(text);
//   int32_t red = 0;
//   if (in.read_int(&red) != zel::NumberRead::kOk) ...
//
// The text is not copied and need not end with a zero byte.  A read that
// finds no number consumes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zel {

enum class NumberRead : uint8_t {
    kOk,
    kNone,        // no number here (nothing consumed)
    kOutOfRange,  // a number, consumed, that the type cannot hold
};

enum class IntegerBase : uint8_t {
    kDecimal,  // "%d": decimal digits
    // "%i": 0x or 0X before a hex digit starts hexadecimal, a leading 0
    // octal, else decimal.  A "0x" without a hex digit after it reads as 0
    // followed by the text "x", as strtol has it.
    kAuto,
};

// The bytes of a file as text.
inline std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// White space as the C locale's isspace: blank, \t, \n, \v, \f, \r.
constexpr bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

class TextReader {
  public:
    explicit TextReader(std::string_view text) : text_(text) {}

    size_t offset() const { return position_; }
    bool at_end() const { return position_ == text_.size(); }
    std::string_view rest() const { return text_.substr(position_); }

    void skip_space() {
        while (position_ < text_.size() && is_space(text_[position_]))
            ++position_;
    }

    // White space, an optional sign, then digits.  kOutOfRange consumes the
    // digits and stores the nearest limit of the type.
    NumberRead read_int(int32_t *value, IntegerBase base = IntegerBase::kDecimal);
    NumberRead read_int(int64_t *value, IntegerBase base = IntegerBase::kDecimal);

    // White space, then the longest prefix that strtod takes in the C locale
    // (decimal and hexadecimal forms, "inf", "infinity", "nan").  A finite
    // text beyond the double range is kOutOfRange and stores +-infinity, as
    // "%lf" does; a text below the smallest double reads as what it rounds to.
    NumberRead read_double(double *value);

    // Consumes `literal` when the text goes on with exactly it.
    bool match(std::string_view literal) {
        if (rest().substr(0, literal.size()) != literal) return false;
        position_ += literal.size();
        return true;
    }

    // As fgets with a buffer of limit + 1 characters: takes the text up to
    // and including the next line feed, but at most `limit` characters
    // (a longer line's rest is left for the next call).  Returns the text
    // without its line feed; nothing at the end of the text.
    std::optional<std::string_view> read_line(size_t limit = std::string_view::npos);

    // As "%s": white space, then the characters up to the next white space
    // (empty at the end of the text).
    std::string_view read_word();

  private:
    NumberRead read_integer(int64_t min, int64_t max, IntegerBase base, int64_t *value);

    std::string_view text_;
    size_t position_ = 0;
};

}  // namespace zel
