// ZEL_WaveletCompressImageFile: the first volume of an image file copied
// into a new native file of wavelet-coded slices.
#include <cstdio>
#include <string>

#include "core/boundary.hpp"
#include "core/error.hpp"
#include "core/info_string.hpp"
#include "core/progress.hpp"
#include "imagefiles/image_file.hpp"

namespace zel {
namespace {

// Closes a file after a failure while keeping that failure's error, which
// the close front end resets; `errors` holds what this thread reported.
void close_keeping_error(ZEL_ImageFile *file, const ThreadErrors &errors) {
    // The number is read before the close, because afterwards there would be nothing left to
    // restore. With no error recorded, whatever the close itself reports stands.
    const int32_t number = errors.last();
    ZEL_CloseImageFile(file);
    if (number != ZEL_NO_ERROR) set_error(number);
}

bool ask_for_wavelets(ZEL_ImageFile *out, int32_t levels, double step) {
    ZEL_RemoveInfo(".CONTIG", out->Info);
    char *info = out->Info;
    for (const char *key : {"WAVELET_COMPRESS", "WAVELET_HVSFlag"}) {
        // Once a put returns null the remaining puts are skipped, and the null ends up in
        // `out->Info` as the failure result.
        if (info) info = ZEL_PutStringInfo(key, "YES", info);
    }
    if (info) info = ZEL_PutNumericInfo("WAVELET_LEVELS", levels, info);
    if (info) info = ZEL_PutNumericInfo("WAVELET_MB", step, info);
    out->Info = info;
    return info != nullptr;
}

// Copies every slice of volume 0, keeping the range over all of them; the
// slice image is released on every path.
bool copy_slices(ZEL_ImageFile *in, ZEL_ImageFile *out, double *maximum, double *minimum) {
    ZEL_Image *image = nullptr;
    const int32_t depth = in->Depth;
    // An empty volume counts as copied, and the caller's initial range of 0 to 0 stays.
    if (depth == 0) return true;
    for (int32_t s = 0; s < depth; ++s) {
        // A single slice skips the progress report, whose total would be 0. A false return from it
        // stops the copy as a failure.
        if (depth > 1 && !report_progress(s, depth - 1)) break;
        if (!ZEL_SeekImageFile(in, 0, s)) break;
        image = read_slice(in, image);
        if (!image) return false;
        double high = 0, low = 0;
        ZEL_FindImageMaxMin(image, &high, &low);
        // Slice 0 seeds the range, so the caller's zeros don't count: slices spanning 5..9 and
        // 2..7 give 2..9, not 0..9.
        if (s == 0 || high > *maximum) *maximum = high;
        if (s == 0 || low < *minimum) *minimum = low;
        image->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", image->Info);
        if (!image->Info) {
            ZEL_DestroyImage(image);
            return fail(ZEL_MALLOC_FAILED);
        }
        if (!ZEL_WriteImageFile(out, image)) break;
        // Success is returned only after the last slice is written; each `break` above lands on
        // the failure exit below the loop.
        if (s == depth - 1) {
            ZEL_DestroyImage(image);
            return true;
        }
    }
    ZEL_DestroyImage(image);
    return false;
}

bool finish_output(ZEL_ImageFile *in, ZEL_ImageFile *out, double maximum, double minimum) {
    const InfoEdit merged = merge_info(in->Info, out->Info);
    // Stored before the error check, so `out` holds the merge's result even when this fails.
    out->Info = merged.info;
    if (merged.error) return fail(merged.error);
    // Put after the merge, so the range measured on volume 0 replaces one brought over from the
    // input's info.
    out->Info = ZEL_PutNumericInfo("MaximumDataValue", maximum, out->Info);
    if (out->Info) out->Info = ZEL_PutNumericInfo("MinimumDataValue", minimum, out->Info);
    return out->Info != nullptr;
}

int32_t compress_file(const char *input, int32_t levels, double step, const char *output) {
    const ThreadErrors errors;
    ZEL_ImageFile *in = ZEL_OpenImageFile(input, "r");
    if (!in) return 0;
    if (in->DataType == ZEL_COLOR || in->DataType == ZEL_COMPLEX) {
        // Closed before `fail`, since a close resets the error. No output has been created yet.
        ZEL_CloseImageFile(in);
        return fail(ZEL_ILLEGAL_DATATYPE);
    }
    ZEL_ImageFile *out = ZEL_CreateImageFile(output, "ZEL_ImageFile", in->Width, in->Height,
                                             in->Depth, in->DataType);
    if (!out) {
        close_keeping_error(in, errors);
        return 0;
    }
    // Copied now because the name is needed for the removal after `out` is closed.
    const std::string written = out->FileName;
    double maximum = 0, minimum = 0;
    // The order matters: the wavelet keys must be in place before the first slice is written, and
    // the range is known only after the last.
    bool ok = ask_for_wavelets(out, levels, step) && copy_slices(in, out, &maximum, &minimum) &&
              finish_output(in, out, maximum, minimum);
    if (ok) {
        ZEL_CloseImageFile(in);
        // Closing the output can still fail, and then the file is removed like any other
        // incomplete one.
        ok = ZEL_CloseImageFile(out) == 1;
    } else {
        close_keeping_error(in, errors);
        close_keeping_error(out, errors);
    }
    if (!ok) std::remove(written.c_str());
    return ok ? 1 : 0;
}

}  // namespace
}  // namespace zel

extern "C" {

ZEL_API int32_t ZEL_WaveletCompressImageFile(const char *input, int32_t levels, int32_t,
                                             double step, const char *output) {
    if (!input || !output) return zel::fail(ZEL_ILLEGAL_PARAMETER);
    return zel::boundary([&] { return zel::compress_file(input, levels, step, output); });
}

}  // extern "C"
