// The native file's header text: geometry, byte order, colormap, info
// entries and slice table, written and parsed independently of the locale.
#include <cstring>
#include <limits>

#include "core/info_string.hpp"
#include "core/interlace.hpp"
#include "core/number_text.hpp"
#include "core/size.hpp"
#include "core/text_reader.hpp"
#include "imagefiles/native_format.hpp"

namespace zel {

NativeGeometry native_geometry(int32_t type, int32_t width, int32_t height, int32_t depth,
                               int32_t volumes) {
    NativeGeometry g{};
    g.bands = type == ZEL_COLOR ? 3 : 1;
    g.plane = int64_t{type == ZEL_COLOR ? 1 : ZEL_DataTypeToBytes(type)} * width * height;
    g.slice = g.plane * g.bands;
    g.volume = g.slice * depth;
    g.depth = depth;
    g.volumes = volumes;
    return g;
}

NativeGeometry native_geometry(const ZEL_ImageFile *file) {
    return native_geometry(file->DataType, file->Width, file->Height, file->Depth, file->NumVols);
}

bool contiguous_layout_fits(const NativeGeometry &g, int64_t header_bytes) {
    if (header_bytes < 0 || g.volumes < 0 || g.depth < 0) return false;
    const int64_t data = checked_size(g.volume, g.volumes);
    return data >= 0 && header_bytes <= kMaxRecordBytes - data;
}

void fill_contiguous(const NativeGeometry &g, int32_t header_bytes, int32_t first, int32_t count,
                     std::vector<ZEL_SliceTableEntry> &table) {
    for (int32_t k = first; k < count; ++k) {
        const int32_t v = k / g.depth, s = k % g.depth;
        const int64_t offset = header_bytes + v * g.volume + s * g.plane;
        ZEL_SliceTableEntry &e = table[static_cast<size_t>(k)];
        e.Vol = v;
        e.Slc = s;
        e.Offset = static_cast<int32_t>(offset);
        e.Length = static_cast<int32_t>(g.plane);
        e.StoredOffset = e.Offset;
        e.Compression = kRaw;
    }
}

bool has_info_key(const char *info, const char *key) {
    return info && string_info(key, info).has_value();
}

bool colour_interlaced(const ZEL_ImageFile *file) {
    return file->DataType == ZEL_COLOR && interlace_type(file->Info) == 1;
}

// The header stands for its table by one ".CONTIG" line exactly when these
// hold, and readers then take every slice as raw at its contiguous place.
bool contiguous_table_text(const ZEL_ImageFile *file) {
    return has_info_key(file->Info, ".CONTIG") || interlace_type(file->Info) != 0;
}

// Slices of a file whose header will say ".CONTIG" are written raw, whatever
// the compression keys ask for (also grey files, and colour files whose
// ".InterlaceType" is not 1): compressed slices there would read back as
// raw bytes at the wrong places.
int32_t write_kind(const ZEL_ImageFile *file) {
    const char *info = file->Info;
    if (contiguous_table_text(file)) return kRaw;
    if (has_info_key(info, "WAVELET_COMPRESS")) return kWavelet;
    if (has_info_key(info, "Z_COMPRESS") || has_info_key(info, ".Z_COMPRESS")) return kZlib;
    if (has_info_key(info, "RL_COMPRESS") || has_info_key(info, ".RL_COMPRESS")) {
        return kRunLength;
    }
    return kRaw;
}

bool compressed_layout(const ZEL_ImageFile *file, const NativeState &state) {
    if (state.data.Contiguous || has_info_key(file->Info, ".CONTIG")) return false;
    if (interlace_type(file->Info) != 0) return false;
    for (const char *key :
         {"WAVELET_COMPRESS", "Z_COMPRESS", ".Z_COMPRESS", "RL_COMPRESS", ".RL_COMPRESS"}) {
        if (has_info_key(file->Info, key)) return true;
    }
    for (int32_t k = 0; k < state.data.Entries; ++k) {
        if (appended_kind(state.table[static_cast<size_t>(k)].Compression)) return true;
    }
    return false;
}

namespace {

void append(std::string &out, const char *format, auto... values) {
    out += format_c_string(format, values...);
}

void append_colormap(std::string &out, const ZEL_Colormap *colormap) {
    if (!colormap || colormap->Size <= 0) {
        out += " ColormapSize=0 \n";
        return;
    }
    append(out, " ColormapSize=%d\n", colormap->Size);
    for (int32_t i = 0; i < colormap->Size; ++i) {
        append(out, "  %3d %3d %3d\n", colormap->Red[i], colormap->Green[i], colormap->Blue[i]);
    }
}

// The entries a header carries: public ones and ".InterlaceType", in
// ZEL_ListInfo's order; a line feed in a value becomes a blank, so that no
// value ends its line early.
void append_info(std::string &out, const char *info) {
    if (!info) return;
    ZEL_List *list = ZEL_ListInfo(info);
    if (!list) throw std::bad_alloc();
    for (int32_t i = 0; i < list->NumberOfItems; ++i) {
        std::string entry = list->Items[i] ? list->Items[i] : "";
        if (entry.empty()) continue;
        if (entry[0] == '.' && entry.rfind(kInterlaceKey, 0) != 0) continue;
        for (char &c : entry) {
            if (c == '\n') c = ' ';
        }
        out += "  " + entry + " \n";
    }
    ZEL_DestroyList(list);
}

void append_table(std::string &out, const ZEL_ImageFile *file, const NativeState &state) {
    if (contiguous_table_text(file)) {
        out += ".CONTIG\n";
        return;
    }
    for (int32_t k = 0; k < state.data.Entries; ++k) {
        const ZEL_SliceTableEntry &e = state.table[static_cast<size_t>(k)];
        native_debug_line("in ph v:%d s:%d off:%ld sz:%ld comp:%d \n", e.Vol, e.Slc,
                          static_cast<long>(e.Offset), static_cast<long>(e.Length), e.Compression);
        append(out, "%3d %3d %8ld %8ld %3d\n", e.Vol, e.Slc, static_cast<long>(e.Offset),
               static_cast<long>(e.Length), e.Compression);
    }
}

}  // namespace

std::string pack_text_header(ZEL_ImageFile *file, const NativeState &state, int32_t header_bytes) {
    if (file->Info) ZEL_RemoveInfo(".DataFormat", file->Info);
    std::string out;
    append(out, "ZEL_ImageFile   1.00 %8d\n", header_bytes);
    append(out, " DataType=%s\n", zel_DataTypeNameFromInt(file->DataType));
    append(out, " Width=%d\n", file->Width);
    append(out, " Height=%d\n", file->Height);
    append(out, " Depth=%d\n", file->Depth);
    append(out, " NumVols=%d\n", file->NumVols);
    if (state.data.LittleEndian) out += " Endian=Little\n";
    append_colormap(out, file->Colormap);
    out += "BeginInformation\n";
    append_info(out, file->Info);
    out += "EndInformation\n";
    out += "MoreInformation=-1\n";
    out += "Vol Slc  Offset    Length\tCmp Format\n";
    append_table(out, file, state);
    out += "EndSliceTable\n";
    return out;
}

std::vector<uint8_t> header_area(std::string_view text, int64_t header_bytes) {
    const int64_t rounded = round_to_page(static_cast<int64_t>(text.size()));
    const int64_t total = header_bytes > rounded ? header_bytes : rounded;
    std::vector<uint8_t> area(static_cast<size_t>(total), '#');
    std::memcpy(area.data(), text.data(), text.size());
    if (rounded > static_cast<int64_t>(text.size())) area[static_cast<size_t>(rounded - 1)] = 0;
    return area;
}

// ---- parsing ----------------------------------------------------------------

namespace {

// The lines of the header area, as the reader meets them.
class HeaderLines {
  public:
    explicit HeaderLines(std::string_view text) : in_(text) {}
    // The next line without its line feed; false at the end of the area.
    bool next(std::string *line) {
        const std::optional<std::string_view> got = in_.read_line();
        if (!got) return false;
        line->assign(*got);
        return true;
    }
    size_t remaining() const { return in_.rest().size(); }

