// The wavelet codec on 512 x 512 unsigned short slices (a smooth phantom
// with noise) against OpenJPEG's irreversible 9/7 coding of the same slice
// at about the same compressed size, when OpenJPEG was found at build time
// (Debian: libopenjp2-7-dev).  Prints both compressed sizes and the root
// mean square error of both decodings, and the time ratios from the same
// rounds; both directions are timed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "harness.hpp"
#include "zel/zel.h"

#if defined(ZEL_HAVE_OPENJPEG)
#include <openjpeg.h>
#endif

namespace {

constexpr int32_t kSize = 512;

// With the fixed seed, runs of the same build get the same pixels, so their sizes and errors can
// be compared.
std::vector<uint16_t> phantom_pixels(int32_t n) {
    std::mt19937 random(17);
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<uint16_t> pixels(static_cast<size_t>(n) * n);
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x) {
            // u and v are pixel centres scaled to -0.5 .. 0.5, so the 64 and 512 slices show the
            // same shape.
            const double u = (x + 0.5) / n - 0.5, v = (y + 0.5) / n - 0.5;
            const double body = 2500.0 * std::exp(-(u * u + v * v) * 6.0);
            // A disc with a radius of 0.1 of the slice's width, about 51 pixels at n = 512; its
            // step of 800 adds a sharp edge to the smooth body.
            const double insert = (u - 0.1) * (u - 0.1) + v * v < 0.01 ? 800.0 : 0.0;
            // Without noise the disc's centre (u = 0.1, v = 0) is 200 + 2354 + 800 + 30 = 3384,
            // and the corner u = v = -0.5 is 200 + 124 - 150 = 174.
            const double value = 200.0 + body + insert + 300.0 * u + noise(random);
            pixels[static_cast<size_t>(y) * n + x] =
                static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0));
        }
    }
    return pixels;
}

// b carries no length and must hold at least a.size() values; an empty a gives 0 / 0. Differences
// of 3 and 4 over two pixels give sqrt(25 / 2), about 3.54.
double rms_error(const std::vector<uint16_t> &a, const uint16_t *b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    return std::sqrt(sum / double(a.size()));
}

#if defined(ZEL_HAVE_OPENJPEG)
// An in-memory stream for OpenJPEG: writes append, reads come from the
// bytes written.
struct Memory {
    std::vector<uint8_t> bytes;
    // Shared by reading, writing, skipping and seeking. It may lie past the end of bytes: a read
    // then reports the end, and a write first fills the gap with zeros.
    size_t position = 0;
};

OPJ_SIZE_T memory_write(void *data, OPJ_SIZE_T n, void *user) {
    auto *m = static_cast<Memory *>(user);
    // Grows only when the write passes the end, so a write after a seek back overwrites in place:
    // 20 bytes at position 90 of 100 make the size 110.
    if (m->position + n > m->bytes.size()) m->bytes.resize(m->position + n);
    std::memcpy(m->bytes.data() + m->position, data, n);
    m->position += n;
    return n;
}
OPJ_SIZE_T memory_read(void *data, OPJ_SIZE_T n, void *user) {
    auto *m = static_cast<Memory *>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream. A shorter last read is fine, as the
    // count copied is returned.
    if (m->position >= m->bytes.size()) return static_cast<OPJ_SIZE_T>(-1);
    n = std::min(n, m->bytes.size() - m->position);
    std::memcpy(data, m->bytes.data() + m->position, n);
    m->position += n;
    return n;
}
OPJ_OFF_T memory_skip(OPJ_OFF_T n, void *user) {
    auto *m = static_cast<Memory *>(user);
    m->position = static_cast<size_t>(static_cast<OPJ_OFF_T>(m->position) + n);
    return n;
}
OPJ_BOOL memory_seek(OPJ_OFF_T to, void *user) {
    static_cast<Memory *>(user)->position = static_cast<size_t>(to);
    return OPJ_TRUE;
}

opj_stream_t *memory_stream(Memory &m, bool input) {
    opj_stream_t *s = opj_stream_create(1 << 16, input ? OPJ_TRUE : OPJ_FALSE);
    // The stream borrows m, and with no free function given, destroying the stream leaves m alone;
    // m must outlive the stream.
    opj_stream_set_user_data(s, &m, nullptr);
    // The decoder uses this length to tell how much input remains, so m.bytes has to be filled
    // before the call when reading; for writing it is still 0.
    opj_stream_set_user_data_length(s, m.bytes.size());
    opj_stream_set_write_function(s, memory_write);
    opj_stream_set_read_function(s, memory_read);
    opj_stream_set_skip_function(s, memory_skip);
    opj_stream_set_seek_function(s, memory_seek);
    return s;
}

// Codestream of the slice at `ratio` (raw bytes / coded bytes), irreversible
// 9/7, five decomposition levels, one layer.
std::vector<uint8_t> openjpeg_encode(const std::vector<uint16_t> &pixels, int32_t n, float ratio) {
    opj_cparameters_t p;
    opj_set_default_encoder_parameters(&p);
    p.irreversible = 1;
    // Six resolutions are the full size plus five halvings, which matches the five levels given to
    // zel.
    p.numresolution = 6;
    p.tcp_numlayers = 1;
    p.tcp_rates[0] = ratio;
    // Selects allocation by rate, which makes tcp_rates take effect: 524288 raw bytes at ratio 8
    // aim at about 65536 coded bytes.
    p.cp_disto_alloc = 1;
    opj_image_cmptparm_t component{};
    component.dx = component.dy = 1;
    component.w = component.h = static_cast<OPJ_UINT32>(n);
    component.prec = 16;
    component.sgnd = 0;
    opj_image_t *image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
    image->x1 = image->y1 = static_cast<OPJ_UINT32>(n);
    for (size_t i = 0; i < pixels.size(); ++i)
        image->comps[0].data[i] = pixels[i];
    opj_codec_t *codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &p, image);
    Memory m;
    opj_stream_t *stream = memory_stream(m, false);
    // The first failing step stops the chain, and the clean-up below runs either way; a failure
    // comes back as an empty vector.
    const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                    opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? m.bytes : std::vector<uint8_t>();
}

