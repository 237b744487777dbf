// What images and volumes share, as one suite over both records:
// creation and sizes, element access and stored values, fills, value
// ranges, and copies.  An image is a volume of one slice, so every case runs
// on a record of each kind; the image and volume suites keep only what is
// their own (edges, pasting, planes, progress, mapped views).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

#include "held.hpp"
#include "record_test_support.hpp"
#include "zel/zel.h"

namespace {

using zel_test::CountingHooks;
using zel_test::Held;
using zel_test::HookScope;
using zel_test::TypeCase;

// The exported functions of one record kind, called by (x, y, z).
struct ImageKind {
    using Record = ZEL_Image;
    // Bounds the axis loop in AccessOutsideIsRefused and guards, through `if constexpr`, the
    // checks of fields that only a volume has.
    static constexpr int kDims = 2;
    // Cases ask for a volume's depth and pass it through here, so an image always gets one slice:
    // a request for 4 becomes 1 here and stays 4 for a volume.
    static int depth(int) { return 1; }
    // Returns a bare pointer, which the caller must wrap in Held or hand over. The depth check
    // catches a case that passes its depth without going through `depth`; it is an EXPECT because
    // the ASSERT macros need a function returning void.
    static Record *create(void *mem, int w, int h, int d, int32_t type) {
        EXPECT_EQ(d, 1);
        return ZEL_CreateImage(mem, w, h, type);
    }
    // Drops z, so a case can pass a z of 0 for either kind. Coordinates are narrowed to 16 bits,
    // which is why the cases stay within -32768 to 32767.
    static ZEL_Point2 point(int x, int y, int) {
        return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    }
    static double get(const Record *r, int x, int y, int z) {
        const ZEL_Point2 p = point(x, y, z);
        return ZEL_GetPixel(r, &p);
    }
    static int32_t put(Record *r, int x, int y, int z, double v) {
        const ZEL_Point2 p = point(x, y, z);
        return ZEL_PutPixel(r, &p, v);
    }
    // The null point needs a function of its own because `get` always builds a point from its
    // coordinates.
    static double get_null(const Record *r) { return ZEL_GetPixel(r, nullptr); }
    static int32_t set(Record *r, double v) { return ZEL_SetImage(r, v); }
    static int32_t find(Record *r, double *hi, double *lo) {
        return ZEL_FindImageMaxMin(r, hi, lo);
    }
    static int32_t quick(Record *r, double *hi, double *lo) {
        return ZEL_QuickImageMaxMin(r, hi, lo);
    }
    static Record *copy(const Record *s, Record *d) { return ZEL_CopyImage(s, d); }
    // Counts the elements of one band only. For a colour record it is also the distance in
    // elements from one plane to the next.
    static int64_t band_elements(const Record *r) { return r->PixelsPerImage; }
    static int64_t band_bytes(const Record *r) { return r->BytesPerImage; }
    // Any axis other than 0 gives the height, so callers must keep the axis below kDims.
    static int size(const Record *r, int axis) { return axis == 0 ? r->Width : r->Height; }
};

// Carries the same member names and signatures as ImageKind, so that one template body compiles
// for both. A member added to one kind and used in a case must be added to the other as well.
struct VolumeKind {
    using Record = ZEL_Volume;
    static constexpr int kDims = 3;
    static int depth(int d) { return d; }
    static Record *create(void *mem, int w, int h, int d, int32_t type) {
        return ZEL_CreateVolume(mem, w, h, d, type);
    }
    // The fourth member of the point is not a coordinate here and is set to 0.
    static ZEL_Point3 point(int x, int y, int z) {
        return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(z), 0};
    }
    static double get(const Record *r, int x, int y, int z) {
        const ZEL_Point3 p = point(x, y, z);
        return ZEL_GetVoxel(r, &p);
    }
    static int32_t put(Record *r, int x, int y, int z, double v) {
        const ZEL_Point3 p = point(x, y, z);
        return ZEL_PutVoxel(r, &p, v);
    }
    static double get_null(const Record *r) { return ZEL_GetVoxel(r, nullptr); }
    static int32_t set(Record *r, double v) { return ZEL_SetVolume(r, v); }
    static int32_t find(Record *r, double *hi, double *lo) {
        return ZEL_FindVolumeMaxMin(r, hi, lo);
    }
    static int32_t quick(Record *r, double *hi, double *lo) {
        return ZEL_QuickVolumeMaxMin(r, hi, lo);
    }
    static Record *copy(const Record *s, Record *d) { return ZEL_CopyVolume(s, d); }
    static int64_t band_elements(const Record *r) { return r->VoxelsPerVolume; }
    static int64_t band_bytes(const Record *r) { return r->BytesPerVolume; }
    static int size(const Record *r, int axis) {
        return axis == 0 ? r->Width : axis == 1 ? r->Height : r->Depth;
    }
};

// A record of w x h (x d for a volume) elements.
template <class Kind>
Held<typename Kind::Record> make(int w, int h, int d, int32_t type) {
    // The null memory argument leaves the allocation to the library, and Held takes over the
    // record that comes back.
    return Held<typename Kind::Record>(Kind::create(nullptr, w, h, Kind::depth(d), type));
}

// Bytes in the whole buffer, all bands included. A 3 x 2 colour image has 6 bytes in each of its 3
// planes, so 18 in total; band_bytes alone would cover just the first plane.
template <class Kind>
int64_t all_bytes(const typename Kind::Record *r) {
    return ZEL_DataTypeToBands(r->DataType) * Kind::band_bytes(r);
}

