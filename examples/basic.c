/* A first tour of the library, the way a host application uses it: errors
 * and data types, info strings, colormaps, images and volumes, image
 * operations (conversion, intensity windows, padding), and a brain volume
 * stored in a zlib-compressed native volume file and read back. */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <zel/zel.h>
#include <zlib.h>

/* Prints the last error and stops: every failing call sets it. */
static void die(const char *what) {
    /* Must run right after the failing call, since a later library call may replace the error
       printed here. It exits without clean-up, so files written so far stay on disk. */
    fprintf(stderr, "%s failed: error %d \"%s\"\n", what, (int)ZEL_GetErrorNumber(),
            ZEL_GetErrorMessage());
    exit(1);
}

static void show_data_types(void) {
    static const int32_t types[] = {ZEL_UNSIGNED_CHAR, ZEL_SIGNED_SHORT, ZEL_FLOAT, ZEL_COLOR};
    size_t i;

    printf("Data types\n");
    for (i = 0; i < sizeof types / sizeof types[0]; ++i) {
        int32_t t = types[i];
        printf("  %-18s %d byte(s) x %d band(s), range %g .. %g\n", zel_DataTypeNameFromInt(t),
               (int)ZEL_DataTypeToBytes(t), (int)ZEL_DataTypeToBands(t), ZEL_MinimumDataValue(t),
               ZEL_MaximumDataValue(t));
    }
    if (!ZEL_VerifyDataType(3))
        printf("  data type 3 is refused: error %d \"%s\"\n", (int)ZEL_GetErrorNumber(),
               ZEL_GetErrorMessage());
}

static void show_info_strings(void) {
    /* NULL starts a new string. The put functions return the text to keep, so their result
       replaces the old pointer. */
    char *info = ZEL_PutStringInfo("Modality", "MR", NULL);
    char *modality;
    double thickness;

    info = ZEL_PutNumericInfo("SliceThickness", 2.5, info);
    info = ZEL_PutNumericInfo("SliceNumber", 12, info);
    if (!info) die("ZEL_PutNumericInfo");
    printf("\nInfo string\n  text: [%s]\n", info);

    /* A string value comes back as memory the caller must release, done with ZEL_Free below; a
       numeric one is a plain double. */
    modality = ZEL_GetStringInfo("Modality", info);
    thickness = ZEL_GetNumericInfo("SliceThickness", info);
    printf("  Modality = %s, SliceThickness = %g\n", modality, thickness);
    ZEL_Free(modality);

    ZEL_GetNumericInfo("Missing", info);
    printf("  a missing key: error %d \"%s\"\n", (int)ZEL_GetErrorNumber(), ZEL_GetErrorMessage());

    info = ZEL_RemoveInfo("Slice*", info); /* a pattern removes every matching key */
    /* SliceThickness and SliceNumber both match, so Modality is what remains. */
    printf("  after removing Slice*: [%s]\n", info);
    ZEL_Free(info);
}

static void show_colormap(const char *folder) {
    char path[512];
    ZEL_Colormap *ramp = ZEL_CreateColormap(5);
    ZEL_Colormap *loaded;
    int32_t i;

    if (!ramp) die("ZEL_CreateColormap");
    snprintf(path, sizeof path, "%s/zel_example_ramp.cmap", folder);
    if (!ZEL_SaveColormap(path, ramp)) die("ZEL_SaveColormap");
    loaded = ZEL_LoadColormap(path);
    if (!loaded) die("ZEL_LoadColormap");
    printf("\nColormap of %d entries saved to and loaded from %s:\n ", (int)loaded->Size, path);
    for (i = 0; i < loaded->Size; ++i)
        printf(" (%d %d %d)", loaded->Red[i], loaded->Green[i], loaded->Blue[i]);
    printf("\n");
    remove(path);
    ZEL_DestroyColormap(loaded);
    ZEL_DestroyColormap(ramp);
}

