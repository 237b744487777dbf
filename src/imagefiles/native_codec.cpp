// The native file's slice codecs (byte order, run-length, zlib), its stream
// access and its debug lines.
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "core/number_text.hpp"
#include "imagefiles/native_format.hpp"

namespace zel {

// The vector owns the entries and data.SliceTable only points into its storage, so both are set
// here together. Code that reallocates the vector elsewhere would leave the public pointer
// dangling. `count` excludes the two extra entries that the driver keeps behind the slices.
void NativeState::set_table(std::vector<ZEL_SliceTableEntry> entries, int32_t count,
                            int32_t depth) {
    table = std::move(entries);
    table_depth = depth;
    data.SliceTable = table.data();
    data.Entries = count;
}

// ---- byte order -------------------------------------------------------------

namespace {

template <size_t Width>
void reverse_each(uint8_t *bytes, int64_t count) {
    // Swaps the outer bytes and moves inwards: with Width 4, bytes 0 and 3 change places, then 1
    // and 2. Working on single bytes needs no alignment of the buffer.
    for (int64_t i = 0; i < count; ++i) {
        uint8_t *p = bytes + i * static_cast<int64_t>(Width);
        for (size_t a = 0, b = Width - 1; a < b; ++a, --b) {
            const uint8_t t = p[a];
            p[a] = p[b];
            p[b] = t;
        }
    }
}

}  // namespace

bool has_byte_order(int32_t type) {
    return type != ZEL_UNSIGNED_CHAR && type != ZEL_SIGNED_CHAR && type != ZEL_COLOR;
}

void swap_slice(uint8_t *bytes, int64_t count, int32_t type) {
    switch (type) {
        case ZEL_UNSIGNED_SHORT:
        case ZEL_SIGNED_SHORT:
            reverse_each<2>(bytes, count);
            break;
        case ZEL_UNSIGNED_INT:
        case ZEL_SIGNED_INT:
        case ZEL_FLOAT:
            reverse_each<4>(bytes, count);
            break;
        case ZEL_COMPLEX:
            // A complex pixel is two 4-byte floats, each reversed on its own, so 3 pixels mean 6
            // reversals. Reversing 8 bytes at once would also exchange the two parts.
            reverse_each<4>(bytes, 2 * count);
            break;
        case ZEL_DOUBLE_FLOAT:
            reverse_each<8>(bytes, count);
            break;
        default:
            break;
    }
}

// ---- run-length -------------------------------------------------------------

void run_length_encode(std::span<const uint8_t> in, std::vector<uint8_t> &out) {
    // The worst case is input without equal neighbours, where each byte becomes a pair. The output
    // is appended, so the caller clears `out` when it wants this slice alone.
    out.reserve(out.size() + 2 * in.size());
    for (size_t i = 0; i < in.size();) {
        const uint8_t value = in[i];
        size_t run = 1;
        // The run length must fit one byte, so longer runs are split: 300 equal bytes become the
        // pairs (255, v) and (45, v).
        while (run < 255 && i + run < in.size() && in[i + run] == value)
            ++run;
        out.push_back(static_cast<uint8_t>(run));
        out.push_back(value);
        i += run;
    }
}

bool run_length_decode(std::span<const uint8_t> in, std::span<uint8_t> out) {
    if (in.size() % 2 != 0) return false;
    size_t filled = 0;
    for (size_t i = 0; i < in.size(); i += 2) {
        const size_t count = in[i];
        // `filled` never exceeds out.size(), so the subtraction cannot wrap, and the check comes
        // before memset touches the output. A zero count is refused; the encoder never produces
        // one.
        if (count == 0 || count > out.size() - filled) return false;
        std::memset(out.data() + filled, in[i + 1], count);
        filled += count;
    }
    // Data that ends early is an error too: the pairs must fill the output exactly. Empty input
    // therefore decodes only into an empty output.
    return filled == out.size();
}

// ---- zlib -------------------------------------------------------------------

bool zlib_compress(std::span<const uint8_t> in, std::vector<uint8_t> &out) {
    // compressBound gives the largest size the result can have, so the buffer is large enough
    // before compress runs. The second resize trims it to the bytes really written.
    uLongf length = compressBound(static_cast<uLong>(in.size()));
    out.resize(length);
    if (compress(out.data(), &length, in.data(), static_cast<uLong>(in.size())) != Z_OK) {
        return false;
    }
    out.resize(length);
    return true;
}

int zlib_uncompress(std::span<const uint8_t> in, std::span<uint8_t> out) {
    uLongf length = static_cast<uLongf>(out.size());
    // zlib reads nothing from a null source of length 0, but wants a pointer.
    static const Bytef kEmpty = 0;
    const Bytef *source = in.empty() ? &kEmpty : in.data();
    Bytef dummy = 0;
    Bytef *target = out.empty() ? &dummy : out.data();
    const int result = uncompress(target, &length, source, static_cast<uLong>(in.size()));
    if (result != Z_OK) return result;
    // A stream that ends cleanly but yields too few bytes gets -100, which is none of zlib's own
    // codes. One that yields too many already fails inside uncompress.
    return length == out.size() ? Z_OK : -100;
}

// ---- stream -------------------------------------------------------------------

int32_t write_error(int system_error) {
    if (system_error == ENOSPC) return ZEL_NO_SPACE_ON_DEVICE;
    if (system_error == EROFS) return ZEL_READ_ONLY_FILE_SYSTEM;
    return ZEL_IMAGE_WRITE_FAILED;
}

namespace {

// Positions the stream for a read or a write; a stream switches between
// the two only through a seek.
bool position_at(NativeState &state, int64_t offset, bool write) {
    // Consecutive accesses in the same direction skip the seek. A position of -1 matches no valid
    // offset, so after a failure the next access seeks afresh.
    if (state.position == offset && state.writing == write) return true;
    state.writing = write;
    if (::fseeko(state.data.File, static_cast<off_t>(offset), SEEK_SET) != 0) {
        state.position = -1;
        return false;
    }
    state.position = offset;
    return true;
}

}  // namespace

// Returns the bytes read, fewer at the end of the file, or -1 on an error. After a short read the
// position counts as unknown and the stream's flags are cleared, so later accesses can go on.
int64_t read_at(NativeState &state, int64_t offset, std::span<uint8_t> out) {
    if (!position_at(state, offset, false)) return -1;
    const size_t got = std::fread(out.data(), 1, out.size(), state.data.File);
    if (got != out.size()) {
        state.position = -1;
        if (std::ferror(state.data.File)) {
            std::clearerr(state.data.File);
            return -1;
        }
        std::clearerr(state.data.File);
        return static_cast<int64_t>(got);
    }
    state.position += static_cast<int64_t>(got);
    return static_cast<int64_t>(got);
}

int32_t write_at(NativeState &state, int64_t offset, std::span<const uint8_t> bytes) {
    // Cleared first, so that an old ENOSPC or EROFS is not taken for the cause of this failure.
    errno = 0;
    if (!position_at(state, offset, true)) return write_error(errno);
    if (bytes.empty()) return ZEL_NO_ERROR;
    if (std::fwrite(bytes.data(), 1, bytes.size(), state.data.File) != bytes.size()) {
        // errno is turned into an error number before clearerr or another call can change it.
        const int32_t error = write_error(errno);
        std::clearerr(state.data.File);
        state.position = -1;
        return error;
    }
    state.position = offset + static_cast<int64_t>(bytes.size());
    // Only grows, since overwriting earlier bytes does not shorten the file. read_stored checks
    // table entries against this end.
    if (state.position > state.file_end) state.file_end = state.position;
    return ZEL_NO_ERROR;
}

int32_t flush_stream(NativeState &state) {
    errno = 0;
    // fwrite may only have filled the stdio buffer, so a full disk can first show here.
    if (std::fflush(state.data.File) == 0) return ZEL_NO_ERROR;
    const int32_t error = write_error(errno);
    std::clearerr(state.data.File);
    state.position = -1;
    return error;
}

// ---- debug lines --------------------------------------------------------------

namespace {
// Relaxed access is enough because the flag protects no other data.
std::atomic<bool> debug_switch{false};
}  // namespace

bool native_debug() {
    return debug_switch.load(std::memory_order_relaxed);
}

void set_native_debug(bool on) {
    debug_switch.store(on, std::memory_order_relaxed);
}

void native_debug_line(const char *format, ...) {
    if (!native_debug()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    vformat_c(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, stdout);
    std::fflush(stdout);
}

}  // namespace zel