// A record whose bytes are i * 7 + 3.
template <class Kind>
Held<typename Kind::Record> pattern(int w, int h, int d, int32_t type) {
    Held<typename Kind::Record> r = make<Kind>(w, h, d, type);
    auto *b = static_cast<uint8_t *>(r->Mem);
    const int64_t bytes = all_bytes<Kind>(r.get());
    // The cast wraps at 256: byte 36 is 255 and byte 37 is 262 - 256 = 6. Because 7 is odd, the
    // values repeat only after 256 bytes, so a copy that shifts data by a few bytes shows up in a
    // comparison.
    for (int64_t i = 0; i < bytes; ++i)
        b[i] = static_cast<uint8_t>(i * 7 + 3);
    return r;
}

// Every case is one body over the record kind, registered twice, as
// Records/Image.<Name> and Records/Volume.<Name>.
class RecordCase : public testing::Test {
  public:
    // Takes a plain function pointer, which is enough because each body is a template instance
    // without captured state.
    explicit RecordCase(void (*body)()) : body_(body) {}
    // A failed ASSERT returns from the body only. As nothing follows the call, that still ends the
    // test.
    void TestBody() override { body_(); }

  private:
    void (*body_)();
};

// Runs while the namespace-scope flags are initialised, hence before RUN_ALL_TESTS, as GoogleTest
// requires of registrations. The result is always true and exists only to give those flags an
// initialiser.
bool register_kinds(const char *name, int line, void (*image)(), void (*volume)()) {
    const std::pair<const char *, void (*)()> kinds[] = {{"Records/Image", image},
                                                         {"Records/Volume", volume}};
    for (const auto &[suite, body] : kinds) {
        // The two null arguments are the type and value parameter texts, which these tests do not
        // have. The factory runs long after this loop has ended, so it holds `body` by value; the
        // init-capture is needed because a structured binding cannot be captured directly before
        // C++20. GoogleTest derives the fixture class from the declared return type, and deletes
        // each test it makes.
        testing::RegisterTest(suite, name, nullptr, nullptr, __FILE__, line,
                              [body = body]() -> testing::Test * { return new RecordCase(body); });
    }
    return true;
}

// Declares the template first so that the flag's initialiser can take the address of both
// instances, then opens the definition, whose braces follow the macro call. Naming both instances
// here also forces each body to compile for both kinds. `__LINE__` makes the report point at the
// case, not at register_kinds.
#define RECORD_TEST(Name)                                                     \
    template <class Kind>                                                     \
    void Name();                                                              \
    [[maybe_unused]] const bool Name##_registered =                           \
        register_kinds(#Name, __LINE__, &Name<ImageKind>, &Name<VolumeKind>); \
    template <class Kind>                                                     \
    void Name()

// ---------------------------------------------------------------------------
// Creation

RECORD_TEST(CreateDerivesSizesAndTables) {
    // Runs through all element types on a 4 x 3 record, with 2 slices for a volume, so that the
    // byte sizes vary while the element counts stay fixed.
    for (const TypeCase &t : zel_test::kAllTypes) {
        SCOPED_TRACE(t.name);
        auto r = make<Kind>(4, 3, 2, t.type);
        ASSERT_NE(r, nullptr);
        const int d = Kind::depth(2);
        EXPECT_EQ(r->DataType, t.type);
        EXPECT_EQ(r->Width, 4);
        EXPECT_EQ(r->Height, 3);
        EXPECT_EQ(r->BytesPerPixel, t.bytes);
        EXPECT_EQ(r->BytesPerLine, 4 * t.bytes);
        EXPECT_EQ(r->BytesPerImage, 12 * t.bytes);
        EXPECT_EQ(r->PixelsPerImage, 12);
        // 12 elements for the image and 24 for the volume, whatever the number of bands.
        EXPECT_EQ(Kind::band_elements(r.get()), 12 * d);
        EXPECT_EQ(Kind::band_bytes(r.get()), 12 * d * t.bytes);
        EXPECT_EQ(r->MemOwnership, ZEL_MEM_LIBRARY);
        EXPECT_EQ(r->Colormap, nullptr);
        // An empty Info text is a single space, not an empty string; entries are later placed with
        // a space on either side.
        EXPECT_STREQ(r->Info, " ");
        ASSERT_NE(r->YTable, nullptr);
        // The table holds row offsets in elements, not bytes: 0, 4 and 8 for every type at a width
        // of 4.
        EXPECT_EQ(r->YTable[0], 0);
        EXPECT_EQ(r->YTable[1], 4);
        EXPECT_EQ(r->YTable[2], 8);
        // The branch is discarded for images at compile time, so the image record needs no Depth
        // or ZTable.
        if constexpr (Kind::kDims == 3) {
            EXPECT_EQ(r->Depth, 2);
            EXPECT_EQ(r->ZTable[0], 0);
            // Slice offsets count elements too: one slice is 4 * 3 = 12.
            EXPECT_EQ(r->ZTable[1], 12);
        }
        // The whole buffer (every band) is writable.
        std::memset(r->Mem, 0xA5, static_cast<size_t>(all_bytes<Kind>(r.get())));
    }
}

RECORD_TEST(AlternateHookSuppliesAndReleasesTheBuffer) {
    for (const TypeCase &t : zel_test::kAllTypes) {
        SCOPED_TRACE(t.name);
        // Declared before the record, so it is destroyed after it and the hooks are still in place
        // when the buffer is released. The scope is renewed for each type because the checks below
        // expect counts of exactly 1.
        HookScope hooks;
        auto r = make<Kind>(3, 2, 4, t.type);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->MemOwnership, ZEL_MEM_ALTERNATE);
        EXPECT_EQ(CountingHooks::allocations, 1);
        // One allocation covers every band. With 2-byte elements in one band, the image asks for 6
        // * 1 * 2 = 12 bytes and the volume for 6 * 4 * 2 = 48.
        EXPECT_EQ(CountingHooks::last_bytes, 6 * Kind::depth(4) * t.bytes * t.bands);
        // Destroys the record now instead of at the end of the scope, so that the release can be
        // counted.
        r.reset();
        EXPECT_EQ(CountingHooks::releases, 1);
    }
}

