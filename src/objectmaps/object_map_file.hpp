// The object-map file in memory: its header, the parser of every layout the
// library has written, and the writer of the current one.  The exported
// functions read or write the file and leave the bytes to these, so the
// parser sees exactly what a fuzz target feeds it.
//
// All numbers are big-endian.  The current layout: six 32-bit words
// (version, width, height, depth, objects, label volumes), a 152-byte record
// per object, then every slice of every label volume as (count, label)
// byte pairs that never cross the end of a slice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "zel/zel.h"

namespace zel {

// Versions that change the layout.
inline constexpr int32_t kVersionWithoutWord = 880102;  // no version word, 68-byte records
inline constexpr int32_t kVersionRaw = 880801;          // first with a version word
inline constexpr int32_t kVersionCounted = 910402;      // stores the object count
inline constexpr int32_t kVersionComputedStart = 900302;

inline constexpr size_t kObjectRecordBytes = 152;
inline constexpr size_t kShortObjectRecordBytes = 68;  // Name .. EndBlue
inline constexpr int32_t kObjectsWithoutCount = 8;

// The longest name (with its zero byte) the file functions open.
inline constexpr size_t kObjectMapNameBytes = 1024;

// The largest file the loader reads whole.
inline constexpr size_t kMaxObjectMapFileBytes = size_t{1} << 40;

// The header as the loader takes it: the version (kVersionWithoutWord for a
// file without one) and the values older layouts do not store filled in.
struct ObjectMapHeader {
    int32_t version = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth = 0;
    int32_t objects = 0;
    int32_t volumes = 0;
    size_t bytes = 0;  // where the object records begin
};

// The outcome of a parse: 0 or an error number (1004 for bytes no map can
// come from, 1 for no memory, 950 for a stop asked by the progress
// callback).  `short_fields` tells that the header or an object record was
// cut short.
struct ObjectMapParse {
    int32_t error = 0;
    bool short_fields = false;
};

// Reads and checks the header (sizes not negative and within the record
// limits, 0..256 objects, at least one label volume).  Sets no last error.
ObjectMapParse parse_object_map_header(std::span<const uint8_t> bytes, ObjectMapHeader *header);

// Parses a whole object-map file of any layout into a new map (Version the
// file's, both flags 0); null with *result saying why.  Every count and size
// is checked against the bytes there before anything is allocated; run
// pairs must cover each slice exactly.  Reports progress per slice when the
// map has several.  Sets no last error of its own.
ZEL_ObjectMap *parse_object_map(std::span<const uint8_t> bytes, ObjectMapParse *result);

// Writes a well-formed map in the current layout through `sink` (called
// with pieces of at most 64 KiB; false stops with 1005), reporting progress
// per slice when the map has several.  Returns 0, 1005 or 950.  Does not
// change the map.
using ByteSink = std::function<bool(std::span<const uint8_t>)>;
int32_t write_object_map(const ZEL_ObjectMap &map, const ByteSink &sink);

// The name the file functions open: `name` as given when it holds ".obj",
// else name + ".obj"; nothing when the result does not fit
// kObjectMapNameBytes.
std::optional<std::string> object_map_file_name(const char *name);

}  // namespace zel
