// Dithering: each colour plane is error-diffused (Floyd-Steinberg) onto its
// channel's levels of a regular colour cube, and the three level numbers are
// combined into one colormap index.
#include "imageops/dither.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/pixel.hpp"
#include "core/value_range.hpp"
#include "core/view.hpp"
#include "imageops/operation.hpp"

namespace zel {
namespace {

// trunc(x + 0.5) for the non-negative products of the tables.
inline int32_t round_up_half(float x) {
    return static_cast<int32_t>(std::trunc(double(x) + 0.5));
}

// The diffusion tables: the clamp of a sum to 0 .. 255, read at 128 + v for
// v from -128 to 383, and the shares 7e/16, 5e/16, 3e/16 and e/16 of an
// error e from -128 to 128, read at 128 + e, each rounded half away from
// zero.  Immutable once made.
struct DiffusionTables {
    uint8_t preserve[513];
    int8_t a[257];
    int8_t b[257];
    int8_t c[257];
    int8_t d[257];
};

int8_t share(int32_t e, int32_t sixteenths) {
    return static_cast<int8_t>(round_half_away(e * sixteenths / 16.0));
}

const DiffusionTables &diffusion_tables() {
    static const DiffusionTables tables = [] {
        DiffusionTables t{};
        for (int32_t v = -128; v <= 384; ++v)
            t.preserve[128 + v] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        for (int32_t e = -128; e <= 128; ++e) {
            t.a[128 + e] = share(e, 7);
            t.b[128 + e] = share(e, 5);
            t.c[128 + e] = share(e, 3);
            t.d[128 + e] = share(e, 1);
        }
        return t;
    }();
    return tables;
}

// The table set of a count is usable only when every error it leaves lies
// within the share tables and every index fits a byte.
bool tables_are_sound(const DitherTables &t) {
    for (int32_t v = 0; v < 256; ++v) {
        if (std::abs(v - t.level[v]) > 128) return false;
    }
    return t.red[255] + t.green[255] + t.blue[255] <= 255;
}

std::atomic<int64_t> tables_built{0};

// One pixel's error shared out to the neighbours not yet visited.
struct Diffuser {
    const DiffusionTables &t;
    const uint8_t *level;