static void show_volume(void) {
    /* A 4 x 3 x 5 volume whose voxel (x, y, z) holds x + 10y + 100z. */
    ZEL_Volume *volume = ZEL_CreateVolume(NULL, 4, 3, 5, ZEL_UNSIGNED_SHORT);
    ZEL_Image *plane;
    ZEL_Point3 p = {0, 0, 0, 0};
    ZEL_Point2 q = {0, 0};
    ZEL_FPoint3 between = {1.5f, 0.5f, 2.25f};
    double maximum, minimum;
    int32_t inside;

    if (!volume) die("ZEL_CreateVolume");
    if (!ZEL_SetVolume(volume, 0)) die("ZEL_SetVolume");
    for (p.Z = 0; p.Z < volume->Depth; ++p.Z)
        for (p.Y = 0; p.Y < volume->Height; ++p.Y)
            for (p.X = 0; p.X < volume->Width; ++p.X)
                ZEL_PutVoxel(volume, &p, p.X + 10 * p.Y + 100 * p.Z);
    volume->Info = ZEL_PutNumericInfo("VoxelWidth", 0.5, volume->Info);
    volume->Info = ZEL_PutNumericInfo("VoxelHeight", 0.5, volume->Info);
    volume->Info = ZEL_PutNumericInfo("VoxelDepth", 2, volume->Info);

    printf("\nVolume %d x %d x %d of %s, %d bytes\n", (int)volume->Width, (int)volume->Height,
           (int)volume->Depth, zel_DataTypeNameFromInt(volume->DataType),
           (int)volume->BytesPerVolume);
    /* The loops leave p at (4, 3, 5), one past the end on each axis, so it is set anew. This voxel
       holds 3 + 20 + 400 = 423. */
    p.X = 3, p.Y = 2, p.Z = 4;
    printf("  voxel (3, 2, 4) = %g\n", ZEL_GetVoxel(volume, &p));
    /* Values rise linearly along each axis, so trilinear interpolation gives the formula itself:
       1.5 + 5 + 225 = 231.5. */
    printf("  trilinear sample at (1.5, 0.5, 2.25) = %g\n",
           ZEL_InterpolatedVoxel(volume, &between, &inside));
    if (ZEL_FindVolumeMaxMin(volume, &maximum, &minimum))
        printf("  value range %g .. %g\n", minimum, maximum);
    /* Y and Z still hold 2 and 4; X runs from 0 to 3, so 9 is refused. */
    p.X = 9;
    ZEL_GetVoxel(volume, &p);
    printf("  voxel (9, 2, 4) is outside: error %d \"%s\"\n", (int)ZEL_GetErrorNumber(),
           ZEL_GetErrorMessage());

    /* Sagittal plane x = 1: Height x Depth pixels, pixel (y, z) = voxel (1, y, z). */
    plane = ZEL_GetOrthogonal(volume, ZEL_SAGITTAL, 1, NULL);
    if (!plane) die("ZEL_GetOrthogonal");
    printf("  sagittal plane 1: %d x %d, info [%s]\n", (int)plane->Width, (int)plane->Height,
           plane->Info);
    /* Row q.Y is slice z = q.Y, so the third row reads 201, 211, 221. */
    for (q.Y = 0; q.Y < plane->Height; ++q.Y) {
        printf("   ");
        for (q.X = 0; q.X < plane->Width; ++q.X)
            printf(" %4g", ZEL_GetPixel(plane, &q));
        printf("\n");
    }
    ZEL_DestroyImage(plane);
    ZEL_DestroyVolume(volume);
}

/* ZEL_GetPixel gives the pixel as a number whatever the data type, so one routine prints the
   unsigned short, unsigned char and float images. */
static void print_image(const char *title, const ZEL_Image *image) {
    ZEL_Point2 q = {0, 0};

    printf("  %s: %d x %d %s\n", title, (int)image->Width, (int)image->Height,
           zel_DataTypeNameFromInt(image->DataType));
    for (q.Y = 0; q.Y < image->Height; ++q.Y) {
        printf("   ");
        for (q.X = 0; q.X < image->Width; ++q.X)
            printf(" %6g", ZEL_GetPixel(image, &q));
        printf("\n");
    }
}