// ---------------------------------------------------------------------------
// Element access and stored values

struct StoreCase {
    int32_t type;
    double value;
    // What the element read returns after the store, which differs from `value` wherever the type
    // cannot hold it.
    double read_back;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value is first cut toward zero, then reduced to the low bits of the type. For an unsigned
// char 300.7 becomes 300, then 300 - 256 = 44; for a signed short 40000 becomes 40000 - 65536 =
// -25536. NaN stores 0. The two floating types skip both steps and only round to their own
// precision.
const StoreCase kStoreCases[] = {
    {ZEL_UNSIGNED_CHAR, 300.7, 44},
    {ZEL_UNSIGNED_CHAR, -1, 255},
    {ZEL_UNSIGNED_CHAR, kNaN, 0},
    {ZEL_SIGNED_CHAR, 200, -56},
    {ZEL_SIGNED_CHAR, -1.9, -1},
    {ZEL_UNSIGNED_SHORT, -1, 65535},
    {ZEL_UNSIGNED_SHORT, 70000.9, 4464},
    {ZEL_SIGNED_SHORT, 40000, -25536},
    {ZEL_SIGNED_SHORT, -32769, 32767},
    {ZEL_UNSIGNED_INT, -1, 4294967295.0},
    {ZEL_UNSIGNED_INT, 4294967301.0, 5},
    {ZEL_UNSIGNED_INT, 3.99, 3},
    {ZEL_SIGNED_INT, 3e9, -1294967296.0},
    {ZEL_SIGNED_INT, -2147483648.0, -2147483648.0},
    {ZEL_SIGNED_INT, 1e300, -1},  // saturates to 2^63-1 first
    {ZEL_FLOAT, 0.1, static_cast<double>(0.1f)},
    {ZEL_DOUBLE_FLOAT, 0.1, 0.1},
    {ZEL_COLOR, 1193046.9, 1193046.0},   // 0x123456
    {ZEL_COLOR, 17970262.0, 1193046.0},  // bits above 23 dropped
    {ZEL_COLOR, -1, 16777215.0},
};

RECORD_TEST(StoresTruncateAndKeepTheLowBits) {
    for (const StoreCase &c : kStoreCases) {
        SCOPED_TRACE(testing::Message() << zel_test::data_type_name(c.type) << " " << c.value);
        auto r = make<Kind>(3, 2, 2, c.type);
        // Aims at the last slice, 0 for an image and 1 for a volume. Together with x = 2 and y = 1
        // this is the last element, so a wrong row or slice offset cannot go unnoticed.
        const int z = Kind::depth(2) - 1;
        ASSERT_EQ(Kind::put(r.get(), 2, 1, z, c.value), 1);
        EXPECT_EQ(Kind::get(r.get(), 2, 1, z), c.read_back);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
    }
}

// The three bytes of a colour element lie one band apart.
RECORD_TEST(ColourIsPackedIntoThePlanes) {
    auto r = make<Kind>(2, 2, 2, ZEL_COLOR);
    // 4 bytes for the image and 8 for the volume, since a colour element takes one byte in each
    // plane.
    const int64_t plane = Kind::band_elements(r.get());
    std::memset(r->Mem, 0, static_cast<size_t>(3 * plane));
    const int z = Kind::depth(2) - 1;
    ASSERT_EQ(Kind::put(r.get(), 1, 0, z, 0x0A0B0C), 1);
    // Index of (1, 0, z) with 4 elements to a slice: 1 for the image, 5 for the volume. The three
    // bytes are then expected at 1, 5 and 9, or at 5, 13 and 21.
    const int64_t at = z * 4 + 1;
    const auto *b = static_cast<const uint8_t *>(r->Mem);
    for (int64_t i = 0; i < 3 * plane; ++i) {
        // The high byte of the value goes to the first plane and the low byte to the last. Every
        // other byte must still be 0, which shows that the store touched nothing else.
        const int expected = i == at               ? 0x0A
                             : i == at + plane     ? 0x0B
                             : i == at + 2 * plane ? 0x0C
                                                   : 0;
        EXPECT_EQ(b[i], expected) << i;
    }
    EXPECT_EQ(Kind::get(r.get(), 1, 0, z), 0x0A0B0C);
}

RECORD_TEST(AccessOutsideIsRefused) {
    auto r = make<Kind>(4, 3, 5, ZEL_SIGNED_SHORT);
    ASSERT_EQ(Kind::set(r.get(), 3), 1);
    // Starts with the two ends of the 16-bit coordinate range; the loop adds points that are wrong
    // on a single axis.
    std::vector<std::array<int, 3>> outside = {{-32768, 32767, 0}};
    for (int axis = 0; axis < Kind::kDims; ++axis) {
        // The nearest coordinates outside: one below the first and one past the last. On the x
        // axis of this record they are -1 and 4.
        for (int v : {-1, Kind::size(r.get(), axis)}) {
            std::array<int, 3> p = {0, 0, 0};
            p[axis] = v;
            outside.push_back(p);
        }
    }
    for (const auto &p : outside) {
        SCOPED_TRACE(testing::Message() << p[0] << "," << p[1] << "," << p[2]);
        // 0.0 is also a legal element value, so a caller can recognise a refused read only by the
        // error number.
        EXPECT_EQ(Kind::get(r.get(), p[0], p[1], p[2]), 0.0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        // Clears the error left by the read, so that the next check sees the one raised by the
        // write.
        ZEL_SetError(0, "No Error");
        EXPECT_EQ(Kind::put(r.get(), p[0], p[1], p[2], 9), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    }
    ZEL_SetError(0, "No Error");
    EXPECT_EQ(Kind::get_null(r.get()), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
    // The refused writes carried 9 while the buffer was filled with 3, so any write that got
    // through would show here.
    const auto *e = static_cast<const int16_t *>(r->Mem);
    for (int64_t i = 0; i < Kind::band_elements(r.get()); ++i)
        EXPECT_EQ(e[i], 3) << i;
}

// Neither access has a way to pass two components through one double, so both fail and report the
// data type, even for a point inside the record.
RECORD_TEST(ComplexElementsAreRefused) {
    auto r = make<Kind>(2, 2, 2, ZEL_COMPLEX);
    EXPECT_EQ(Kind::get(r.get(), 1, 1, 0), 0.0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
    EXPECT_EQ(Kind::put(r.get(), 1, 1, 0, 1.0), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
}

RECORD_TEST(ReadsResetTheErrorAndWritesKeepIt) {
    auto r = make<Kind>(2, 2, 2, ZEL_FLOAT);
    ZEL_SetError(ZEL_NO_MATCHING_INFO, "No Matching Info");
    // The write succeeds and still leaves the older error standing. This has to be checked before
    // the read, which clears it.
    EXPECT_EQ(Kind::put(r.get(), 1, 0, 0, 2.5), 1);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_MATCHING_INFO);
    EXPECT_EQ(Kind::get(r.get(), 1, 0, 0), 2.5);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
}

RECORD_TEST(WritesLeaveTheValueRange) {
    auto r = make<Kind>(2, 2, 2, ZEL_UNSIGNED_SHORT);
    ASSERT_EQ(Kind::set(r.get(), 5), 1);
    // Stores 900 while the keys still say 5 and 5. A single write does not refresh the range, so
    // after one the keys may no longer describe the elements.
    ASSERT_EQ(Kind::put(r.get(), 1, 1, 0, 900), 1);
    EXPECT_EQ(zel_test::numeric(r->Info, "MaximumDataValue"), 5.0);
    EXPECT_EQ(zel_test::numeric(r->Info, "MinimumDataValue"), 5.0);
}

// ---------------------------------------------------------------------------
// Fills

RECORD_TEST(FillSetsEveryElementOfEveryBandAndTheRange) {
    for (const TypeCase &t : zel_test::kAllTypes) {
        // Both values have a fraction and lie outside the range of the char and short types, so
        // truncation and the loss of high bits take part in the fill.
        for (double value : {300.7, -70000.25}) {
            SCOPED_TRACE(testing::Message() << t.name << " " << value);
            auto r = make<Kind>(5, 3, 4, t.type);
            // The one-element record serves as the reference. Its fill involves no long run of
            // elements, so a fault in filling many at once makes the two differ.
            auto one = make<Kind>(1, 1, 1, t.type);
            ASSERT_EQ(Kind::set(r.get(), value), 1);
            ASSERT_EQ(Kind::set(one.get(), value), 1);
            // Every element holds the bytes of the one-element fill.
            const int64_t n = Kind::band_elements(r.get());
            const auto *bytes = static_cast<const uint8_t *>(r->Mem);
            const auto *expected = static_cast<const uint8_t *>(one->Mem);
            // Mismatches are counted and checked once, which keeps a broken fill from printing one
            // failure per element.
            int64_t wrong = 0;
            for (int b = 0; b < t.bands; ++b) {
                for (int64_t v = 0; v < n; ++v) {
                    // Band b begins b * n elements into the large record but only b elements into
                    // the reference. For the colour volume n is 60, so element 2 of band 1 is byte
                    // 62 and is compared with reference byte 1.
                    wrong += std::memcmp(bytes + (b * n + v) * t.bytes, expected + b * t.bytes,
                                         static_cast<size_t>(t.bytes)) != 0;
                }
            }
            EXPECT_EQ(wrong, 0);
            if (t.type == ZEL_COMPLEX) {
                // A complex element holds its two floats side by side; the fill sets the first to
                // the value and the second to 0.
                EXPECT_EQ(static_cast<const float *>(r->Mem)[0], static_cast<float>(value));
                EXPECT_EQ(static_cast<const float *>(r->Mem)[1], 0.0f);
            } else if (t.type != ZEL_COLOR) {
                // The value every element holds, read back through the element read.
                Kind::put(one.get(), 0, 0, 0, value);
                // The reference has just been overwritten by an element write, so this ties the
                // two paths together: a fill and a write must convert the same value alike.
                EXPECT_EQ(Kind::get(r.get(), 4, 2, 0), Kind::get(one.get(), 0, 0, 0));
            }
            // The range keys hold the value as passed, for the single-band real types.
            const bool scalar = t.type != ZEL_COMPLEX && t.type != ZEL_COLOR;
            EXPECT_EQ(zel_test::has_key(r->Info, "MaximumDataValue"), scalar);
            EXPECT_EQ(zel_test::has_key(r->Info, "MinimumDataValue"), scalar);
            if (scalar) {
                // The keys are not reduced to the element type: an unsigned char record filled
                // with 300.7 holds 44, yet its keys read 300.7.
                EXPECT_EQ(zel_test::numeric(r->Info, "MaximumDataValue"), value);
                EXPECT_EQ(zel_test::numeric(r->Info, "MinimumDataValue"), value);
            }
        }
    }
}

RECORD_TEST(FillStoredValues) {
    // 21 elements for the image and 42 for the volume. Neither is a multiple of 4, 8 or 16, so a
    // fill working in such blocks has a remainder to handle.
    auto r = make<Kind>(7, 3, 2, ZEL_UNSIGNED_CHAR);
    ASSERT_EQ(Kind::set(r.get(), 300.7), 1);
    for (int64_t i = 0; i < Kind::band_elements(r.get()); ++i)
        EXPECT_EQ(static_cast<uint8_t *>(r->Mem)[i], 44);

    r = make<Kind>(7, 3, 2, ZEL_UNSIGNED_SHORT);
    ASSERT_EQ(Kind::set(r.get(), -1.0), 1);
    for (int64_t i = 0; i < Kind::band_elements(r.get()); ++i)
        EXPECT_EQ(static_cast<uint16_t *>(r->Mem)[i], 65535);

    // A depth of 1 gives both kinds the same 12 bytes, so a single table of expected planes serves
    // both.
    r = make<Kind>(2, 2, 1, ZEL_COLOR);
    ASSERT_EQ(Kind::set(r.get(), 0x0A0B0C), 1);
    const uint8_t planes[12] = {10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12};
    EXPECT_EQ(std::memcmp(r->Mem, planes, 12), 0);
}

// The range keys are put maximum first, then minimum; each put writes its
// entry at the front, so the minimum ends up first in the text.
RECORD_TEST(FillsAndScansPutTheMaximumThenTheMinimum) {
    auto r = make<Kind>(2, 2, 1, ZEL_SIGNED_SHORT);
    ASSERT_EQ(Kind::set(r.get(), 2.5), 1);
    // The elements are integers, yet the text keeps 2.5, the value passed to the fill.
    EXPECT_STREQ(r->Info, " MinimumDataValue=2.5 MaximumDataValue=2.5 ");
    const int16_t pixels[4] = {3, -4, 9, 0};
    // Writing through Mem bypasses the library, so the keys stay at 2.5 until the scan replaces
    // them. The exact text below also shows that the old entries are gone and not merely hidden
    // behind new ones.
    std::memcpy(r->Mem, pixels, sizeof pixels);
    double hi = 0, lo = 0;
    ASSERT_EQ(Kind::find(r.get(), &hi, &lo), 1);
    EXPECT_STREQ(r->Info, " MinimumDataValue=-4 MaximumDataValue=9 ");
}

RECORD_TEST(FillRefusesAnInvalidType) {
    for (int32_t invalid : {3, 512}) {
        auto r = make<Kind>(2, 2, 2, ZEL_FLOAT);
        // The type is changed on a finished record, so that it is the fill that refuses it and not
        // the creation.
        r->DataType = invalid;
        EXPECT_EQ(Kind::set(r.get(), 1.0), 0);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_DATATYPE);
        // Puts the real type back before the record is destroyed, so that its release does not run
        // with the invalid one.
        r->DataType = ZEL_FLOAT;
    }
}

// ---------------------------------------------------------------------------
// Value ranges

struct RangeCase {
    int32_t type;
    double low, high;  // placed at one element each; the rest lies between
};

// Every value is exact in its type, so the results can be compared without a tolerance. The
// unsigned int row depends on unsigned order: read as signed, 4294967295 would be -1 and come out
// as the minimum.
const RangeCase kRangeCases[] = {
    {ZEL_UNSIGNED_CHAR, 0, 255},
    {ZEL_SIGNED_CHAR, -128, 127},
    {ZEL_UNSIGNED_SHORT, 1, 65535},
    {ZEL_SIGNED_SHORT, -32768, 32767},
    {ZEL_UNSIGNED_INT, 2, 4294967295.0},  // unsigned order
    {ZEL_SIGNED_INT, -2147483648.0, 2147483647.0},
    {ZEL_FLOAT, -1099511627776.0, 8388607.5},
    {ZEL_DOUBLE_FLOAT, -1e15, 0.125},
};

// The extreme is found wherever it lies (first element, inside the blocks,
// in the tail after them, last element), in the type's own order.
RECORD_TEST(FindsTheExtremesAnywhere) {
    const int width = 37, height = 5;
    const int depth = Kind::depth(2);
    // Index of the last element: 184 for the image and 369 for the volume.
    const int last = width * height * depth - 1;
    const auto place = [&](typename Kind::Record *r, int index, double value) {
        const int plane = width * height;
        // Turns a running index into coordinates with 185 elements to a slice. Index 100 is (26,
        // 2, 0); index 369 leaves 184 within slice 1, which is (36, 4, 1).
        Kind::put(r, index % width, index % plane / width, index / plane, value);
    };
    for (const RangeCase &c : kRangeCases) {
        for (int position : {0, 1, 64, 100, 180, last}) {
            for (int other : {0, last}) {
                // With both on the same element the low value would overwrite the high one.
                if (other == position) continue;
                SCOPED_TRACE(testing::Message() << zel_test::data_type_name(c.type) << " "
                                                << position << " " << other);
                auto r = make<Kind>(width, height, 2, c.type);
                // The midpoint lies strictly between the ends, so neither extreme can come from
                // the fill.
                ASSERT_EQ(Kind::set(r.get(), (c.low + c.high) / 2), 1);
                place(r.get(), position, c.high);
                place(r.get(), other, c.low);
                double hi = 0, lo = 0;
                // An error is planted first to show that a successful scan resets it.
                ZEL_SetError(ZEL_NO_MATCHING_INFO, "No Matching Info");
                ASSERT_EQ(Kind::find(r.get(), &hi, &lo), 1);
                EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);
                EXPECT_EQ(hi, c.high);
                EXPECT_EQ(lo, c.low);
                // The fill had set both keys to the midpoint, so these checks prove that the scan
                // rewrote them.
                EXPECT_EQ(zel_test::numeric(r->Info, "MaximumDataValue"), c.high);
                EXPECT_EQ(zel_test::numeric(r->Info, "MinimumDataValue"), c.low);
            }
        }
    }
}

RECORD_TEST(ColourRangeConsidersTheLastElementOfEachPlane) {
    for (int band = 0; band < 3; ++band) {
        auto r = make<Kind>(3, 2, 4, ZEL_COLOR);
        const int64_t plane = Kind::band_elements(r.get());
        std::memset(r->Mem, 5, static_cast<size_t>(3 * plane));
        // Last byte of the chosen plane. The image has 6 bytes to a plane, which gives 5, 11 and
        // 17; the volume has 24, which gives 23, 47 and 71.
        static_cast<uint8_t *>(r->Mem)[band * plane + plane - 1] = 250;
        double hi = 0, lo = 0;
        ASSERT_EQ(Kind::find(r.get(), &hi, &lo), 1);
        // There is one range for all planes together, so a single high byte in any plane raises
        // the maximum.
        EXPECT_EQ(hi, 250) << band;
        EXPECT_EQ(lo, 5);
    }
}

// The expected results are those of a scan that starts from the first element and replaces an end
// only on a strict comparison. Since -0.0 equals 0.0, whichever zero comes first keeps its sign;
// since each comparison with NaN is false, a later NaN is passed over.
RECORD_TEST(RangeScanFollowsTheFirstElementForNaNAndSignedZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> values;
        float hi, lo;
        bool hi_negative, lo_negative;
    };
    // Long enough to go beyond a short scalar loop: the positive zero at 150 must not displace the
    // negative one from the start.
    std::vector<float> long_values(200, -0.0f);
    long_values[150] = 0.0f;
    std::vector<float> nan_later(200, 1.0f);
    // The 5 right after the NaN is the true maximum, so a scan that let the NaN into its running
    // result could lose it.
    nan_later[90] = nan;
    nan_later[91] = 5.0f;
    nan_later[199] = -2.0f;
    const Case cases[] = {
        {{-0.0f, 0.0f, -0.0f}, 0.0f, 0.0f, true, true},
        {{0.0f, -0.0f}, 0.0f, 0.0f, false, false},
        {{-3.0f, -0.0f, 0.0f, -5.0f}, 0.0f, -5.0f, true, true},
        {long_values, 0.0f, 0.0f, true, true},
        {nan_later, 5.0f, -2.0f, false, true},
    };
    for (const Case &c : cases) {
        const auto n = static_cast<int>(c.values.size());
        // One row of n elements, so the values lie in memory in the order listed for both kinds.
        auto r = make<Kind>(n, 1, 1, ZEL_FLOAT);
        std::memcpy(r->Mem, c.values.data(), c.values.size() * sizeof(float));
        double hi = 0, lo = 0;
        ASSERT_EQ(Kind::find(r.get(), &hi, &lo), 1);
        EXPECT_EQ(hi, c.hi);
        EXPECT_EQ(lo, c.lo);
        // The comparisons above treat the two zeros as equal, so the sign has to be checked
        // separately.
        EXPECT_EQ(std::signbit(hi), c.hi_negative);
        EXPECT_EQ(std::signbit(lo), c.lo_negative);
    }
    // A NaN first element stays as both ends.
    std::vector<float> nan_first(100, 2.0f);
    // With NaN as the starting value no later element ever compares greater or less, so the 99
    // values of 2 change nothing.
    nan_first[0] = nan;
    auto r = make<Kind>(100, 1, 1, ZEL_FLOAT);
    std::memcpy(r->Mem, nan_first.data(), 400);
    double hi = 0, lo = 0;
    ASSERT_EQ(Kind::find(r.get(), &hi, &lo), 1);
    EXPECT_TRUE(std::isnan(hi));
    EXPECT_TRUE(std::isnan(lo));
}

RECORD_TEST(RangeOfComplexIsUnsupported) {
    auto r = make<Kind>(2, 2, 2, ZEL_COMPLEX);
    // Values that no scan has produced, used to show that a refused call leaves the caller's
    // variables alone.
    double hi = 42, lo = 43;
    EXPECT_EQ(Kind::find(r.get(), &hi, &lo), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
    EXPECT_EQ(hi, 42);
    EXPECT_EQ(lo, 43);
    EXPECT_EQ(Kind::quick(r.get(), &hi, &lo), 0);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_UNSUPPORTED_OPERATION);
}

// The steps share one record and build on each other: a scan rewrites both keys, and the next step
// starts by spoiling them in a new way. Moving a step changes what the following ones test.
RECORD_TEST(QuickRangeTrustsOnlyAUsableCache) {
    auto r = make<Kind>(2, 2, 1, ZEL_SIGNED_SHORT);
    const int16_t pixels[4] = {-4, 8, 0, 3};
    std::memcpy(r->Mem, pixels, sizeof pixels);
    double hi = 0, lo = 0;

    // Both keys with minimum < maximum: taken as they are, no scan, and the
    // last error reset as by the reads of the keys.
    r->Info = ZEL_PutNumericInfo("MaximumDataValue", 10, r->Info);
    // The keys say 10 and 2 while the elements run from -4 to 8, so the result shows which of the
    // two was used.
    r->Info = ZEL_PutNumericInfo("MinimumDataValue", 2, r->Info);
    ZEL_SetError(ZEL_USER_INTERRUPT, "User Interrupt");
    ASSERT_EQ(Kind::quick(r.get(), &hi, &lo), 1);
    EXPECT_EQ(hi, 10);
    EXPECT_EQ(lo, 2);
    EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_NO_ERROR);

    // A minimum that is not numeric: scanned.
    r->Info = ZEL_PutStringInfo("MinimumDataValue", "low", r->Info);
    ASSERT_EQ(Kind::quick(r.get(), &hi, &lo), 1);
    EXPECT_EQ(hi, 8);
    EXPECT_EQ(lo, -4);

    // Only the maximum: scanned, and both written.
    r->Info = ZEL_PutNumericInfo("MaximumDataValue", 100, r->Info);
    // Unlike the put calls, whose result must be stored back into Info, this one is used for its
    // effect on the text alone.
    ZEL_RemoveInfo("MinimumDataValue", r->Info);
    ASSERT_EQ(Kind::quick(r.get(), &hi, &lo), 1);
    EXPECT_EQ(hi, 8);
    EXPECT_EQ(lo, -4);
    EXPECT_EQ(zel_test::numeric(r->Info, "MaximumDataValue"), 8);
    EXPECT_EQ(zel_test::numeric(r->Info, "MinimumDataValue"), -4);

    // A constant fill caches minimum == maximum, which is scanned again.
    ASSERT_EQ(Kind::set(r.get(), 6), 1);
    // Makes the cached pair of 6 and 6 outdated. Trusting it would miss the 11.
    Kind::put(r.get(), 1, 1, 0, 11);
    ASSERT_EQ(Kind::quick(r.get(), &hi, &lo), 1);
    EXPECT_EQ(hi, 11);
    EXPECT_EQ(lo, 6);

    // A colour fill writes no keys, so the quick range scans.
    auto colour = make<Kind>(2, 1, 1, ZEL_COLOR);
    ASSERT_EQ(Kind::set(colour.get(), 0x010203), 1);
    ASSERT_EQ(Kind::quick(colour.get(), &hi, &lo), 1);
    // The planes hold 1, 2 and 3, and the range is taken over those bytes, not over the packed
    // value 0x010203.
    EXPECT_EQ(hi, 3);
    EXPECT_EQ(lo, 1);

    // Unsigned ints in their own order.
    auto big = make<Kind>(50, 2, 2, ZEL_UNSIGNED_INT);
    ASSERT_EQ(Kind::set(big.get(), 7), 1);
    // Taken as a signed int, 3000000000 would be -1294967296 and be reported as the minimum
    // instead of the maximum.
    Kind::put(big.get(), 33, 1, Kind::depth(2) - 1, 3000000000.0);
    ASSERT_EQ(Kind::quick(big.get(), &hi, &lo), 1);
    EXPECT_EQ(hi, 3000000000.0);
    EXPECT_EQ(lo, 7);
}

// ---------------------------------------------------------------------------
// Copies

RECORD_TEST(CopiesEveryBandWithItsColormapAndInfo) {
    for (const TypeCase &t : zel_test::kAllTypes) {
        SCOPED_TRACE(t.name);
        auto source = pattern<Kind>(5, 3, 4, t.type);
        source->Info = ZEL_PutNumericInfo("Series", 8, source->Info);
        source->Colormap = ZEL_CreateColormap(8);
        // Without a destination the copy makes a new record, which the caller then owns.
        Held<typename Kind::Record> copy(Kind::copy(source.get(), nullptr));
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy.get(), source.get());
        EXPECT_EQ(copy->DataType, t.type);
        EXPECT_EQ(copy->Width, 5);
        EXPECT_EQ(copy->Height, 3);
        EXPECT_EQ(Kind::band_elements(copy.get()), Kind::band_elements(source.get()));
        // Compared as bytes because the pattern may form NaN in the floating types, which would
        // not compare equal to itself.
        EXPECT_EQ(
            std::memcmp(copy->Mem, source->Mem, static_cast<size_t>(all_bytes<Kind>(source.get()))),
            0);
        EXPECT_EQ(zel_test::numeric(copy->Info, "Series"), 8);
        ASSERT_NE(copy->Colormap, nullptr);
        // The copy has a colormap of its own, so destroying or changing one record leaves the
        // other's intact.
        EXPECT_NE(copy->Colormap, source->Colormap);
    }
}

