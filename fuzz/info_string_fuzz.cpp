// Fuzzes the info-string readers and editors.  The input is split at its
// zero bytes into an info text, a key (or pattern) and a third text used as
// a string value and as a number format.  Besides running every function,
// it checks the properties a caller relies on: a put is read back by its
// key, a listing is sorted, a merge into nothing is a copy, a removal never
// lengthens the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/info_string.hpp"
#include "zel/zel.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// A heap copy of exactly the text's size, so that any read past its zero
// byte is caught.
char *heap_text(const std::string &text) {
    char *copy = static_cast<char *>(ZEL_Malloc(static_cast<uint32_t>(text.size() + 1)));
    check(copy != nullptr);
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The next part of the input, up to a zero byte or the end.
std::string next_part(std::string_view &input) {
    const size_t end = input.find('\0');
    std::string part(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return part;
}

void look_up(const char *key, const char *info) {
    ZEL_Free(ZEL_GetStringInfo(key, info));
    ZEL_GetNumericInfo(key, info);
}

void list(const char *info) {
    ZEL_List *items = ZEL_ListInfo(info);
    check(items != nullptr);
    for (int32_t i = 1; i < items->NumberOfItems; ++i) {
        check(std::strcmp(items->Items[i - 1], items->Items[i]) <= 0);
    }
    ZEL_DestroyList(items);
}

void merge(const char *text) {
    char *copy = ZEL_MergeInfo(text, nullptr);
    check(copy != nullptr && std::strcmp(copy, text) == 0);
    char *into = ZEL_MergeInfo(text, heap_text(" .p=1 a=1 Key=\"x y\" z=2"));
    check(into != nullptr);
    list(into);
    copy = ZEL_MergeInfo(" .q=3 b=2 a=\"1\"", copy);
    check(copy != nullptr);
    list(copy);
    ZEL_Free(into);
    ZEL_Free(copy);
}

void remove(const char *key, const std::string &text) {
    char *info = heap_text(text);
    check(ZEL_RemoveInfo(key, info) == info);
    check(std::strlen(info) <= text.size());
    ZEL_Free(info);
}

// Puts under the key into a non-null info; a valid key is then found at
// the front.
char *put(const char *key, const std::string &third, char *info) {
    const bool valid = zel::zel_IsValidInfoKey(key);
    info = ZEL_PutStringInfo(key, third.c_str(), info);
    check(info != nullptr);
    if (valid && third.find('"') == std::string::npos) {
        char *value = ZEL_GetStringInfo(key, info);
        check(value != nullptr && third == value);
        ZEL_Free(value);
    }
    double number = 0;
    std::memcpy(&number, third.data(), std::min(third.size(), sizeof number));
    info = ZEL_PutNumericInfo(key, number, info);
    check(info != nullptr);
    if (valid) {
        ZEL_GetNumericInfo(key, info);
        check(ZEL_GetErrorNumber() == ZEL_NO_ERROR);
    }
    info = ZEL_PutFormattedInfo(key, third.c_str(), number, info);
    check(info != nullptr);
    info = ZEL_PutHistoryInfo(key, info);
    info = ZEL_PutHistoryInfo(third.c_str(), info);
    ZEL_PutHistoryInfo("On", nullptr);
    check(info != nullptr);
    return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view input(reinterpret_cast<const char *>(data), size);
    const std::string text = next_part(input);
    const std::string key = next_part(input);
    const std::string third = next_part(input);

    char *info = heap_text(text);
    look_up(key.c_str(), info);
    list(info);
    merge(info);
    remove(key.c_str(), text);
    remove(third.c_str(), text);
    zel::zel_MatchPattern(key, third);
    info = put(key.c_str(), third, info);
    look_up(key.c_str(), info);
    list(info);
    merge(info);
    ZEL_Free(info);
    char *fresh = ZEL_PutNumericInfo(key.c_str(), 1, nullptr);
    check((fresh != nullptr) == zel::zel_IsValidInfoKey(key.c_str()));
    ZEL_Free(fresh);
    return 0;
}