static void show_image_operations(void) {
    /* A 5 x 3 unsigned short image holding 100 * (x + 5y). */
    ZEL_Image *image = ZEL_CreateImage(NULL, 5, 3, ZEL_UNSIGNED_SHORT);
    ZEL_Image *window, *converted, *padded;
    ZEL_Point2 p = {0, 0};

    if (!image) die("ZEL_CreateImage");
    for (p.Y = 0; p.Y < image->Height; ++p.Y)
        for (p.X = 0; p.X < image->Width; ++p.X)
            ZEL_PutPixel(image, &p, 100 * (p.X + 5 * p.Y));
    printf("\nImage operations\n");
    print_image("input", image);

    /* The window 0 .. 1000 onto the ten levels 0 .. 9 of an unsigned char. */
    window = ZEL_IntensityScaleImage(image, 1000, 0, 9, 0, ZEL_UNSIGNED_CHAR, NULL);
    if (!window) die("ZEL_IntensityScaleImage");
    print_image("window 0..1000 -> 0..9", window);

    /* Conversion to float keeps the values; then centred in 7 x 5, the border
     * repeating the nearest edge pixel. */
    converted = ZEL_ConvertImage(window, ZEL_FLOAT, NULL);
    if (!converted) die("ZEL_ConvertImage");
    padded = ZEL_PadImage(converted, 7, 5, NULL, ZEL_PAD_VALUE, NULL);
    if (!padded) die("ZEL_PadImage");
    print_image("converted to float, padded to 7 x 5 by edge replication", padded);

    if (!ZEL_PadImage(converted, 3, 3, NULL, ZEL_PAD_ZERO, NULL))
        printf("  padding into a smaller image is refused: error %d \"%s\"\n",
               (int)ZEL_GetErrorNumber(), ZEL_GetErrorMessage());
    ZEL_DestroyImage(padded);
    ZEL_DestroyImage(converted);
    ZEL_DestroyImage(window);
    ZEL_DestroyImage(image);
}

/* A volume of unsigned bytes held by the example, x fastest. */
typedef struct {
    int32_t width, height, depth;
    double voxel[3]; /* voxel sizes in mm */
    /* Allocated with malloc and released with free by show_native_file. Voxel (x, y, z) is at x +
       width * (y + height * z). */
    unsigned char *voxels;
} ByteVolume;

/* Joining the bytes by value gives the same result on hosts of either byte order: hex 34 12 gives
   0x1234, and FF FF gives -1 through the cast. */
static int16_t little16(const unsigned char *p) {
    return (int16_t)(p[0] | p[1] << 8);
}

/* The casts come before the shifts, as a top byte of 128 or more shifted by 24 would overflow a
   signed int. */
static uint32_t little32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static float little_float(const unsigned char *p) {
    uint32_t bits = little32(p);
    float value;
    /* Copying the bits avoids reading an integer through a float pointer, which C does not allow.
       The bytes 00 00 80 3F become 1.0. */
    memcpy(&value, &bits, sizeof value);
    return value;
}

/* Reads an unsigned 8-bit, three-dimensional, little-endian single-file
 * NIfTI-1 image (".nii.gz") such as the ch2 template of Debian's
 * mricron-data; 1 when it was read. */
static int read_nifti_bytes(const char *path, ByteVolume *out) {
    unsigned char header[352];
    size_t count;
    long offset;
    gzFile file = gzopen(path, "rb");

    if (!file) return 0;
    /* The size 348 read as little-endian also settles the byte order, since a big-endian file
       would give another number. The magic is compared with its ending zero; the rest asks for
       three dimensions and 8-bit unsigned voxels. */
    if (gzread(file, header, sizeof header) != (int)sizeof header || little32(header) != 348 ||
        memcmp(header + 344, "n+1", 4) != 0 || little16(header + 40) != 3 ||
        little16(header + 70) != 2 || little16(header + 72) != 8) {
        gzclose(file);
        return 0;
    }
    out->width = little16(header + 42);
    out->height = little16(header + 44);
    out->depth = little16(header + 46);
    out->voxel[0] = little_float(header + 80);
    out->voxel[1] = little_float(header + 84);
    out->voxel[2] = little_float(header + 88);
    /* The start of the voxels is stored as a float. It is checked below to lie at or after 352,
       past the bytes already read. */
    offset = (long)little_float(header + 108);
    count = (size_t)out->width * (size_t)out->height * (size_t)out->depth;
    /* Sizes are signed in the file. A zero or negative one gives NULL here, so the count made from
       it is not used. */
    out->voxels = out->width > 0 && out->height > 0 && out->depth > 0 ? malloc(count) : NULL;
    /* One failure path serves sizes, memory, seek and read: free accepts NULL, so it fits whether
       or not memory was obtained. gzseek counts uncompressed bytes. */
    if (!out->voxels || offset < 352 || gzseek(file, offset, SEEK_SET) != offset ||
        gzread(file, out->voxels, (unsigned)count) != (int)count) {
        free(out->voxels);
        /* out keeps the sizes read from the file but no dangling pointer; the caller then goes on
           to make_phantom, which sets every field. */
        out->voxels = NULL;
        gzclose(file);
        return 0;
    }
    gzclose(file);
    return 1;
}

