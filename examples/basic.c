/* A first tour of the library, the way a host application uses it: errors
 * and data types, info strings, colormaps, images and volumes, and image
 * operations (conversion, intensity windows, padding). */
#include <stdio.h>
#include <stdlib.h>

#include <zel/zel.h>

/* Prints the last error and stops: every failing call sets it. */
static void die(const char *what) {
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
    char *info = ZEL_PutStringInfo("Modality", "MR", NULL);
    char *modality;
    double thickness;

    info = ZEL_PutNumericInfo("SliceThickness", 2.5, info);
    info = ZEL_PutNumericInfo("SliceNumber", 12, info);
    if (!info) die("ZEL_PutNumericInfo");
    printf("\nInfo string\n  text: [%s]\n", info);

    modality = ZEL_GetStringInfo("Modality", info);
    thickness = ZEL_GetNumericInfo("SliceThickness", info);
    printf("  Modality = %s, SliceThickness = %g\n", modality, thickness);
    ZEL_Free(modality);

    ZEL_GetNumericInfo("Missing", info);
    printf("  a missing key: error %d \"%s\"\n", (int)ZEL_GetErrorNumber(), ZEL_GetErrorMessage());

    info = ZEL_RemoveInfo("Slice*", info); /* a pattern removes every matching key */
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
    p.X = 3, p.Y = 2, p.Z = 4;
    printf("  voxel (3, 2, 4) = %g\n", ZEL_GetVoxel(volume, &p));
    printf("  trilinear sample at (1.5, 0.5, 2.25) = %g\n",
           ZEL_InterpolatedVoxel(volume, &between, &inside));
    if (ZEL_FindVolumeMaxMin(volume, &maximum, &minimum))
        printf("  value range %g .. %g\n", minimum, maximum);
    p.X = 9;
    ZEL_GetVoxel(volume, &p);
    printf("  voxel (9, 2, 4) is outside: error %d \"%s\"\n", (int)ZEL_GetErrorNumber(),
           ZEL_GetErrorMessage());

    /* Sagittal plane x = 1: Height x Depth pixels, pixel (y, z) = voxel (1, y, z). */
    plane = ZEL_GetOrthogonal(volume, ZEL_SAGITTAL, 1, NULL);
    if (!plane) die("ZEL_GetOrthogonal");
    printf("  sagittal plane 1: %d x %d, info [%s]\n", (int)plane->Width, (int)plane->Height,
           plane->Info);
    for (q.Y = 0; q.Y < plane->Height; ++q.Y) {
        printf("   ");
        for (q.X = 0; q.X < plane->Width; ++q.X)
            printf(" %4g", ZEL_GetPixel(plane, &q));
        printf("\n");
    }
    ZEL_DestroyImage(plane);
    ZEL_DestroyVolume(volume);
}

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

int main(int argc, char **argv) {
    const char *folder = argc > 1 ? argv[1] : "/tmp";

    show_data_types();
    show_info_strings();
    show_colormap(folder);
    show_volume();
    show_image_operations();
    return 0;
}