RECORD_TEST(CopyOntoItselfIsTheSameRecord) {
    auto r = pattern<Kind>(3, 3, 2, ZEL_FLOAT);
    r->Info = ZEL_PutNumericInfo("Key", 1, r->Info);
    // The result is the pointer that `r` already owns. It must not go into a second Held, which
    // would destroy the record twice.
    EXPECT_EQ(Kind::copy(r.get(), r.get()), r.get());
    EXPECT_EQ(zel_test::numeric(r->Info, "Key"), 1);
}

RECORD_TEST(CopyReusesAMatchingDestination) {
    auto source = pattern<Kind>(3, 2, 2, ZEL_SIGNED_INT);
    source->Info = ZEL_PutNumericInfo("Shared", 1, source->Info);
    // Names that begin with a dot are private to their record: a copy does not carry them over,
    // and the destination keeps its own. The keys cover each combination: only in the source, only
    // in the destination, and in both, with 1 marking the source and 2 the destination.
    source->Info = ZEL_PutNumericInfo(".private", 1, source->Info);
    source->Info = ZEL_PutNumericInfo("Both", 1, source->Info);
    source->Info = ZEL_PutNumericInfo(".both", 1, source->Info);
    auto destination = make<Kind>(3, 2, 2, ZEL_SIGNED_INT);
    destination->Info = ZEL_PutNumericInfo("Own", 2, destination->Info);
    destination->Info = ZEL_PutNumericInfo(".mine", 2, destination->Info);
    destination->Info = ZEL_PutNumericInfo("Both", 2, destination->Info);
    destination->Info = ZEL_PutNumericInfo(".both", 2, destination->Info);
    destination->Colormap = ZEL_CreateColormap(4);

    auto *result = Kind::copy(source.get(), destination.get());
    // The destination fits in size and type, so it is filled in place and stays owned by
    // `destination`; `result` is only another name for it.
    ASSERT_EQ(result, destination.get());
    EXPECT_EQ(
        std::memcmp(result->Mem, source->Mem, static_cast<size_t>(all_bytes<Kind>(source.get()))),
        0);
    EXPECT_EQ(zel_test::numeric(result->Info, "Shared"), 1);
    EXPECT_EQ(zel_test::numeric(result->Info, "Own"), 2);
    EXPECT_EQ(zel_test::numeric(result->Info, ".mine"), 2);
    EXPECT_FALSE(zel_test::has_key(result->Info, ".private"));
    // On a conflict the source's public entry wins and the destination's
    // private one stays.
    EXPECT_EQ(zel_test::numeric(result->Info, "Both"), 1);
    EXPECT_EQ(zel_test::numeric(result->Info, ".both"), 2);
    EXPECT_EQ(result->Colormap, nullptr);  // the source has none
}

