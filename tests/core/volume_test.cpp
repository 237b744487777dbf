// Volumes: creation refusals, large fills and edges, orthogonal planes in
// every direction, copies with progress, the range scan of the fixture, and
// the release of a view mapped by the host.  What volumes share with images
// (sizes, element access, fills, value ranges, copies) is tested on both in
// record_test.cpp.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "held.hpp"
#include "record_test_support.hpp"
#include "zel/zel.h"

namespace {

using zel_test::CountingHooks;
using zel_test::HookScope;
using zel_test::TypeCase;

// The coordinates are int16_t, so loops that build points count in int16_t or cast first. The
// fourth field of the point is set to 0 in all points made here.
ZEL_Point3 at(int16_t x, int16_t y, int16_t z) {
    return {x, y, z, 0};
}

// ---------------------------------------------------------------------------
// Creation

struct BadVolume {
    // Cases are brace-initialised in this order: the three sizes, the data type, then the error
    // the refusal must leave.
    int32_t width, height, depth, type;
    int32_t error;
};

// GoogleTest finds this overload through the argument's namespace and prints a failing case as,
// for example, "4x3x-2" and its type name instead of a dump of raw bytes.
void PrintTo(const BadVolume &c, std::ostream *os) {
    *os << c.width << "x" << c.height << "x" << c.depth << " " << zel_test::data_type_name(c.type);
}

class VolumeCreateRefused : public testing::TestWithParam<BadVolume> {};

TEST_P(VolumeCreateRefused, WithItsError) {
    // The error number is read right after the create, with no library call in between that could
    // replace it.
    const BadVolume c = GetParam();
    EXPECT_EQ(ZEL_CreateVolume(nullptr, c.width, c.height, c.depth, c.type), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
}

// The smallest size refused for its bytes alone is 1024 * 1024 * 2048 = 2147483648, one more than
// an int32_t holds. The colour case passes per band (1048576000 bytes) and fails only for its
// three bands together, 3145728000. In the last case the depth of 0 makes the total 0, but one
// plane of 65536 * 65536 is already 2^32, so the plane has to be checked apart from the total.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeCreateRefused,
    testing::Values(BadVolume{4, 3, 2, 3, ZEL_ILLEGAL_DATATYPE},
                    BadVolume{4, 3, -2, ZEL_UNSIGNED_CHAR, ZEL_ILLEGAL_PARAMETER},
                    BadVolume{-4, 3, 2, ZEL_UNSIGNED_CHAR, ZEL_ILLEGAL_PARAMETER},
                    BadVolume{4, -3, 2, ZEL_UNSIGNED_CHAR, ZEL_ILLEGAL_PARAMETER},
                    // 2^31 bytes, and 2^32 (which a 32-bit product wraps to 0).
                    BadVolume{1024, 1024, 2048, ZEL_UNSIGNED_CHAR, ZEL_ILLEGAL_PARAMETER},
                    BadVolume{1024, 1024, 1024, ZEL_SIGNED_INT, ZEL_ILLEGAL_PARAMETER},
                    BadVolume{1024, 1024, 1000, ZEL_COLOR, ZEL_ILLEGAL_PARAMETER},
                    // No voxel, but a plane too large for its fields.
                    BadVolume{65536, 65536, 0, ZEL_UNSIGNED_CHAR, ZEL_ILLEGAL_PARAMETER}));

TEST(Volume, CreateFailureReleasesEverything) {
    HookScope hooks;
    // The sizes and the type are valid, so the forced allocation failure is the one reason left
    // for the create to return null.
    CountingHooks::fail_next = true;
    EXPECT_EQ(ZEL_CreateVolume(nullptr, 4, 4, 4, ZEL_FLOAT), nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
}

// The voxels are an array on the stack, which must not reach any release function. The last voxel
// (3, 2, 1) is element (1 * 3 + 2) * 4 + 3 = 23, so the write through the volume has to show up in
// the caller's own array.
TEST(Volume, BorrowedVoxelsAreNeverReleased) {
    float voxels[24] = {};
    ZEL_Volume *volume = ZEL_CreateVolume(voxels, 4, 3, 2, ZEL_FLOAT);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->MemOwnership, ZEL_MEM_CALLER);
    const ZEL_Point3 p = at(3, 2, 1);
    ASSERT_EQ(ZEL_PutVoxel(volume, &p, 1.5), 1);
    EXPECT_EQ(voxels[23], 1.5f);
    ZEL_DestroyVolume(volume);
}

TEST(Volume, DestroyKeepsTheLastError) {
    // Destroying a null volume must be harmless.
    ZEL_DestroyVolume(nullptr);
    ZEL_Volume *volume = ZEL_CreateVolume(nullptr, 2, 2, 2, ZEL_UNSIGNED_CHAR);
    // The colormap gives the destroy one more thing to release, and so one more step that could
    // disturb the error.
    volume->Colormap = ZEL_CreateColormap(4);
    static const char kMessage[] = "Corrupt File";
    ZEL_SetError(ZEL_CORRUPT_FILE, kMessage);
    ZEL_DestroyVolume(volume);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_CORRUPT_FILE);
    // Two pointers are compared here, not two texts: the library has to hand back the very pointer
    // given to ZEL_SetError. The message is static so that this pointer stays valid after the test
    // has ended.
    EXPECT_EQ(ZEL_GetErrorMessage(), kMessage);
}

// ---------------------------------------------------------------------------
// Fills and edges

// Fills of many megabytes take another store path: every element is still
// written, from an element-aligned start that is not vector-aligned to a
// length that is not a whole number of vectors, and nothing beyond.
TEST(Volume, LargeFillsStoreEveryElementAndNothingElse) {
    struct Case {
        int32_t type;
        int32_t bytes;
    };
    for (const Case c : {Case{ZEL_UNSIGNED_SHORT, 2}, Case{ZEL_FLOAT, 4}, Case{ZEL_DOUBLE_FLOAT, 8},
                         Case{ZEL_COMPLEX, 8}}) {
        // The depth is the smallest that takes the volume past 8 MiB (8388608 bytes). For 2-byte
        // elements a slice has 2101250 bytes, the division gives 3 and the depth is 4; 4-byte
        // elements get 2 and 8-byte elements 1. Each type thus ends at 8405000 bytes. The odd
        // width and height keep the length from being a whole number of vectors.
        const int w = 1025, h = 1025, d = 1 + (8 << 20) / (w * h * c.bytes);
        // Starting the product with a size_t makes the whole multiplication run in size_t instead
        // of int.
        const size_t elements = size_t{1} * w * h * d;
        // One guard element on each side; the voxels start one element in.
        std::vector<uint8_t> buffer((elements + 2) * static_cast<size_t>(c.bytes), 0xEE);
        // Starting one element in keeps the start aligned for the element but not for a vector,
        // and leaves the front guard just before the first voxel.
        ZEL_Volume *volume = ZEL_CreateVolume(buffer.data() + c.bytes, w, h, d, c.type);
        ASSERT_NE(volume, nullptr);
        ASSERT_EQ(ZEL_SetVolume(volume, 1234.0), 1);
        // A one-voxel volume filled with the same value supplies the expected bytes of an element,
        // so the test needs no knowledge of how a type, complex included, stores 1234.
        ZEL_Volume *one = ZEL_CreateVolume(nullptr, 1, 1, 1, c.type);
        ZEL_SetVolume(one, 1234.0);
        size_t wrong = 0;
        // Mismatches are counted and checked once after the loop; an expectation per element could
        // print millions of failures. Element i sits at (i + 1) * bytes because of the front
        // guard.
        for (size_t i = 0; i < elements; ++i) {
            wrong += std::memcmp(buffer.data() + (i + 1) * c.bytes, one->Mem,
                                 static_cast<size_t>(c.bytes)) != 0;
        }
        EXPECT_EQ(wrong, 0u) << c.type;
        // Walks both guards at once, the front one upwards from byte 0 and the back one downwards
        // from the last byte. 0xEE is what the buffer was filled with.
        for (int g = 0; g < c.bytes; ++g) {
            EXPECT_EQ(buffer[static_cast<size_t>(g)], 0xEE);
            EXPECT_EQ(buffer[buffer.size() - 1 - static_cast<size_t>(g)], 0xEE);
        }
        ZEL_DestroyVolume(one);
        ZEL_DestroyVolume(volume);
    }
}

struct VolumeEdgeCase {
    // The volume's sizes, then the edge widths along x, y and z. A width may be zero, negative or
    // larger than the axis.
    int w, h, d, xe, ye, ze;
};

