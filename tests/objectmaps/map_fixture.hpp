// Small object maps and label volumes drawn in code for the object-map
// tests, and a progress callback that asks to stop after a number of calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "held.hpp"
#include "zel/zel.h"

namespace zel_test {

using Map = Held<ZEL_ObjectMap>;
using Volume = Held<ZEL_Volume>;

inline uint8_t &label_at(ZEL_Volume *v, int32_t x, int32_t y, int32_t z) {
    return static_cast<uint8_t *>(v->Mem)[v->ZTable[z] + v->YTable[y] + x];
}

// Fills an 8-bit volume from f(x, y, z).
inline void draw(ZEL_Volume *v, const std::function<int(int32_t, int32_t, int32_t)> &f) {
    for (int32_t z = 0; z < v->Depth; ++z) {
        for (int32_t y = 0; y < v->Height; ++y) {
            for (int32_t x = 0; x < v->Width; ++x)
                label_at(v, x, y, z) = static_cast<uint8_t>(f(x, y, z));
        }
    }
}

// An 8-bit volume drawn by f.
inline Volume labels_volume(int32_t w, int32_t h, int32_t d,
                            const std::function<int(int32_t, int32_t, int32_t)> &f) {
    Volume v(ZEL_CreateVolume(nullptr, w, h, d, ZEL_UNSIGNED_CHAR));
    EXPECT_NE(v, nullptr);
    if (v) draw(v.get(), f);
    return v;
}

// A map of `objects` objects whose current labels are drawn by f.
inline Map drawn_map(int32_t w, int32_t h, int32_t d, int32_t objects,
                     const std::function<int(int32_t, int32_t, int32_t)> &f) {
    Map map(ZEL_CreateObjectMap(w, h, d));
    EXPECT_NE(map, nullptr);
    if (!map) return map;
    while (map->NumberOfObjects < objects)
        EXPECT_EQ(ZEL_AddObject(map.get()), 1);
    draw(map->Volume, f);
    return map;
}

// Every label of a volume in buffer order.
inline std::vector<uint8_t> labels_of(const ZEL_Volume *v) {
    std::vector<uint8_t> out;
    for (int32_t z = 0; z < v->Depth; ++z) {
        for (int32_t y = 0; y < v->Height; ++y) {
            for (int32_t x = 0; x < v->Width; ++x)
                out.push_back(
                    static_cast<const uint8_t *>(v->Mem)[v->ZTable[z] + v->YTable[y] + x]);
        }
    }
    return out;
}

// Rows of a one-slice label volume as text, one digit (or letter) per
// voxel: easy to compare with a drawing.
inline std::vector<std::string> rows_of(const ZEL_Volume *v, int32_t z = 0) {
    std::vector<std::string> rows;
    for (int32_t y = 0; y < v->Height; ++y) {
        std::string row;
        for (int32_t x = 0; x < v->Width; ++x) {
            const int label = label_at(const_cast<ZEL_Volume *>(v), x, y, z);
            row += label < 10 ? static_cast<char>('0' + label) : label == 255 ? '#' : '?';
        }
        rows.push_back(row);
    }
    return rows;
}

// Draws a one-slice volume from rows of digits ('#' is 255).
inline void draw_rows(ZEL_Volume *v, const std::vector<std::string> &rows, int32_t z = 0) {
    for (int32_t y = 0; y < v->Height; ++y) {
        for (int32_t x = 0; x < v->Width; ++x) {
            const char c = rows[y][x];
            label_at(v, x, y, z) = static_cast<uint8_t>(c == '#' ? 255 : c - '0');
        }
    }
}

// Installs a progress callback that answers 1 to the first `allowed` calls
// and 0 afterwards; removed again at the end of the scope.
class StopAfter {
  public:
    explicit StopAfter(int allowed) {
        remaining() = allowed;
        calls() = 0;
        ZEL_Progress(-12345);  // forget the last percent, so every call reaches us
        ZEL_ProgressFunction(&StopAfter::callback);
    }
    ~StopAfter() {
        ZEL_ProgressFunction(nullptr);
        ZEL_Progress(-12345);
    }
    StopAfter(const StopAfter &) = delete;
    StopAfter &operator=(const StopAfter &) = delete;
    static int &calls() {
        static int n = 0;
        return n;
    }

  private:
    static int &remaining() {
        static int n = 0;
        return n;
    }
    static int32_t callback(int32_t) {
        ++calls();
        return remaining()-- > 0 ? 1 : 0;
    }
};

}  // namespace zel_test
