// Lists of single-slice files opened as one volume: every member is opened
// through the front end and checked, its slice position and metadata are
// gathered, and the slice spacing, orientation and order follow from them.
// The result belongs to the volume-file format that a host registers; its
// FormatData is the list of member names in slice order.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/info_string.hpp"
#include "core/progress.hpp"
#include "core/size.hpp"
#include "core/text_reader.hpp"
#include "imagefiles/format_registry.hpp"
#include "imagefiles/image_file.hpp"

namespace zel {
namespace {

struct FreeText {
    void operator()(char *text) const { ZEL_Free(text); }
};
struct CloseFile {
    void operator()(ZEL_ImageFile *file) const { ZEL_CloseImageFile(file); }
};
struct DestroyList {
    void operator()(ZEL_List *list) const { ZEL_DestroyList(list); }
};
using HeldText = std::unique_ptr<char, FreeText>;
using HeldFile = std::unique_ptr<ZEL_ImageFile, CloseFile>;
using HeldList = std::unique_ptr<ZEL_List, DestroyList>;

// What one member tells about its slice.
struct Member {
    std::optional<std::string> acq_time;
    std::optional<std::string> position;
    std::optional<double> location;
    std::optional<double> image_number;
    std::optional<double> voxel_width;
    std::optional<double> voxel_height;
};

std::optional<std::string> text_of(const char *key, const char *info) {
    const std::optional<std::string_view> value = string_info(key, info);
    if (!value) return std::nullopt;
    return std::string(*value);
}

Member member_of(const ZEL_ImageFile &file) {
    return {text_of("AcqTime", file.Info),
            text_of("RelativeImagePositionPatient", file.Info),
            numeric_info("SliceLocation", file.Info),
            numeric_info("ImageNumber", file.Info),
            numeric_info("VoxelWidth", file.Info),
            numeric_info("VoxelHeight", file.Info)};
}

// The slice every member must match.
struct First {
    int32_t type, width, height, bits;
};

// The members read, in list order, and their merged info.
struct Gathered {
    First first{};
    std::vector<Member> members;
    HeldText info;
};

const char *name_at(const ZEL_List &names, int32_t j) {
    return names.Items[j] ? names.Items[j] : "";
}

// Opens member j and checks that it is one slice like the first.  The error
// number, 0 with the file open.
int32_t open_member(const ZEL_List &names, int32_t j, const First *first, HeldFile *file) {
    const char *name = name_at(names, j);
    const ThreadErrors opening;
    file->reset(ZEL_OpenImageFile(name, "r"));
    if (!*file) return opening.last() ? opening.last() : ZEL_FILE_OPEN_ERROR;
    const ZEL_ImageFile &f = **file;
    if (f.Depth != 1) {
        if (first) std::fprintf(stderr, "ZEL_OpenImageFileList() 3D File <%s>\n", name);
        return ZEL_FORMAT_DOES_NOT_SUPPORT_4D;
    }
    if (first &&
        (f.Width != first->width || f.Height != first->height || f.DataType != first->type)) {
        std::fprintf(stderr,
                     "ZEL_OpenImageFileList() (inconsistant dimensions) Incompatible file <%s>\n",
                     name);
        return ZEL_INCOMPATIBLE_FILE;
    }
    return ZEL_NO_ERROR;
}

// Steps through members 1 to m-1, merging their info.  The error number.
int32_t gather_rest(const ZEL_List &names, int32_t m, Gathered *g) {
    for (int32_t j = 1; j < m; ++j) {
        if (!report_progress(j, m - 1)) return ZEL_USER_INTERRUPT;
        HeldFile file;
        if (const int32_t error = open_member(names, j, &g->first, &file)) return error;
        g->members.push_back(member_of(*file));
        if (file->Info) {
            const InfoEdit merged = merge_info(file->Info, g->info.release());
            g->info.reset(merged.info);
            if (merged.error == ZEL_MALLOC_FAILED) return ZEL_MALLOC_FAILED;
        }
    }
    return ZEL_NO_ERROR;
}

int32_t gather(const ZEL_List &names, int32_t m, Gathered *g) {
    HeldFile file;
    if (const int32_t error = open_member(names, 0, nullptr, &file)) return error;
    g->first = {file->DataType, file->Width, file->Height, file->BitsPerPixel};
    g->members.push_back(member_of(*file));
    file.reset();
    g->info.reset(heap_copy(" "));
    if (!g->info) return ZEL_MALLOC_FAILED;
    const int32_t error = gather_rest(names, m, g);
    if (error) ZEL_Progress(100);
    return error;
}

// Info edits that stop at the first heap failure.
class InfoWriter {
  public:
    explicit InfoWriter(HeldText *info) : info_(info) {}
    void text(const std::string &key, const std::string &value) {
        if (*info_) info_->reset(ZEL_PutStringInfo(key.c_str(), value.c_str(), info_->release()));
    }
    void number(const std::string &key, double value) {
        if (*info_) info_->reset(ZEL_PutNumericInfo(key.c_str(), value, info_->release()));
    }
    void remove(const char *key) {
        // Keys that cannot occur in an info ("Acquisition Time") are skipped
        // rather than reported.
        if (*info_ && zel_IsValidInfoKey(key)) ZEL_RemoveInfo(key, info_->get());
    }
    bool ok() const { return *info_ != nullptr; }

