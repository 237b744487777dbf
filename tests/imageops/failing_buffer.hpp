// Buffers of one byte count fail while a FailingBuffer is alive: image
// buffers then come from the alternate allocation hooks, which refuse that
// count and serve every other one from malloc.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "zel/zel.h"

namespace zel_test {

class FailingBuffer {
  public:
    explicit FailingBuffer(int32_t bytes) {
        failing_bytes() = bytes;
        ZEL_AlternateAllocateFunction(&allocate);
        ZEL_AlternateFreeFunction(&release);
    }
    ~FailingBuffer() {
        ZEL_AlternateAllocateFunction(nullptr);
        ZEL_AlternateFreeFunction(nullptr);
    }
    FailingBuffer(const FailingBuffer &) = delete;
    FailingBuffer &operator=(const FailingBuffer &) = delete;

  private:
    static int32_t &failing_bytes() {
        static int32_t bytes = -1;
        return bytes;
    }
    static void *allocate(int32_t bytes) {
        return bytes == failing_bytes() ? nullptr : std::malloc(static_cast<size_t>(bytes));
    }
    static void release(void *p) { std::free(p); }
};

}  // namespace zel_test
