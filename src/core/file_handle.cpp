#include "core/file_handle.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "core/boundary.hpp"

namespace zel {
namespace {

// The first buffer for a stream whose size is not known beforehand.
constexpr size_t kFirstChunk = 64 * 1024;

FileRead fail_with(FileRead status, std::vector<uint8_t> *bytes) {
    std::vector<uint8_t>().swap(*bytes);
    return status;
}

// The bytes left in a regular file (0 when unknown); kOpenFailed for a
// folder, kTooLarge beyond the limit.
FileRead expected_size(std::FILE *stream, size_t limit, size_t *expected) {
    *expected = 0;
    struct stat status;
    if (fstat(fileno(stream), &status) != 0) return FileRead::kOk;
    if (S_ISDIR(status.st_mode)) return FileRead::kOpenFailed;
    if (!S_ISREG(status.st_mode)) return FileRead::kOk;
    const off_t at = ftello(stream);
    const off_t left = status.st_size - std::max<off_t>(at, 0);
    if (left <= 0) return FileRead::kOk;
    if (static_cast<uintmax_t>(left) > limit) return FileRead::kTooLarge;
    *expected = static_cast<size_t>(left);
    return FileRead::kOk;
}

// Reads until the end, into a buffer kept one byte larger than what may be
// accepted so that a stream that passes the limit is seen.
FileRead read_all(std::FILE *stream, size_t limit, size_t expected, std::vector<uint8_t> *bytes) {
    bytes->resize(std::min(limit, expected > 0 ? expected : kFirstChunk) + 1);
    size_t have = 0;
    for (;;) {
        have += std::fread(bytes->data() + have, 1, bytes->size() - have, stream);
        if (have < bytes->size()) break;
        if (have > limit) return FileRead::kTooLarge;
        bytes->resize(std::min(limit + 1, 2 * bytes->size()));
    }
    if (std::ferror(stream)) return FileRead::kReadFailed;
    bytes->resize(have);
    return FileRead::kOk;
}

}  // namespace

FileRead read_stream(std::FILE *stream, size_t limit, std::vector<uint8_t> *bytes) noexcept {
    if (!stream) return fail_with(FileRead::kOpenFailed, bytes);
    // One byte beyond the limit must still be countable.
    limit = std::min(limit, bytes->max_size() / 2);
    size_t expected = 0;
    const FileRead status = expected_size(stream, limit, &expected);
    if (status != FileRead::kOk) return fail_with(status, bytes);
    FileRead result = FileRead::kOk;
    const auto read = [&] { result = read_all(stream, limit, expected, bytes); };
    if (!completes_without_bad_alloc(read)) result = FileRead::kNoMemory;
    return result == FileRead::kOk ? result : fail_with(result, bytes);
}

FileRead read_file(const char *name, size_t limit, std::vector<uint8_t> *bytes) noexcept {
    const FileHandle file = FileHandle::open(name, "rb");
    if (!file) return fail_with(FileRead::kOpenFailed, bytes);
    return read_stream(file.get(), limit, bytes);
}

}  // namespace zel
