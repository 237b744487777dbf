// Builds binary files in tests: big-endian words, shorts, floats and raw
// bytes appended one after another, and a scratch folder that is removed
// with everything in it when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zel_test {

class BigEndianWriter {
  public:
    BigEndianWriter &u8(uint8_t v) {
        bytes_.push_back(v);
        return *this;
    }
    BigEndianWriter &u16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(uint8_t(v)); }
    BigEndianWriter &u32(uint32_t v) {
        return u16(static_cast<uint16_t>(v >> 16)).u16(static_cast<uint16_t>(v));
    }
    BigEndianWriter &i16(int16_t v) { return u16(static_cast<uint16_t>(v)); }
    BigEndianWriter &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    BigEndianWriter &f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
    BigEndianWriter &raw(std::string_view text) {
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        return *this;
    }
    BigEndianWriter &raw(const std::vector<uint8_t> &more) {
        bytes_.insert(bytes_.end(), more.begin(), more.end());
        return *this;
    }
    // `text`, padded with `fill` bytes to `size` (text may hold zeros).
    BigEndianWriter &padded(std::string_view text, size_t size, uint8_t fill = 0) {
        raw(text.substr(0, size));
        for (size_t i = text.size(); i < size; ++i)
            u8(fill);
        return *this;
    }

    const std::vector<uint8_t> &bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }

  private:
    std::vector<uint8_t> bytes_;
};

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zel-test-XXXXXX").string();
        if (char *made = mkdtemp(pattern.data())) path_ = made;
        EXPECT_FALSE(path_.empty());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    std::string path(std::string_view name) const { return path_ + "/" + std::string(name); }
    const std::string &folder() const { return path_; }

    // Writes `bytes` to the file `name` in the folder; returns its path.
    std::string write(std::string_view name, const std::vector<uint8_t> &bytes) const {
        const std::string file = path(name);
        std::FILE *stream = std::fopen(file.c_str(), "wb");
        EXPECT_NE(stream, nullptr) << file;
        if (!stream) return file;
        if (!bytes.empty()) {
            EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), stream), bytes.size());
        }
        EXPECT_EQ(std::fclose(stream), 0);
        return file;
    }

    // The bytes of the file `name` (empty when it cannot be read).
    std::vector<uint8_t> read(std::string_view name) const {
        std::vector<uint8_t> bytes;
        std::FILE *stream = std::fopen(path(name).c_str(), "rb");
        if (!stream) return bytes;
        for (int c; (c = std::fgetc(stream)) != EOF;)
            bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(stream);
        return bytes;
    }

    // The names of the entries of the folder.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        return names;
    }

  private:
    std::string path_;
};

}  // namespace zel_test
