// The process-wide last error.  The samplers set it from the renderer's
// worker threads, so the number and its message are one immutable pair
// reached through one atomic pointer: a store replaces both at once, and no
// reader can see one error's number beside another's message.
#include "core/error.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <utility>

namespace zel {
namespace {

constexpr const char kNoErrorText[] = "No Error";

constexpr ErrorEntry kErrorTable[] = {
    {0, kNoErrorText},
    {1, "Malloc Failed"},
    {4, "Illegal DataType"},
    {5, "Illegal Parameter"},
    {6, "Conflicting Input and/or Output Size (Type)"},
    {7, "Unsupported Operation"},
    {10, "No Matching Info"},
    {11, "Bad Matching Info"},
    {18, "Illegal Matrix"},
    {950, "User Interrupt"},
    {1002, "Image File Create Failed"},
    {1003, "Unknown Format"},
    {1004, "Image Read Failed"},
    {1005, "Image Write Failed"},
    {1006, "Incompatible Image"},
    {1007, "Incompatible Volume"},
    {1008, "Bad Volume Number"},
    {1009, "Bad Slice Number"},
    {1010, "File Open Error"},
    {1013, "Corrupt File"},
    {1014, "File Doesn't Exist"},
    {1015, "File Permission Error"},
    {1016, "No Space On Device"},
    {1017, "Read Only File System"},
    {1018, "Format does not Support Read"},
    {1020, "Incompatible File"},
    {1023, "Format does not support 4D"},
    {1024, "Directory Doesn't Exist"},
    {1600, "Bad Input Spectrum"},
    {2200, "Colormap Open Error"},
    {2201, "Colormap Create Error"},
    {2202, "Bad Colormap Value"},
    {2203, "Bad Colormap Format"},
    {2204, "Colormap Read Error"},
    {2205, "Colormap Write Error"},
};

// Before any error: number 0 and no message.
constexpr ErrorEntry kNoErrorYet{0, nullptr};

}  // namespace

namespace error_state {

const ErrorEntry kNoError{0, kNoErrorText};
std::atomic<const ErrorEntry *> last{&kNoErrorYet};

void reset() {
    last.store(&kNoError, std::memory_order_release);
}

double reset_then(double value) {
    reset();
    return value;
}

}  // namespace error_state

namespace {

// The entry of `number` when `message` is its table text (0 "No Error" is
// the one pair a clear stores, so a cleared error tests as clear).
const ErrorEntry *table_entry(int32_t number, const char *message) {
    if (number == ZEL_NO_ERROR && message == kNoErrorText) return &error_state::kNoError;
    for (const ErrorEntry &e : kErrorTable) {
        if (e.number == number) return e.message == message ? &e : nullptr;
    }
    return nullptr;
}

// A pair the table does not hold (a host's own message).  Pairs are kept
// for the life of the process, since a reader may still hold one, and are
// never destroyed, since the last error may still be read during exit: a
// host passes long-lived texts (the message is kept by pointer), so they
// are few.
const ErrorEntry *kept_entry(int32_t number, const char *message) {
    try {
        static std::mutex *const mutex = new std::mutex;
        static auto *const kept = new std::map<std::pair<int32_t, const char *>, ErrorEntry>;
        const std::lock_guard<std::mutex> lock(*mutex);
        return &kept->try_emplace({number, message}, ErrorEntry{number, message}).first->second;
    } catch (const std::exception &) {  // no memory, or the lock failed
        return nullptr;
    }
}

// The last failure set on this thread inside the innermost ThreadErrors.
thread_local int32_t t_last_failure = ZEL_NO_ERROR;

void store_error(int32_t number, const char *message) {
    if (number != ZEL_NO_ERROR) t_last_failure = number;
    const ErrorEntry *entry = table_entry(number, message);
    if (!entry) entry = kept_entry(number, message);
    // The host's pair could not be kept: the last error says so instead.
    if (!entry) entry = table_entry(ZEL_MALLOC_FAILED, error_message(ZEL_MALLOC_FAILED));
    error_state::last.store(entry, std::memory_order_release);
}

const ErrorEntry *last_error() {
    return error_state::last.load(std::memory_order_acquire);
}

}  // namespace

const char *error_message(int32_t number) {
    for (const ErrorEntry &e : kErrorTable) {
        if (e.number == number) return e.message;
    }
    return "";
}

ThreadErrors::ThreadErrors() : outer_(t_last_failure) {
    t_last_failure = ZEL_NO_ERROR;
}

ThreadErrors::~ThreadErrors() {
    if (t_last_failure == ZEL_NO_ERROR) t_last_failure = outer_;
}

int32_t ThreadErrors::last() const {
    return t_last_failure;
}

void set_error(int32_t number) {
    store_error(number, error_message(number));
}

}  // namespace zel

extern "C" {

ZEL_API const char *ZEL_SetError(int32_t number, const char *message) {
    zel::store_error(number, message);
    return message;
}

ZEL_API int32_t ZEL_GetErrorNumber(void) {
    return zel::last_error()->number;
}

ZEL_API const char *ZEL_GetErrorMessage(void) {
    const char *message = zel::last_error()->message;
    return message ? message : "";
}

ZEL_API int32_t ZEL_Error(const char *prefix) {
    const zel::ErrorEntry *last = zel::last_error();
    const char *message = last->message;
    if (!message || !*message) {
        message = "NULL";
        zel::store_error(last->number, message);
    }
    if (prefix && *prefix) {
        std::fprintf(stderr, "%s:%s\n", prefix, message);
    } else {
        std::fprintf(stderr, "%s\n", message);
    }
    return std::fflush(stderr);
}

}  // extern "C"
