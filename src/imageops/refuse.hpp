// The refusal of an operation before its output is made: the output passed
// in is destroyed (the input with it, when it was passed as the output), as
// the output rule says for every failure.
#pragma once

#include <cstddef>

#include "core/error.hpp"
#include "zel/zel.h"

namespace zel {

inline std::nullptr_t refuse(ZEL_Image *output, int32_t number) {
    ZEL_DestroyImage(output);
    set_error(number);
    return nullptr;
}

inline std::nullptr_t refuse(ZEL_Volume *output, int32_t number) {
    ZEL_DestroyVolume(output);
    set_error(number);
    return nullptr;
}

}  // namespace zel