/* A phantom head: a skull shell around a brain of two tissues, air outside. */
static int make_phantom(ByteVolume *out) {
    int32_t x, y, z;
    unsigned char *p;

    out->width = 160, out->height = 192, out->depth = 128;
    out->voxel[0] = out->voxel[1] = out->voxel[2] = 1.0;
    out->voxels = malloc((size_t)out->width * out->height * out->depth);
    if (!out->voxels) return 0;
    /* p moves on by one voxel per step, so the loops must keep x innermost to match the layout. */
    p = out->voxels;
    for (z = 0; z < out->depth; ++z)
        for (y = 0; y < out->height; ++y)
            for (x = 0; x < out->width; ++x) {
                /* An ellipsoid with half axes 70, 85 and 60 around voxel (80, 96, 64), which
                   leaves air at the faces of the box. */
                double u = (x - 80) / 70.0, v = (y - 96) / 85.0, w = (z - 64) / 60.0;
                /* r is the squared distance, 1 on the surface, so no square root is needed. Voxel
                   (145, 96, 64) has u = 65 / 70 and r = 0.86, which makes it skull, 200; the
                   centre has r = 0 and gets 140. */
                double r = u * u + v * v + w * w;
                *p++ = (unsigned char)(r > 1.0 ? 0 : r > 0.8 ? 200 : r > 0.3 ? 90 : 140);
            }
    return 1;
}

static double seconds_now(void) {
    struct timespec t;
    /* The monotonic clock does not jump when the time of day is changed. Its zero is arbitrary, so
       use differences. */
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* Writes the volume slice by slice into a new native file whose slices are
 * zlib-compressed; the file's name is in `name` (the library may add
 * ".zel"; this one already ends so). */
static void write_native_file(const char *name, const ByteVolume *volume) {
    const size_t plane = (size_t)volume->width * (size_t)volume->height;
    ZEL_ImageFile *file = ZEL_CreateImageFile(name, "TelvoraZEL", volume->width, volume->height,
                                              volume->depth, ZEL_UNSIGNED_CHAR);
    int32_t z;

    if (!file) die("ZEL_CreateImageFile");
    /* A new file is laid out for raw slices (".CONTIG"); without it the
     * slices are compressed as "Z_COMPRESS" asks, and the key is kept in
     * the header for later writes. */
    file->Info = ZEL_RemoveInfo(".CONTIG", file->Info);
    file->Info = ZEL_PutStringInfo("Z_COMPRESS", "YES", file->Info);
    /* The info is complete before the first write, and the voxel sizes come back through
       read->Info. */
    file->Info = ZEL_PutNumericInfo("VoxelWidth", volume->voxel[0], file->Info);
    file->Info = ZEL_PutNumericInfo("VoxelHeight", volume->voxel[1], file->Info);
    file->Info = ZEL_PutNumericInfo("VoxelDepth", volume->voxel[2], file->Info);
    if (!file->Info) die("ZEL_PutStringInfo");
    /* No slice number is passed to the write, so the order of this loop gives the order in the
       file. */
    for (z = 0; z < volume->depth; ++z) {
        /* The slice borrows the example's bytes: nothing is copied. */
        ZEL_Image *slice = ZEL_CreateImage(volume->voxels + plane * (size_t)z, volume->width,
                                           volume->height, ZEL_UNSIGNED_CHAR);
        if (!slice) die("ZEL_CreateImage");
        if (!ZEL_WriteImageFile(file, slice)) die("ZEL_WriteImageFile");
        ZEL_DestroyImage(slice);
    }
    if (!ZEL_CloseImageFile(file)) die("ZEL_CloseImageFile");
}