  private:
    HeldText *info_;
};

std::string numbered(const char *key, int32_t k) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(k));
    return std::string(key) + digits;
}

// The list's own voxel sizes: only when every member read agrees exactly.
void put_voxel_sizes(const std::vector<Member> &members, InfoWriter &out) {
    auto agree = [&](std::optional<double> Member::*size) {
        return std::all_of(members.begin(), members.end(), [&](const Member &m) {
            return m.*size && *(m.*size) == *(members[0].*size);
        });
    };
    // Sizes that differ between members are not the list's: the merged info
    // would otherwise hold the last member's.
    if (agree(&Member::voxel_width)) {
        out.number("VoxelWidth", *members[0].voxel_width);
    } else {
        out.remove("VoxelWidth");
    }
    if (agree(&Member::voxel_height)) {
        out.number("VoxelHeight", *members[0].voxel_height);
    } else {
        out.remove("VoxelHeight");
    }
}

// The member order as a permutation of the names (order[k]: the member that
// becomes slice k), applied to the result's name list.
void reorder(ZEL_List &list, const int32_t *order) {
    std::vector<char *> items(list.Items, list.Items + list.NumberOfItems);
    for (int32_t k = 0; k < list.NumberOfItems; ++k)
        list.Items[k] = items[order[k]];
}

using Order = std::unique_ptr<int32_t, void (*)(void *)>;

Order sort_order(const std::vector<double> &values) {
    return Order(zel_SortIndices(values.data(), static_cast<int32_t>(values.size())), ZEL_Free);
}

struct Spacing {
    bool sorted_by_location = false;
    std::vector<bool> acq_time_used;
};

