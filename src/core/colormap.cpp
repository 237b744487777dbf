// Colormaps: the record, its grey ramp, copies, and the colormap text file
// (one "red green blue" line of decimal numbers per entry).
#include "core/colormap.hpp"

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "core/boundary.hpp"
#include "core/colormap.hpp"
#include "core/error.hpp"
#include "core/file_handle.hpp"
#include "core/safe_file.hpp"
#include "core/text_reader.hpp"

namespace zel {
namespace {

constexpr int32_t kMinimumRampSize = 2;
constexpr int32_t kMaximumComponent = 255;

// One band of `size` entries.  A zero-size band still gets a (one-byte)
// buffer, so that a null band always means an allocation failure.
uint8_t *allocate_band(int32_t size) {
    return static_cast<uint8_t *>(ZEL_Malloc(static_cast<uint32_t>(size > 0 ? size : 1)));
}

void free_bands(const ZEL_Colormap &colormap) {
    ZEL_Free(colormap.Red);
    ZEL_Free(colormap.Green);
    ZEL_Free(colormap.Blue);
}

// The contents of a record of `size` entries, unset: all three bands, or
// none (false) when memory runs out.
bool allocate_bands(int32_t size, ZEL_Colormap *contents) {
    const ZEL_Colormap bands{size, allocate_band(size), allocate_band(size), allocate_band(size)};
    if (!bands.Red || !bands.Green || !bands.Blue) {
        free_bands(bands);
        return false;
    }
    *contents = bands;
    return true;
}

// A record of `size` entries with unset contents; null when memory runs
// out.
ZEL_Colormap *allocate_colormap(int32_t size) {
    auto *colormap = static_cast<ZEL_Colormap *>(ZEL_Malloc(sizeof(ZEL_Colormap)));
    if (!colormap) return nullptr;
    if (!allocate_bands(size, colormap)) {
        ZEL_Free(colormap);
        return nullptr;
    }
    return colormap;
}

bool in_component_range(int32_t value) {
    return value >= 0 && value <= kMaximumComponent;
}

// Validates every number of the text and counts them; 0 with *error set
// when a value is outside 0..255 or the count is no non-zero multiple of 3.
int64_t count_components(std::string_view text, int32_t *error) {
    TextReader in(text);
    int64_t count = 0;
    for (int32_t value = 0;; ++count) {
        const NumberRead result = in.read_int(&value);
        if (result == NumberRead::kNone) break;
        if (result == NumberRead::kOutOfRange || !in_component_range(value)) {
            *error = ZEL_BAD_COLORMAP_VALUE;
            return 0;
        }
    }
    // More entries than a colormap can hold is as malformed as a count that
    // is not a multiple of three.
    if (count == 0 || count % 3 != 0 || count / 3 > std::numeric_limits<int32_t>::max()) {
        *error = ZEL_BAD_COLORMAP_FORMAT;
        return 0;
    }
    return count;
}

// Fills the entries from text that count_components accepted.
void read_entries(std::string_view text, ZEL_Colormap *colormap) {
    TextReader in(text);
    uint8_t *bands[3] = {colormap->Red, colormap->Green, colormap->Blue};
    for (int32_t i = 0; i < colormap->Size; ++i) {
        for (uint8_t *band : bands) {
            int32_t value = 0;
            in.read_int(&value);
            band[i] = static_cast<uint8_t>(value);
        }
    }
}

// The colormap error of a file that could not be read whole.
int32_t file_read_error(FileRead status) {
    switch (status) {
        case FileRead::kOk:
            return 0;
        case FileRead::kOpenFailed:
            return ZEL_COLORMAP_OPEN_ERROR;
        case FileRead::kTooLarge:
            return ZEL_BAD_COLORMAP_FORMAT;
        case FileRead::kNoMemory:
            return ZEL_MALLOC_FAILED;
        case FileRead::kReadFailed:
            break;
    }
    return ZEL_COLORMAP_READ_ERROR;
}

// Appends the decimal digits of a component (what "%d" prints).
char *put_component(char *p, unsigned value) {
    if (value >= 100) *p++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *p++ = static_cast<char>('0' + value / 10 % 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
}

int32_t save_colormap(const char *file_name, const ZEL_Colormap *colormap) {
    if (!colormap || !colormap_is_well_formed(colormap)) return fail(ZEL_ILLEGAL_PARAMETER);
    SafeFile file;
    if (!file.open(file_name)) return fail(ZEL_COLORMAP_CREATE_ERROR);
    for (int32_t i = 0; i < colormap->Size; ++i) {
        char line[kColormapLineBytes];
        const size_t length = format_colormap_entry(*colormap, i, line);
        std::fwrite(line, 1, length, file.stream());
        if (std::ferror(file.stream())) return fail(ZEL_COLORMAP_WRITE_ERROR);
    }
    if (!file.commit()) return fail(ZEL_COLORMAP_WRITE_ERROR);
    return 1;
}

}  // namespace

ZEL_Colormap *parse_colormap(std::span<const uint8_t> bytes, int32_t *error) noexcept {
    const std::string_view text = as_text(bytes);
    const int64_t count = count_components(text, error);
    if (count == 0) return nullptr;
    const auto size = static_cast<int32_t>(count / 3);
    if (size < kMinimumRampSize) {
        *error = ZEL_ILLEGAL_PARAMETER;
        return nullptr;
    }
    ZEL_Colormap *colormap = allocate_colormap(size);
    if (!colormap) {
        *error = ZEL_MALLOC_FAILED;
        return nullptr;
    }
    read_entries(text, colormap);
    return colormap;
}

size_t format_colormap_entry(const ZEL_Colormap &colormap, int32_t i,
                             char (&line)[kColormapLineBytes]) {
    char *p = put_component(line, colormap.Red[i]);
    *p++ = ' ';
    p = put_component(p, colormap.Green[i]);
    *p++ = ' ';
    p = put_component(p, colormap.Blue[i]);
    *p++ = '\n';
    return static_cast<size_t>(p - line);
}

}  // namespace zel

extern "C" {

ZEL_API ZEL_Colormap *ZEL_CreateColormap(int32_t size) {
    if (size < zel::kMinimumRampSize) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    ZEL_Colormap *colormap = zel::allocate_colormap(size);
    if (!colormap) return zel::fail(ZEL_MALLOC_FAILED);
    // The running sum (not i * step) decides the rounding of each entry.
    const double step = 255.0 / (size - 1);
    double sum = 0.0;
    for (int32_t i = 0; i < size; ++i) {
        const auto grey = static_cast<uint8_t>(static_cast<int>(sum + 0.5));
        colormap->Red[i] = grey;
        colormap->Green[i] = grey;
        colormap->Blue[i] = grey;
        sum += step;
    }
    return colormap;
}

ZEL_API void ZEL_DestroyColormap(ZEL_Colormap *colormap) {
    if (!colormap) return;
    zel::free_bands(*colormap);
    ZEL_Free(colormap);
}

ZEL_API ZEL_Colormap *ZEL_CopyColormap(const ZEL_Colormap *source, ZEL_Colormap *destination) {
    if (!source) {
        ZEL_DestroyColormap(destination);
        return nullptr;
    }
    if (source == destination) return destination;
    if (!zel::colormap_is_well_formed(source)) {
        ZEL_DestroyColormap(destination);
        return zel::fail(ZEL_ILLEGAL_PARAMETER);
    }
    const int32_t size = source->Size;
    if (!destination) {
        destination = zel::allocate_colormap(size);
        if (!destination) return zel::fail(ZEL_MALLOC_FAILED);
    } else if (destination->Size != size) {
        ZEL_Colormap bands{};
        if (!zel::allocate_bands(size, &bands)) {
            ZEL_DestroyColormap(destination);
            return zel::fail(ZEL_MALLOC_FAILED);
        }
        zel::free_bands(*destination);
        *destination = bands;
    }
    if (size > 0) {
        std::memcpy(destination->Red, source->Red, static_cast<size_t>(size));
        std::memcpy(destination->Green, source->Green, static_cast<size_t>(size));
        std::memcpy(destination->Blue, source->Blue, static_cast<size_t>(size));
    }
    return destination;
}

ZEL_API int32_t ZEL_SaveColormap(const char *file_name, const ZEL_Colormap *colormap) {
    return zel::boundary([&] { return zel::save_colormap(file_name, colormap); });
}

ZEL_API ZEL_Colormap *ZEL_LoadColormap(const char *file_name) {
    std::vector<uint8_t> text;
    const int32_t read_error =
        zel::file_read_error(zel::read_file(file_name, zel::kMaxColormapFileBytes, &text));
    if (read_error != 0) return zel::fail(read_error);
    int32_t error = 0;
    ZEL_Colormap *colormap = zel::parse_colormap(text, &error);
    if (!colormap) return zel::fail(error);
    return colormap;
}

}  // extern "C"
