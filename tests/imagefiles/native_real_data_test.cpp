// A real brain volume through native files: the ch2 T1 template of Debian's
// mricron-data (181 x 217 x 181, unsigned 8-bit), and a signed 16-bit form
// of it whose bytes differ between the byte orders, written with every
// slice coding in both byte orders and read back voxel by voxel, as a whole
// volume and slice by slice in reverse order.  Wavelet slices are lossy:
// they must read back exactly as the codec's own round trip of the same
// slice gives them, and within a grey level or two of the original.  Small
// files built in code check that layout keys written beside compressed or
// block-written slices leave a file that reads back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "held.hpp"
#include "native_files.hpp"
#include "nifti_labels.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;
using zel_test::NativeCoding;
using zel_test::NativeOrder;

// The source volume as slices of the test's type.
struct Source {
    int32_t width = 0, height = 0, depth = 0;
    std::vector<uint8_t> ch2;  // the template's voxels, x fastest
    std::string error;
};

const Source &ch2_source() {
    static const Source source = [] {
        Source s;
        if (!zel_test::file_exists(zel_test::kCh2Template)) {
            s.error = "missing";
            return s;
        }
        zel_test::NiftiLabels n = zel_test::read_nifti_labels(zel_test::kCh2Template);
        s.error = n.error;
        s.width = n.width;
        s.height = n.height;
        s.depth = n.depth;
        s.ch2 = std::move(n.voxels);
        return s;
    }();
    return source;
}

// The 16-bit form: every grey level spread over both bytes, negative at the
// background, so a byte-order mistake changes every voxel.
int16_t short_value(uint8_t v) {
    return static_cast<int16_t>(v * 129 - 1000);
}

Held<ZEL_Image> source_slice(const Source &s, int32_t type, int32_t z) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, s.width, s.height, type));
    if (!image) return image;
    const size_t count = size_t(s.width) * size_t(s.height);
    const uint8_t *from = s.ch2.data() + count * size_t(z);
    if (type == ZEL_UNSIGNED_CHAR) {
        std::memcpy(image->Mem, from, count);
    } else {
        auto *to = static_cast<int16_t *>(image->Mem);
        std::transform(from, from + count, to, short_value);
    }
    return image;
}

struct Case {
    int32_t type;
    NativeCoding coding;
    NativeOrder order;
};

void PrintTo(const Case &c, std::ostream *out) {
    *out << zel_DataTypeNameFromInt(c.type) << ' ' << zel_test::coding_label(c.coding)
         << (c.order == NativeOrder::kBig ? " big-endian" : " little-endian");
}

std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    const Case &c = info.param;
    return std::string(c.type == ZEL_UNSIGNED_CHAR ? "uchar_" : "short_") +
           zel_test::coding_label(c.coding) + (c.order == NativeOrder::kBig ? "_big" : "_little");
}

// Steps fine enough to keep the slices close, coarse enough that the
// quantised coefficients fit the codec's 14-bit magnitudes.
zel_test::WaveletSettings wavelet_for(int32_t type) {
    return {3, type == ZEL_UNSIGNED_CHAR ? 1.0 : 16.0, false};
}

// The largest difference the wavelet slices may show at those steps: two of
// the template's grey levels, one for the 16-bit form (129 units).
int32_t wavelet_bound(int32_t type) {
    return type == ZEL_UNSIGNED_CHAR ? 2 : 129;
}

// The slice as the file should give it back.
Held<ZEL_Image> expected_slice(const Source &s, const Case &c, int32_t z) {
    Held<ZEL_Image> slice = source_slice(s, c.type, z);
    if (c.coding != NativeCoding::kWavelet || !slice) return slice;
    const zel_test::WaveletSettings w = wavelet_for(c.type);
    int32_t size = 0;
    slice->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", slice->Info);
    return Held<ZEL_Image>(
        ZEL_WaveletCompressAndDecompressImage(slice.get(), w.levels, 0, w.step, &size, nullptr));
}

