// The object-map file: parsing every layout from bytes, writing the current
// layout, and the exported save, load and header functions around them.
#include "objectmaps/object_map_file.hpp"

#include <sys/stat.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/boundary.hpp"
#include "core/buffer.hpp"
#include "core/byte_reader.hpp"
#include "core/error.hpp"
#include "core/file_handle.hpp"
#include "core/progress.hpp"
#include "core/safe_file.hpp"
#include "core/size.hpp"
#include "core/view.hpp"
#include "objectmaps/object_map.hpp"

namespace zel {
namespace {

constexpr int64_t kMaxInt64 = std::numeric_limits<int64_t>::max();
constexpr int32_t kMaxRun = 255;
constexpr size_t kSinkPiece = size_t{64} << 10;

// The members of an object record stored as runs of 32-bit words, in file
// order: the colours, then the transform members.
constexpr int32_t ZEL_Object::*kColourFields[] = {&ZEL_Object::StartRed,  &ZEL_Object::StartGreen,
                                                  &ZEL_Object::StartBlue, &ZEL_Object::EndRed,
                                                  &ZEL_Object::EndGreen,  &ZEL_Object::EndBlue};
constexpr int32_t ZEL_Object::*kTransformFields[] = {&ZEL_Object::XRotation,
                                                     &ZEL_Object::YRotation,
                                                     &ZEL_Object::ZRotation,
                                                     &ZEL_Object::XTranslation,
                                                     &ZEL_Object::YTranslation,
                                                     &ZEL_Object::ZTranslation,
                                                     &ZEL_Object::XCenter,
                                                     &ZEL_Object::YCenter,
                                                     &ZEL_Object::ZCenter,
                                                     &ZEL_Object::XRotationIncrement,
                                                     &ZEL_Object::YRotationIncrement,
                                                     &ZEL_Object::ZRotationIncrement,
                                                     &ZEL_Object::XTranslationIncrement,
                                                     &ZEL_Object::YTranslationIncrement,
                                                     &ZEL_Object::ZTranslationIncrement};
constexpr int16_t ZEL_Object::*kBoxFields[] = {
    &ZEL_Object::MinimumXValue, &ZEL_Object::MinimumYValue, &ZEL_Object::MinimumZValue,
    &ZEL_Object::MaximumXValue, &ZEL_Object::MaximumYValue, &ZEL_Object::MaximumZValue};

struct MapDeleter {
    void operator()(ZEL_ObjectMap *map) const { ZEL_DestroyObjectMap(map); }
};
using OwnedMap = std::unique_ptr<ZEL_ObjectMap, MapDeleter>;

bool has_record_word(int32_t version) {
    return version >= kVersionRaw;
}
bool has_run_labels(int32_t version) {
    return version > kVersionRaw;
}
bool has_bit_mask_labels(int32_t version) {
    return version > kVersionRaw && version < kVersionCounted;
}

size_t record_bytes(int32_t version) {
    return has_record_word(version) ? kObjectRecordBytes : kShortObjectRecordBytes;
}

bool header_is_sound(const ObjectMapHeader &h) {
    if (!record_sizes_fit(1, 1, h.width, h.height, h.depth)) return false;
    if (h.objects < 0 || h.objects > kMaxObjects) return false;
    return h.volumes >= 1 && heap_size(h.volumes, sizeof(ZEL_Volume *)) >= 0;
}

// The fewest label bytes a file of this header can hold: every voxel raw,
// or one pair per 255 voxels of each slice; -1 beyond 64 bits.
int64_t minimum_label_bytes(const ObjectMapHeader &h) {
    const int64_t slice = int64_t{h.width} * h.height;
    if (!has_run_labels(h.version)) return checked_product(kMaxInt64, h.volumes, h.depth, slice);
    return checked_product(kMaxInt64, 2, h.volumes, h.depth, (slice + kMaxRun - 1) / kMaxRun);
}

// The label volumes' records, row and slice tables and rows must stay in
// proportion to the bytes the header makes the file hold: a map with voxels
// needs a label byte per few hundred rows at most, while a tiny header that
// claims many empty volumes or many rows without a voxel (memory and time
// for nothing) is refused.  Bytes beyond what the header announces do not
// count, so a map that loads also loads again once saved.
bool tables_fit(const ObjectMapHeader &h, int64_t content_bytes) {
    constexpr int64_t kRecordEntries = 128;  // a record, its info and its blocks, in entries
    constexpr int64_t kSlack = int64_t{1} << 20;
    const int64_t rows = int64_t{h.height} * h.depth;
    const int64_t per_volume = rows + h.height + h.depth + kRecordEntries;
    const int64_t entries = checked_product(kMaxInt64, h.volumes, per_volume);
    return entries >= 0 && entries <= kSlack + 512 * content_bytes;
}

// Stored bit masks 1, 2, 4, ... 128 are objects 0 to 7; any other value is
// object 0.
struct BitMaskLabels {
    uint8_t label[256] = {};
    constexpr BitMaskLabels() {
        for (int k = 0; k < 8; ++k)
            label[1 << k] = static_cast<uint8_t>(k);
    }
};
constexpr BitMaskLabels kBitMaskLabels;

// The name and its zero byte; bytes after the first zero become zeros, and
// a name without one is cut to 31 characters.
void read_name(ByteReader &in, char (&name)[32]) {
    const std::span<const uint8_t> stored = in.take(sizeof name);
    std::memset(name, 0, sizeof name);
    for (size_t i = 0; i + 1 < stored.size() && stored[i] != 0; ++i)
        name[i] = static_cast<char>(stored[i]);
}

// The members a record without them gets: those of an appended object.
void set_missing_members(ZEL_Object &object, const ZEL_Volume &labels) {
    for (auto field : kTransformFields)
        object.*field = 0;
    set_whole_box(object, labels);
}

void read_tail(ByteReader &in, ZEL_Object &object) {
    for (auto field : kTransformFields)
        object.*field = in.i32();
    for (auto field : kBoxFields)
        object.*field = in.i16();
    object.Opacity = in.f32();
    object.OpacityThickness = in.i32();
    object.ColorWeight = in.f32();
}

// Applies what the file's layout says of the members it does or does not
// carry.
void adjust_for_version(ZEL_Object &object, int32_t version) {
    if (version == kVersionComputedStart) {
        object.StartRed = static_cast<int32_t>(object.EndRed * 0.1);
        object.StartGreen = static_cast<int32_t>(object.EndGreen * 0.1);
        object.StartBlue = static_cast<int32_t>(object.EndBlue * 0.1);
    }
    if (version < kMapVersion) {
        object.Opacity = 0.5f;
        object.OpacityThickness = 1;
        object.ColorWeight = 0.5f;
    } else if (!(object.ColorWeight >= 0.0f && object.ColorWeight <= 1.0f)) {
        object.ColorWeight = 0.5f;  // out of range, or not a number
    }
}

void read_object(ByteReader &in, int32_t version, const ZEL_Volume &labels, ZEL_Object &object) {
    read_name(in, object.Name);
    object.DisplayFlag = in.i32();
    object.TransformFlag = in.u8();
    object.MirrorFlag = in.u8();
    object.StatusFlag = in.u8();
    object.NeighborsUsedFlag = in.u8();
    object.Shades = in.i32();
    for (auto field : kColourFields)
        object.*field = in.i32();
    if (has_record_word(version)) {
        read_tail(in, object);
    } else {
        set_missing_members(object, labels);
    }
    adjust_for_version(object, version);
}

int32_t read_objects(ByteReader &in, const ObjectMapHeader &h, ZEL_ObjectMap &map) {
    ZEL_Free(map.Object[0]);  // the default object of a new map
    map.Object[0] = nullptr;
    map.NumberOfObjects = 0;
    for (int32_t i = 0; i < h.objects; ++i) {
        auto *object = static_cast<ZEL_Object *>(ZEL_Calloc(1, sizeof(ZEL_Object)));
        if (!object) return ZEL_MALLOC_FAILED;
        map.Object[i] = object;
        map.NumberOfObjects = i + 1;
        read_object(in, h.version, *map.Volume, *object);
    }
    return in.error();
}

// Fills `count` labels from (count, value) pairs that must cover them
// exactly; pairs of count 0 cover nothing.
bool read_runs(ByteReader &in, uint8_t *labels, int64_t count, bool bit_masks) {
    int64_t done = 0;
    while (done < count) {
        const uint8_t run = in.u8();
        const uint8_t stored = in.u8();
        if (!in.ok() || run > count - done) return false;
        std::memset(labels + done, bit_masks ? kBitMaskLabels.label[stored] : stored, run);
        done += run;
    }
    return true;
}

// Progress after slice z of volume v, of `volumes` volumes of `depth`
// slices; false when the host's callback asks to stop.
bool slice_progress(int32_t volumes, int32_t depth, int32_t v, int32_t z) {
    if (depth <= 1 && volumes <= 1) return true;
    const int64_t done = int64_t{depth} * v + z + 1;
    return ZEL_Progress(percent_of(done, int64_t{volumes} * depth)) != 0;
}

int32_t read_labels(ByteReader &in, const ObjectMapHeader &h, ZEL_ObjectMap &map) {
    const int64_t slice = int64_t{h.width} * h.height;
    for (int32_t v = 0; v < h.volumes; ++v) {
        ZEL_Volume &labels = *map.Volumes[v];
        auto *base = static_cast<uint8_t *>(labels.Mem);
        for (int32_t z = 0; z < h.depth; ++z) {
            if (!slice_progress(h.volumes, h.depth, v, z)) return ZEL_USER_INTERRUPT;
            // A new label volume is packed: slice z is `slice` bytes from
            // ZTable[z].
            uint8_t *at = base + labels.ZTable[z];
            const bool read = has_run_labels(h.version)
                                  ? read_runs(in, at, slice, has_bit_mask_labels(h.version))
                                  : in.read(std::span<uint8_t>(at, static_cast<size_t>(slice)));
            if (!read) return ZEL_IMAGE_READ_FAILED;
        }
    }
    return 0;
}

// Checks that the bytes after the header can hold what it announces.
ObjectMapParse check_lengths(const ObjectMapHeader &h, size_t file_bytes) {
    const size_t objects = static_cast<size_t>(h.objects) * record_bytes(h.version);
    const size_t after = file_bytes - h.bytes;
    if (after < objects) return {ZEL_IMAGE_READ_FAILED, true};
    const int64_t labels = minimum_label_bytes(h);
    if (labels < 0 || static_cast<uint64_t>(labels) > after - objects)
        return {ZEL_IMAGE_READ_FAILED, false};
    const auto content = static_cast<int64_t>(h.bytes + objects) + labels;
    if (!tables_fit(h, content)) return {ZEL_IMAGE_READ_FAILED, false};
    return {};
}

// Collects written bytes into pieces for the sink; sticky failure.
class PieceWriter {
  public:
    explicit PieceWriter(const ByteSink &sink) : sink_(sink) { piece_.reserve(kSinkPiece); }