    // Quantises *p and returns the index of its error in the share tables.
    int32_t quantise(uint8_t *p) const {
        const int32_t v = *p;
        *p = level[v];
        return v - level[v] + 128;
    }
    void add(uint8_t *p, int32_t amount) const { *p = t.preserve[128 + *p + amount]; }
};

void diffuse_row(const Diffuser &f, uint8_t *row, uint8_t *below, int64_t width) {
    if (width == 1) {
        // Both the first and the last pixel: only the pixel below is inside.
        const int32_t e = f.quantise(row);
        f.add(below, f.t.b[e]);
        return;
    }
    int32_t e = f.quantise(row);
    f.add(row + 1, f.t.a[e]);
    f.add(below, f.t.b[e]);
    f.add(below + 1, f.t.d[e]);
    for (int64_t x = 1; x < width - 1; ++x) {
        e = f.quantise(row + x);
        const int32_t a = f.t.a[e];
        const int32_t b = f.t.b[e];
        const int32_t c = f.t.c[e];
        f.add(row + x + 1, a);
        f.add(below + x, b);
        f.add(below + x - 1, c);
        f.add(below + x + 1, (e - 128) - a - b - c);
    }
    e = f.quantise(row + width - 1);
    f.add(below + width - 1, f.t.b[e]);
    f.add(below + width - 2, f.t.c[e]);
}

void diffuse_last_row(const Diffuser &f, uint8_t *row, int64_t width) {
    for (int64_t x = 0; x + 1 < width; ++x) {
        const int32_t e = f.quantise(row + x);
        f.add(row + x + 1, f.t.a[e]);
    }
    f.quantise(row + width - 1);
}

// The index image of one plane set: the three planes (`band_stride` bytes
// apart) copied into work buffers, diffused and combined into `output`.
void dither_planes(const uint8_t *planes, int64_t band_stride, int64_t width, int64_t height,
                   const DitherTables &tables, std::vector<uint8_t> &work, uint8_t *output) {
    const int64_t count = width * height;
    if (count <= 0) return;
    uint8_t *bands[3];
    for (int b = 0; b < 3; ++b) {
        bands[b] = work.data() + b * count;
        std::memcpy(bands[b], planes + b * band_stride, static_cast<size_t>(count));
        dither_plane(bands[b], width, height, tables.level.data());
    }
    dither_combine_bands(bands[0], bands[1], bands[2], count, tables, output);
}

// The index image of every slice of a colour record into the same slice of
// an unsigned-char record of its shape.
void dither_slices(const ConstRecordView &from, const RecordView &to, const DitherTables &tables,
                   std::vector<uint8_t> &work) {
    if (from.elements_per_band() == 0) return;
    const View<ColorTag, const void> planes(from);
    const View<UCharTag> indices(to);
    for (int32_t z = 0; z < from.depth(); ++z) {
        dither_planes(planes.row(0, z), from.band_stride(), from.width(), from.height(), tables,
                      work, indices.row(0, z));
    }
}

}  // namespace

bool dither_cube_setup(DitherCube *cube, int32_t count_minus_one) {
    DitherCube c{};
    c.input_levels = 256;
    c.count_minus_one = count_minus_one;
    c.count = count_minus_one + 1;
    for (;;) {
        if (c.count_minus_one <= 0) return false;
        c.bits_per_channel = static_cast<float>(std::log(double(c.count)) / std::log(2.0) / 3.0);
        c.edge = static_cast<float>(std::pow(2.0, double(c.bits_per_channel)));
        c.step = (c.edge - 1.0f) / static_cast<float>(c.input_levels - 1);
        const float top = c.step * 255.0f;
        if (!(std::trunc(double(top) + 0.5) > double(top))) break;
        --c.count;
        --c.count_minus_one;
    }
    c.inverse_step = 1.0f / c.step;
    c.edge_squared = c.edge * c.edge;
    *cube = c;
    return true;
}

void dither_make_tables(DitherTables *tables) {
    const DitherCube &c = tables->cube;
    for (int32_t i = 0; i < 256; ++i) {
        const auto q = static_cast<float>(round_up_half(static_cast<float>(i) * c.step));
        tables->red[i] = static_cast<uint8_t>(q);
        tables->green[i] = static_cast<uint8_t>(round_up_half(q * c.edge));
        tables->blue[i] = static_cast<uint8_t>(round_up_half(q * c.edge_squared));
        tables->level[i] = static_cast<uint8_t>(round_up_half(q * c.inverse_step));
    }
}

const DitherTables *dither_tables(int32_t ncolors) {
    if (ncolors < kMinimumDitherColors || ncolors > kMaximumDitherColors) return nullptr;
    static std::once_flag once[kMaximumDitherColors + 1];
    static DitherTables sets[kMaximumDitherColors + 1];
    static bool sound[kMaximumDitherColors + 1];
    std::call_once(once[ncolors], [ncolors] {
        DitherTables &t = sets[ncolors];
        sound[ncolors] = dither_cube_setup(&t.cube, ncolors - 1);
        if (sound[ncolors]) {
            dither_make_tables(&t);
            sound[ncolors] = tables_are_sound(t);
        }
        tables_built.fetch_add(1, std::memory_order_relaxed);
    });
    return sound[ncolors] ? &sets[ncolors] : nullptr;
}

int64_t dither_tables_built() {
    return tables_built.load(std::memory_order_relaxed);
}

void dither_plane(uint8_t *plane, int64_t width, int64_t height, const uint8_t *level) {
    if (width <= 0 || height <= 0) return;
    const Diffuser f{diffusion_tables(), level};
    for (int64_t y = 0; y + 1 < height; ++y) {
        uint8_t *row = plane + y * width;
        diffuse_row(f, row, row + width, width);
    }
    diffuse_last_row(f, plane + (height - 1) * width, width);
}

void dither_combine_bands(const uint8_t *r, const uint8_t *g, const uint8_t *b, int64_t count,
                          const DitherTables &tables, uint8_t *output) {
    for (int64_t i = 0; i < count; ++i)
        output[i] = static_cast<uint8_t>(tables.red[r[i]] + tables.green[g[i]] + tables.blue[b[i]]);
}

bool dither_make_colormap(ZEL_Colormap **colormap, const DitherCube &c, int32_t ncolors) {
    ZEL_Colormap *map = *colormap;
    if (!map || map->Size != ncolors) {
        ZEL_DestroyColormap(map);
        *colormap = map = ZEL_CreateColormap(ncolors);
        if (!map) return false;
    }
    std::memset(map->Red, 0, static_cast<size_t>(ncolors));
    std::memset(map->Green, 0, static_cast<size_t>(ncolors));
    std::memset(map->Blue, 0, static_cast<size_t>(ncolors));
    const int32_t top = round_up_half(c.step * static_cast<float>(c.input_levels));
    for (int32_t qb = 0; qb <= top; ++qb) {
        for (int32_t qg = 0; qg <= top; ++qg) {
            for (int32_t qr = 0; qr <= top; ++qr) {
                const int32_t index = round_up_half(float(qb) * c.edge_squared) +
                                      round_up_half(float(qg) * c.edge) + qr;
                if (index >= ncolors) continue;
                map->Red[index] = static_cast<uint8_t>(round_up_half(float(qr) * c.inverse_step));
                map->Green[index] = static_cast<uint8_t>(round_up_half(float(qg) * c.inverse_step));
                map->Blue[index] = static_cast<uint8_t>(round_up_half(float(qb) * c.inverse_step));
            }
        }
    }
    return true;
}

// Work buffers for the three planes of one slice; false when memory ran out.
bool make_work(std::vector<uint8_t> &work, int64_t plane) {
    return completes_without_bad_alloc([&] { work.resize(3 * static_cast<size_t>(plane)); });
}

// The result's colormap is the dither's own (an existing one of the right
// size reused), so the finishing step leaves it in place.
template <class Record>
int32_t dither_colormap(Record *result, const DitherTables &tables, int32_t ncolors) {
    return dither_make_colormap(&result->Colormap, tables.cube, ncolors) ? 0 : ZEL_MALLOC_FAILED;
}

ZEL_Image *dither_image(ZEL_Image *in_image, int32_t ncolors, ZEL_Image *out_image) {
    if (!in_image) return refuse(out_image, in_image, ZEL_ILLEGAL_PARAMETER);
    if (in_image->DataType != ZEL_COLOR) return refuse(out_image, in_image, ZEL_ILLEGAL_DATATYPE);
    const DitherTables *tables = dither_tables(ncolors);
    if (!tables) return refuse(out_image, in_image, ZEL_ILLEGAL_PARAMETER);

    Output<ImageRecord> out(out_image, in_image);
    ZEL_Image *result = out.acquire(in_image->Width, in_image->Height, ZEL_UNSIGNED_CHAR);
    if (!result) return nullptr;
    if (const int32_t error =
            finish(result, result->Colormap, {in_image->Info}, set_range(ncolors - 1, 0))) {
        return out.fail(error);
    }
    std::vector<uint8_t> work;
    if (!make_work(work, in_image->PixelsPerImage)) return out.fail(ZEL_MALLOC_FAILED);
    dither_slices(view_of(*in_image), view_of(*result), *tables, work);
    if (const int32_t error = dither_colormap(result, *tables, ncolors)) return out.fail(error);
    return out.release();
}

ZEL_Volume *dither_volume(ZEL_Volume *volume, int32_t ncolors, ZEL_Volume *out_volume) {
    if (!volume) return refuse(out_volume, volume, ZEL_ILLEGAL_PARAMETER);
    if (volume->DataType != ZEL_COLOR) return refuse(out_volume, volume, ZEL_ILLEGAL_DATATYPE);
    const DitherTables *tables = dither_tables(ncolors);
    if (!tables) return refuse(out_volume, volume, ZEL_ILLEGAL_PARAMETER);

    Output<VolumeRecord> out(out_volume, volume);
    ZEL_Volume *result =
        out.acquire(volume->Width, volume->Height, volume->Depth, ZEL_UNSIGNED_CHAR);
    if (!result) return nullptr;
    // The info is left as it is, but a reused output's value range described
    // its old voxels.
    remove_value_range(result->Info);
    std::vector<uint8_t> work;
    if (!make_work(work, volume->PixelsPerImage)) return out.fail(ZEL_MALLOC_FAILED);
    dither_slices(view_of(*volume), view_of(*result), *tables, work);
    if (const int32_t error = dither_colormap(result, *tables, ncolors)) return out.fail(error);
    return out.release();
}

}  // namespace zel

extern "C" {

ZEL_API ZEL_Image *ZEL_DitherImage(ZEL_Image *in_image, int32_t ncolors, ZEL_Image *out_image) {
    return zel::boundary([&] { return zel::dither_image(in_image, ncolors, out_image); });
}

ZEL_API ZEL_Volume *ZEL_DitherVolume(ZEL_Volume *volume, int32_t ncolors, ZEL_Volume *out_volume) {
    return zel::boundary([&] { return zel::dither_volume(volume, ncolors, out_volume); });
}

}  // extern "C"