int32_t largest_difference(const ZEL_Image *a, const ZEL_Image *b) {
    int32_t most = 0;
    const int32_t n = a->PixelsPerImage;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = a->DataType == ZEL_UNSIGNED_CHAR
                              ? static_cast<const uint8_t *>(a->Mem)[i]
                              : static_cast<const int16_t *>(a->Mem)[i];
        const int32_t y = b->DataType == ZEL_UNSIGNED_CHAR
                              ? static_cast<const uint8_t *>(b->Mem)[i]
                              : static_cast<const int16_t *>(b->Mem)[i];
        most = std::max(most, std::abs(x - y));
    }
    return most;
}

bool ch2_missing() {
    return ch2_source().error == "missing";
}

#define SKIP_WITHOUT_CH2()                                                             \
    if (ch2_missing())                                                                 \
        GTEST_SKIP() << zel_test::kCh2Template                                         \
                     << " is missing: install Debian's mricron-data to run this test"; \
    ASSERT_TRUE(ch2_source().error.empty()) << ch2_source().error

// A file in the test folder whose name holds the process number, so that
// test runs of several builds at once never share a file.
std::string scratch_name(const std::string &stem) {
    return ::testing::TempDir() + stem + "_" + std::to_string(getpid()) + ".zel";
}

// A test's file in the test folder, removed when the test ends.
class Ch2NativeFile : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_CH2();
        name_ = scratch_name("ch2_" + case_name(::testing::TestParamInfo<Case>(GetParam(), 0)));
    }
    void TearDown() override {
        if (!name_.empty()) std::remove(name_.c_str());
    }
    std::string name_;
};

class Ch2ShortRawBytes : public ::testing::TestWithParam<NativeOrder> {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_CH2();
        name_ = scratch_name(std::string("ch2_bytes_") +
                             (GetParam() == NativeOrder::kBig ? "big" : "little"));
    }
    void TearDown() override {
        if (!name_.empty()) std::remove(name_.c_str());
    }
    std::string name_;
};

TEST_P(Ch2NativeFile, EveryVoxelReadsBack) {
    const Source &s = ch2_source();
    const Case c = GetParam();
    {
        Held<ZEL_ImageFile> file(zel_test::create_native_file(
            name_, s.width, s.height, s.depth, c.type, c.coding, c.order, wavelet_for(c.type)));
        ASSERT_NE(file, nullptr) << ZEL_GetErrorMessage();
        for (int32_t z = 0; z < s.depth; ++z) {
            Held<ZEL_Image> slice = source_slice(s, c.type, z);
            slice->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", slice->Info);
            ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1)
                << "slice " << z << ": " << ZEL_GetErrorMessage();
        }
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1) << ZEL_GetErrorMessage();
    }
    // The template's background is flat: zlib and wavelet slices take less
    // than half the bytes of raw ones.
    const int64_t raw_bytes = int64_t{4096} + int64_t{s.width} * s.height * s.depth *
                                                  (c.type == ZEL_UNSIGNED_CHAR ? 1 : 2);
    const int64_t file_bytes = zel_test::native_file_size(name_);
    if (c.coding == NativeCoding::kZlib || c.coding == NativeCoding::kWavelet) {
        EXPECT_LT(file_bytes, raw_bytes / 2);
    }

    Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name_.c_str(), "r"));
    ASSERT_NE(file, nullptr) << ZEL_GetErrorMessage();
    ASSERT_EQ(file->DataType, c.type);
    const auto *state = static_cast<const ZEL_NativeFileData *>(file->FormatData);
    EXPECT_EQ(state->LittleEndian, c.order == NativeOrder::kLittle ? 1 : 0);
    const int32_t kind[] = {0, 2, 3, 1};
    for (int32_t k = 0; k < s.depth; ++k)
        ASSERT_EQ(state->SliceTable[k].Compression, kind[static_cast<int>(c.coding)]) << k;

    // The whole volume, then every slice in reverse order through seeks.
    Held<ZEL_Volume> volume(ZEL_ReadVolume(file.get(), 0, nullptr));
    ASSERT_NE(volume, nullptr) << ZEL_GetErrorMessage();
    ASSERT_EQ(volume->Depth, s.depth);
    Held<ZEL_Image> read;
    for (int32_t z = s.depth - 1; z >= 0; --z) {
        Held<ZEL_Image> want = expected_slice(s, c, z);
        ASSERT_NE(want, nullptr) << ZEL_GetErrorMessage();
        const size_t bytes = static_cast<size_t>(want->BytesPerImage);
        const auto *plane = static_cast<const uint8_t *>(volume->Mem) +
                            size_t(volume->ZTable[z]) * size_t(volume->BytesPerPixel);
        ASSERT_EQ(std::memcmp(plane, want->Mem, bytes), 0) << "volume, slice " << z;
        ASSERT_EQ(ZEL_SeekImageFile(file.get(), 0, z), 1);
        read.reset(ZEL_ReadImageFile(file.get(), read.release()));
        ASSERT_NE(read, nullptr) << ZEL_GetErrorMessage();
        ASSERT_EQ(std::memcmp(read->Mem, want->Mem, bytes), 0) << "slice " << z;
        if (c.coding == NativeCoding::kWavelet) {
            Held<ZEL_Image> original = source_slice(s, c.type, z);
            ASSERT_LE(largest_difference(read.get(), original.get()), wavelet_bound(c.type))
                << "slice " << z;
        }
    }
}