    void u8(uint8_t value) {
        piece_.push_back(value);
        if (piece_.size() == kSinkPiece) flush();
    }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value >> 8));
        u8(static_cast<uint8_t>(value));
    }
    void u32(uint32_t value) {
        u16(static_cast<uint16_t>(value >> 16));
        u16(static_cast<uint16_t>(value));
    }
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void i16(int16_t value) { u16(static_cast<uint16_t>(value)); }
    void f32(float value) { u32(std::bit_cast<uint32_t>(value)); }

    // Hands the bytes collected so far to the sink; false once it failed.
    bool flush() {
        if (!failed_ && !piece_.empty() && !sink_(piece_)) failed_ = true;
        piece_.clear();
        return !failed_;
    }
    bool failed() const { return failed_; }

  private:
    const ByteSink &sink_;
    std::vector<uint8_t> piece_;
    bool failed_ = false;
};

void write_header(PieceWriter &out, const ZEL_ObjectMap &map) {
    out.i32(kMapVersion);
    out.i32(map.Volume->Width);
    out.i32(map.Volume->Height);
    out.i32(map.Volume->Depth);
    out.i32(map.NumberOfObjects);
    out.i32(map.NumberOfVolumes);
}

// The name up to its zero byte (at most 31 characters), then zeros.
void write_name(PieceWriter &out, const char (&name)[32]) {
    size_t length = 0;
    while (length + 1 < sizeof name && name[length] != 0)
        ++length;
    for (size_t i = 0; i < sizeof name; ++i)
        out.u8(i < length ? static_cast<uint8_t>(name[i]) : 0);
}

