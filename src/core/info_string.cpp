// Info strings: one heap text of entries " key=value" carried by images,
// volumes and image files, and the string list that a listing returns.
//
// Every reader works on the text as a string_view bounded by its zero byte,
// so entries without "=", unclosed quotes and unclosed pattern sets end at
// the end of the text.  Keys and number texts have no length limit.
#include "core/info_string.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/number_text.hpp"
#include "core/size.hpp"
#include "zel/zel.h"

namespace zel {
namespace {

using std::string_view;
constexpr size_t npos = string_view::npos;

// Recording of "History" entries, on at start-up.
std::atomic<bool> g_history_on{true};

// The widest field width or precision a caller's number format may ask for.
constexpr long kMaxFormatField = 4096;

// A heap text of `length` characters plus its zero byte, or null when the
// heap cannot give it (the heap counts bytes in 32 bits).
char *allocate_text(size_t length) {
    if (heap_size(static_cast<int64_t>(length) + 1) < 0) return nullptr;
    return static_cast<char *>(ZEL_Malloc(static_cast<uint32_t>(length + 1)));
}

char *copy_text(string_view text) {
    char *copy = allocate_text(text.size());
    if (!copy) return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// A new " " for an absent or empty info; an empty text is released.  Null
// when the heap fails (the empty text is released all the same).
char *non_empty_info(char *info) {
    if (info && *info) return info;
    ZEL_Free(info);
    return copy_text(" ");
}

// ---------------------------------------------------------------------------
// Entries

struct Entry {
    string_view key;   // the text before "="
    string_view item;  // key=value, the value's quotes kept
};

// The end of the value that starts at `value`: after its closing quote when
// it is quoted (the end of the text when the quote is not closed), else the
// next blank (or the end).
size_t value_end(string_view text, size_t value) {
    if (value < text.size() && text[value] == '"') {
        const size_t close = text.find('"', value + 1);
        return close == npos ? text.size() : close + 1;
    }
    return std::min(text.find(' ', value), text.size());
}

// The entry that starts at or after `pos` (blanks skipped); false at the end
// of the text.  A key runs to the next "=" (to the end of the text when there
// is none); a quoted value runs to its closing quote (or the end), any other
// value to the next blank (or the end).
bool next_entry(string_view text, size_t &pos, Entry &entry) {
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    if (pos >= text.size()) return false;
    const size_t start = pos;
    const size_t equals = text.find('=', start);
    const size_t end = equals == npos ? text.size() : value_end(text, equals + 1);
    entry.key = text.substr(start, std::min(equals, end) - start);
    entry.item = text.substr(start, end - start);
    pos = end;
    return true;
}

std::vector<Entry> list_entries(string_view text) {
    std::vector<Entry> entries;
    size_t pos = 0;
    Entry entry;
    while (next_entry(text, pos, entry))
        entries.push_back(entry);
    return entries;
}

// Position of the key of the first occurrence of " key=", or npos.  A key is
// thus found inside another entry's quoted value, never as the tail of a
// longer key.
size_t find_key(string_view text, string_view key) {
    for (size_t p = text.find(key, 1); p != npos; p = text.find(key, p + 1)) {
        const size_t after = p + key.size();
        if (text[p - 1] == ' ' && after < text.size() && text[after] == '=') return p;
    }
    return npos;
}

// Where the value of `key` starts in `info` (just after its "="); npos when
// the info is empty or the key is invalid or absent.
size_t find_value(const char *key, const char *info) {
    if (!info || !*info || !zel_IsValidInfoKey(key)) return npos;
    const string_view k(key);
    const size_t at = find_key(info, k);
    return at == npos ? npos : at + k.size() + 1;
}

// The value that starts at `value`, without its quotes.
string_view value_text(string_view text, size_t value) {
    string_view v = text.substr(value, value_end(text, value) - value);
    if (!v.empty() && v.front() == '"') {
        v.remove_prefix(1);
        if (!v.empty() && v.back() == '"') v.remove_suffix(1);  // closed
    }
    return v;
}

// Deletes the first entry of `key`: from its first character up to and
// including the next blank outside double quotes (or the end of the text).
// The blank before the key stays.
void remove_plain_key(char *info, string_view key) {
    const string_view text(info);
    const size_t start = find_key(text, key);
    if (start == npos) return;
    size_t end = start;
    bool quoted = false;
    while (end < text.size() && (quoted || text[end] != ' ')) {
        if (text[end] == '"') quoted = !quoted;
        ++end;
    }
    if (end < text.size()) ++end;  // the blank that ends the entry
    std::memmove(info + start, info + end, text.size() - end + 1);
}

// Removes every entry whose key matches `pattern`, each by its own key.
// False when the heap fails (nothing is then removed).
bool remove_pattern(char *info, string_view pattern) {
    std::vector<std::string> keys;
    const bool listed = completes_without_bad_alloc([&] {
        for (const Entry &entry : list_entries(info)) {
            if (zel_MatchPattern(pattern, entry.key)) keys.emplace_back(entry.key);
        }
    });
    if (!listed) return false;
    for (const std::string &key : keys)
        remove_plain_key(info, key);
    return true;
}

// Removes `key` (a plain key or a pattern) from a non-empty info.
bool remove_key(char *info, string_view key) {
    if (is_info_pattern(key)) return remove_pattern(info, key);
    remove_plain_key(info, key);
    return true;
}

// The common tail of the put functions: releases an empty info, removes the
// key, and writes " key=" + value (quoted or not) in front of what remains.
// On a heap failure the old info is released and null returned (error 1).
char *put_entry(const char *key, string_view value, bool quoted, char *info) {
    info = non_empty_info(info);
    if (!info) return fail(ZEL_MALLOC_FAILED);
    if (!remove_key(info, key)) {
        ZEL_Free(info);
        return fail(ZEL_MALLOC_FAILED);
    }
    const string_view k(key);
    const string_view rest(info);
    const size_t quotes = quoted ? 2 : 0;
    char *text = allocate_text(1 + k.size() + 1 + quotes + value.size() + rest.size());
    if (!text) {
        ZEL_Free(info);
        return fail(ZEL_MALLOC_FAILED);
    }
    char *p = text;
    *p++ = ' ';
    p = std::copy(k.begin(), k.end(), p);
    *p++ = '=';
    if (quoted) *p++ = '"';
    p = std::copy(value.begin(), value.end(), p);
    if (quoted) *p++ = '"';
    p = std::copy(rest.begin(), rest.end(), p);
    *p = '\0';
    ZEL_Free(info);
    return text;
}

// ---------------------------------------------------------------------------
// Number texts

// Removes the zeros that end a fraction: "2.500" gives "2.5" and "3.00" gives
// "3.", while "100" and "2.5e+00" stay as they are.
void trim_fraction_zeros(std::string &text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == '0')
        --end;
    if (end == text.size()) return;
    size_t p = end;
    while (p > 0 && text[p - 1] >= '0' && text[p - 1] <= '9')
        --p;
    if (p > 0 && text[p - 1] == '.') text.resize(end);
}

// The text of a numeric entry: "%d" when the value is a 32-bit integer,
// else "%lf" without its trailing zeros.
std::string number_text(double value) {
    if (value >= -2147483648.0 && value < 2147483648.0) {
        const int32_t whole = static_cast<int32_t>(value);
        if (static_cast<double>(whole) == value) return format_c_string("%d", whole);
    }
    std::string text = format_c_string("%lf", value);
    trim_fraction_zeros(text);
    return text;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a field width or precision; false when it exceeds the limit.
bool skip_field_number(const char *&p) {
    long number = 0;
    while (is_digit(*p)) {
        number = number * 10 + (*p++ - '0');
        if (number > kMaxFormatField) return false;
    }
    return true;
}

// True when `format` holds exactly one conversion that takes a double:
// flags, width and precision as digits, an optional "l", then one of
// f F e E g G a A.  "%%" is a literal.
bool is_double_format(const char *format) {
    int conversions = 0;
    for (const char *p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p && std::strchr("-+ #0", *p))
            ++p;
        if (!skip_field_number(p)) return false;
        if (*p == '.') {
            ++p;
            if (!skip_field_number(p)) return false;
        }
        if (*p == 'l') ++p;
        if (!*p || !std::strchr("fFeEgGaA", *p)) return false;
        ++conversions;
    }
    return conversions == 1;
}

// The entry of ZEL_PutFormattedInfo for a checked format.  The value is
// written unquoted, so it must hold no blank and no double quote: padding
// from a width or the space flag is dropped, and a text that still holds one
// (literal text around the number) would be read back as further entries,
// so it is refused (5, the info unchanged).
char *put_formatted(const char *key, const char *format, double value, char *info) {
    std::string text = format_c_string(format, value);
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    if (text.empty() || text.find_first_of(" \t\n\r\v\f\"") != std::string::npos) {
        set_error(ZEL_ILLEGAL_PARAMETER);
        return info;
    }
    trim_fraction_zeros(text);
    return put_entry(key, text, false, info);
}

// The text of the "History" entry after `text` is recorded.
std::string history_text(const char *previous, const char *text) {
    std::string history;
    if (previous) {
        history = previous;
        history += ':';
    }
    history += text;
    return history;
}

// ---------------------------------------------------------------------------
// Pattern match

// Whether the set that opens at `open` matches `c`; `next` receives the
// position after the set.  False (and `next` npos) when the set is not closed.
bool set_matches(string_view pattern, size_t open, unsigned char c, size_t &next) {
    size_t first = open + 1;
    const bool negated = first < pattern.size() && pattern[first] == '!';
    if (negated) ++first;
    size_t close = first;
    if (close < pattern.size() && pattern[close] == ']') ++close;  // a member
    close = pattern.find(']', close);
    next = close == npos ? npos : close + 1;
    if (close == npos) return false;
    const string_view members = pattern.substr(first, close - first);
    bool hit = false;
    for (size_t k = 0; k < members.size();) {
        const auto low = static_cast<unsigned char>(members[k]);
        if (k + 2 < members.size() && members[k + 1] == '-' &&
            static_cast<unsigned char>(members[k + 2]) > low) {
            hit = hit || (c >= low && c <= static_cast<unsigned char>(members[k + 2]));
            k += 3;
        } else {
            hit = hit || c == low;
            k += 1;
        }
    }
    return hit != negated;
}

// Whether the single-character element at `pos` (not "*") matches `c`;
// `next` receives the position after it.
bool element_matches(string_view pattern, size_t pos, char c, size_t &next) {
    const char p = pattern[pos];
    if (p == '?') {
        next = pos + 1;
        return true;
    }
    if (p == '[') {
        const bool hit = set_matches(pattern, pos, static_cast<unsigned char>(c), next);
        if (next != npos) return hit;
    }
    next = pos + 1;  // an ordinary character, an unclosed "[" included
    return c == p;
}

}  // namespace

bool zel_IsValidInfoKey(const char *key) {
    if (!key || !*key) return false;
    bool quoted = false;
    for (const char *p = key; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (!quoted && (*p == ' ' || *p == '=')) {
            return false;
        }
    }
    return !quoted;
}

bool is_info_pattern(string_view key) {
    return key.find_first_of("*?[") != npos;
}

// Glob matching with one back-tracking point: after a mismatch the last "*"
// takes one more character.  Every element but "*" matches exactly one
// character, so this finds a match whenever one exists, in O(n * m).
bool zel_MatchPattern(string_view pattern, string_view key) {
    size_t p = 0;
    size_t k = 0;
    size_t star = npos;  // pattern position after the last "*"
    size_t star_key = 0;
    while (k < key.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*')
                ++p;
            star = p;
            star_key = k;
            continue;
        }
        size_t next = 0;
        if (p < pattern.size() && element_matches(pattern, p, key[k], next)) {
            p = next;
            ++k;
            continue;
        }
        if (star == npos) return false;
        p = star;
        k = ++star_key;
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace zel

namespace {

// Orders merge entries by key (unsigned bytes; a prefix first), then by the
// whole entry so that equal keys keep a fixed order.
bool key_less(const zel::Entry &a, const zel::Entry &b) {
    if (a.key != b.key) return a.key < b.key;
    return a.item < b.item;
}

bool is_private_key(std::string_view key) {
    return !key.empty() && key.front() == '.';
}

void append_entry(std::string &out, const zel::Entry &entry) {
    out += ' ';
    out += entry.item;
}

// The merged text of two lists ordered by key: the source wins a conflict
// unless the key is private, and the source's private keys stay behind.
std::string merged_text(const std::vector<zel::Entry> &source,
                        const std::vector<zel::Entry> &destination) {
    std::string out;
    size_t s = 0;
    size_t d = 0;
    while (s < source.size() && d < destination.size()) {
        const zel::Entry &a = source[s];
        const zel::Entry &b = destination[d];
        if (a.key < b.key) {
            if (!is_private_key(a.key)) append_entry(out, a);
            ++s;
        } else if (a.key == b.key) {
            append_entry(out, is_private_key(a.key) ? b : a);
            ++s;
            ++d;
        } else {
            append_entry(out, b);
            ++d;
        }
    }
    for (; d < destination.size(); ++d)
        append_entry(out, destination[d]);
    for (; s < source.size(); ++s) {
        if (!is_private_key(source[s].key)) append_entry(out, source[s]);
    }
    return out;
}

}  // namespace

namespace zel {

NumericLookup lookup_numeric(const char *key, const char *info) {
    const size_t at = find_value(key, info);
    if (at == npos) return {ZEL_NO_MATCHING_INFO, 0.0};
    double value = 0.0;
    if (!parse_double(info + at, &value)) return {ZEL_BAD_MATCHING_INFO, 0.0};
    return {ZEL_NO_ERROR, value};
}

std::optional<std::string_view> string_info(const char *key, const char *info) {
    const size_t at = find_value(key, info);
    if (at == npos) return std::nullopt;
    return value_text(info, at);
}

InfoEdit merge_info(const char *source, char *destination) {
    if (!source) return {destination, ZEL_ILLEGAL_PARAMETER};
    if (!destination) {
        char *copy = copy_text(source);
        return {copy, copy ? ZEL_NO_ERROR : ZEL_MALLOC_FAILED};
    }
    std::vector<Entry> from;
    std::vector<Entry> into;
    if (!completes_without_bad_alloc([&] {
            from = list_entries(source);
            into = list_entries(destination);
        })) {
        return {destination, ZEL_ILLEGAL_PARAMETER};
    }
    std::sort(from.begin(), from.end(), key_less);
    std::sort(into.begin(), into.end(), key_less);
    std::string merged;
    if (!completes_without_bad_alloc([&] { merged = merged_text(from, into); })) {
        ZEL_Free(destination);
        return {nullptr, ZEL_MALLOC_FAILED};
    }
    // The entries point into the destination, so the text is built aside
    // and copied over once the buffer has grown.
    char *grown = nullptr;
    if (heap_size(merged.size() + 1) >= 0) {
        grown =
            static_cast<char *>(ZEL_Realloc(destination, static_cast<uint32_t>(merged.size() + 1)));
    }
    if (!grown) {
        ZEL_Free(destination);
        return {nullptr, ZEL_MALLOC_FAILED};
    }
    std::memcpy(grown, merged.c_str(), merged.size() + 1);
    return {grown, ZEL_NO_ERROR};
}

}  // namespace zel

extern "C" {

ZEL_API char *ZEL_GetStringInfo(const char *key, const char *info) {
    const size_t at = zel::find_value(key, info);
    if (at == zel::npos) return zel::fail(ZEL_NO_MATCHING_INFO);
    char *value = zel::copy_text(zel::value_text(info, at));
    if (!value) return zel::fail(ZEL_MALLOC_FAILED);
    return value;
}

ZEL_API double ZEL_GetNumericInfo(const char *key, const char *info) {
    const zel::NumericLookup found = zel::lookup_numeric(key, info);
    if (found.error) return zel::fail(found.error);
    zel::clear_error();
    return found.value;
}

ZEL_API ZEL_List *ZEL_ListInfo(const char *info) {
    if (!info) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    std::vector<std::string_view> items;
    const bool listed = zel::boundary([&] {
        for (const zel::Entry &entry : zel::list_entries(info))
            items.push_back(entry.item);
        return true;
    });
    if (!listed) return nullptr;
    if (items.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        return zel::fail(ZEL_MALLOC_FAILED);
    }
    std::sort(items.begin(), items.end());
    ZEL_List *list = ZEL_CreateList(static_cast<int32_t>(items.size()));
    if (!list) return nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        list->Items[i] = zel::copy_text(items[i]);
        if (!list->Items[i]) {
            ZEL_DestroyList(list);
            return zel::fail(ZEL_MALLOC_FAILED);
        }
    }
    return list;
}

ZEL_API char *ZEL_RemoveInfo(const char *key, char *info) {
    if (!key || !*key || !info || !*info) return info;
    if (!zel::zel_IsValidInfoKey(key)) {
        zel::set_error(ZEL_NO_MATCHING_INFO);
        return info;
    }
    if (!zel::remove_key(info, key)) zel::set_error(ZEL_MALLOC_FAILED);
    return info;
}

ZEL_API char *ZEL_PutStringInfo(const char *key, const char *value, char *info) {
    if (!zel::zel_IsValidInfoKey(key)) {
        zel::set_error(ZEL_NO_MATCHING_INFO);
        return info;
    }
    // A double quote would end the value early and turn the rest into entries.
    if (!value || std::strchr(value, '"')) {
        zel::set_error(ZEL_ILLEGAL_PARAMETER);
        return info;
    }
    return zel::put_entry(key, value, true, info);
}

ZEL_API char *ZEL_PutNumericInfo(const char *key, double value, char *info) {
    if (!zel::zel_IsValidInfoKey(key)) {
        zel::set_error(ZEL_NO_MATCHING_INFO);
        return info;
    }
    return zel::boundary([&] { return zel::put_entry(key, zel::number_text(value), false, info); },
                         [&]() -> char * {
                             ZEL_Free(info);
                             return nullptr;
                         });
}

ZEL_API char *ZEL_PutFormattedInfo(const char *key, const char *format, double value, char *info) {
    if (!zel::zel_IsValidInfoKey(key)) {
        zel::set_error(ZEL_NO_MATCHING_INFO);
        return info;
    }
    // The format is handed to the formatter with one double: anything else
    // would read arguments that were never passed.
    if (!format || !zel::is_double_format(format)) {
        zel::set_error(ZEL_ILLEGAL_PARAMETER);
        return info;
    }
    return zel::boundary([&] { return zel::put_formatted(key, format, value, info); },
                         [&]() -> char * {
                             ZEL_Free(info);
                             return nullptr;
                         });
}

ZEL_API char *ZEL_PutHistoryInfo(const char *text, char *info) {
    if (!text) {
        zel::set_error(ZEL_ILLEGAL_PARAMETER);
        return info;
    }
    if (std::strcmp(text, "On") == 0 || std::strcmp(text, "Off") == 0) {
        zel::g_history_on.store(text[1] == 'n', std::memory_order_relaxed);
        return info;
    }
    if (!zel::g_history_on.load(std::memory_order_relaxed)) return info;
    info = zel::non_empty_info(info);
    if (!info) return zel::fail(ZEL_MALLOC_FAILED);
    char *previous = ZEL_GetStringInfo("History", info);
    const std::optional<std::string> history = zel::boundary(
        [&]() -> std::optional<std::string> { return zel::history_text(previous, text); });
    ZEL_Free(previous);
    if (!history) {  // memory ran out (error 1 set)
        ZEL_Free(info);
        return nullptr;
    }
    return ZEL_PutStringInfo("History", history->c_str(), info);
}

ZEL_API char *ZEL_MergeInfo(const char *source, char *destination) {
    const zel::InfoEdit merged = zel::merge_info(source, destination);
    if (merged.error) return zel::fail(merged.error);
    return merged.info;
}

ZEL_API ZEL_List *ZEL_CreateList(int32_t count) {
    if (count < 0) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    auto *list = static_cast<ZEL_List *>(ZEL_Malloc(sizeof(ZEL_List)));
    if (!list) return zel::fail(ZEL_MALLOC_FAILED);
    list->NumberOfItems = count;
    list->Items = nullptr;
    if (count > 0) {
        list->Items = static_cast<char **>(
            ZEL_Calloc(static_cast<uint32_t>(count), static_cast<uint32_t>(sizeof(char *))));
        if (!list->Items) {
            ZEL_Free(list);
            return zel::fail(ZEL_MALLOC_FAILED);
        }
    }
    return list;
}

ZEL_API void ZEL_DestroyList(ZEL_List *list) {
    if (!list) return;
    if (list->Items) {
        for (int32_t i = 0; i < list->NumberOfItems; ++i)
            ZEL_Free(list->Items[i]);
    }
    ZEL_Free(list->Items);
    ZEL_Free(list);
}

}  // extern "C"