// The raw slices of the 16-bit files hold the values in the file's order.
TEST_P(Ch2ShortRawBytes, FollowTheFilesByteOrder) {
    const Case c{ZEL_SIGNED_SHORT, NativeCoding::kRaw, GetParam()};
    const Source &s = ch2_source();
    Held<ZEL_ImageFile> file(
        zel_test::create_native_file(name_, s.width, s.height, 1, c.type, c.coding, c.order));
    ASSERT_NE(file, nullptr) << ZEL_GetErrorMessage();
    const int32_t z = s.depth / 2;
    Held<ZEL_Image> slice = source_slice(s, c.type, z);
    ASSERT_EQ(ZEL_WriteImageFile(file.get(), slice.get()), 1) << ZEL_GetErrorMessage();
    ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1);

    std::FILE *f = std::fopen(name_.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    const size_t count = size_t(s.width) * size_t(s.height);
    std::vector<uint8_t> bytes(4096 + 2 * count);
    const size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ASSERT_EQ(got, bytes.size());
    const bool big = c.order == NativeOrder::kBig;
    EXPECT_EQ(
        std::string(bytes.begin(), bytes.begin() + 4096).find("Endian=Little") == std::string::npos,
        big);
    const uint8_t *from = s.ch2.data() + count * size_t(z);
    for (size_t i = 0; i < count; ++i) {
        const auto v = static_cast<uint16_t>(short_value(from[i]));
        const uint8_t first = big ? uint8_t(v >> 8) : uint8_t(v & 0xFF);
        const uint8_t second = big ? uint8_t(v & 0xFF) : uint8_t(v >> 8);
        ASSERT_EQ(bytes[4096 + 2 * i], first) << i;
        ASSERT_EQ(bytes[4096 + 2 * i + 1], second) << i;
    }
}

std::vector<Case> all_cases() {
    std::vector<Case> cases;
    for (int32_t type : {ZEL_UNSIGNED_CHAR, ZEL_SIGNED_SHORT}) {
        for (NativeCoding coding : {NativeCoding::kRaw, NativeCoding::kZlib,
                                    NativeCoding::kRunLength, NativeCoding::kWavelet}) {
            for (NativeOrder order : {NativeOrder::kLittle, NativeOrder::kBig})
                cases.push_back({type, coding, order});
        }
    }
    return cases;
}

// Layout keys beside compressed or block-written slices: a file whose
// header says ".CONTIG" (any non-zero ".InterlaceType") and colour slices
// written with ".BYSLICE" must give back every slice as it was written.
struct LayoutCase {
    const char *label;
    int32_t type;
    const char *key;  // ".InterlaceType" numeric, anything else "YES"
    double value;
    NativeCoding coding;
};

