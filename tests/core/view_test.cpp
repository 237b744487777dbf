// Views of images and volumes: sizes, strides, rows by the offset tables,
// bands, and the typed view's element pointers.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/pixel.hpp"
#include "core/view.hpp"
#include "held.hpp"
#include "zel/zel.h"

namespace {

using zel_test::Held;

TEST(RecordView, OfAVolume) {
    Held<ZEL_Volume> volume(ZEL_CreateVolume(nullptr, 4, 3, 5, ZEL_COLOR));
    const zel::RecordView v = zel::view_of(*volume);
    EXPECT_EQ(v.mem, volume->Mem);
    EXPECT_EQ(v.width(), 4);
    EXPECT_EQ(v.height(), 3);
    EXPECT_EQ(v.depth(), 5);
    EXPECT_EQ(v.bands(), 3);
    EXPECT_EQ(v.row_stride(), 4);
    EXPECT_EQ(v.band_stride(), 60);
    EXPECT_EQ(v.elements_per_band(), 60);
    EXPECT_EQ(v.row(2, 4), 4 * 12 + 2 * 4);
    EXPECT_EQ(v.band(2), 120);
    EXPECT_TRUE(v.contains(3, 2, 4));
    for (const auto &p : {std::array<int64_t, 3>{-1, 0, 0},
                          {4, 0, 0},
                          {0, -1, 0},
                          {0, 3, 0},
                          {0, 0, -1},
                          {0, 0, 5}}) {
        EXPECT_FALSE(v.contains(p[0], p[1], p[2]));
    }
}

TEST(RecordView, OfAnImageIsOneSlice) {
    Held<ZEL_Image> image(ZEL_CreateImage(nullptr, 4, 3, ZEL_SIGNED_SHORT));
    const zel::ConstRecordView v = zel::view_of(static_cast<const ZEL_Image &>(*image));
    EXPECT_EQ(v.depth(), 1);
    EXPECT_EQ(v.bands(), 1);
    EXPECT_EQ(v.ztable, nullptr);
    EXPECT_EQ(v.band_stride(), 12);
    EXPECT_EQ(v.row(2, 0), 8);
    EXPECT_FALSE(v.contains(0, 0, 1));
}

// Rows follow the record's own tables, not a computed stride.
TEST(RecordView, RowsComeFromTheOffsetTables) {
    Held<ZEL_Volume> volume(ZEL_CreateVolume(nullptr, 2, 2, 2, ZEL_UNSIGNED_CHAR));
    volume->YTable[1] = 3;
    volume->ZTable[1] = 5;
    EXPECT_EQ(zel::view_of(*volume).row(1, 1), 8);
}

TEST(RecordView, TypedRowsAndBands) {
    Held<ZEL_Volume> volume(ZEL_CreateVolume(nullptr, 4, 3, 2, ZEL_COLOR));
    const zel::View<zel::ColorTag> v(zel::view_of(*volume));
    auto *bytes = static_cast<uint8_t *>(volume->Mem);
    EXPECT_EQ(v.row(1, 1), bytes + 12 + 4);
    EXPECT_EQ(v.row(1, 1, 2), bytes + 48 + 12 + 4);
    EXPECT_EQ(v.band(1), bytes + 24);
    v.at(3, 2, 1, 1) = 77;
    EXPECT_EQ(bytes[24 + 12 + 8 + 3], 77);
    const zel::View<zel::ColorTag, const void> read(zel::ConstRecordView(zel::view_of(*volume)));
    EXPECT_EQ(read.at(3, 2, 1, 1), 77);
    EXPECT_EQ(read.width(), 4);
}

TEST(RecordView, BandsOfEveryCode) {
    EXPECT_EQ(zel::bands_of(ZEL_COLOR), 3);
    for (int32_t type : {ZEL_UNSIGNED_CHAR, ZEL_COMPLEX, ZEL_DOUBLE_FLOAT, 3})
        EXPECT_EQ(zel::bands_of(type), 1);
}

}  // namespace