// Slice-location path: every member read has "SliceLocation".
int32_t location_path(const ZEL_List &names, const std::vector<Member> &members, bool noverify,
                      bool may_sort, ZEL_List &list, InfoWriter &out, Spacing *spacing) {
    const auto m = static_cast<int32_t>(members.size());
    std::vector<double> loc(members.size());
    for (int32_t j = 0; j < m; ++j)
        loc[j] = *members[j].location;
    for (int32_t j = 0; j < m; ++j)
        out.number(numbered("SliceLocation", j + 1), loc[j]);
    // One slice has no spacing to measure.
    if (m < 2) return ZEL_NO_ERROR;
    const double d = std::fabs(loc[0] - loc[1]);
    out.number("VoxelDepth", d);
    const int direction = loc[1] < loc[0] ? -1 : 1;
    bool monotonic = true, regular = true;
    for (int32_t j = 1; j < m; ++j) {
        if ((loc[j] < loc[j - 1] ? -1 : 1) != direction) monotonic = false;
        if (std::fabs(d - std::fabs(loc[j] - loc[j - 1])) > 0.001) regular = false;
    }
    out.text("SliceSpacing", regular ? "REGULAR" : "IRREGULAR");
    if (noverify || monotonic) return ZEL_NO_ERROR;
    if (!may_sort) {
        out.text("SlicesSorted", "No");
        return ZEL_NO_ERROR;
    }
    const Order order = sort_order(loc);
    if (!order) return ZEL_MALLOC_FAILED;
    reorder(list, order.get());
    for (int32_t k = 0; k < m; ++k) {
        const int32_t j = order.get()[k];
        out.number(numbered("SliceLocation", k + 1), loc[j]);
        out.text(numbered(".sf", k + 1), name_at(names, j));
        if (members[j].acq_time) {
            out.text(numbered("AcqTime", k + 1), *members[j].acq_time);
            spacing->acq_time_used[j] = true;
        }
    }
    out.text("SlicesSorted", "Yes");
    spacing->sorted_by_location = true;
    return ZEL_NO_ERROR;
}

// A double as "%f" stores it in a float (beyond the float range: infinity).
float to_float(double value) {
    if (std::isnan(value)) return static_cast<float>(value);
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

// "x\y\z" read as "%f\%f\%f" reads it.
bool read_position(const char *text, float xyz[3]) {
    if (!text) return false;
    TextReader in(text);
    for (int i = 0; i < 3; ++i) {
        double value = 0;
        if (i > 0 && !in.match("\\")) return false;
        if (in.read_double(&value) == NumberRead::kNone) return false;
        xyz[i] = to_float(value);
    }
    return true;
}

// Spacing and main axis of n positions; false (regular 0, axis 3) when a
// position is not three numbers.
bool spacing_of(const char *const *positions, int32_t n, int32_t *regular, int32_t *axis) {
    *regular = 0;
    *axis = 3;
    std::vector<std::array<float, 3>> p(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) {
        if (!read_position(positions[k], p[k].data())) return false;
    }
    float extent[3];
    for (int c = 0; c < 3; ++c) {
        float lo = p[0][c], hi = p[0][c];
        for (const auto &q : p) {
            lo = std::min(lo, q[c]);
            hi = std::max(hi, q[c]);
        }
        extent[c] = hi - lo;
    }
    const float x = extent[0], y = extent[1], z = extent[2];
    *axis = x > y && x > z ? 2 : y > x && y > z ? 1 : z > x && z > y ? 0 : 3;
    auto step = [&](int32_t k) {
        double sum = 0;
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(p[k + 1][c]) - p[k][c];
            sum += d * d;
        }
        return std::sqrt(sum);
    };
    *regular = 1;
    for (int32_t k = 0; k + 1 < n; ++k) {
        if (std::fabs(step(k) - step(0)) > 0.001) *regular = 0;
    }
    return true;
}

// Position path: some member lacks a location, every one has a position.
int32_t position_path(const std::vector<Member> &members, ZEL_List &list, InfoWriter &out) {
    const auto m = static_cast<int32_t>(members.size());
    std::vector<const char *> positions;
    for (const Member &member : members)
        positions.push_back(member.position->c_str());
    int32_t regular = 0, axis = 3;
    const bool readable = spacing_of(positions.data(), m, &regular, &axis);
    if (readable) {
        out.text("SliceSpacing", regular ? "REGULAR" : "IRREGULAR");
        static const char *const kOrientation[] = {"ObliqueAxial", "ObliqueCoronal",
                                                   "ObliqueSagittal"};
        if (axis >= 0 && axis < 3) out.text("Orientation", kOrientation[axis]);
    }
    std::vector<double> keys(members.size());
    const bool numbered_images = std::all_of(members.begin(), members.end(),
                                             [](const Member &mb) { return mb.image_number; });
    if (numbered_images) {
        for (int32_t j = 0; j < m; ++j)
            keys[j] = *members[j].image_number;
    } else {
        if (!readable || axis == 3) {
            out.text("SlicesSorted", "No");
            return ZEL_NO_ERROR;
        }
        for (int32_t j = 0; j < m; ++j) {
            float xyz[3];
            read_position(positions[j], xyz);
            keys[j] = xyz[2 - axis];
        }
    }
    const Order order = sort_order(keys);
    if (!order) return ZEL_MALLOC_FAILED;
    reorder(list, order.get());
    out.text("SlicesSorted", "Yes");
    return ZEL_NO_ERROR;
}