void write_object(PieceWriter &out, const ZEL_Object &object) {
    write_name(out, object.Name);
    out.i32(object.DisplayFlag);
    out.u8(object.TransformFlag);
    out.u8(object.MirrorFlag);
    out.u8(object.StatusFlag);
    out.u8(object.NeighborsUsedFlag);
    out.i32(object.Shades);
    for (auto field : kColourFields)
        out.i32(object.*field);
    for (auto field : kTransformFields)
        out.i32(object.*field);
    for (auto field : kBoxFields)
        out.i16(object.*field);
    out.f32(object.Opacity);
    out.i32(object.OpacityThickness);
    out.f32(object.ColorWeight);
}

// A run of `count` voxels of one label as pairs of at most 255.
void write_run(PieceWriter &out, uint8_t label, int64_t count) {
    for (; count > kMaxRun; count -= kMaxRun) {
        out.u8(kMaxRun);
        out.u8(label);
    }
    out.u8(static_cast<uint8_t>(count));
    out.u8(label);
}

// Slice z as runs in buffer order (x fastest, then y); a run goes on from
// one row to the next and ends with the slice.
void write_slice(PieceWriter &out, const ZEL_Volume &labels, int32_t z) {
    const ConstRecordView view = view_of(labels);
    const auto *base = static_cast<const uint8_t *>(view.mem);
    const int32_t width = view.width();
    uint8_t label = 0;
    int64_t count = 0;
    for (int32_t y = 0; y < view.height(); ++y) {
        const uint8_t *row = base + view.row(y, z);
        for (int32_t x = 0; x < width;) {
            const int32_t end = run_end(row, x, width);
            if (count > 0 && row[x] == label) {
                count += end - x;
            } else {
                if (count > 0) write_run(out, label, count);
                label = row[x];
                count = end - x;
            }
            x = end;
        }
    }
    if (count > 0) write_run(out, label, count);
}