// The destination's old range described its old elements: a copy drops it,
// so that a quick range read cannot trust it for the copied ones.
RECORD_TEST(CopyIntoAReusedDestinationDropsItsOldRange) {
    auto source = pattern<Kind>(3, 2, 2, ZEL_SIGNED_INT);
    auto destination = make<Kind>(3, 2, 2, ZEL_SIGNED_INT);
    // The minimum lies below the maximum, which is just the kind of pair that a quick range read
    // accepts without a scan.
    destination->Info = ZEL_PutNumericInfo("MaximumDataValue", 5000, destination->Info);
    destination->Info = ZEL_PutNumericInfo("MinimumDataValue", -5000, destination->Info);
    auto *result = Kind::copy(source.get(), destination.get());
    ASSERT_EQ(result, destination.get());
    // The source has no range keys at this point, so nothing replaces the removed ones.
    EXPECT_FALSE(zel_test::has_key(result->Info, "MaximumDataValue"));
    EXPECT_FALSE(zel_test::has_key(result->Info, "MinimumDataValue"));

    // A source with a range of its own brings it.
    source->Info = ZEL_PutNumericInfo("MaximumDataValue", 7, source->Info);
    source->Info = ZEL_PutNumericInfo("MinimumDataValue", 1, source->Info);
    // Copies into the same destination again, now that the source has a range to pass on.
    result = Kind::copy(source.get(), destination.get());
    ASSERT_EQ(result, destination.get());
    EXPECT_EQ(zel_test::numeric(result->Info, "MaximumDataValue"), 7);
    EXPECT_EQ(zel_test::numeric(result->Info, "MinimumDataValue"), 1);
}