// NaN sorts after every number, so the order stays a strict weak one.
bool before(double x, double y) {
    if (std::isnan(x)) return false;
    return std::isnan(y) || x < y;
}

// The indices 0 to n-1 in the order of their values; equal values keep
// their index order.
void sort_indices(const double *values, int32_t n, int32_t *order) {
    std::iota(order, order + n, 0);
    std::stable_sort(order, order + n,
                     [values](int32_t a, int32_t b) { return before(values[a], values[b]); });
}

// The member names as the result's FormatData.
ZEL_List *copy_names(const ZEL_List &names) {
    HeldList list(ZEL_CreateList(names.NumberOfItems));
    if (!list) return nullptr;
    for (int32_t j = 0; j < names.NumberOfItems; ++j) {
        if (!names.Items[j]) continue;
        list->Items[j] = heap_copy(names.Items[j]);
        if (!list->Items[j]) return nullptr;
    }
    return list.release();
}

// The record of the list, without info.
ZEL_ImageFile *new_list_record(const Gathered &g, int32_t index, int32_t n, const char *modes) {
    auto *file = static_cast<ZEL_ImageFile *>(ZEL_Calloc(1, sizeof(ZEL_ImageFile)));
    if (!file) return nullptr;
    file->FileName = heap_copy("");
    file->FileModes = heap_copy(modes);
    if (!file->FileName || !file->FileModes) {
        free_image_file_record(file);
        return nullptr;
    }
    if (file->FileModes[0] == 'R') file->FileModes[0] = 'r';
    file->DataFormat = index;
    file->DataType = g.first.type;
    file->Width = g.first.width;
    file->Height = g.first.height;
    file->BitsPerPixel = g.first.bits;
    file->Depth = n;
    file->NumVols = 1;
    // Bytes per band by the type: a driver that counts colour as 24 bits
    // would otherwise give three bytes per band.
    file->BytesPerPixel = ZEL_DataTypeToBytes(g.first.type);
    if (!fill_counts(file)) {
        free_image_file_record(file);
        return nullptr;
    }
    file->VoxelsPerFile = file->VoxelsPerVolume;
    return file;
}

int32_t volume_format() {
    const int32_t index = format_index("ZEL_VolumeFile");
    return index >= 0 ? index : format_index("VolumeFile");
}

// The info keys of steps that follow the gathering, in the result's info.
int32_t describe(const ZEL_List &names, const Gathered &g, bool noverify, bool may_sort,
                 ZEL_List &list, InfoWriter &out) {
    const std::vector<Member> &members = g.members;
    const int32_t n = names.NumberOfItems;
    Spacing spacing;
    spacing.acq_time_used.assign(members.size(), false);
    put_voxel_sizes(members, out);
    const auto has = [&](auto member) {
        return std::all_of(members.begin(), members.end(),
                           [&](const Member &mb) { return (mb.*member).has_value(); });
    };
    int32_t error = ZEL_NO_ERROR;
    if (has(&Member::location)) {
        error = location_path(names, members, noverify, may_sort, list, out, &spacing);
    } else if (n >= 2 && static_cast<int32_t>(members.size()) == n && has(&Member::position)) {
        error = position_path(members, list, out);
    }
    if (error) return error;
    for (size_t j = 0; j < members.size(); ++j) {
        const int32_t k = static_cast<int32_t>(j) + 1;
        if (members[j].acq_time && !spacing.acq_time_used[j]) {
            out.text(numbered("AcqTime", k), *members[j].acq_time);
        }
        if (members[j].position) {
            out.text(numbered("RelativeImagePositionPatient", k), *members[j].position);
        }
    }
    return ZEL_NO_ERROR;
}