int32_t write_labels(PieceWriter &out, const ZEL_ObjectMap &map) {
    const int32_t depth = map.Volume->Depth;
    for (int32_t v = 0; v < map.NumberOfVolumes; ++v) {
        const ZEL_Volume &labels = *label_volume(map, v);
        for (int32_t z = 0; z < depth; ++z) {
            if (!slice_progress(map.NumberOfVolumes, depth, v, z)) return ZEL_USER_INTERRUPT;
            write_slice(out, labels, z);
            if (out.failed()) return ZEL_IMAGE_WRITE_FAILED;
        }
    }
    return 0;
}

}  // namespace

ObjectMapParse parse_object_map_header(std::span<const uint8_t> bytes, ObjectMapHeader *header) {
    ByteReader in(bytes, ZEL_IMAGE_READ_FAILED, ByteOrder::kBig);
    ObjectMapHeader h;
    h.version = in.i32();
    if (in.ok() && h.version < kVersionRaw) {
        h.version = kVersionWithoutWord;  // the first word is the width
        in.seek(0);
    }
    h.width = in.i32();
    h.height = in.i32();
    h.depth = in.i32();
    h.objects = h.version >= kVersionCounted ? in.i32() : kObjectsWithoutCount;
    h.volumes = h.version >= kMapVersion ? in.i32() : 1;
    if (!in.ok()) return {ZEL_IMAGE_READ_FAILED, true};
    h.bytes = in.offset();
    if (!header_is_sound(h)) return {ZEL_IMAGE_READ_FAILED, false};
    *header = h;
    return {};
}

