// The host's progress, display and counter callbacks.  The state is process
// wide and not locked: only the calling thread of a long operation reports.
#include "core/progress.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace zel {
namespace {

ZEL_ProgressCallback g_progress = nullptr;
ZEL_ProgressCallback g_parked_progress = nullptr;
int32_t g_disable_depth = 0;
int32_t g_last_percent = -1;

ZEL_DisplayCallback g_display = nullptr;
ZEL_DisplayCallback g_second_display = nullptr;

ZEL_CounterCallback g_counter = nullptr;
int32_t g_last_count = 0;

// A C function cannot forward its own variable arguments, so the text is
// formatted here once and handed on as ("%s", text), which shows the same.
// `again` is a copy of `args` for the second pass when the text is long.
int32_t display_formatted(ZEL_DisplayCallback callback, const char *format, va_list args,
                          va_list again) {
    char small[256];
    const int length = std::vsnprintf(small, sizeof small, format, args);
    if (length < 0) return fail(ZEL_ILLEGAL_PARAMETER);
    if (static_cast<size_t>(length) < sizeof small) return callback("%s", small);
    const size_t size = static_cast<size_t>(length) + 1;
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) return fail(ZEL_MALLOC_FAILED);
    std::vsnprintf(text.get(), size, format, again);
    return callback("%s", text.get());
}

// A null format has nothing to show, and a host's callback that formats it
// would crash: it is refused whether or not a callback is installed.
int32_t display(ZEL_DisplayCallback callback, const char *format, va_list args) {
    if (!format) return fail(ZEL_ILLEGAL_PARAMETER);
    if (!callback) return 1;
    va_list again;
    va_copy(again, args);
    const int32_t result = display_formatted(callback, format, args, again);
    va_end(again);
    return result;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_Progress(int32_t percent) {
    if (percent == zel::g_last_percent) return 1;
    zel::g_last_percent = percent;
    return zel::g_progress ? zel::g_progress(percent) : 1;
}

ZEL_API ZEL_ProgressCallback ZEL_ProgressFunction(ZEL_ProgressCallback callback) {
    zel::g_progress = callback;
    zel::g_disable_depth = 0;
    return callback;
}

ZEL_API void ZEL_DisableProgress(void) {
    if (zel::g_disable_depth == 0) {
        zel::g_parked_progress = zel::g_progress;
        zel::g_progress = nullptr;
    }
    ++zel::g_disable_depth;
}

// An enable without a matching disable keeps the depth at 0; it puts back a
// parked callback when there is one and otherwise keeps the installed one.
ZEL_API void ZEL_EnableProgress(void) {
    if (zel::g_disable_depth > 1) {
        --zel::g_disable_depth;
        return;
    }
    const bool matched = zel::g_disable_depth == 1;
    zel::g_disable_depth = 0;
    if (matched || zel::g_parked_progress) zel::g_progress = zel::g_parked_progress;
    zel::g_parked_progress = nullptr;
}

ZEL_API int32_t ZEL_DisplayProgress(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = zel::display(zel::g_display, format, args);
    va_end(args);
    return result;
}

ZEL_API int32_t ZEL_DisplayVProgress(const char *format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t result = zel::display(zel::g_second_display, format, args);
    va_end(args);
    return result;
}

ZEL_API ZEL_DisplayCallback ZEL_DisplayProgressFunction(ZEL_DisplayCallback callback) {
    zel::g_display = callback;
    return callback;
}

ZEL_API ZEL_DisplayCallback ZEL_DisplayVProgressFunction(ZEL_DisplayCallback callback) {
    zel::g_second_display = callback;
    return callback;
}

// Reports a count only when it moved by at least one per cent of itself.
// The ratio is single precision, so a change of exactly 1% (0.01f lies just
// below 0.01) is not reported.
ZEL_API int32_t ZEL_Counter(int32_t count) {
    if (!zel::g_counter) return 1;
    if (count == 0) {
        zel::g_last_count = 0;
        return 1;
    }
    const int64_t change = std::llabs(static_cast<int64_t>(count) - zel::g_last_count);
    const float ratio = static_cast<float>(change) / static_cast<float>(count);
    if (static_cast<double>(ratio) < 0.01) return 1;
    zel::g_last_count = count;
    return zel::g_counter(count);
}

ZEL_API ZEL_CounterCallback ZEL_CounterFunction(ZEL_CounterCallback callback) {
    zel::g_counter = callback;
    return callback;
}

}  // extern "C"