RECORD_TEST(CopyReplacesADestinationOfAnotherShape) {
    // Outlives the inner block, so that every record is gone before the counts are compared at the
    // end.
    HookScope hooks;  // counts the buffers made and released
    {
        auto source = pattern<Kind>(3, 2, 2, ZEL_UNSIGNED_SHORT);
        source->Colormap = ZEL_CreateColormap(8);
        source->Colormap->Red[5] = 99;
        source->Info = ZEL_PutNumericInfo("Shared", 1, source->Info);
        source->Info = ZEL_PutNumericInfo(".private", 1, source->Info);
        // The first shape has the same number of elements as the source, and the second differs
        // only in its type while keeping the same byte count. A match on buffer size alone would
        // wrongly reuse either.
        std::vector<std::tuple<int, int, int, int32_t>> shapes = {{2, 3, 2, ZEL_UNSIGNED_SHORT},
                                                                  {3, 2, 2, ZEL_SIGNED_SHORT}};
        // Only volumes can differ in depth alone. For an image the depth would become 1, the shape
        // would match, and the record would be reused instead of replaced.
        if constexpr (Kind::kDims == 3) shapes.emplace_back(3, 2, 3, ZEL_UNSIGNED_SHORT);
        for (auto [w, h, d, type] : shapes) {
            // Kept as a bare pointer because the copy takes over the destination and destroys it;
            // a Held would release it a second time.
            auto *other = Kind::create(nullptr, w, h, Kind::depth(d), type);
            // Read after `other` is made and just before the copy, so the difference below belongs
            // to the copy alone.
            const int released = CountingHooks::releases;
            Held<typename Kind::Record> result(Kind::copy(source.get(), other));
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(CountingHooks::releases, released + 1);  // `other` was destroyed
            EXPECT_EQ(result->Width, 3);
            EXPECT_EQ(result->DataType, ZEL_UNSIGNED_SHORT);
            EXPECT_EQ(Kind::band_elements(result.get()), Kind::band_elements(source.get()));
            EXPECT_EQ(std::memcmp(result->Mem, source->Mem,
                                  static_cast<size_t>(all_bytes<Kind>(source.get()))),
                      0);
            ASSERT_NE(result->Colormap, nullptr);
            EXPECT_NE(result->Colormap, source->Colormap);
            // Shows that the colormap's contents were copied, not just that a new one was made.
            EXPECT_EQ(result->Colormap->Red[5], 99);
            EXPECT_EQ(zel_test::numeric(result->Info, "Shared"), 1);
            EXPECT_FALSE(zel_test::has_key(result->Info, ".private"));
        }
    }
    // As many buffers were released as were made, so the replacements neither leaked nor were
    // freed twice.
    EXPECT_EQ(CountingHooks::allocations, CountingHooks::releases);
}

