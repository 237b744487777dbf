// The output argument, written once for every operation that produces an
// image, volume, matrix or colormap:
//   - a null output makes a new record;
//   - an output of matching shape is reused;
//   - any other output is destroyed and replaced;
//   - on failure the output passed in is destroyed;
//   - an output that is also the operation's input is destroyed only after
//     the result is complete (so the operation can still read it).
//
// Usage:
//   zel::Output<zel::ImageRecord> out(output, input);
//   ZEL_Image *dst = out.acquire(width, height, type);
//   if (!dst) return nullptr;             // creation failed, error is set
//   ... fill dst ...
//   if (bad) return out.fail(ZEL_...);    // destroys as the rule says
//   return out.release();
#pragma once

#include <utility>

#include "core/error.hpp"
#include "core/matrix.hpp"
#include "zel/zel.h"

namespace zel {

// How one kind of record is made, matched and destroyed.
struct ImageRecord {
    using Type = ZEL_Image;
    static bool matches(const ZEL_Image *r, int32_t width, int32_t height, int32_t type) {
        return r->Width == width && r->Height == height && r->DataType == type;
    }
    static ZEL_Image *create(int32_t width, int32_t height, int32_t type) {
        return ZEL_CreateImage(nullptr, width, height, type);
    }
    static void destroy(ZEL_Image *r) { ZEL_DestroyImage(r); }
};

struct VolumeRecord {
    using Type = ZEL_Volume;
    static bool matches(const ZEL_Volume *r, int32_t width, int32_t height, int32_t depth,
                        int32_t type) {
        return r->Width == width && r->Height == height && r->Depth == depth &&
               r->DataType == type;
    }
    static ZEL_Volume *create(int32_t width, int32_t height, int32_t depth, int32_t type) {
        return ZEL_CreateVolume(nullptr, width, height, depth, type);
    }
    static void destroy(ZEL_Volume *r) { ZEL_DestroyVolume(r); }
};

struct MatrixRecord {
    using Type = ZEL_Matrix;
    static bool matches(const ZEL_Matrix *r, int32_t rows, int32_t columns) {
        return r->Rows == rows && r->Columns == columns && matrix_is_well_formed(r);
    }
    static ZEL_Matrix *create(int32_t rows, int32_t columns) {
        return ZEL_CreateMatrix(rows, columns);
    }
    static void destroy(ZEL_Matrix *r) { ZEL_DestroyMatrix(r); }
};

template <class Record>
class Output {
public:
    using T = typename Record::Type;

    // `passed` is the caller's output argument; `input` is the operation's
    // input record (or null), compared by address to detect aliasing.
    Output(T *passed, const void *input) : passed_(passed), input_(input) {}
    ~Output() {
        if (!released_) discard();
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // The record to write the result into: the passed output when it has
    // the shape, else a new record.  Null when creation failed (its error
    // set; the passed output, unless it is the input, already destroyed).
    template <class... Shape>
    T *acquire(Shape... shape) {
        if (passed_ && Record::matches(passed_, shape...)) {
            result_ = passed_;
            return result_;
        }
        if (passed_ && passed_ != input_) {
            Record::destroy(passed_);
            passed_ = nullptr;
        }
        result_ = Record::create(shape...);
        if (!result_) {
            discard();
            released_ = true;
        }
        return result_;
    }

    // Success: destroys a replaced output that was the input, returns the result.
    T *release() {
        released_ = true;
        if (passed_ && passed_ != result_) Record::destroy(passed_);
        return std::exchange(result_, nullptr);
    }

    // Failure: sets the error, destroys the result and the passed output.
    Failure fail(int32_t number) {
        discard();
        released_ = true;
        return zel::fail(number);
    }

    // Failure whose error is already set.
    std::nullptr_t abandon() {
        discard();
        released_ = true;
        return nullptr;
    }

private:
    void discard() {
        if (result_ && result_ != passed_) Record::destroy(result_);
        if (passed_) Record::destroy(passed_);
        result_ = nullptr;
        passed_ = nullptr;
    }

    T *passed_;
    const void *input_;
    T *result_ = nullptr;
    bool released_ = false;
};

}  // namespace zel