/* The voxels of slice z that differ from the source. */
static long differing_voxels(const ZEL_Volume *read, const ByteVolume *volume, int32_t z) {
    const size_t plane = (size_t)volume->width * (size_t)volume->height;
    const unsigned char *want = volume->voxels + plane * (size_t)z;
    /* ZTable holds the offset of slice z in Mem in bytes, hence the cast before the addition. */
    const unsigned char *got = (const unsigned char *)read->Mem + read->ZTable[z];
    long differ = 0;
    size_t i;

    /* A comparison yields 0 or 1, so the sum counts differing bytes. read must have the width and
       height of volume. */
    for (i = 0; i < plane; ++i)
        differ += got[i] != want[i];
    return differ;
}

static long file_bytes(const char *name) {
    long size = -1;
    FILE *f = fopen(name, "rb");
    if (f && fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (f) fclose(f);
    return size;
}

static void show_native_file(const char *folder) {
    static const char *const template_path = "/usr/share/mricron/templates/ch2.nii.gz";
    char name[512];
    ByteVolume volume = {0, 0, 0, {0, 0, 0}, NULL};
    ZEL_ImageFile *file;
    ZEL_Volume *read;
    double start, written, done;
    long differ = 0, size;
    double voxels, raw;
    int32_t z;

    printf("\nNative volume file\n");
    if (read_nifti_bytes(template_path, &volume)) {
        printf("  the ch2 T1 template of mricron-data (%s)\n", template_path);
    } else {
        printf("  %s not found (Debian's mricron-data): a phantom head instead\n", template_path);
        if (!make_phantom(&volume)) die("malloc");
    }
    voxels = (double)volume.width * volume.height * volume.depth;
    raw = voxels; /* one byte per voxel */
    snprintf(name, sizeof name, "%s/zel_example_brain.zel", folder);

    start = seconds_now();
    /* The write time runs from creating the file to closing it, the read time from opening to
       closing; the comparison stays outside both. */
    write_native_file(name, &volume);
    written = seconds_now();
    file = ZEL_OpenImageFile(name, "r");
    if (!file) die("ZEL_OpenImageFile");
    read = ZEL_ReadVolume(file, 0, NULL);
    if (!read) die("ZEL_ReadVolume");
    ZEL_CloseImageFile(file);
    done = seconds_now();

    for (z = 0; z < volume.depth; ++z)
        differ += differing_voxels(read, &volume, z);
    size = file_bytes(name);
    printf("  %d x %d x %d unsigned char, voxel %.2f x %.2f x %.2f mm (from the file's info)\n",
           (int)read->Width, (int)read->Height, (int)read->Depth,
           ZEL_GetNumericInfo("VoxelWidth", read->Info),
           ZEL_GetNumericInfo("VoxelHeight", read->Info),
           ZEL_GetNumericInfo("VoxelDepth", read->Info));
    /* A size of -1, from a file that could not be measured, or 0 prints a ratio of 0 rather than
       dividing. */
    printf("  %.0f voxels, %.0f raw bytes, %ld file bytes (zlib slices): ratio %.2f : 1\n", voxels,
           raw, size, size > 0 ? raw / (double)size : 0.0);
    printf("  written in %.1f ms, read back whole in %.1f ms; %ld voxels differ\n",
           1e3 * (written - start), 1e3 * (done - written), differ);
    ZEL_DestroyVolume(read);
    free(volume.voxels);
    /* Removed first, so that a mismatch, which ends the program with status 1, leaves no file
       behind. */
    remove(name);
    if (differ) exit(1);
}

int main(int argc, char **argv) {
    const char *tmp = getenv("TMPDIR");
    /* The first argument wins, then a TMPDIR that is set and not empty, then /tmp. */
    const char *folder = argc > 1 ? argv[1] : tmp && *tmp ? tmp : "/tmp";

    show_data_types();
    show_info_strings();
    show_colormap(folder);
    show_volume();
    show_image_operations();
    show_native_file(folder);
    return 0;
}
