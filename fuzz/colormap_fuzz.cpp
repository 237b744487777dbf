// The colormap file parser on arbitrary bytes.  A map that parses is
// formatted as a colormap file would be saved and must parse back unchanged.
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "core/colormap.hpp"
#include "zel/zel.h"

namespace {

bool same(const ZEL_Colormap *a, const ZEL_Colormap *b) {
    const auto n = static_cast<size_t>(a->Size);
    return a->Size == b->Size && std::memcmp(a->Red, b->Red, n) == 0 &&
           std::memcmp(a->Green, b->Green, n) == 0 && std::memcmp(a->Blue, b->Blue, n) == 0;
}

std::string saved_text(const ZEL_Colormap &colormap) {
    std::string text;
    for (int32_t i = 0; i < colormap.Size; ++i) {
        char line[zel::kColormapLineBytes];
        text.append(line, zel::format_colormap_entry(colormap, i, line));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    int32_t error = 0;
    ZEL_Colormap *loaded = zel::parse_colormap(std::span<const uint8_t>(data, size), &error);
    if (!loaded) {
        switch (error) {
            case ZEL_MALLOC_FAILED:
            case ZEL_ILLEGAL_PARAMETER:  // a single entry
            case ZEL_BAD_COLORMAP_VALUE:
            case ZEL_BAD_COLORMAP_FORMAT:
                return 0;
            default:
                std::abort();  // a failure must say why
        }
    }
    const std::string text = saved_text(*loaded);
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    ZEL_Colormap *again = zel::parse_colormap(std::span<const uint8_t>(bytes, text.size()), &error);
    if (!again || !same(loaded, again)) std::abort();
    ZEL_DestroyColormap(again);
    ZEL_DestroyColormap(loaded);
    return 0;
}