void remove_single_slice_keys(InfoWriter &out) {
    for (const char *key :
         {"SliceLocation", "0020|1041", "ImageNumber", "0020|0013", "ImageLocation", "0028|0200",
          "0028|0030", "0028|0032", "Acquisition Time", "0020|0050", "0020|1040",
          "RelativeImagePositionPatient", "0020|0032"}) {
        out.remove(key);
    }
}

ZEL_ImageFile *open_list(const ZEL_List &names, const char *modes) {
    const int32_t n = names.NumberOfItems;
    const bool noverify = std::strcmp(modes, "NOVERIFY") == 0;
    const int32_t m = noverify ? std::min(n, 2) : n;
    Gathered g;
    if (const int32_t error = gather(names, m, &g)) return fail(error);
    const int32_t index = volume_format();
    if (index < 0) return fail(ZEL_UNKNOWN_FORMAT);
    HeldList list(copy_names(names));
    if (!list) return fail(ZEL_MALLOC_FAILED);
    InfoWriter out(&g.info);
    out.remove("SliceLocation");
    out.remove("ImageNumber");
    out.text(".DataFormat", "ZEL_VolumeFile");
    if (const int32_t error = describe(names, g, noverify, modes[0] == 'R', *list, out)) {
        return fail(error);
    }
    if (n >= 2) remove_single_slice_keys(out);
    if (!out.ok()) return fail(ZEL_MALLOC_FAILED);
    // A stack of the members must still fit the record's 32-bit counts.
    if (checked_size(ZEL_DataTypeToBytes(g.first.type), g.first.width, g.first.height, n) < 0) {
        return fail(ZEL_ILLEGAL_PARAMETER);
    }
    ZEL_ImageFile *file = new_list_record(g, index, n, modes);
    if (!file) return fail(ZEL_MALLOC_FAILED);
    file->Info = g.info.release();
    file->FormatData = list.release();
    return file;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API ZEL_ImageFile *ZEL_OpenImageFileList(const ZEL_List *names, const char *modes) {
    if (!names || !modes || names->NumberOfItems < 1 || !names->Items) {
        return zel::fail(ZEL_ILLEGAL_PARAMETER);
    }
    return zel::boundary([&] { return zel::open_list(*names, modes); });
}

ZEL_API int32_t *zel_SortIndices(const double *values, int32_t n) {
    if (!values || n < 1) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    const int64_t bytes = zel::heap_size(n, sizeof(int32_t));
    auto *order =
        bytes < 0 ? nullptr : static_cast<int32_t *>(ZEL_Malloc(static_cast<uint32_t>(bytes)));
    if (!order) return zel::fail(ZEL_MALLOC_FAILED);
    return zel::boundary(
        [&] {
            zel::sort_indices(values, n, order);
            return order;
        },
        [&]() -> int32_t * {
            ZEL_Free(order);
            return nullptr;
        });
}

ZEL_API int32_t zel_SliceSpacingFromPositions(const char *const *positions, int32_t n,
                                              int32_t *regular, int32_t *axis) {
    if (!regular || !axis) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    *regular = 0;
    *axis = 3;
    if (!positions || n < 1) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::boundary([&]() -> int32_t {
        if (!zel::spacing_of(positions, n, regular, axis)) return zel::fail(ZEL_ILLEGAL_PARAMETER);
        return 1;
    });
}

}  // extern "C"
