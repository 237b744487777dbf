// Images and volumes for the sampler tests and the sampler benchmark, built
// in memory: the records with their row and slice tables, filled from a
// function of the position.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/pixel.hpp"
#include "zel/zel.h"

namespace sampler_test {

// The value of band b at (x, y, z).
using ValueFunction = std::function<double(int x, int y, int z, int band)>;

// The record's Mem, YTable and ZTable point into this object's own vectors, so they are valid only
// while it lives.
class TestVolume {
  public:
    TestVolume(int32_t width, int32_t height, int32_t depth, int32_t type,
               const ValueFunction &value) {
        const int32_t bytes = ZEL_DataTypeToBytes(type);
        const int32_t bands = ZEL_DataTypeToBands(type);
        const int64_t voxels = int64_t{width} * height * depth;
        // Room for one plane per band plus 8 spare bytes, so the buffer is not empty even when an
        // axis is 0. Zero filling also gives the samples that the fill below skips a defined
        // value.
        storage_.assign(static_cast<size_t>(voxels * bytes * bands + 8), 0);
        ytable_.resize(height);
        ztable_.resize(depth);
        // Both tables hold offsets in samples, not bytes: with width 5 and height 4, row 2 starts
        // at 10 and slice 2 at 40.
        for (int32_t y = 0; y < height; ++y)
            ytable_[y] = y * width;
        for (int32_t z = 0; z < depth; ++z)
            ztable_[z] = z * width * height;
        volume_.Mem = storage_.data();
        volume_.DataType = type;
        volume_.Width = width;
        volume_.Height = height;
        volume_.Depth = depth;
        volume_.BytesPerPixel = bytes;
        volume_.BytesPerLine = width * bytes;
        // These size fields cover a single band and are int32 products, so the dimensions must be
        // small enough not to overflow.
        volume_.BytesPerImage = width * height * bytes;
        volume_.PixelsPerImage = width * height;
        volume_.BytesPerVolume = static_cast<int32_t>(voxels * bytes);
        volume_.VoxelsPerVolume = static_cast<int32_t>(voxels);
        volume_.ZTable = ztable_.data();
        volume_.YTable = ytable_.data();
        zel::dispatch(type, [&](auto tag) {
            using Tag = decltype(tag);
            using T = typename Tag::Element;
            // Complex records get no values from the function and stay all zero.
            if constexpr (!Tag::is_complex) {
                auto *e = reinterpret_cast<T *>(storage_.data());
                for (int b = 0; b < Tag::bands; ++b) {
                    for (int32_t z = 0; z < depth; ++z) {
                        for (int32_t y = 0; y < height; ++y) {
                            for (int32_t x = 0; x < width; ++x) {
                                // Bands are stored as whole planes one after another. In a 5 x 4 x
                                // 3 volume (60 voxels), band 1 at (2, 1, 1) is element 60 + 20 + 5
                                // + 2 = 87.
                                e[b * voxels + ztable_[z] + ytable_[y] + x] =
                                    zel::store_truncate<T>(value(x, y, z, b));
                            }
                        }
                    }
                }
            }
        });
    }
    // A copied record would still point into the source's vectors.
    TestVolume(const TestVolume &) = delete;
    TestVolume &operator=(const TestVolume &) = delete;

    const ZEL_Volume *get() const { return &volume_; }
    // Changing a size through this pointer leaves the samples and tables as built.
    ZEL_Volume *get() { return &volume_; }

  private:
    std::vector<unsigned char> storage_;
    std::vector<int32_t> ytable_;
    std::vector<int32_t> ztable_;
    ZEL_Volume volume_{};
};

class TestImage {
  public:
    // An image is built as a volume of depth 1, with z always 0 in the value function.
    TestImage(int32_t width, int32_t height, int32_t type, const ValueFunction &value)
        : planes_(width, height, 1, type, value) {
        const ZEL_Volume &v = *planes_.get();
        image_.Mem = v.Mem;
        image_.DataType = type;
        image_.Width = width;
        image_.Height = height;
        image_.BytesPerPixel = v.BytesPerPixel;
        image_.BytesPerLine = v.BytesPerLine;
        image_.BytesPerImage = v.BytesPerImage;
        image_.PixelsPerImage = v.PixelsPerImage;
        image_.YTable = v.YTable;
    }

    const ZEL_Image *get() const { return &image_; }

  private:
    // Owns the samples and row table that image_ borrows; being non-copyable, it makes TestImage
    // non-copyable too.
    TestVolume planes_;
    ZEL_Image image_{};
};

}  // namespace sampler_test
