// Dithering of colour planes onto a regular cube of levels per channel.
// The cube and its index tables are built once per colour count and never
// change afterwards, so every thread reads them without a lock.
#pragma once

#include <array>
#include <cstdint>

#include "zel/zel.h"

namespace zel {

// The colour count of the conversion from colour to the other types.
inline constexpr int32_t kConversionColors = 256;

// Colour counts the cube can hold: below 8 there is one level per channel
// (a pixel's error would leave the share tables); above 256 the colormap has
// more entries than a byte can name, and from 345 on the cube's own indices
// no longer fit a byte.
inline constexpr int32_t kMinimumDitherColors = 8;
inline constexpr int32_t kMaximumDitherColors = 256;

// The cube of one colour count.
struct DitherCube {
    int32_t input_levels;     // always 256
    int32_t count_minus_one;  // the count after lowering, minus one
    int32_t count;            // the count after lowering
    float bits_per_channel;   // log2(count) / 3
    float step;               // (edge - 1) / 255: level number per input unit
    float inverse_step;       // input value per level
    float edge;               // the cube root of the count
    float edge_squared;
};

// The cube and the four index tables of one colour count, indexed by an
// 8-bit input value.
struct DitherTables {
    DitherCube cube;
    std::array<uint8_t, 256> red;    // the level of the value
    std::array<uint8_t, 256> green;  // the level times the edge
    std::array<uint8_t, 256> blue;   // the level times the edge squared
    std::array<uint8_t, 256> level;  // the value that represents the level
};

// Fills the cube for a count of count_minus_one + 1, lowering the count
// until the top level does not round up.  False when no count fits.
bool dither_cube_setup(DitherCube *cube, int32_t count_minus_one);

// Fills the index tables from the cube.
void dither_make_tables(DitherTables *tables);

// The tables of a colour count, built on first use (once, whichever threads
// ask), or null for a count outside kMinimumDitherColors ..
// kMaximumDitherColors.
const DitherTables *dither_tables(int32_t ncolors);

// How many table sets have been built so far (each count is built once).
int64_t dither_tables_built();

// Error-diffuses one 8-bit plane in place onto the levels of `level`.
void dither_plane(uint8_t *plane, int64_t width, int64_t height, const uint8_t *level);

// output[i] = red[r[i]] + green[g[i]] + blue[b[i]] for `count` pixels.
void dither_combine_bands(const uint8_t *r, const uint8_t *g, const uint8_t *b, int64_t count,
                          const DitherTables &tables, uint8_t *output);

// Makes or refills *colormap with the cube's colours at their indices (all
// `ncolors` entries, the ones off the cube black).  False when memory ran
// out (the error is set; *colormap is then null).
bool dither_make_colormap(ZEL_Colormap **colormap, const DitherCube &cube, int32_t ncolors);

// ZEL_DitherImage and ZEL_DitherVolume without the boundary: the operations
// themselves, which throw nothing.
ZEL_Image *dither_image(ZEL_Image *in_image, int32_t ncolors, ZEL_Image *out_image);
ZEL_Volume *dither_volume(ZEL_Volume *volume, int32_t ncolors, ZEL_Volume *out_volume);

}  // namespace zel