ZEL_ObjectMap *parse_object_map(std::span<const uint8_t> bytes, ObjectMapParse *result) {
    ObjectMapHeader h;
    *result = parse_object_map_header(bytes, &h);
    if (result->error == 0) *result = check_lengths(h, bytes.size());
    if (result->error != 0) return nullptr;

    OwnedMap map(create_object_map(h.width, h.height, h.depth, h.volumes));
    if (!map) {
        result->error = ZEL_MALLOC_FAILED;
        return nullptr;
    }
    ByteReader in(bytes, ZEL_IMAGE_READ_FAILED, ByteOrder::kBig);
    in.seek(h.bytes);
    result->error = read_objects(in, h, *map);
    if (result->error == 0) result->error = read_labels(in, h, *map);
    if (result->error != 0) return nullptr;
    map->Version = h.version;
    map->NeedsSaving = ZEL_FALSE;
    map->NeedsRegionsCalculated = ZEL_FALSE;
    return map.release();
}

int32_t write_object_map(const ZEL_ObjectMap &map, const ByteSink &sink) {
    PieceWriter out(sink);
    write_header(out, map);
    for (int32_t i = 0; i < map.NumberOfObjects; ++i)
        write_object(out, *map.Object[i]);
    const int32_t error = write_labels(out, map);
    if (error != 0) return error;
    return out.flush() ? 0 : ZEL_IMAGE_WRITE_FAILED;
}

std::optional<std::string> object_map_file_name(const char *name) {
    std::string file(name);
    if (file.find(".obj") == std::string::npos) file += ".obj";
    if (file.size() + 1 > kObjectMapNameBytes) return std::nullopt;
    return file;
}