void PrintTo(const LayoutCase &c, std::ostream *out) {
    *out << c.label;
}

// Slice z of a small file: every byte a different function of its place.
Held<ZEL_Image> layout_slice(int32_t type, int32_t z) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 40, 30, type));
    auto *bytes = static_cast<uint8_t *>(image->Mem);
    const int64_t n = int64_t{image->BytesPerImage} * (type == ZEL_COLOR ? 3 : 1);
    for (int64_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + z * 13 + i / 50);
    return image;
}

class LayoutKeys : public ::testing::TestWithParam<LayoutCase> {
  protected:
    void SetUp() override { name_ = scratch_name(std::string("layout_") + GetParam().label); }
    void TearDown() override { std::remove(name_.c_str()); }
    std::string name_;
};

TEST_P(LayoutKeys, SlicesReadBackAsWritten) {
    const LayoutCase c = GetParam();
    const int32_t depth = 4;
    {
        Held<ZEL_ImageFile> file(zel_test::create_native_file(name_, 40, 30, depth, c.type,
                                                              c.coding, NativeOrder::kLittle));
        ASSERT_NE(file, nullptr) << ZEL_GetErrorMessage();
        file->Info = std::strcmp(c.key, ".InterlaceType") == 0
                         ? ZEL_PutNumericInfo(c.key, c.value, file->Info)
                         : ZEL_PutStringInfo(c.key, "YES", file->Info);
        for (int32_t z = 0; z < depth; ++z) {
            ASSERT_EQ(ZEL_WriteImageFile(file.get(), layout_slice(c.type, z).get()), 1)
                << ZEL_GetErrorMessage();
        }
        ASSERT_EQ(ZEL_CloseImageFile(file.release()), 1) << ZEL_GetErrorMessage();
    }
    Held<ZEL_ImageFile> file(ZEL_OpenImageFile(name_.c_str(), "r"));
    ASSERT_NE(file, nullptr) << ZEL_GetErrorMessage();
    Held<ZEL_Image> read;
    for (int32_t z = 0; z < depth; ++z) {
        read.reset(ZEL_ReadImageFile(file.get(), read.release()));
        ASSERT_NE(read, nullptr) << "slice " << z << ": " << ZEL_GetErrorMessage();
        Held<ZEL_Image> want = layout_slice(c.type, z);
        const auto bytes = static_cast<size_t>(want->BytesPerImage) * (c.type == ZEL_COLOR ? 3 : 1);
        EXPECT_EQ(std::memcmp(read->Mem, want->Mem, bytes), 0) << "slice " << z;
    }
}

const LayoutCase kLayoutCases[] = {
    {"short_interlace1_zlib", ZEL_SIGNED_SHORT, ".InterlaceType", 1, NativeCoding::kZlib},
    {"short_interlace1_runlength", ZEL_SIGNED_SHORT, ".InterlaceType", 1, NativeCoding::kRunLength},
    {"colour_interlace2_zlib", ZEL_COLOR, ".InterlaceType", 2, NativeCoding::kZlib},
    {"colour_byslice_raw", ZEL_COLOR, ".BYSLICE", 0, NativeCoding::kRaw},
};

INSTANTIATE_TEST_SUITE_P(Native, LayoutKeys, ::testing::ValuesIn(kLayoutCases),
                         [](const ::testing::TestParamInfo<LayoutCase> &info) {
                             return std::string(info.param.label);
                         });

INSTANTIATE_TEST_SUITE_P(Ch2, Ch2NativeFile, ::testing::ValuesIn(all_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Ch2, Ch2ShortRawBytes,
                         ::testing::Values(NativeOrder::kLittle, NativeOrder::kBig),
                         [](const ::testing::TestParamInfo<NativeOrder> &info) {
                             return info.param == NativeOrder::kBig ? "big" : "little";
                         });

}  // namespace
