// Colormaps: the record, its grey ramp, copies, and the colormap text file
// (one "red green blue" line of decimal numbers per entry).
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "core/boundary.hpp"
#include "core/colormap.hpp"
#include "core/error.hpp"
#include "core/safe_file.hpp"
#include "zel/zel.h"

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

// The contents of a record of `size` entries, unset: all three bands or none
// (error 1 set).
bool allocate_bands(int32_t size, ZEL_Colormap *contents) {
    const ZEL_Colormap bands{size, allocate_band(size), allocate_band(size), allocate_band(size)};
    if (!bands.Red || !bands.Green || !bands.Blue) {
        free_bands(bands);
        set_error(ZEL_MALLOC_FAILED);
        return false;
    }
    *contents = bands;
    return true;
}

// A record of `size` entries with unset contents; null with error 1.
ZEL_Colormap *allocate_colormap(int32_t size) {
    auto *colormap = static_cast<ZEL_Colormap *>(ZEL_Malloc(sizeof(ZEL_Colormap)));
    if (!colormap) return fail(ZEL_MALLOC_FAILED);
    if (!allocate_bands(size, colormap)) {
        ZEL_Free(colormap);
        return nullptr;
    }
    return colormap;
}

enum class Scan { kNumber, kEnd, kReadError };

// Reads the next decimal integer from a stream exactly as a "%d" conversion
// would: white space skipped, an optional sign, then at least one digit.
// Independent of the process locale.  On kNumber, `value` is the number;
// magnitudes above 255 are reported as 256 (with their sign), which is all
// the colormap reader needs to know about them and cannot overflow.  kEnd:
// the end of the input or text that is not an integer.  The character after
// a number is left in the stream, so a text right behind one ends the scan.
Scan next_integer(std::FILE *stream, int32_t *value) {
    // The stream belongs to one call, so it needs no locking.
    int c = getc_unlocked(stream);
    while (c == ' ' || (c >= '\t' && c <= '\r'))
        c = getc_unlocked(stream);
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = getc_unlocked(stream);
    }
    if (c < '0' || c > '9') return std::ferror(stream) ? Scan::kReadError : Scan::kEnd;
    int32_t magnitude = 0;
    for (; c >= '0' && c <= '9'; c = getc_unlocked(stream)) {
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > kMaximumComponent) magnitude = kMaximumComponent + 1;
    }
    if (std::ferror(stream)) return Scan::kReadError;
    std::ungetc(c, stream);
    *value = negative ? -magnitude : magnitude;
    return Scan::kNumber;
}

bool in_component_range(int32_t value) {
    return value >= 0 && value <= kMaximumComponent;
}

// Closes the stream on every way out of the reader.
struct StreamCloser {
    std::FILE *stream;
    ~StreamCloser() { std::fclose(stream); }
};

// First pass: validates every number and counts them.  Returns 0 and sets
// the error on failure.
int64_t count_components(std::FILE *stream) {
    int64_t count = 0;
    for (;;) {
        int32_t value = 0;
        const Scan result = next_integer(stream, &value);
        if (result == Scan::kReadError) return fail(ZEL_COLORMAP_READ_ERROR);
        if (result == Scan::kEnd) break;
        if (!in_component_range(value)) return fail(ZEL_BAD_COLORMAP_VALUE);
        ++count;
    }
    // More entries than a colormap can hold is as malformed as a count that
    // is not a multiple of three.
    if (count == 0 || count % 3 != 0 || count / 3 > std::numeric_limits<int32_t>::max()) {
        return fail(ZEL_BAD_COLORMAP_FORMAT);
    }
    return count;
}

// Second pass: reads the entries.  Everything is checked again, since the
// file may have changed between the passes.
bool read_entries(std::FILE *stream, ZEL_Colormap *colormap) {
    if (std::fseek(stream, 0, SEEK_SET) != 0) return fail(ZEL_COLORMAP_READ_ERROR);
    std::clearerr(stream);
    uint8_t *bands[3] = {colormap->Red, colormap->Green, colormap->Blue};
    for (int32_t i = 0; i < colormap->Size; ++i) {
        for (uint8_t *band : bands) {
            int32_t value = 0;
            if (next_integer(stream, &value) != Scan::kNumber || !in_component_range(value)) {
                return fail(ZEL_COLORMAP_READ_ERROR);
            }
            band[i] = static_cast<uint8_t>(value);
        }
    }
    return true;
}

// Appends the decimal digits of a component (what "%d" prints).
char *put_component(char *p, unsigned value) {
    if (value >= 100) *p++ = static_cast<char>('0' + value / 100);
    if (value >= 10) *p++ = static_cast<char>('0' + value / 10 % 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
}

// "%d %d %d\n" of entry i; at most 12 characters.  Returns the length.
size_t format_entry(const ZEL_Colormap *colormap, int32_t i, char (&line)[12]) {
    char *p = put_component(line, colormap->Red[i]);
    *p++ = ' ';
    p = put_component(p, colormap->Green[i]);
    *p++ = ' ';
    p = put_component(p, colormap->Blue[i]);
    *p++ = '\n';
    return static_cast<size_t>(p - line);
}

int32_t save_colormap(const char *file_name, const ZEL_Colormap *colormap) {
    if (!colormap || !colormap_is_well_formed(colormap)) return fail(ZEL_ILLEGAL_PARAMETER);
    SafeFile file;
    if (!file.open(file_name)) return fail(ZEL_COLORMAP_CREATE_ERROR);
    for (int32_t i = 0; i < colormap->Size; ++i) {
        char line[12];
        const size_t length = format_entry(colormap, i, line);
        std::fwrite(line, 1, length, file.stream());
        if (std::ferror(file.stream())) return fail(ZEL_COLORMAP_WRITE_ERROR);
    }
    if (!file.commit()) return fail(ZEL_COLORMAP_WRITE_ERROR);
    return 1;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_Colormap *ZEL_CreateColormap(int32_t size) {
    if (size < zel::kMinimumRampSize) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    ZEL_Colormap *colormap = zel::allocate_colormap(size);
    if (!colormap) return nullptr;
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
        if (!destination) return nullptr;
    } else if (destination->Size != size) {
        ZEL_Colormap bands{};
        if (!zel::allocate_bands(size, &bands)) {
            ZEL_DestroyColormap(destination);
            return nullptr;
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
    std::FILE *stream = file_name ? std::fopen(file_name, "rb") : nullptr;
    if (!stream) return zel::fail(ZEL_COLORMAP_OPEN_ERROR);
    zel::StreamCloser closer{stream};
    // A folder opens for reading here but is no colormap file.
    struct stat status;
    if (fstat(fileno(stream), &status) == 0 && S_ISDIR(status.st_mode)) {
        return zel::fail(ZEL_COLORMAP_OPEN_ERROR);
    }

    const int64_t count = zel::count_components(stream);
    if (count == 0) return nullptr;
    ZEL_Colormap *colormap = ZEL_CreateColormap(static_cast<int32_t>(count / 3));
    if (!colormap) return nullptr;
    if (!zel::read_entries(stream, colormap)) {
        ZEL_DestroyColormap(colormap);
        return nullptr;
    }
    return colormap;
}

}  // extern "C"
