// A bounded cursor over outside bytes (file headers, coded buffers, record
// tables).  Every read is checked against the bytes that are there: a read
// past the end fails, and the failure is sticky, so a parser reads its
// fields one after another and checks once (or per field) instead of after
// every read:
//
//   zel::ByteReader in(bytes, ZEL_IMAGE_READ_FAILED, zel::ByteOrder::kBig);
//   const int32_t width = in.i32();
//   const int32_t height = in.i32();
//   if (!in.ok()) return in.error();
//
// Once failed, every read returns 0 (or fills its output with zeros), skip
// and seek do nothing and remaining() is 0.  The reader never allocates.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace zel {

enum class ByteOrder : uint8_t { kLittle, kBig };

class ByteReader {
  public:
    // `error` is the number the reader reports once it has failed (the
    // caller's read or corrupt-file error); it must not be 0.  `order` is
    // the byte order of the reads that name none.
    ByteReader(std::span<const uint8_t> bytes, int32_t error,
               ByteOrder order = ByteOrder::kLittle) noexcept
        : bytes_(bytes), error_(error), order_(order) {}

    bool ok() const { return !failed_; }
    // 0 while the reader is good, the caller's error once it failed.
    int32_t error() const { return failed_ ? error_ : 0; }
    // Marks the input as bad, for fields that were read but make no sense
    // (a count beyond the bytes left, a negative size).
    void fail() {
        failed_ = true;
        position_ = bytes_.size();
    }

    size_t size() const { return bytes_.size(); }
    size_t offset() const { return position_; }
    size_t remaining() const { return bytes_.size() - position_; }

    ByteOrder order() const { return order_; }
    void set_order(ByteOrder order) { order_ = order; }

    // Moves to `offset` from the start; an offset beyond the end fails.
    bool seek(size_t offset) {
        if (failed_ || offset > bytes_.size()) return fail_false();
        position_ = offset;
        return true;
    }
    bool skip(size_t count) {
        const uint8_t *p = nullptr;
        return advance(count, &p);
    }

    uint8_t u8() {
        const uint8_t *p = nullptr;
        return advance(1, &p) ? *p : 0;
    }
    uint16_t u16(ByteOrder order) { return static_cast<uint16_t>(field(2, order)); }
    uint32_t u32(ByteOrder order) { return static_cast<uint32_t>(field(4, order)); }
    uint64_t u64(ByteOrder order) { return field(8, order); }
    int16_t i16(ByteOrder order) { return static_cast<int16_t>(u16(order)); }
    int32_t i32(ByteOrder order) { return static_cast<int32_t>(u32(order)); }
    float f32(ByteOrder order) { return std::bit_cast<float>(u32(order)); }
    double f64(ByteOrder order) { return std::bit_cast<double>(u64(order)); }

    uint16_t u16() { return u16(order_); }
    uint32_t u32() { return u32(order_); }
    uint64_t u64() { return u64(order_); }
    int16_t i16() { return i16(order_); }
    int32_t i32() { return i32(order_); }
    float f32() { return f32(order_); }
    double f64() { return f64(order_); }

    // Copies the next out.size() bytes into `out`; on a short input `out` is
    // zero-filled and the reader fails.
    bool read(std::span<uint8_t> out) {
        const uint8_t *p = nullptr;
        if (!advance(out.size(), &p)) {
            if (!out.empty()) std::memset(out.data(), 0, out.size());
            return false;
        }
        if (!out.empty()) std::memcpy(out.data(), p, out.size());
        return true;
    }

    // The next `count` bytes without copying (valid as long as the input);
    // an empty span and a failed reader on a short input.
    std::span<const uint8_t> take(size_t count) {
        const uint8_t *p = nullptr;
        return advance(count, &p) ? std::span<const uint8_t>(p, count) : std::span<const uint8_t>();
    }

    // The bytes not read yet.
    std::span<const uint8_t> rest() const { return bytes_.subspan(position_); }

  private:
    bool fail_false() {
        fail();
        return false;
    }

    // Points *p at the next `count` bytes and moves past them; false (and
    // failed) when fewer are left.
    bool advance(size_t count, const uint8_t **p) {
        if (failed_ || count > remaining()) return fail_false();
        *p = bytes_.data() + position_;
        position_ += count;
        return true;
    }

    uint64_t field(size_t width, ByteOrder order) {
        const uint8_t *p = nullptr;
        if (!advance(width, &p)) return 0;
        uint64_t value = 0;
        for (size_t i = 0; i < width; ++i) {
            const size_t at = order == ByteOrder::kBig ? i : width - 1 - i;
            value = value << 8 | p[at];
        }
        return value;
    }

    std::span<const uint8_t> bytes_;
    size_t position_ = 0;
    int32_t error_;
    ByteOrder order_;
    bool failed_ = false;
};

}  // namespace zel