// Whether an edge fill sets voxel (x, y, z), by its three steps clipped to
// the volume.
bool in_edge(const VolumeEdgeCase &c, int x, int y, int z) {
    // With sizes 5x4x6 and widths 1, 0, 2, slices 0, 1, 4 and 5 are set whole here, while slices 2
    // and 3 go on to the row and column steps and get just the columns x = 0 and x = 4. A width
    // past half the depth, such as 40 for 6 slices, makes the first comparison true for each
    // slice.
    if (c.ze > 0 && (z < c.ze || z >= c.d - c.ze)) return true;
    const bool inner_slice = z >= std::max(c.ze, 0) && z < c.d - std::max(c.ze, 0);
    if (!inner_slice) return false;
    // A width of zero or less sets nothing, hence the test for > 0 before the comparisons; without
    // it a width of -1 would make y >= h + 1 the upper bound by luck rather than by rule.
    if (c.ye > 0 && (y < c.ye || y >= c.h - c.ye)) return true;
    const bool inner_row = y >= std::max(c.ye, 0) && y < c.h - std::max(c.ye, 0);
    // Columns are set only in the rows and slices that the first two steps left over, so the x
    // width has no effect where a whole slice or row is already set.
    return inner_row && c.xe > 0 && (x < c.xe || x >= c.w - c.xe);
}

void PrintTo(const VolumeEdgeCase &c, std::ostream *os) {
    *os << c.w << "x" << c.h << "x" << c.d << " edges x" << c.xe << " y" << c.ye << " z" << c.ze;
}

class VolumeEdges : public testing::TestWithParam<VolumeEdgeCase> {};

TEST_P(VolumeEdges, SetTheBorderAndNothingElse) {
    const VolumeEdgeCase c = GetParam();
    // A type of two bytes, one with several bands and one of eight bytes take the fill through
    // different element layouts.
    for (int32_t type : {ZEL_SIGNED_SHORT, ZEL_COLOR, ZEL_DOUBLE_FLOAT}) {
        ZEL_Volume *volume = ZEL_CreateVolume(nullptr, c.w, c.h, c.d, type);
        ASSERT_EQ(ZEL_SetVolume(volume, 1), 1);
        ASSERT_EQ(ZEL_SetVolumeEdges(volume, 0x020304, c.xe, c.ye, c.ze), 1);
        // 0x020304 is 131844, more than a signed short holds. What the type really stores is read
        // back from a one-voxel volume filled with the same number, so the test does not fix how
        // the value is narrowed.
        ZEL_Volume *one = ZEL_CreateVolume(nullptr, 1, 1, 1, type);
        ZEL_SetVolume(one, 0x020304);
        const ZEL_Point3 origin = at(0, 0, 0);
        const double edge = ZEL_GetVoxel(one, &origin);
        ZEL_DestroyVolume(one);
        for (int16_t z = 0; z < c.d; ++z) {
            for (int16_t y = 0; y < c.h; ++y) {
                for (int16_t x = 0; x < c.w; ++x) {
                    const ZEL_Point3 p = at(x, y, z);
                    // Voxels outside the edge must still hold the 1 of the first fill; a fill that
                    // reaches too far shows up as well as one that stops short.
                    EXPECT_EQ(ZEL_GetVoxel(volume, &p), in_edge(c, x, y, z) ? edge : 1.0)
                        << x << "," << y << "," << z;
                }
            }
        }
        ZEL_DestroyVolume(volume);
    }
}

// For 5x4x6 with all widths 1, the inner block left at 1 is 3 * 2 * 4 = 24 of the 120 voxels.
// Widths of -1 leave the volume as it was, and a width past half its axis covers that axis
// completely without writing outside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, VolumeEdges,
    testing::Values(VolumeEdgeCase{3, 3, 2, 0, 0, 1},  // both slices
                    VolumeEdgeCase{3, 3, 2, 1, 1, 1}, VolumeEdgeCase{5, 4, 6, 1, 1, 1},
                    VolumeEdgeCase{5, 4, 6, 2, 0, 0}, VolumeEdgeCase{5, 4, 6, 0, 1, 0},
                    VolumeEdgeCase{5, 4, 6, 1, 0, 2}, VolumeEdgeCase{5, 4, 6, -1, -1, -1},
                    VolumeEdgeCase{5, 4, 6, 9, 1, 1},  // past half
                    VolumeEdgeCase{5, 4, 6, 1, 9, 1}, VolumeEdgeCase{5, 4, 6, 1, 1, 40}));