RECORD_TEST(FailedCopyDestroysTheDestination) {
    HookScope hooks;
    {
        auto source = pattern<Kind>(3, 2, 2, ZEL_FLOAT);
        // Its size differs from the source's, which forces the copy to allocate a replacement.
        auto *other = Kind::create(nullptr, 1, 1, 1, ZEL_FLOAT);
        const int released = CountingHooks::releases;
        // Set only after both records exist, so that it strikes the allocation made inside the
        // copy.
        CountingHooks::fail_next = true;  // the replacement cannot be made
        EXPECT_EQ(Kind::copy(source.get(), other), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_MALLOC_FAILED);
        // The destination is gone although the copy failed, so a caller must not use or free its
        // pointer after a null result.
        EXPECT_EQ(CountingHooks::releases, released + 1);

        // This one has the source's shape and could have been reused, yet a null source destroys
        // it all the same.
        auto *kept = Kind::create(nullptr, 3, 2, Kind::depth(2), ZEL_FLOAT);
        EXPECT_EQ(Kind::copy(nullptr, kept), nullptr);
        EXPECT_EQ(ZEL_GetErrorNumber(), ZEL_ILLEGAL_PARAMETER);
        // One release for `other` and one for `kept`; the source is still alive here.
        EXPECT_EQ(CountingHooks::releases, released + 2);
    }
    EXPECT_EQ(CountingHooks::allocations, CountingHooks::releases);
}

}  // namespace