  private:
    TextReader in_;
};

// A numeric line ("Width=4"): the value truncated toward zero, or -1 when
// it is missing, not a number or outside 0 .. 2^31-1.
int32_t count_of(const std::string &line, const char *key) {
    const std::optional<double> value = numeric_info(key, line.c_str());
    if (!value || !(*value > -1.0) || !(*value < 2147483648.0)) return -1;
    return static_cast<int32_t>(*value);
}

int32_t parse_geometry(HeaderLines &lines, ParsedHeader *out) {
    std::string line;
    if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
    const std::optional<std::string_view> name = string_info("DataType", line.c_str());
    out->type = name ? zel_DataTypeFromName(std::string(*name).c_str()) : 0;
    if (out->type == 0) return ZEL_FILE_OPEN_ERROR;
    int32_t *fields[] = {&out->width, &out->height, &out->depth, &out->volumes};
    const char *keys[] = {"Width", "Height", "Depth", "NumVols"};
    for (size_t i = 0; i < 4; ++i) {
        if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
        *fields[i] = count_of(line, keys[i]);
        if (*fields[i] < 0) return ZEL_CORRUPT_FILE;
    }
    return ZEL_NO_ERROR;
}

// Lines 7 and 8: the byte order when present, then the colormap.
int32_t parse_colormap(HeaderLines &lines, ParsedHeader *out) {
    std::string line;
    if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
    const size_t endian = line.find("Endian");
    if (endian != std::string::npos) {
        out->little_endian = line.compare(endian, 13, "Endian=Little") == 0;
        if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
    }
    const std::optional<double> size = numeric_info("ColormapSize", line.c_str());
    if (!size || !(*size >= 1.0)) return ZEL_NO_ERROR;
    // Each entry takes a line of its own, so a count beyond the bytes left
    // means lines are missing.
    if (*size > static_cast<double>(lines.remaining())) return ZEL_FILE_OPEN_ERROR;
    const auto entries = static_cast<size_t>(*size);
    out->has_colormap = true;
    out->colormap.assign(3 * entries, 0);
    for (size_t i = 0; i < entries; ++i) {
        if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
        TextReader in(line);
        int32_t rgb[3] = {};
        bool ok = true;
        for (int32_t &value : rgb)
            ok = ok && in.read_int(&value) == NumberRead::kOk;
        if (!ok) continue;
        for (size_t b = 0; b < 3; ++b)
            out->colormap[3 * i + b] = static_cast<uint8_t>(rgb[b] & 0xFF);
    }
    return ZEL_NO_ERROR;
}

// One info line as the reader appends it: one leading blank (also for a
// first line without one), no trailing blanks.
void append_info_line(std::string line, bool first, std::string &info) {
    size_t start = 0;
    while (start < line.size() && line[start] == ' ')
        ++start;
    size_t end = line.size();
    while (end > start && line[end - 1] == ' ')
        --end;
    const bool blank = start > 0 || first;
    if (blank) info += ' ';
    info.append(line, start, end - start);
}

int32_t parse_info(HeaderLines &lines, ParsedHeader *out) {
    std::string line;
    if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
    if (line.find("BeginInformation") == std::string::npos) return ZEL_NO_ERROR;
    for (bool first = true;; first = false) {
        if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
        if (line.rfind("EndInformation", 0) == 0) return ZEL_NO_ERROR;
        append_info_line(line, first, out->info);
    }
}

// A row: volume, slice, offset, length, kind; offsets and lengths that fit
// the file's signed 32-bit positions.
bool parse_row(const std::string &line, ZEL_SliceTableEntry *e) {
    TextReader in(line);
    int32_t *fields[] = {&e->Vol, &e->Slc, &e->Offset, &e->Length, &e->Compression};
    for (int32_t *field : fields) {
        if (in.read_int(field) != NumberRead::kOk) return false;
    }
    if (e->Offset < 0 || e->Length < 0) return false;
    if (int64_t{e->Offset} + e->Length > kMaxRecordBytes) return false;
    // An appended kind without bytes was never stored: its offset only marks
    // where the next slice would go.
    e->StoredOffset = appended_kind(e->Compression) && e->Length == 0 ? 0 : e->Offset;
    return true;
}

int32_t parse_table(HeaderLines &lines, int64_t file_size, ParsedHeader *out) {
    std::string line;
    for (int i = 0; i < 2; ++i) {
        if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
    }
    const NativeGeometry g =
        native_geometry(out->type, out->width, out->height, out->depth, out->volumes);
    const int64_t count = checked_size(out->volumes, out->depth);
    // A table far beyond the file's bytes cannot describe it.
    if (count < 0 || count > file_size + (int64_t{1} << 20)) return ZEL_CORRUPT_FILE;
    const auto entries = static_cast<int32_t>(count);
    out->table.assign(static_cast<size_t>(entries) + 2, ZEL_SliceTableEntry{});
    for (int32_t k = 0; k < entries; ++k) {
        if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
        if (line.find(".CONTIG") != std::string::npos) {
            if (!contiguous_layout_fits(g, out->header_bytes)) return ZEL_CORRUPT_FILE;
            out->contiguous = true;
            fill_contiguous(g, out->header_bytes, k, entries, out->table);
            return ZEL_NO_ERROR;
        }
        if (!parse_row(line, &out->table[static_cast<size_t>(k)])) return ZEL_CORRUPT_FILE;
    }
    return ZEL_NO_ERROR;
}

// The record's counts must fit its signed 32-bit fields: the voxel counts
// first, so that the byte counts below are computed without overflow, and
// one slice's bytes even when the file has no slices.
bool geometry_fits(const ParsedHeader &h) {
    if (checked_size(h.width, h.height, h.depth, h.volumes) < 0) return false;
    const NativeGeometry g = native_geometry(h.type, h.width, h.height, h.depth, h.volumes);
    return checked_size(g.slice) >= 0 && checked_size(g.volume) >= 0;
}

}  // namespace

int32_t header_bytes_of(std::string_view first_line) {
    if (first_line.substr(0, kNativeMagicLength) !=
        std::string_view(kNativeExtension, kNativeMagicLength)) {
        return 0;
    }
    TextReader in(first_line);
    in.read_word();
    double version = 0;
    int64_t bytes = 0;
    if (in.read_double(&version) != NumberRead::kOk) return 0;
    if (in.read_int(&bytes, IntegerBase::kAuto) != NumberRead::kOk) return 0;
    if (bytes <= 0 || bytes > kMaxRecordBytes) return -1;
    return static_cast<int32_t>(bytes);
}

int32_t parse_text_header(std::string_view text, int64_t file_size, ParsedHeader *out) {
    HeaderLines lines(text);
    std::string line;
    if (!lines.next(&line)) return ZEL_FILE_OPEN_ERROR;
    out->header_bytes = header_bytes_of(line);
    if (out->header_bytes == 0) return ZEL_FILE_OPEN_ERROR;
    if (out->header_bytes < 0) return ZEL_CORRUPT_FILE;
    int32_t error = parse_geometry(lines, out);
    if (!error && !geometry_fits(*out)) error = ZEL_CORRUPT_FILE;
    if (!error) error = parse_colormap(lines, out);
    if (!error) error = parse_info(lines, out);
    if (!error) error = parse_table(lines, file_size, out);
    return error;
}

}  // namespace zel
