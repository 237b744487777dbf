// What the one-input image operations share on top of the core's output
// helper and finishing step (finish_single, in core/finish.hpp, included
// here for them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/finish.hpp"
#include "core/image.hpp"
#include "core/output.hpp"
#include "core/volume.hpp"
#include "zel/zel.h"

namespace zel {

// The output-record kind of an image or a volume.
template <class Record>
using RecordKind =
    std::conditional_t<std::is_same_v<Record, ZEL_Volume>, VolumeRecord, ImageRecord>;

// Refuses the arguments of an operation before any output is made: the
// output passed in is destroyed (the input with it, when it was passed as
// the output), as the output rule says for every failure.
template <class Record>
std::nullptr_t refuse(Record *output, const Record *input, int32_t number) {
    Output<RecordKind<Record>>(output, input).refuse(number);
    return nullptr;
}

}  // namespace zel
