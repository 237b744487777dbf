// A stream that closes itself, and reading a whole file into memory so that
// a parser works on a span of bytes (and a fuzz target can feed it the same
// bytes straight).  Saves go through SafeFile (core/safe_file.hpp) instead.
//
//   std::vector<uint8_t> bytes;
//   switch (zel::read_file(name, kMaxBytes, &bytes)) { ... }
//   return parse(bytes);
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace zel {

class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(std::FILE *stream) noexcept : stream_(stream) {}
    ~FileHandle() { close(); }
    FileHandle(FileHandle &&other) noexcept : stream_(other.release()) {}
    FileHandle &operator=(FileHandle &&other) noexcept {
        if (this != &other) {
            close();
            stream_ = other.release();
        }
        return *this;
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    // fopen; an empty handle when the file cannot be opened or `name` is
    // null.
    static FileHandle open(const char *name, const char *mode) {
        return FileHandle(name && mode ? std::fopen(name, mode) : nullptr);
    }

    std::FILE *get() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }

    // Closes now; false when fclose failed (a write that did not reach the
    // file).  An empty handle closes successfully.
    bool close() {
        std::FILE *stream = release();
        return !stream || std::fclose(stream) == 0;
    }

    // Gives up ownership without closing.
    std::FILE *release() {
        std::FILE *stream = stream_;
        stream_ = nullptr;
        return stream;
    }

  private:
    std::FILE *stream_ = nullptr;
};

enum class FileRead : uint8_t {
    kOk,
    kOpenFailed,  // no such file, no permission, or a folder
    kTooLarge,    // more than the limit
    kReadFailed,  // the system reported an error while reading
    kNoMemory,    // the bytes could not be held
};

// Reads the rest of `stream` into *bytes (replacing what it held), at most
// `limit` bytes.  A regular file larger than the limit is refused before
// anything is read; any other stream (a pipe, a device) is read until it
// ends or passes the limit.  On failure *bytes is empty.
FileRead read_stream(std::FILE *stream, size_t limit, std::vector<uint8_t> *bytes) noexcept;

// Opens `name` for binary reading and reads it whole as read_stream does.
FileRead read_file(const char *name, size_t limit, std::vector<uint8_t> *bytes) noexcept;

}  // namespace zel