std::vector<uint16_t> openjpeg_decode(const std::vector<uint8_t> &coded) {
    Memory m;
    // This copy is part of the time measured for OpenJPEG's decoding.
    m.bytes = coded;
    opj_dparameters_t p;
    opj_set_default_decoder_parameters(&p);
    opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_J2K);
    opj_setup_decoder(codec, &p);
    opj_stream_t *stream = memory_stream(m, true);
    // Starts null so that the destroy below, which accepts null, also works when the header cannot
    // be read.
    opj_image_t *image = nullptr;
    std::vector<uint16_t> out;
    if (opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
        opj_end_decompress(codec, stream)) {
        const opj_image_comp_t &c = image->comps[0];
        out.resize(size_t{c.w} * c.h);
        for (size_t i = 0; i < out.size(); ++i) {
            // Clamping keeps an overshoot from wrapping in the cast: -3 would turn into 65533.
            out[i] = static_cast<uint16_t>(std::clamp(c.data[i], 0, 65535));
        }
    }
    opj_image_destroy(image);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    return out;
}
#endif

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::parse_options(argc, argv);
    bench::Report report(options);
    const int32_t n = options.smoke ? 64 : kSize;
    const std::vector<uint16_t> pixels = phantom_pixels(n);
    ZEL_Image *image = ZEL_CreateImage(nullptr, n, n, ZEL_UNSIGNED_SHORT);
    std::memcpy(image->Mem, pixels.data(), pixels.size() * 2);
    image->Info = ZEL_PutStringInfo("WAVELET_PROGRESS", "NO", image->Info);
    const int32_t levels = 5;
    const double step = 8.0;
    int32_t size = 0;
    // The size found here sets OpenJPEG's rate below, so zel has to code the slice first.
    uint8_t *buffer = ZEL_WaveletCompressImage(image, levels, 0, step, &size);
    report.check(buffer != nullptr, "wavelet compression");
    if (!buffer) return report.finish();
    const std::vector<uint8_t> ours(buffer, buffer + size);
    ZEL_Free(buffer);
    ZEL_Image *decoded = ZEL_DecompressWaveletBuffer(ours.data(), size);
    report.check(decoded != nullptr, "wavelet decompression");
    if (!decoded) return report.finish();
    std::printf("%d x %d unsigned short, %d levels, step %.0f\n", n, n, levels, step);
    std::printf("  zel:      %8d bytes, rms error %.2f\n", size,
                rms_error(pixels, static_cast<const uint16_t *>(decoded->Mem)));
    ZEL_DestroyImage(decoded);

    bench::Group encode(
        "compress " + std::to_string(n) + " x " + std::to_string(n) + " unsigned short",
        double(n) * n, "pixel");
    bench::Group decode(
        "decompress " + std::to_string(n) + " x " + std::to_string(n) + " unsigned short",
        double(n) * n, "pixel");
    // The timed bodies capture by reference, so image, ours and size must live until report.run
    // has finished.
    encode.add("zel", [&] {
        int32_t s = 0;
        uint8_t *b = ZEL_WaveletCompressImage(image, levels, 0, step, &s);
        ZEL_Free(b);
        return double(s);
    });
    decode.add("zel", [&] {
        ZEL_Image *d = ZEL_DecompressWaveletBuffer(ours.data(), size);
        const double first = d ? double(static_cast<const uint16_t *>(d->Mem)[0]) : -1.0;
        ZEL_DestroyImage(d);
        return first;
    });
#if defined(ZEL_HAVE_OPENJPEG)
    const float ratio = float(pixels.size() * 2) / float(size);
    const std::vector<uint8_t> theirs = openjpeg_encode(pixels, n, ratio);
    const std::vector<uint16_t> back = openjpeg_decode(theirs);
    report.check(!theirs.empty() && back.size() == pixels.size(), "OpenJPEG round trip");
    if (back.size() == pixels.size()) {
        std::printf("  OpenJPEG: %8zu bytes, rms error %.2f (irreversible 9/7, rate %.1f:1)\n",
                    theirs.size(), rms_error(pixels, back.data()), double(ratio));
    }
    // Building the image, codec and stream is timed along with the coding.
    encode.add("openjpeg", [&] { return double(openjpeg_encode(pixels, n, ratio).size()); });
    decode.add("openjpeg", [&] { return double(openjpeg_decode(theirs).size()); });
#else
    std::printf("OpenJPEG not found at build time: no comparison\n");
#endif
    report.run(encode);
    report.run(decode);
    report.ratio(encode, "zel", "openjpeg", bench::RatioKind::kTime, 1.0);
    report.ratio(decode, "zel", "openjpeg", bench::RatioKind::kTime, 1.0);
    ZEL_DestroyImage(image);
    return report.finish();
}