namespace {

// The error number of a failed parse; a short header or object record also
// leaves a line on the error stream.
int32_t parse_error(const ObjectMapParse &result) {
    if (result.short_fields) std::perror("fread");
    return result.error;
}

int32_t load_error(FileRead status) {
    switch (status) {
        case FileRead::kOk:
            return 0;
        case FileRead::kOpenFailed:
            return ZEL_FILE_OPEN_ERROR;
        case FileRead::kNoMemory:
            return ZEL_MALLOC_FAILED;
        case FileRead::kTooLarge:
        case FileRead::kReadFailed:
            break;
    }
    return ZEL_IMAGE_READ_FAILED;
}

int32_t save_object_map(const char *file_name, ZEL_ObjectMap *map) {
    if (!file_name || !map_is_well_formed(map)) return fail(ZEL_ILLEGAL_PARAMETER);
    const std::optional<std::string> name = object_map_file_name(file_name);
    if (!name) return fail(ZEL_FILE_OPEN_ERROR);
    SafeFile file;
    if (!file.open(name->c_str())) return fail(ZEL_FILE_OPEN_ERROR);
    map->Version = kMapVersion;
    std::FILE *stream = file.stream();
    const int32_t error = write_object_map(*map, [stream](std::span<const uint8_t> piece) {
        return std::fwrite(piece.data(), 1, piece.size(), stream) == piece.size() &&
               !std::ferror(stream);
    });
    if (error != 0) return fail(error);  // the temporary is removed, the old file kept
    if (!file.commit()) return fail(ZEL_IMAGE_WRITE_FAILED);
    map->NeedsSaving = ZEL_FALSE;
    return 1;
}

// Opens the map file a name stands for (".obj" added when missing) for
// reading; 0, or the error: a name too long, a missing file or a folder
// (which opens for reading here but is no file to read).  *regular_size is
// the file's length, or -1 for a stream that is no regular file.
int32_t open_map_file(const char *file_name, FileHandle &file, int64_t *regular_size) {
    const std::optional<std::string> name = object_map_file_name(file_name);
    if (!name) return ZEL_FILE_OPEN_ERROR;
    file = FileHandle::open(name->c_str(), "rb");
    if (!file) return ZEL_FILE_OPEN_ERROR;
    struct stat status;
    const bool known = fstat(fileno(file.get()), &status) == 0;
    if (known && S_ISDIR(status.st_mode)) return ZEL_FILE_OPEN_ERROR;
    *regular_size = known && S_ISREG(status.st_mode) ? static_cast<int64_t>(status.st_size) : -1;
    return 0;
}

// The longest header of any layout: six words.
constexpr size_t kMaxHeaderBytes = 24;

// Reads and checks the header at the start of `stream`.
ObjectMapParse read_header(std::FILE *stream, ObjectMapHeader *header) {
    uint8_t head[kMaxHeaderBytes];
    const size_t got = std::fread(head, 1, sizeof head, stream);
    if (std::ferror(stream)) return {ZEL_IMAGE_READ_FAILED, false};
    return parse_object_map_header(std::span<const uint8_t>(head, got), header);
}

// Reads the header and checks the file's length against what it promises
// before the file is read whole, so a damaged header never costs more than
// its own bytes.
ZEL_ObjectMap *load_object_map(const char *file_name) {
    if (!file_name) return fail(ZEL_ILLEGAL_PARAMETER);
    FileHandle file;
    int64_t size = -1;
    if (const int32_t error = open_map_file(file_name, file, &size)) return fail(error);
    if (size >= 0) {
        ObjectMapHeader h;
        ObjectMapParse result = read_header(file.get(), &h);
        if (result.error == 0) result = check_lengths(h, static_cast<size_t>(size));
        if (result.error != 0) return fail(parse_error(result));
        std::rewind(file.get());
    }
    std::vector<uint8_t> bytes;
    const int32_t read_error = load_error(read_stream(file.get(), kMaxObjectMapFileBytes, &bytes));
    if (read_error != 0) return fail(read_error);
    ObjectMapParse result;
    ZEL_ObjectMap *map = parse_object_map(bytes, &result);
    if (!map) return fail(parse_error(result));
    return map;
}

int32_t get_object_map_info(const char *file_name, int32_t *version, int32_t *width,
                            int32_t *height, int32_t *depth, int32_t *volumes, int32_t *objects) {
    if (!file_name || !version || !width || !height || !depth || !volumes || !objects)
        return fail(ZEL_ILLEGAL_PARAMETER);
    FileHandle file;
    int64_t size = -1;
    if (const int32_t error = open_map_file(file_name, file, &size)) return fail(error);
    ObjectMapHeader h;
    const ObjectMapParse result = read_header(file.get(), &h);
    if (result.error != 0) return fail(parse_error(result));
    *version = h.version;
    *width = h.width;
    *height = h.height;
    *depth = h.depth;
    *volumes = h.volumes;
    *objects = h.objects;
    return 1;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_SaveObjectMap(const char *file_name, ZEL_ObjectMap *map) {
    return zel::boundary([&] { return zel::save_object_map(file_name, map); });
}

ZEL_API ZEL_ObjectMap *ZEL_LoadObjectMap(const char *file_name) {
    return zel::boundary([&] { return zel::load_object_map(file_name); });
}

ZEL_API int32_t ZEL_GetObjectMapInfo(const char *file_name, int32_t *version, int32_t *width,
                                     int32_t *height, int32_t *depth, int32_t *volumes,
                                     int32_t *objects) {
    return zel::boundary([&] {
        return zel::get_object_map_info(file_name, version, width, height, depth, volumes, objects);
    });
}

}  // extern "C"
