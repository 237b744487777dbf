// Saving a file so that a failure loses nothing.  The content is written to
// a temporary file in the target's folder; only when every byte was written,
// flushed, synced and closed is the temporary renamed over the target.  A
// failed or abandoned save removes the temporary and leaves an existing
// target exactly as it was.  An existing target the caller may not write is
// refused; one that is not a regular file (a pipe, a device) is written
// through directly, since there is no file to keep and renaming over it
// would replace it.
//
// Usage:
//   zel::SafeFile file;
//   if (!file.open(name)) return zel::fail(CREATE_ERROR);
//   ... write through file.stream(), testing ferror as you go ...
//   if (failed) return zel::fail(WRITE_ERROR);   // the destructor abandons
//   if (!file.commit()) return zel::fail(WRITE_ERROR);
//
// After a failure, system_error() holds the errno of the step that failed,
// for callers that map system errors to their own numbers.
#pragma once

#include <cstdio>
#include <string>

namespace zel {

class SafeFile {
  public:
    SafeFile() = default;
    ~SafeFile() { abandon(); }
    SafeFile(const SafeFile &) = delete;
    SafeFile &operator=(const SafeFile &) = delete;

    // Creates the temporary beside `target` and opens it for binary writing.
    // False when it cannot be created (no such folder, the target is a
    // folder, no permission, ...).
    bool open(const char *target);

    // The stream to write through (null before open or after commit).
    std::FILE *stream() const { return stream_; }

    // Checks the stream's error indicator, flushes, syncs and closes the
    // temporary, then renames it over the target.  False on any failure,
    // with the temporary removed and the target untouched.
    bool commit();

    // Closes and removes the temporary; the target is left as it was.
    void abandon();

    int system_error() const { return system_error_; }

  private:
    bool open_direct();
    bool fail_with_errno();

    std::FILE *stream_ = nullptr;
    std::string target_;
    std::string temporary_;
    int system_error_ = 0;
};

}  // namespace zel
