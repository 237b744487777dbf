// The output argument, written once for every operation that produces a
// record.  The default rule:
//   - a null output makes a new record;
//   - an output of matching shape is reused;
//   - any other output is destroyed and replaced;
//   - on failure the output passed in is destroyed, also when it is one of
//     the inputs and also when the new record could not be created;
//   - an output that is also one of the operation's inputs is destroyed only
//     after the result is complete (so the operation can still read it).
// Policies (OutputPolicy, combined with |) change the reuse and refusal
// parts of the rule for the operations that need it.
//
// Usage:
//   zel::Output<zel::ImageRecord> out(output, {first, second});
//   if (bad_arguments) return out.refuse(ZEL_ILLEGAL_PARAMETER);
//   ZEL_Image *dst = out.acquire(width, height, type);
//   if (!dst) return nullptr;             // creation failed, error is set
//   ... fill dst ...
//   if (bad) return out.fail(ZEL_...);    // destroys as the rule says
//   return out.release();
//
// A record kind is described by a struct beside its record (ImageRecord in
// image.hpp, VolumeRecord in volume.hpp, MatrixRecord in matrix.hpp):
//   using Type = the record;  static bool matches(const Type *, shape...);
//   static Type *create(shape...);  static void destroy(Type *);
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "core/error.hpp"

namespace zel {

enum OutputPolicy : uint32_t {
    // The default rule above.
    kReuseMatching = 0,
    // An output that is also an input is not reused even when it matches: a
    // new record is made, and the passed one is destroyed once the result is
    // complete (for operations that cannot work in place).
    kNewWhenInput = 1u << 0,
    // A new record always; the passed output is destroyed (after the result
    // is complete when it is an input).
    kNeverReuse = 1u << 1,
    // refuse() leaves the passed output as it was instead of destroying it.
    kKeepOnRefusal = 1u << 2,
};

template <class Record>
class Output {
  public:
    using T = typename Record::Type;
    static constexpr int kMaxInputs = 4;

    // `passed` is the caller's output argument; `inputs` are the operation's
    // input records (null entries allowed; at most kMaxInputs), compared by
    // address to detect an output that is also an input.
    Output(T *passed, std::initializer_list<const void *> inputs, uint32_t policy = kReuseMatching)
        : passed_(passed), policy_(policy) {
        for (const void *input : inputs) {
            if (input && count_ < kMaxInputs) inputs_[count_++] = input;
        }
    }
    Output(T *passed, const void *input, uint32_t policy = kReuseMatching)
        : Output(passed, {input}, policy) {}
    ~Output() {
        if (!done_) discard();
    }
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;

    // The record to write the result into: the passed output when the policy
    // lets it be reused and it has the shape, else a new record.  Null when
    // creation failed: its error set, and the passed output destroyed (also
    // when it is an input).
    template <class... Shape>
    T *acquire(Shape... shape) {
        if (reusable() && Record::matches(passed_, shape...)) {
            result_ = passed_;
            return result_;
        }
        if (passed_ && !is_input(passed_)) {
            Record::destroy(passed_);
            passed_ = nullptr;
        }
        result_ = Record::create(shape...);
        if (!result_) {
            discard();
            done_ = true;
        }
        return result_;
    }

    // Success: destroys a replaced output that was an input, returns the result.
    T *release() {
        done_ = true;
        if (passed_ && passed_ != result_) Record::destroy(passed_);
        passed_ = nullptr;
        return std::exchange(result_, nullptr);
    }

    // Failure: sets the error, destroys the result and the passed output.
    Failure fail(int32_t number) {
        discard();
        done_ = true;
        return zel::fail(number);
    }

    // Failure whose error is already set.
    std::nullptr_t abandon() {
        discard();
        done_ = true;
        return nullptr;
    }

    // Refused arguments, before acquire: as fail(), except that with
    // kKeepOnRefusal the passed output is left as it was.
    Failure refuse(int32_t number) {
        if (!result_ && (policy_ & kKeepOnRefusal)) passed_ = nullptr;
        return fail(number);
    }

  private:
    bool is_input(const T *record) const {
        for (int i = 0; i < count_; ++i) {
            if (inputs_[i] == record) return true;
        }
        return false;
    }

    bool reusable() const {
        if (!passed_ || (policy_ & kNeverReuse)) return false;
        return !((policy_ & kNewWhenInput) && is_input(passed_));
    }

    void discard() {
        if (result_ && result_ != passed_) Record::destroy(result_);
        if (passed_) Record::destroy(passed_);
        result_ = nullptr;
        passed_ = nullptr;
    }

    T *passed_;
    const void *inputs_[kMaxInputs] = {};
    int count_ = 0;
    uint32_t policy_;
    T *result_ = nullptr;
    bool done_ = false;
};

}  // namespace zel