// The edge fill refuses a type that the plain fill accepts: ZEL_SetVolume stores complex voxels in
// the large-fill test above.
TEST(Volume, EdgesRefuseComplex) {
    ZEL_Volume *volume = ZEL_CreateVolume(nullptr, 3, 3, 3, ZEL_COMPLEX);
    EXPECT_EQ(ZEL_SetVolumeEdges(volume, 1, 1, 1, 1), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
    ZEL_DestroyVolume(volume);
}

TEST(Volume, EdgesLeaveTheRange) {
    ZEL_Volume *volume = ZEL_CreateVolume(nullptr, 3, 3, 3, ZEL_UNSIGNED_CHAR);
    ASSERT_EQ(ZEL_SetVolume(volume, 4), 1);
    ASSERT_EQ(ZEL_SetVolumeEdges(volume, 200, 1, 1, 1), 1);
    // The recorded maximum stays at the 4 of the full fill although the border now holds 200.
    // After an edge fill the range in Info therefore need not bound the voxels.
    EXPECT_EQ(zel_test::numeric(volume->Info, "MaximumDataValue"), 4);
    ZEL_DestroyVolume(volume);
}

// ---------------------------------------------------------------------------
// Orthogonal planes on the 4 x 3 x 5 fixture, voxel value x + 10y + 100z.

constexpr int kW = 4, kH = 3, kD = 5;

// The digits of a value are its coordinates: 423, the largest, is x = 3, y = 2, z = 4. A voxel
// taken from the wrong place thus tells where it came from. The type must hold values up to 423,
// and the caller destroys the volume.
ZEL_Volume *fixture(int32_t type) {
    ZEL_Volume *volume = ZEL_CreateVolume(nullptr, kW, kH, kD, type);
    for (int16_t z = 0; z < kD; ++z) {
        for (int16_t y = 0; y < kH; ++y) {
            for (int16_t x = 0; x < kW; ++x) {
                const ZEL_Point3 p = at(x, y, z);
                ZEL_PutVoxel(volume, &p, x + 10 * y + 100 * z);
            }
        }
    }
    return volume;
}

// How one orientation cuts a volume: the number of planes and the size of each. The name doubles
// as the text expected under "Orientation" and as the suffix of the test name, where GoogleTest
// accepts only letters, digits and underscores.
struct Geometry {
    int32_t orientation;
    const char *name;
    int slices, width, height;
};

// The fixture's three sizes differ, so a plane with its width and height swapped, or cut along the
// wrong axis, fails already on its size.
constexpr Geometry kGeometries[] = {
    {ZEL_TRANSVERSE, "Transverse", kD, kW, kH},
    {ZEL_CORONAL, "Coronal", kH, kW, kD},
    {ZEL_SAGITTAL, "Sagittal", kW, kH, kD},
};

// The voxel that pixel (c, r) of a plane shows.
ZEL_Point3 voxel_of(int32_t orientation, int slice, int c, int r) {
    // Points hold int16_t coordinates; the callers' int counters are narrowed here in one place.
    const auto s = static_cast<int16_t>(slice);
    const auto cc = static_cast<int16_t>(c);
    const auto rr = static_cast<int16_t>(r);
    switch (orientation) {
        case ZEL_TRANSVERSE:
            return at(cc, rr, s);
        case ZEL_CORONAL:
            return at(cc, s, rr);
        // Sagittal planes land here: the slice is x and the columns run along y. Pixel (2, 4) of
        // slice 3 is voxel (3, 2, 4), whose fixture value is 423.
        default:
            return at(s, cc, rr);
    }
}

// Types that hold every fixture value exactly (colour as a packed number).
constexpr int32_t kFixtureTypes[] = {ZEL_UNSIGNED_SHORT, ZEL_SIGNED_SHORT, ZEL_UNSIGNED_INT,
                                     ZEL_SIGNED_INT,     ZEL_FLOAT,        ZEL_DOUBLE_FLOAT,
                                     ZEL_COLOR};

void PrintTo(const Geometry &g, std::ostream *os) {
    *os << zel_test::orientation_name(g.orientation);
}

// Each test of this suite runs once per entry of kGeometries and loops over types and slices
// itself.
class Planes : public testing::TestWithParam<Geometry> {};

TEST_P(Planes, GetShowsTheVoxelsOfEverySlice) {
    const Geometry g = GetParam();
    for (int32_t type : kFixtureTypes) {
        ZEL_Volume *volume = fixture(type);
        for (int slice = 0; slice < g.slices; ++slice) {
            ZEL_Image *image = ZEL_GetOrthogonal(volume, g.orientation, slice, nullptr);
            ASSERT_NE(image, nullptr);
            // The size checks are assertions because the loops below address pixels by the
            // expected size; a smaller image would be read outside its bounds.
            ASSERT_EQ(image->Width, g.width);
            ASSERT_EQ(image->Height, g.height);
            EXPECT_EQ(image->DataType, type);
            for (int r = 0; r < g.height; ++r) {
                for (int c = 0; c < g.width; ++c) {
                    const ZEL_Point2 p = {static_cast<int16_t>(c), static_cast<int16_t>(r)};
                    const ZEL_Point3 v = voxel_of(g.orientation, slice, c, r);
                    // Coronal slice 1, pixel (2, 3), for example, is voxel (2, 1, 3) and must read
                    // 2 + 10 + 300 = 312. For colour the value read is the packed number.
                    EXPECT_EQ(ZEL_GetPixel(image, &p), v.X + 10 * v.Y + 100 * v.Z)
                        << g.name << " slice " << slice << " pixel " << c << "," << r;
                }
            }
            EXPECT_EQ(zel_test::string_info(image->Info, "Orientation"), g.name);
            EXPECT_EQ(zel_test::numeric(image->Info, "SliceNumber"), slice);
            ZEL_DestroyImage(image);
        }
        ZEL_DestroyVolume(volume);
    }
}

TEST_P(Planes, PutWritesOnlyItsPlane) {
    const Geometry g = GetParam();
    for (int32_t type : kFixtureTypes) {
        ZEL_Volume *source = fixture(type);
        ZEL_Volume *target = ZEL_CreateVolume(nullptr, kW, kH, kD, type);
        // 7777 lies above the fixture's largest value, 423, so an unwritten voxel cannot be taken
        // for a written one.
        ASSERT_EQ(ZEL_SetVolume(target, 7777), 1);
        const ZEL_Point3 origin = at(0, 0, 0);
        // The background is read back instead of assumed to be 7777, so the later comparisons hold
        // for whatever the type stores.
        const double untouched = ZEL_GetVoxel(target, &origin);
        // Gives the target a known range entry, the same for each type, that the puts below must
        // leave alone.
        target->Info = ZEL_PutNumericInfo("MaximumDataValue", 7777, target->Info);
        for (int slice = 0; slice < g.slices; ++slice) {
            ZEL_Image *plane = ZEL_GetOrthogonal(source, g.orientation, slice, nullptr);
            // The put copies out of the plane and leaves it with the caller, who destroys it on
            // the next line.
            ASSERT_EQ(ZEL_PutOrthogonal(plane, target, g.orientation, slice), 1);
            ZEL_DestroyImage(plane);
            // Voxels of this and the earlier slices hold the fixture; the rest
            // are untouched.
            for (int16_t z = 0; z < kD; ++z) {
                for (int16_t y = 0; y < kH; ++y) {
                    for (int16_t x = 0; x < kW; ++x) {
                        // The coordinate at right angles to the plane, which is the one the slice
                        // number selects. Planes are put in rising order, so a voxel is written
                        // once this coordinate is no larger than the current slice.
                        const int along = g.orientation == ZEL_TRANSVERSE ? z
                                          : g.orientation == ZEL_CORONAL  ? y
                                                                          : x;
                        const ZEL_Point3 p = at(x, y, z);
                        const double expected = along <= slice ? x + 10 * y + 100 * z : untouched;
                        // An assertion stops at the first wrong voxel; the whole volume is checked
                        // again after each slice, and one stray write would otherwise be reported
                        // many times.
                        ASSERT_EQ(ZEL_GetVoxel(target, &p), expected)
                            << g.name << " slice " << slice << " voxel " << x << "," << y << ","
                            << z;
                    }
                }
            }
        }
        // The target's info is not touched.
        EXPECT_EQ(zel_test::numeric(target->Info, "MaximumDataValue"), 7777);
        ZEL_DestroyVolume(target);
        ZEL_DestroyVolume(source);
    }
}

TEST_P(Planes, SlicesOutsideTheRangeAreRefusedAndTheOutputDestroyed) {
    const Geometry g = GetParam();
    HookScope hooks;
    ZEL_Volume *volume = fixture(ZEL_FLOAT);
    // One below the first slice, one past the last, and the largest int16_t value.
    for (int slice : {-1, g.slices, 32767}) {
        ZEL_Image *output = ZEL_CreateImage(nullptr, g.width, g.height, ZEL_FLOAT);
        // The count is taken after the output is made and just before the call, so the rise of one
        // can only be the output being destroyed by the refused get.
        const int released = CountingHooks::releases;
        EXPECT_EQ(ZEL_GetOrthogonal(volume, g.orientation, slice, output), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        EXPECT_EQ(CountingHooks::releases, released + 1);

        // Unlike the get, a refused put does not take the image: the test still owns the plane and
        // destroys it.
        ZEL_Image *plane = ZEL_CreateImage(nullptr, g.width, g.height, ZEL_FLOAT);
        EXPECT_EQ(ZEL_PutOrthogonal(plane, volume, g.orientation, slice), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        ZEL_DestroyImage(plane);
    }
    // A refusal without an output has nothing to destroy and must still return null.
    EXPECT_EQ(ZEL_GetOrthogonal(volume, g.orientation, -1, nullptr), nullptr);
    ZEL_DestroyVolume(volume);
}

// The generator turns the orientation's name into the end of the test name, as in
// "Orientations/Planes...Coronal".
INSTANTIATE_TEST_SUITE_P(Orientations, Planes, testing::ValuesIn(kGeometries),
                         [](const testing::TestParamInfo<Geometry> &info) {
                             return std::string(info.param.name);
                         });

// Every type and band, byte for byte: each element of a plane is the
// element of its voxel, and putting every plane back rebuilds the volume.
// The second shape has planes longer than the distance the sagittal copy
// prefetches ahead.
class PlaneBytes : public testing::TestWithParam<TypeCase> {};

TEST_P(PlaneBytes, EveryElementComesFromItsVoxel) {
    const TypeCase t = GetParam();
    struct Shape {
        int w, h, d;
    };
    for (const Shape sh : {Shape{kW, kH, kD}, Shape{5, 20, 7}}) {
        ZEL_Volume *volume = ZEL_CreateVolume(nullptr, sh.w, sh.h, sh.d, t.type);
        // BytesPerVolume covers a single band, so the number of bands has to be multiplied in to
        // reach the whole buffer.
        const int total = t.bands * volume->BytesPerVolume;
        auto *vb = static_cast<uint8_t *>(volume->Mem);
        // 13 is odd, so the byte pattern repeats only after 256 bytes and neighbouring elements
        // differ.
        for (int i = 0; i < total; ++i)
            vb[i] = static_cast<uint8_t>(i * 13 + 1);
        const int voxels = sh.w * sh.h * sh.d;
        // kGeometries holds the fixture's sizes; the second shape needs its own table, derived
        // from the shape in the same way.
        const Geometry geometries[] = {{ZEL_TRANSVERSE, "Transverse", sh.d, sh.w, sh.h},
                                       {ZEL_CORONAL, "Coronal", sh.h, sh.w, sh.d},
                                       {ZEL_SAGITTAL, "Sagittal", sh.w, sh.h, sh.d}};
        for (const Geometry &g : geometries) {
            ZEL_Volume *rebuilt = ZEL_CreateVolume(nullptr, sh.w, sh.h, sh.d, t.type);
            // Clears the target so that the final comparison depends on what the puts wrote and
            // not on what the memory held before.
            std::memset(rebuilt->Mem, 0, static_cast<size_t>(total));
            for (int slice = 0; slice < g.slices; ++slice) {
                ZEL_Image *image = ZEL_GetOrthogonal(volume, g.orientation, slice, nullptr);
                ASSERT_NE(image, nullptr);
                const auto *ib = static_cast<const uint8_t *>(image->Mem);
                const int pixels = g.width * g.height;
                for (int b = 0; b < t.bands; ++b) {
                    for (int r = 0; r < g.height; ++r) {
                        for (int c = 0; c < g.width; ++c) {
                            const ZEL_Point3 v = voxel_of(g.orientation, slice, c, r);
                            // Bands lie one after another, each a full volume of elements. In the
                            // 5x20x7 shape voxel (4, 19, 6) is element (6 * 20 + 19) * 5 + 4 =
                            // 699, the last of its band, and the next band starts at 700. The
                            // image index below follows the same scheme with planes instead of
                            // volumes.
                            const int vi = b * voxels + (v.Z * sh.h + v.Y) * sh.w + v.X;
                            const int ii = b * pixels + r * g.width + c;
                            // Comparing bytes avoids value conversions and works where the pattern
                            // forms a NaN, which would not compare equal to itself.
                            ASSERT_EQ(std::memcmp(ib + ii * t.bytes, vb + vi * t.bytes,
                                                  static_cast<size_t>(t.bytes)),
                                      0)
                                << g.name << " slice " << slice;
                        }
                    }
                }
                // Each plane goes back to the place it came from. Together the slices of one
                // orientation cover each voxel once, so the rebuilt volume must match in full.
                ASSERT_EQ(ZEL_PutOrthogonal(image, rebuilt, g.orientation, slice), 1);
                ZEL_DestroyImage(image);
            }
            EXPECT_EQ(std::memcmp(rebuilt->Mem, volume->Mem, static_cast<size_t>(total)), 0)
                << g.name;
            ZEL_DestroyVolume(rebuilt);
        }
        ZEL_DestroyVolume(volume);
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, PlaneBytes, testing::ValuesIn(zel_test::kAllTypes),
                         zel_test::type_name);

TEST(Plane, CoronalSliceTwoOfTheFixture) {
    ZEL_Volume *volume = fixture(ZEL_SIGNED_SHORT);
    ZEL_Image *image = ZEL_GetOrthogonal(volume, ZEL_CORONAL, 2, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width, 4);
    EXPECT_EQ(image->Height, 5);
    // Here the layout is read straight from memory, with rows along x and one row per z: the last
    // element, p[19], is 3 + 20 + 400 = 423.
    const auto *p = static_cast<const int16_t *>(image->Mem);
    for (int z = 0; z < 5; ++z) {
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(p[z * 4 + x], x + 20 + 100 * z);
    }
    // Slice 3 is past the last row: the output passed in is destroyed.
    EXPECT_EQ(ZEL_GetOrthogonal(volume, ZEL_CORONAL, 3, image), nullptr);
    // The image was handed over in the refused call and is gone, so only the volume is left to
    // destroy.
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    ZEL_DestroyVolume(volume);
}

TEST(Plane, OtherOrientationsAreRefused) {
    ZEL_Volume *volume = fixture(ZEL_UNSIGNED_SHORT);
    // The plane has the volume's type and the size of a transverse slice, and slice 0 exists, so
    // the orientation is the sole ground for refusing it. ZEL_OBLIQUE is a named orientation but
    // not an orthogonal one.
    ZEL_Image *plane = ZEL_CreateImage(nullptr, kW, kH, ZEL_UNSIGNED_SHORT);
    for (int32_t orientation : {ZEL_OBLIQUE, -1, 4, 1000}) {
        EXPECT_EQ(ZEL_GetOrthogonal(volume, orientation, 0, nullptr), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        EXPECT_EQ(ZEL_PutOrthogonal(plane, volume, orientation, 0), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    }
    ZEL_DestroyImage(plane);
    ZEL_DestroyVolume(volume);
}

TEST(Plane, OutputOfTheRightShapeIsReusedAndAnyOtherReplaced) {
    // Opened before the first allocation so that the balance at the end takes in the volume and
    // each image.
    HookScope hooks;
    ZEL_Volume *volume = fixture(ZEL_SIGNED_INT);
    // 4x5 and signed int is exactly what a coronal plane of this volume needs.
    ZEL_Image *output = ZEL_CreateImage(nullptr, kW, kD, ZEL_SIGNED_INT);
    output->Info = ZEL_PutNumericInfo("Own", 5, output->Info);
    ZEL_Image *result = ZEL_GetOrthogonal(volume, ZEL_CORONAL, 1, output);
    // The same object comes back, so from here on result and output name one image with one owner.
    // Its own "Own" entry outlives the merge with the volume's entries.
    EXPECT_EQ(result, output);
    EXPECT_EQ(zel_test::numeric(result->Info, "Own"), 5);

    // A transverse plane has another shape: the old output is destroyed.
    const int released = CountingHooks::releases;
    // The image passed in is destroyed during this call; neither result nor output may be used
    // afterwards.
    ZEL_Image *replaced = ZEL_GetOrthogonal(volume, ZEL_TRANSVERSE, 1, result);
    ASSERT_NE(replaced, nullptr);
    EXPECT_EQ(CountingHooks::releases, released + 1);
    EXPECT_EQ(replaced->Width, kW);
    EXPECT_EQ(replaced->Height, kH);

    // So is one of another data type.
    ZEL_Image *other_type = ZEL_CreateImage(nullptr, kW, kH, ZEL_FLOAT);
    ZEL_Image *again = ZEL_GetOrthogonal(volume, ZEL_TRANSVERSE, 2, other_type);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->DataType, ZEL_SIGNED_INT);
    // Counted from the same starting point as before: one release for the coronal image and one
    // for the float image.
    EXPECT_EQ(CountingHooks::releases, released + 2);
    ZEL_DestroyImage(again);
    ZEL_DestroyImage(replaced);
    ZEL_DestroyVolume(volume);
    // Comes after the last destroy, since the two counts can only agree once nothing is left
    // alive.
    EXPECT_EQ(CountingHooks::allocations, CountingHooks::releases);
}

TEST(Plane, InfoCarriesTheVolumesEntriesAndColormapWithoutItsRange) {
    ZEL_Volume *volume = fixture(ZEL_UNSIGNED_SHORT);
    volume->Info = ZEL_PutNumericInfo("Modality", 3, volume->Info);
    double hi = 0, lo = 0;
    // Writes the range entries into the volume's Info, so their absence from the plane below means
    // they were taken out. The volume's range of 0 to 423 would not describe slice 4, whose values
    // run from 400 to 423.
    ASSERT_EQ(ZEL_FindVolumeMaxMin(volume, &hi, &lo), 1);
    volume->Colormap = ZEL_CreateColormap(16);
    volume->Colormap->Green[3] = 200;
    ZEL_Image *image = ZEL_GetOrthogonal(volume, ZEL_TRANSVERSE, 4, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(zel_test::numeric(image->Info, "Modality"), 3);
    EXPECT_FALSE(zel_test::has_key(image->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(image->Info, "MinimumDataValue"));
    EXPECT_EQ(zel_test::string_info(image->Info, "Orientation"), "Transverse");
    EXPECT_EQ(zel_test::numeric(image->Info, "SliceNumber"), 4);
    ASSERT_NE(image->Colormap, nullptr);
    // The plane has a colormap of its own with equal contents. The image and the volume can
    // therefore be destroyed separately, as they are below.
    EXPECT_NE(image->Colormap, volume->Colormap);
    EXPECT_EQ(image->Colormap->Green[3], 200);
    ZEL_DestroyImage(image);
    ZEL_DestroyVolume(volume);
}

struct VoxelSizeCase {
    // The expected sizes are those of the plane: its width and height lie in the plane, its depth
    // is the spacing between slices.
    int32_t orientation;
    double width, height, depth;
    const char *info;  // the plane's whole info text
};

void PrintTo(const VoxelSizeCase &c, std::ostream *os) {
    *os << zel_test::orientation_name(c.orientation);
}

class PlaneVoxelSizes : public testing::TestWithParam<VoxelSizeCase> {};

TEST_P(PlaneVoxelSizes, DescribeThePlanesOwnAxes) {
    const VoxelSizeCase c = GetParam();
    ZEL_Volume *volume = fixture(ZEL_FLOAT);
    // Three different sizes make any exchange of axes visible in the results.
    volume->Info = ZEL_PutNumericInfo("VoxelWidth", 1, volume->Info);
    volume->Info = ZEL_PutNumericInfo("VoxelHeight", 2, volume->Info);
    volume->Info = ZEL_PutNumericInfo("VoxelDepth", 3, volume->Info);
    double hi = 0, lo = 0;
    // Puts the range keys into Info so that the plane has something to remove.
    ASSERT_EQ(ZEL_FindVolumeMaxMin(volume, &hi, &lo), 1);
    ZEL_Image *image = ZEL_GetOrthogonal(volume, c.orientation, 1, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(zel_test::numeric(image->Info, "VoxelWidth"), c.width);
    EXPECT_EQ(zel_test::numeric(image->Info, "VoxelHeight"), c.height);
    EXPECT_EQ(zel_test::numeric(image->Info, "VoxelDepth"), c.depth);
    // The merge (which sorts the entries), then Orientation and SliceNumber
    // at the front, the range keys removed, and the voxel sizes put last.
    EXPECT_STREQ(image->Info, c.info);
    ZEL_DestroyImage(image);
    ZEL_DestroyVolume(volume);
}

// With volume sizes 1, 2, 3 along x, y, z, a coronal plane runs along x and z and is stacked along
// y, which gives 1, 3, 2; a sagittal one runs along y and z and is stacked along x, which gives 2,
// 3, 1. The texts fix the order of the entries and the spacing, down to the blank at the end of
// the sagittal one, so changing the order of the Info edits fails here even when the values stay
// right.
INSTANTIATE_TEST_SUITE_P(Orientations, PlaneVoxelSizes,
                         testing::Values(VoxelSizeCase{ZEL_TRANSVERSE, 1, 2, 3,
                                                       " SliceNumber=1 Orientation=\"Transverse\""
                                                       " VoxelDepth=3 VoxelHeight=2 VoxelWidth=1"},
                                         VoxelSizeCase{ZEL_CORONAL, 1, 3, 2,
                                                       " VoxelHeight=3 VoxelDepth=2 SliceNumber=1"
                                                       " Orientation=\"Coronal\" VoxelWidth=1"},
                                         VoxelSizeCase{
                                             ZEL_SAGITTAL, 2, 3, 1,
                                             " VoxelHeight=3 VoxelWidth=2 VoxelDepth=1"
                                             " SliceNumber=1 Orientation=\"Sagittal\" "}));

TEST(Plane, MissingVoxelSizesKeepTheMergedValueAndLeaveError10) {
    ZEL_Volume *volume = fixture(ZEL_FLOAT);
    // Of the three voxel sizes the volume gets the width alone, so two of the look-ups for a
    // sagittal plane find nothing.
    volume->Info = ZEL_PutNumericInfo("VoxelWidth", 0.5, volume->Info);
    ZEL_Image *image = ZEL_GetOrthogonal(volume, ZEL_SAGITTAL, 0, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);  // VoxelDepth was looked up last
    // VoxelDepth takes the volume's width; VoxelWidth keeps the merged 0.5
    // because the volume has no VoxelHeight.
    EXPECT_EQ(zel_test::numeric(image->Info, "VoxelDepth"), 0.5);
    EXPECT_EQ(zel_test::numeric(image->Info, "VoxelWidth"), 0.5);
    // The plane's height would come from the volume's VoxelDepth, which is absent, and the merge
    // had no VoxelHeight to bring along.
    EXPECT_FALSE(zel_test::has_key(image->Info, "VoxelHeight"));
    ZEL_DestroyImage(image);
    ZEL_DestroyVolume(volume);
}

// A plane function that succeeds leaves the outcome of its last key look-up
// as the last error: the interlace key of a colour volume, then the voxel
// sizes.
TEST(Plane, SuccessLeavesTheLastLookUpAsTheLastError) {
    zel_test::Held<ZEL_Volume> colour(ZEL_CreateVolume(nullptr, 2, 2, 2, ZEL_COLOR));
    // Plants an error that the plane functions do not set themselves here, so the number read
    // afterwards shows whether a look-up took place and how it ended.
    ZEL_SetError(ZEL_USER_INTERRUPT, "User Interrupt");
    zel_test::Held<ZEL_Image> plane(ZEL_GetOrthogonal(colour.get(), ZEL_TRANSVERSE, 0, nullptr));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);  // no ".InterlaceType"
    // With the key present the look-up succeeds, and the value 0 does not count as interlaced, so
    // the put goes through.
    colour->Info = ZEL_PutNumericInfo(".InterlaceType", 0, colour->Info);
    ZEL_SetError(ZEL_USER_INTERRUPT, "User Interrupt");
    EXPECT_EQ(ZEL_PutOrthogonal(plane.get(), colour.get(), ZEL_TRANSVERSE, 1), 1);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);

    zel_test::Held<ZEL_Volume> sized(fixture(ZEL_FLOAT));
    // VoxelWidth is left out on purpose: a coronal plane keeps the volume's width, and its absence
    // must not show in the error number.
    sized->Info = ZEL_PutNumericInfo("VoxelHeight", 2, sized->Info);
    sized->Info = ZEL_PutNumericInfo("VoxelDepth", 3, sized->Info);
    ZEL_SetError(ZEL_USER_INTERRUPT, "User Interrupt");
    // release() gives up the old image before the call and reset() takes over the one returned.
    // Passing get() instead would leave the holder owning an image that the call may already have
    // destroyed. Here the 2x2 colour plane does not fit and is replaced.
    plane.reset(ZEL_GetOrthogonal(sized.get(), ZEL_CORONAL, 0, plane.release()));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
    // Transverse planes of other types look nothing up.
    ZEL_SetError(ZEL_USER_INTERRUPT, "User Interrupt");
    plane.reset(ZEL_GetOrthogonal(sized.get(), ZEL_TRANSVERSE, 0, plane.release()));
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
}

// Interlaced colour: slice z's red, green and blue planes lie together at
// byte 3 * z * BytesPerImage.
TEST(Plane, InterlacedColourIsReadOnlyTransversely) {
    ZEL_Volume *volume = ZEL_CreateVolume(nullptr, 2, 2, 3, ZEL_COLOR);
    auto *b = static_cast<uint8_t *>(volume->Mem);
    // The volume has 2 * 2 * 3 voxels of three bytes, 36 in all, and each byte holds its own
    // offset.
    for (int i = 0; i < 36; ++i)
        b[i] = static_cast<uint8_t>(i);
    volume->Info = ZEL_PutNumericInfo(".InterlaceType", 1, volume->Info);

    ZEL_Image *image = ZEL_GetOrthogonal(volume, ZEL_TRANSVERSE, 1, nullptr);
    ASSERT_NE(image, nullptr);
    // Slice 1 starts at 3 * 1 * 4 = 12 and takes 12 bytes, copied as they lie.
    EXPECT_EQ(std::memcmp(image->Mem, b + 12, 12), 0);

    // Opened only after the volume and the first image exist, so that the two releases expected
    // below are those of the refused outputs.
    HookScope hooks;
    for (int32_t orientation : {ZEL_CORONAL, ZEL_SAGITTAL}) {
        ZEL_Image *output = ZEL_CreateImage(nullptr, 2, 3, ZEL_COLOR);
        EXPECT_EQ(ZEL_GetOrthogonal(volume, orientation, 0, output), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
    }
    EXPECT_EQ(CountingHooks::releases, 2);  // both outputs destroyed

    // Writing planes is refused for any interlacing, in every orientation.
    for (double interlace : {1.0, 2.0}) {
        volume->Info = ZEL_PutNumericInfo(".InterlaceType", interlace, volume->Info);
        // Each plane has the right size for its orientation and slice 0 exists, so the interlacing
        // alone can be the reason for the refusal.
        for (const Geometry g :
             {Geometry{ZEL_TRANSVERSE, "", 3, 2, 2}, Geometry{ZEL_CORONAL, "", 2, 2, 3},
              Geometry{ZEL_SAGITTAL, "", 2, 2, 3}}) {
            ZEL_Image *plane = ZEL_CreateImage(nullptr, g.width, g.height, ZEL_COLOR);
            EXPECT_EQ(ZEL_PutOrthogonal(plane, volume, g.orientation, 0), 0);
            EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
            ZEL_DestroyImage(plane);
        }
    }
    // The bytes still equal their offsets, so none of the refused puts wrote anything before it
    // was turned down.
    for (int i = 0; i < 36; ++i)
        EXPECT_EQ(b[i], i);

    // A value other than 1 lets the coronal plane be read as three planes.
    ZEL_Image *coronal = ZEL_GetOrthogonal(volume, ZEL_CORONAL, 0, nullptr);
    ASSERT_NE(coronal, nullptr);
    // The key is 2 by now, left by the last round of the loop. Read as separate bands of 12 bytes,
    // voxel (x, 0, z) of band n lies at n * 12 + z * 4 + x. The twelve offsets listed are the
    // first two bands of the 2x3 plane.
    const uint8_t planar[12] = {0, 1, 4, 5, 8, 9, 12, 13, 16, 17, 20, 21};
    EXPECT_EQ(std::memcmp(coronal->Mem, planar, 12), 0);
    ZEL_DestroyImage(coronal);
    ZEL_DestroyImage(image);
    ZEL_DestroyVolume(volume);
}

// A call of the get on the 4x3x5 fixture and the error it must leave. Where several checks would
// fail, the expected error tells which one comes first.
struct GetCheck {
    int32_t type;
    double interlace;  // NaN: no ".InterlaceType" key
    int32_t orientation, slice;
    int32_t error;  // 0: the plane is returned
};

void PrintTo(const GetCheck &c, std::ostream *os) {
    *os << zel_test::data_type_name(c.type);
    if (!std::isnan(c.interlace)) *os << " interlace " << c.interlace;
    *os << " " << zel_test::orientation_name(c.orientation) << " slice " << c.slice;
}

class GetOrthogonalChecks : public testing::TestWithParam<GetCheck> {};

TEST_P(GetOrthogonalChecks, InTheirOrder) {
    const GetCheck c = GetParam();
    HookScope hooks;
    ZEL_Volume *volume = fixture(c.type);
    if (!std::isnan(c.interlace)) {
        volume->Info = ZEL_PutNumericInfo(".InterlaceType", c.interlace, volume->Info);
    }
    // A 1x1 image fits no plane of the fixture, so the call destroys it in either case, on refusal
    // or to replace it. The test must not touch it afterwards.
    ZEL_Image *output = ZEL_CreateImage(nullptr, 1, 1, c.type);
    const int released = CountingHooks::releases;
    ZEL_SetError(0, "No Error");
    ZEL_Image *image = ZEL_GetOrthogonal(volume, c.orientation, c.slice, output);
    if (c.error) {
        EXPECT_EQ(image, nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
        EXPECT_EQ(CountingHooks::releases, released + 1);  // the output is destroyed
    } else {
        // The error number is not checked on success, because a look-up that found no key may have
        // left its own result there.
        ASSERT_NE(image, nullptr);
        ZEL_DestroyImage(image);
    }
    ZEL_DestroyVolume(volume);
}

// NaN can stand for "no key" because no case uses it as a real value. It has to be recognised with
// std::isnan, since NaN is unequal even to itself.
constexpr double kNoKey = std::numeric_limits<double>::quiet_NaN();

// The fixture has 5 transverse, 3 coronal and 4 sagittal slices, so slices 4, 2 and 3 are the last
// ones that succeed. Sagittal slice 99 with interlace 1 breaks two rules and must report the data
// type.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetOrthogonalChecks,
    testing::Values(
        // Interlaced colour is refused for any orientation but transverse,
        // before the orientation and the slice are looked at.
        GetCheck{ZEL_COLOR, 1, ZEL_CORONAL, 0, ZEL_ILLEGAL_DATATYPE},
        GetCheck{ZEL_COLOR, 1, ZEL_SAGITTAL, 99, ZEL_ILLEGAL_DATATYPE},
        GetCheck{ZEL_COLOR, 1, ZEL_OBLIQUE, 0, ZEL_ILLEGAL_DATATYPE},
        GetCheck{ZEL_COLOR, 1, -1, 0, ZEL_ILLEGAL_DATATYPE},
        GetCheck{ZEL_COLOR, 1.9, ZEL_CORONAL, 0, ZEL_ILLEGAL_DATATYPE},  // truncated to 1
        GetCheck{ZEL_COLOR, 1, ZEL_TRANSVERSE, 5, ZEL_ILLEGAL_PARAMETER},
        GetCheck{ZEL_COLOR, 1, ZEL_TRANSVERSE, 4, 0},
        // Only the value 1 stops the other orientations.
        GetCheck{ZEL_COLOR, 2, ZEL_CORONAL, 2, 0}, GetCheck{ZEL_COLOR, 0, ZEL_SAGITTAL, 3, 0},
        GetCheck{ZEL_COLOR, kNoKey, ZEL_SAGITTAL, 3, 0},
        GetCheck{ZEL_COLOR, 2, ZEL_OBLIQUE, 0, ZEL_ILLEGAL_PARAMETER},
        GetCheck{ZEL_COLOR, kNoKey, ZEL_CORONAL, 3, ZEL_ILLEGAL_PARAMETER},
        // Only colour volumes are interlaced.
        GetCheck{ZEL_UNSIGNED_SHORT, 1, ZEL_CORONAL, 2, 0},
        GetCheck{ZEL_UNSIGNED_SHORT, 1, ZEL_OBLIQUE, 0, ZEL_ILLEGAL_PARAMETER}));

// Volumes with an empty axis: every plane that exists is cut out with the
// size of its geometry and written back; no row or slice table entry past
// the end is read.
TEST(Plane, EmptyAxesGiveEmptyPlanes) {
    struct Shape {
        int16_t w, h, d;
    };
    // Each shape has one axis of zero. 0x3x2, for instance, has two transverse planes of 0x3,
    // three coronal planes of 0x2 and no sagittal plane, so the inner loop is skipped for the
    // last.
    for (const Shape sh : {Shape{0, 3, 2}, Shape{4, 0, 2}, Shape{4, 3, 0}}) {
        for (const int32_t type : {ZEL_UNSIGNED_CHAR, ZEL_COLOR, ZEL_DOUBLE_FLOAT}) {
            zel_test::Held<ZEL_Volume> volume(ZEL_CreateVolume(nullptr, sh.w, sh.h, sh.d, type));
            ASSERT_NE(volume, nullptr);
            // Built from the shape itself, with the empty axis appearing as a count of slices in
            // one orientation and as a width or height in the other two.
            const struct {
                int32_t orientation, slices, width, height;
            } planes[] = {{ZEL_TRANSVERSE, sh.d, sh.w, sh.h},
                          {ZEL_CORONAL, sh.h, sh.w, sh.d},
                          {ZEL_SAGITTAL, sh.w, sh.h, sh.d}};
            for (const auto &g : planes) {
                for (int32_t slice = 0; slice < g.slices; ++slice) {
                    zel_test::Held<ZEL_Image> image(
                        ZEL_GetOrthogonal(volume.get(), g.orientation, slice, nullptr));
                    ASSERT_NE(image, nullptr) << g.orientation << " " << slice;
                    EXPECT_EQ(image->Width, g.width);
                    EXPECT_EQ(image->Height, g.height);
                    // An image without pixels is still a valid one to put: its type and size
                    // match, so the call reports success.
                    EXPECT_EQ(ZEL_PutOrthogonal(image.get(), volume.get(), g.orientation, slice),
                              1);
                }
            }
        }
    }
}

TEST(Plane, InterlaceKeyMattersOnlyForColour) {
    ZEL_Volume *volume = fixture(ZEL_UNSIGNED_SHORT);
    // The value 1 would stop both calls below if the volume were colour.
    volume->Info = ZEL_PutNumericInfo(".InterlaceType", 1, volume->Info);
    ZEL_Image *image = ZEL_GetOrthogonal(volume, ZEL_SAGITTAL, 3, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(ZEL_PutOrthogonal(image, volume, ZEL_SAGITTAL, 3), 1);
    ZEL_DestroyImage(image);
    ZEL_DestroyVolume(volume);
}

// The two defaulted members let the cases for plain volumes stop after the error. The interlace
// key is written even when it is 0.
struct PutCheck {
    int32_t image_type;
    int image_width, image_height;
    int32_t orientation, slice;
    int32_t error;
    int32_t volume_type = ZEL_UNSIGNED_SHORT;
    double interlace = 0;  // ".InterlaceType" of the volume
};

void PrintTo(const PutCheck &c, std::ostream *os) {
    *os << zel_test::data_type_name(c.image_type) << " " << c.image_width << "x" << c.image_height
        << " into " << zel_test::data_type_name(c.volume_type);
    if (c.interlace != 0) *os << " interlace " << c.interlace;
    *os << " " << zel_test::orientation_name(c.orientation) << " slice " << c.slice;
}

class PutOrthogonalChecks : public testing::TestWithParam<PutCheck> {};

TEST_P(PutOrthogonalChecks, InTheirOrder) {
    const PutCheck c = GetParam();
    ZEL_Volume *volume = fixture(c.volume_type);
    volume->Info = ZEL_PutNumericInfo(".InterlaceType", c.interlace, volume->Info);
    ZEL_Image *image = ZEL_CreateImage(nullptr, c.image_width, c.image_height, c.image_type);
    // Cleared first because the error number is compared on success too, where it must be 0. For
    // colour the key is present, so its look-up leaves no error either.
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(ZEL_PutOrthogonal(image, volume, c.orientation, c.slice), c.error ? 0 : 1);
    EXPECT_EQ(ZEL_GetErrorNumber(), c.error);
    // The put does not take the image whether it succeeds or fails, so the test destroys it in
    // both cases.
    ZEL_DestroyImage(image);
    ZEL_DestroyVolume(volume);
}

// On the 4x3x5 fixture a coronal plane is 4x5 and a sagittal one 3x5; 9x9 fits none and serves to
// show which check comes before the size. The put refuses interlace 2 and -1 as well as 1, whereas
// the get stops only at 1. The unsigned char image into interlaced colour breaks both rules and
// must report the type conflict.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutOrthogonalChecks,
    testing::Values(
        PutCheck{ZEL_UNSIGNED_SHORT, 4, 5, ZEL_CORONAL, 1, 0},
        PutCheck{ZEL_UNSIGNED_SHORT, 5, 4, ZEL_CORONAL, 1, ZEL_CONFLICTING_INPUT_OUTPUT},
        PutCheck{ZEL_UNSIGNED_SHORT, 3, 5, ZEL_SAGITTAL, 3, 0},
        PutCheck{ZEL_UNSIGNED_SHORT, 4, 3, ZEL_SAGITTAL, 3, ZEL_CONFLICTING_INPUT_OUTPUT},
        PutCheck{ZEL_SIGNED_SHORT, 4, 5, ZEL_CORONAL, 1, ZEL_CONFLICTING_INPUT_OUTPUT},
        // The type is checked before the orientation, the
        // orientation and slice before the size.
        PutCheck{ZEL_SIGNED_SHORT, 4, 5, ZEL_OBLIQUE, 1, ZEL_CONFLICTING_INPUT_OUTPUT},
        PutCheck{ZEL_UNSIGNED_SHORT, 9, 9, ZEL_OBLIQUE, 1, ZEL_ILLEGAL_PARAMETER},
        PutCheck{ZEL_UNSIGNED_SHORT, 9, 9, ZEL_TRANSVERSE, 5, ZEL_ILLEGAL_PARAMETER},
        // Interlaced colour: after the type, before the orientation, the
        // slice and the size.
        PutCheck{ZEL_COLOR, 4, 3, ZEL_TRANSVERSE, 0, 0, ZEL_COLOR, 0},
        PutCheck{ZEL_COLOR, 4, 3, ZEL_TRANSVERSE, 0, ZEL_ILLEGAL_DATATYPE, ZEL_COLOR, 1},
        PutCheck{ZEL_COLOR, 9, 9, ZEL_OBLIQUE, 99, ZEL_ILLEGAL_DATATYPE, ZEL_COLOR, 2},
        PutCheck{ZEL_COLOR, 9, 9, ZEL_CORONAL, 1, ZEL_ILLEGAL_DATATYPE, ZEL_COLOR, -1},
        PutCheck{ZEL_UNSIGNED_CHAR, 4, 3, ZEL_OBLIQUE, 0, ZEL_CONFLICTING_INPUT_OUTPUT, ZEL_COLOR,
                 1},
        PutCheck{ZEL_COLOR, 9, 9, ZEL_OBLIQUE, 0, ZEL_ILLEGAL_PARAMETER, ZEL_COLOR, 0},
        PutCheck{ZEL_COLOR, 9, 9, ZEL_SAGITTAL, 1, ZEL_CONFLICTING_INPUT_OUTPUT, ZEL_COLOR, 0}));

// ---------------------------------------------------------------------------
// Copies and progress

std::vector<int32_t> g_percents;
// The percent at which the callback asks for a stop. -1 means run to the end, since the copies
// report values above zero.
int32_t g_stop_at = -1;

// The library calls this with nothing but the percent, so the record and the stopping point have
// to be globals. Returning 0 interrupts the copy and 1 lets it go on.
int32_t record_progress(int32_t percent) {
    g_percents.push_back(percent);
    return percent == g_stop_at ? 0 : 1;
}

// Installs the recording callback with a fresh last percent.
class ProgressScope {
  public:
    explicit ProgressScope(int32_t stop_at) {
        // The order matters: the old callback is taken out first, so that resetting the last
        // percent with -1 is not recorded. The list is cleared and the stopping point set before
        // the new callback can be called.
        ZEL_ProgressFunction(nullptr);
        ZEL_Progress(-1);
        g_percents.clear();
        g_stop_at = stop_at;
        ZEL_ProgressFunction(&record_progress);
    }
    // Takes the callback out again, so that later tests neither add to the list nor get
    // interrupted.
    ~ProgressScope() { ZEL_ProgressFunction(nullptr); }
    // Copying is ruled out because the end of a copy would remove the callback while the first
    // scope is still in use.
    ProgressScope(const ProgressScope &) = delete;
    ProgressScope &operator=(const ProgressScope &) = delete;
};

ZEL_Volume *pattern_volume(int w, int h, int d, int32_t type) {
    ZEL_Volume *volume = ZEL_CreateVolume(nullptr, w, h, d, type);
    auto *b = static_cast<uint8_t *>(volume->Mem);
    // BytesPerVolume counts one band, so the bands are multiplied in to fill the whole buffer. The
    // caller destroys the volume.
    const int bytes = ZEL_DataTypeToBands(type) * volume->BytesPerVolume;
    for (int i = 0; i < bytes; ++i)
        b[i] = static_cast<uint8_t>(i * 31 + 5);
    return volume;
}

TEST(VolumeCopies, ReportsProgressPerSlice) {
    ZEL_Volume *source = pattern_volume(2, 2, 10, ZEL_COLOR);
    ProgressScope progress(-1);
    ZEL_Volume *copy = ZEL_CopyVolume(source, nullptr);
    ASSERT_NE(copy, nullptr);
    // Ten slices give steps of ten. Colour has three bands, yet each slice is reported once and
    // not once per band.
    EXPECT_EQ(g_percents, (std::vector<int32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
    ZEL_DestroyVolume(copy);
    ZEL_DestroyVolume(source);
}

TEST(VolumeCopies, PercentsUseIntegerDivision) {
    ZEL_Volume *three = pattern_volume(2, 2, 3, ZEL_FLOAT);
    ProgressScope progress(-1);
    ZEL_Volume *copy = ZEL_CopyVolume(three, nullptr);
    // 100 / 3, 200 / 3 and 300 / 3, each rounded down, so only the last slice reaches 100.
    EXPECT_EQ(g_percents, (std::vector<int32_t>{33, 66, 100}));
    ZEL_DestroyVolume(copy);
    ZEL_DestroyVolume(three);
}

TEST(VolumeCopies, InterruptDestroysTheDestination) {
    HookScope hooks;
    ZEL_Volume *source = pattern_volume(2, 3, 10, ZEL_SIGNED_SHORT);
    ZEL_Volume *destination = ZEL_CreateVolume(nullptr, 2, 3, 10, ZEL_SIGNED_SHORT);
    const int released = CountingHooks::releases;
    {
        // Stopping at 30 means the third of ten slices is the last one reported. The inner block
        // removes the callback before the second half installs a fresh one.
        ProgressScope progress(30);
        EXPECT_EQ(ZEL_CopyVolume(source, destination), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
        EXPECT_STREQ(ZEL_GetErrorMessage(), "User Interrupt");
        EXPECT_EQ(g_percents, (std::vector<int32_t>{10, 20, 30}));
    }
    // One release: the destination passed in was destroyed and the source was kept, as the next
    // copy reads it again.
    EXPECT_EQ(CountingHooks::releases, released + 1);
    // Also when the copy made its own destination.
    {
        ProgressScope progress(30);
        EXPECT_EQ(ZEL_CopyVolume(source, nullptr), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_USER_INTERRUPT);
    }
    EXPECT_EQ(CountingHooks::releases, released + 2);
    // The source is the last object alive, so after this the two counts must agree.
    ZEL_DestroyVolume(source);
    EXPECT_EQ(CountingHooks::allocations, CountingHooks::releases);
}

// ---------------------------------------------------------------------------
// Value ranges

TEST(VolumeRange, ScansEveryVoxel) {
    for (int32_t type : kFixtureTypes) {
        ZEL_Volume *volume = fixture(type);
        // lo starts below any fixture value, so the 0 expected later must have been written by the
        // scan.
        double hi = 0, lo = -1;
        // A stale error shows that a successful scan resets the error number.
        ZEL_SetError(ZEL_NO_MATCHING_INFO, "No Matching Info");
        ASSERT_EQ(ZEL_FindVolumeMaxMin(volume, &hi, &lo), 1);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
        // Colour: the bytes of the packed values x + 10y + 100z; the largest
        // is the low byte of 223.
        const double expected = type == ZEL_COLOR ? 223 : 423;
        EXPECT_EQ(hi, expected);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(zel_test::numeric(volume->Info, "MaximumDataValue"), expected);
        EXPECT_EQ(zel_test::numeric(volume->Info, "MinimumDataValue"), 0);
        ZEL_DestroyVolume(volume);
    }
}

// ---------------------------------------------------------------------------
// Views mapped by the host (MemOwnership 2)

// A temporary file mapped as a host would map a volume file: the voxels lie
// `offset` bytes into the view.
class MappedView : public testing::Test {
  protected:
    static constexpr int kWidth = 16, kHeight = 8, kDepth = 4;  // 512 voxels of 2 bytes
    // 16 * 8 * 4 * 2 = 1024 bytes.
    static constexpr int64_t kVoxelBytes = kWidth * kHeight * kDepth * 2;

    // Builds the view, both descriptors and the volume on top of it. The offset must be even,
    // since the voxels are 16 bits wide and are also read through a uint16_t pointer.
    void map(int64_t offset) {
        // An array and not a literal, because mkstemp writes the chosen name into it.
        char name[] = "/tmp/zel_mapped_XXXXXX";
        file_ = mkstemp(name);
        ASSERT_GE(file_, 0);
        // The name can go at once: the file lives on until its descriptors are closed and its
        // mapping is gone, so no test can leave it behind.
        unlink(name);
        length_ = static_cast<size_t>(offset + kVoxelBytes);
        // The file must be as long as the view, since touching a mapped page that lies wholly past
        // the end of the file raises SIGBUS.
        ASSERT_EQ(ftruncate(file_, static_cast<off_t>(length_)), 0);
        mapping_ = dup(file_);  // stands for the mapping's own handle
        ASSERT_GE(mapping_, 0);
        view_ = static_cast<uint8_t *>(
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, file_, 0));
        ASSERT_NE(view_, MAP_FAILED);
        volume_ = ZEL_CreateVolume(view_ + offset, kWidth, kHeight, kDepth, ZEL_UNSIGNED_SHORT);
        ASSERT_NE(volume_, nullptr);
        // The create was given a pointer and so treats the voxels as the caller's. Changing the
        // ownership afterwards is what sends ZEL_DestroyVolume down the path that unmaps and
        // closes.
        volume_->MemOwnership = ZEL_MEM_MAPPED;
    }

    void put(const char *key, double value) {
        volume_->Info = ZEL_PutNumericInfo(key, value, volume_->Info);
    }

    // True when every page of [begin, end) of the view is still mapped.
    bool mapped(size_t begin, size_t end) const {
        // mincore wants a start on a page boundary and one result byte per page, hence the
        // rounding down of begin and the rounding up of the count. With 4096-byte pages a view of
        // 9516 bytes needs 3. The call fails if any page in the range is not mapped.
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        begin -= begin % page;
        std::vector<unsigned char> residency((end - begin + page - 1) / page);
        return mincore(view_ + begin, end - begin, residency.data()) == 0;
    }
    // True when no page of [begin, end) is mapped.
    bool unmapped(size_t begin, size_t end) const {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Asked page by page, because one failing call over the whole range would only show that
        // some page is missing. Only ENOMEM means "not mapped"; another error must not pass for
        // it.
        for (size_t p = begin - begin % page; p < end; p += page) {
            unsigned char r;
            if (mincore(view_ + p, 1, &r) == 0 || errno != ENOMEM) return false;
        }
        return true;
    }
    // Reading the descriptor's flags changes nothing and fails with EBADF when the number is not
    // open.
    static bool closed(int fd) { return fcntl(fd, F_GETFD) == -1 && errno == EBADF; }

    // Destroys the volume and returns what it printed.
    std::string destroy() {
        testing::internal::CaptureStdout();
        ZEL_DestroyVolume(volume_);
        // Tells TearDown that the volume is gone, so that it is not destroyed twice.
        volume_ = nullptr;
        return testing::internal::GetCapturedStdout();
    }

    void TearDown() override {
        // Reached when a test stops before destroy(). Marking the voxels as the caller's again
        // makes the destroy leave the view and the descriptors alone, so that the lines below can
        // release them.
        if (volume_) {
            volume_->MemOwnership = ZEL_MEM_CALLER;
            ZEL_DestroyVolume(volume_);
        }
        // Several tests end with the view unmapped or a descriptor closed, so each is checked
        // first and only what is still there gets released.
        if (view_ && mapped(0, length_)) munmap(view_, length_);
        if (file_ >= 0 && !closed(file_)) close(file_);
        if (mapping_ >= 0 && !closed(mapping_)) close(mapping_);
    }

    // -1 and null mark what map() has not reached yet, so TearDown copes with a set-up that
    // stopped halfway.
    int file_ = -1;
    int mapping_ = -1;
    uint8_t *view_ = nullptr;
    size_t length_ = 0;
    ZEL_Volume *volume_ = nullptr;
};

TEST_F(MappedView, DestroyUnmapsTheViewAndClosesBothHandles) {
    // An offset of 8492 puts Mem two 4096-byte pages and 300 bytes into the view. The view's start
    // is not stored anywhere and has to be found as Mem minus the offset.
    map(8192 + 300);
    put(".MMAP_OFFSET", 8192 + 300);
    put(".MMAP_HANDLE", file_);
    put(".MMAP_HANDLE2", mapping_);
    ASSERT_EQ(ZEL_SetVolume(volume_, 12), 1);  // the view is the volume's buffer
    // Element 511 is the last of the 512 voxels, read through the view to show that the fill wrote
    // into the mapping itself.
    EXPECT_EQ(reinterpret_cast<uint16_t *>(view_ + 8192 + 300)[511], 12);
    // An error set beforehand must come through the unmapping and both closes unchanged.
    ZEL_SetError(ZEL_BAD_SLICE_NUMBER, "Bad Slice Number");
    EXPECT_EQ(destroy(), "");
    EXPECT_TRUE(unmapped(0, length_));
    EXPECT_TRUE(closed(file_));
    EXPECT_TRUE(closed(mapping_));
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_BAD_SLICE_NUMBER);
}

// Without the offset the start of the view is unknown. The handles are then left open too,
// although both are named in Info.
TEST_F(MappedView, WithoutAnOffsetNothingIsReleased) {
    map(4096);
    put(".MMAP_HANDLE", file_);
    put(".MMAP_HANDLE2", mapping_);
    EXPECT_EQ(destroy(), "");
    EXPECT_TRUE(mapped(0, length_));
    EXPECT_FALSE(closed(file_));
    EXPECT_FALSE(closed(mapping_));
}

TEST_F(MappedView, MissingHandlesMeanNothingToClose) {
    map(100);
    put(".MMAP_OFFSET", 100);
    // The offset alone is enough for the view to be unmapped. The absent handles are skipped
    // without a message, and the descriptors stay open for TearDown.
    EXPECT_EQ(destroy(), "");
    EXPECT_TRUE(unmapped(0, length_));
    EXPECT_FALSE(closed(file_));
    EXPECT_FALSE(closed(mapping_));
}

TEST_F(MappedView, AViewStartOffAPageBoundaryIsRefused) {
    // The host says the view starts 900 bytes before Mem, 4 bytes into the
    // second page: no mmap view starts there, so nothing is unmapped.
    map(5000);
    // Mem lies at 5000, so the claimed start is 5000 - 900 = 4100, which is 4096 + 4. munmap
    // rejects an address off a page boundary with EINVAL, printed as 22.
    put(".MMAP_OFFSET", 900);
    put(".MMAP_HANDLE", file_);
    const std::string printed = destroy();
    // Only the end of the message is compared; the address before it changes from run to run.
    EXPECT_NE(printed.find("mmap_offset=900, Error Number=22\n"), std::string::npos) << printed;
    EXPECT_TRUE(mapped(0, length_));
    EXPECT_TRUE(closed(file_));  // the handles are closed all the same
}

TEST_F(MappedView, FailedClosesArePrintedAndTheRestCompletes) {
    map(0);
    // A descriptor number above any the process may open (so the capture of
    // stdout cannot be given it either).
    const int stale = 1 << 30;
    // The test rests on this number not being open, so that is checked before anything is
    // destroyed.
    ASSERT_TRUE(closed(stale));
    // An offset of 0 is a valid entry, unlike a missing one: the voxels start at the very
    // beginning of the view, which is unmapped.
    put(".MMAP_OFFSET", 0);
    put(".MMAP_HANDLE", stale);
    put(".MMAP_HANDLE2", -3);
    ZEL_SetError(ZEL_IMAGE_READ_FAILED, "Image Read Failed");
    // The second handle is closed before the first, and the failure of one does not keep the other
    // from being tried. Both numbers, the stale and the negative one, give EBADF, printed as 9.
    EXPECT_EQ(destroy(),
              "CloseHandle(handle2): Error Number=9\nCloseHandle(handle): Error Number=9\n");
    EXPECT_TRUE(unmapped(0, length_));
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_IMAGE_READ_FAILED);
}

TEST_F(MappedView, AFailedUnmapIsPrintedWithTheFullAddress) {
    map(64);
    put(".MMAP_OFFSET", -64);  // would place the view after Mem
    put(".MMAP_HANDLE", file_);
    ZEL_SetError(ZEL_NO_ERROR, "No Error");
    // Subtracting the offset of -64 from Mem, which is 64 bytes into the view, gives an address
    // 128 bytes in. That is no page boundary, so the unmapping fails with EINVAL.
    const auto view = reinterpret_cast<uintptr_t>(view_ + 64) + 64;
    char expected[128];
    // uintmax_t with %jx prints the address at its full width, so a message that cut it to 32 bits
    // would not match on a 64-bit system.
    std::snprintf(expected, sizeof expected,
                  "UnmapViewOfFile(0x%jx): mmap_offset=-64, Error Number=22\n",
                  static_cast<uintmax_t>(view));
    EXPECT_EQ(destroy(), expected);
    EXPECT_TRUE(mapped(0, length_));
    EXPECT_TRUE(closed(file_));  // the handles are closed all the same
    // The failed unmapping is reported in print only and does not become the library's last error.
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
}

}  // namespace
