// The process-wide last error.  The samplers set it from the renderer's
// worker threads, so both halves are atomics: each is stored and read whole.
#include "core/error.hpp"

#include <atomic>
#include <cstdio>

namespace zel {
namespace error_state {

const char kNoError[] = "No Error";

}  // namespace error_state
namespace {

struct ErrorEntry {
    int32_t number;
    const char *message;
};

constexpr ErrorEntry kErrorTable[] = {
    {0, error_state::kNoError},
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

}  // namespace

namespace error_state {

std::atomic<int32_t> number{0};
std::atomic<const char *> message{nullptr};

void reset() {
    ZEL_SetError(ZEL_NO_ERROR, kNoError);
}

double reset_then(double value) {
    reset();
    return value;
}

}  // namespace error_state

const char *error_message(int32_t number) {
    for (const ErrorEntry &e : kErrorTable) {
        if (e.number == number) return e.message;
    }
    return "";
}

void set_error(int32_t number) {
    ZEL_SetError(number, error_message(number));
}

}  // namespace zel

extern "C" {

ZEL_API const char *ZEL_SetError(int32_t number, const char *message) {
    zel::error_state::number.store(number, std::memory_order_relaxed);
    zel::error_state::message.store(message, std::memory_order_relaxed);
    return message;
}

ZEL_API int32_t ZEL_GetErrorNumber(void) {
    return zel::error_state::number.load(std::memory_order_relaxed);
}

ZEL_API const char *ZEL_GetErrorMessage(void) {
    const char *message = zel::error_state::message.load(std::memory_order_relaxed);
    return message ? message : "";
}

ZEL_API int32_t ZEL_Error(const char *prefix) {
    const char *message = zel::error_state::message.load(std::memory_order_relaxed);
    if (!message || !*message) {
        message = "NULL";
        zel::error_state::message.store(message, std::memory_order_relaxed);
    }
    if (prefix && *prefix) {
        std::fprintf(stderr, "%s:%s\n", prefix, message);
    } else {
        std::fprintf(stderr, "%s\n", message);
    }
    return std::fflush(stderr);
}

}  // extern "C"
