#include "core/safe_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>

namespace zel {
namespace {

std::string folder_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a save must write: symbolic links are followed, as opening the
// name for writing would, so that a link survives the rename and a dangling
// link gets its target created instead of being replaced.  A relative link
// target is relative to the folder holding the link.  False (errno ELOOP)
// for a chain longer than the system follows.
bool resolve_target(const char *target, std::string *resolved) {
    constexpr int kMaxLinks = 40;
    std::string path = target;
    for (int hop = 0; hop <= kMaxLinks; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            *resolved = path;
            return true;
        }
        char link[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length < 0) return false;
        if (static_cast<size_t>(length) >= sizeof link) {
            errno = ENAMETOOLONG;
            return false;
        }
        const std::string next(link, static_cast<size_t>(length));
        if (next.empty()) {
            errno = ENOENT;
            return false;
        }
        if (next.front() == '/' || path.find('/') == std::string::npos) {
            path = next;
        } else {
            const std::string folder = folder_of(path);
            path = (folder == "/" ? folder : folder + "/") + next;
        }
    }
    errno = ELOOP;
    return false;
}

// A name that no other save in this or another process is likely to pick;
// O_EXCL settles the rare collision.
std::string candidate_name(const std::string &folder, const std::string &base) {
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    const unsigned long long mix =
        ticks ^ (static_cast<unsigned long long>(getpid()) << 32) ^ counter.fetch_add(1);
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix;
    unsigned long long v = mix * 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 8; ++i) {
        suffix += kDigits[v % 36];
        v /= 36;
    }
    return folder + "/." + base + "." + suffix + ".tmp";
}

}  // namespace

bool SafeFile::fail_with_errno() {
    system_error_ = errno;
    abandon();
    return false;
}

bool SafeFile::open(const char *target) {
    abandon();
    system_error_ = 0;
    if (!target || !*target) {
        system_error_ = ENOENT;
        return false;
    }
    if (!resolve_target(target, &target_)) {
        system_error_ = errno;
        return false;
    }

    struct stat status;
    const bool exists = ::stat(target_.c_str(), &status) == 0;
    if (exists && S_ISDIR(status.st_mode)) {
        system_error_ = EISDIR;
        return false;
    }
    // A pipe or a device is written through: renaming over it would replace
    // it with a regular file.
    if (exists && !S_ISREG(status.st_mode)) return open_direct();
    // The rename would replace a file that opening it for writing refuses.
    if (exists && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
        system_error_ = errno;
        return false;
    }

    const std::string folder = folder_of(target_);
    const std::string base = base_of(target_);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary_ = candidate_name(folder, base);
        // 0666 lets the umask decide, as creating the file directly would.
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        system_error_ = errno;
        temporary_.clear();
        return false;
    }
    // A replaced file keeps its permissions.
    if (exists) (void)fchmod(fd, status.st_mode & 07777);

    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        system_error_ = errno;
        ::close(fd);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    return true;
}

bool SafeFile::open_direct() {
    stream_ = std::fopen(target_.c_str(), "wbe");
    if (!stream_) {
        system_error_ = errno;
        return false;
    }
    return true;
}

bool SafeFile::commit() {
    if (!stream_) {
        system_error_ = EBADF;
        abandon();
        return false;
    }
    if (std::ferror(stream_)) {
        system_error_ = errno ? errno : EIO;
        abandon();
        return false;
    }
    if (std::fflush(stream_) != 0) return fail_with_errno();
    // Without the sync a crash soon after the rename could leave an empty
    // file where the old one was.  EINVAL: the file system cannot sync.
    if (fsync(fileno(stream_)) != 0 && errno != EINVAL) return fail_with_errno();
    std::FILE *stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) return fail_with_errno();
    if (temporary_.empty()) return true;  // written through
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return fail_with_errno();
    temporary_.clear();
    return true;
}

void SafeFile::abandon() {
    const int saved = errno;
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    errno = saved;
}

}  // namespace zel
