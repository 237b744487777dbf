// Native volume files written and read through the front ends, slice by
// slice as a host does, with every slice coding: the ch2 T1 template of
// Debian's mricron-data (181 x 217 x 181 unsigned char) when it is
// installed, and a 512 x 512 x 256 signed short phantom.  Peers:
//  - raw slices against fwrite and fread of the same bytes (a bound of the
//    machine's file path): speed ratio, goal at least 0.8;
//  - zlib slices against zlib's compress and uncompress of the same slices
//    alone, without any file: time ratio, goal at most 1.10;
//  - run-length and wavelet slices are timed for information.
// The files go to /dev/shm when it can be written (so disk noise does not
// dominate), else $TMPDIR or /tmp; the output says which.  Compressed sizes
// are printed and checked against the peer's.
#include <zlib.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "harness.hpp"
#include "native_files.hpp"
#include "nifti_labels.hpp"
#include "zel/zel.h"

namespace {

using zel_test::NativeCoding;

std::string scratch_folder(bool *tmpfs) {
    *tmpfs = ::access("/dev/shm", W_OK) == 0;
    if (*tmpfs) return "/dev/shm";
    const char *tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

struct ImageDeleter {
    void operator()(ZEL_Image *image) const { ZEL_DestroyImage(image); }
};
using Image = std::unique_ptr<ZEL_Image, ImageDeleter>;

// One input volume as the slices a host would write.
struct Input {
    std::string label;
    int32_t width = 0, height = 0, depth = 0, type = 0;
    std::vector<Image> slices;

    size_t slice_bytes() const { return size_t(slices[0]->BytesPerImage); }
    double bytes() const { return double(slice_bytes()) * depth; }
};

Input ch2_input(int32_t max_depth) {
    Input in;
    const zel_test::NiftiLabels n = zel_test::read_nifti_labels(zel_test::kCh2Template);
    if (!n.error.empty()) return in;
    in.label = "ch2 " + std::to_string(n.width) + " x " + std::to_string(n.height) + " x ";
    in.width = n.width;
    in.height = n.height;
    in.depth = std::min(n.depth, max_depth);
    in.type = ZEL_UNSIGNED_CHAR;
    in.label += std::to_string(in.depth) + " unsigned char";
    const size_t plane = size_t(n.width) * size_t(n.height);
    for (int32_t z = 0; z < in.depth; ++z) {
        in.slices.emplace_back(ZEL_CreateImage(nullptr, n.width, n.height, in.type));
        std::memcpy(in.slices.back()->Mem, n.voxels.data() + plane * size_t(z), plane);
    }
    return in;
}

// A CT-like phantom: air at -1000 around an elliptic body of soft tissue
// with noise, a denser insert and a bright ring of bone.
Input phantom_input(int32_t n, int32_t depth) {
    Input in;
    in.label = "phantom " + std::to_string(n) + " x " + std::to_string(n) + " x " +
               std::to_string(depth) + " signed short";
    in.width = in.height = n;
    in.depth = depth;
    in.type = ZEL_SIGNED_SHORT;
    std::mt19937 random(23);
    std::normal_distribution<float> noise(0.0f, 15.0f);
    for (int32_t z = 0; z < depth; ++z) {
        in.slices.emplace_back(ZEL_CreateImage(nullptr, n, n, in.type));
        auto *p = static_cast<int16_t *>(in.slices.back()->Mem);
        const double w = (z + 0.5) / depth - 0.5;
        for (int32_t y = 0; y < n; ++y) {
            for (int32_t x = 0; x < n; ++x) {
                const double u = (x + 0.5) / n - 0.5, v = (y + 0.5) / n - 0.5;
                const double r = u * u / 0.16 + v * v / 0.09 + w * w / 0.3;
                double value = -1000.0;
                if (r < 1.0) value = r > 0.85 ? 1200.0 : 40.0 + noise(random);
                if ((u - 0.1) * (u - 0.1) + v * v < 0.004) value += 300.0;
                p[size_t(y) * n + x] = static_cast<int16_t>(value);
            }
        }
    }
    return in;
}

// A sum over a few bytes of every slice, so both sides show they read the
// same thing without the check costing a pass over the data.
double probe(const uint8_t *bytes, size_t size) {
    return double(bytes[0]) + 3.0 * bytes[size / 2] + 7.0 * bytes[size - 1];
}

class NativeBench {
  public:
    NativeBench(bench::Report &report, const Input &in, std::string folder)
        : report_(report), in_(in), name_(std::move(folder) + "/zel_native_bench.zel") {}
    ~NativeBench() { std::remove(name_.c_str()); }

    void run_all() {
        raw();
        zlib();
        informational(NativeCoding::kRunLength);
        informational(NativeCoding::kWavelet);
    }

  private:
    // Writes every slice; the bytes of coded slices (the table's lengths),
    // or -1 on failure.
    double write_file(NativeCoding coding) {
        ZEL_ImageFile *file = zel_test::create_native_file(
            name_, in_.width, in_.height, in_.depth, in_.type, coding,
            zel_test::NativeOrder::kLittle, {3, in_.type == ZEL_UNSIGNED_CHAR ? 1.0 : 8.0});
        if (!file) return -1;
        bool ok = true;
        for (const Image &slice : in_.slices)
            ok = ok && ZEL_WriteImageFile(file, slice.get()) == 1;
        double stored = 0;
        const auto *data = static_cast<const ZEL_NativeFileData *>(file->FormatData);
        for (int32_t k = 0; k < data->Entries; ++k)
            stored += data->SliceTable[k].Length;
        ok = ZEL_CloseImageFile(file) == 1 && ok;
        return ok ? stored : -1;
    }

    double read_file() {
        ZEL_ImageFile *file = ZEL_OpenImageFile(name_.c_str(), "r");
        if (!file) return -1;
        ZEL_Image *image = nullptr;
        double sum = 0;
        for (int32_t z = 0; z < in_.depth && (z == 0 || image); ++z) {
            image = ZEL_ReadImageFile(file, image);
            if (image) sum += probe(static_cast<const uint8_t *>(image->Mem), in_.slice_bytes());
        }
        const bool ok = image != nullptr;
        ZEL_DestroyImage(image);
        ZEL_CloseImageFile(file);
        return ok ? sum : -1;
    }

    double source_probe() const {
        double sum = 0;
        for (const Image &slice : in_.slices)
            sum += probe(static_cast<const uint8_t *>(slice->Mem), in_.slice_bytes());
        return sum;
    }

    // The same bytes as a raw native file: a 4096-byte header area, then
    // the slices.
    double fwrite_file() {
        std::FILE *f = std::fopen(peer_name().c_str(), "wb");
        if (!f) return -1;
        const std::vector<uint8_t> header(4096, '#');
        bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
        for (const Image &slice : in_.slices)
            ok = ok && std::fwrite(slice->Mem, 1, in_.slice_bytes(), f) == in_.slice_bytes();
        ok = std::fclose(f) == 0 && ok;
        return ok ? in_.bytes() : -1;
    }

    double fread_file() {
        std::FILE *f = std::fopen(peer_name().c_str(), "rb");
        if (!f) return -1;
        bool ok = std::fseek(f, 4096, SEEK_SET) == 0;
        double sum = 0;
        for (int32_t z = 0; ok && z < in_.depth; ++z) {
            ok = std::fread(buffer_.data(), 1, in_.slice_bytes(), f) == in_.slice_bytes();
            sum += probe(buffer_.data(), in_.slice_bytes());
        }
        std::fclose(f);
        return ok ? sum : -1;
    }

    std::string peer_name() const { return name_ + ".peer"; }

    // Times zel's write and read of `coding` against a peer doing the same
    // work on the same bytes: both sides must agree, and zel stay within
    // `bound` of the peer. The zel write's result.
    double versus_peer(NativeCoding coding, const std::string &writer,
                       std::function<double()> write_peer, const std::string &reader,
                       std::function<double()> read_peer, bench::RatioKind kind, double bound) {
        const std::string label = zel_test::coding_label(coding);
        bench::Group write(label + " write, " + in_.label, in_.bytes(), "byte");
        write.add("zel", [&] { return write_file(coding); });
        write.add(writer, std::move(write_peer));
        report_.run(write);
        report_.check_close(write, "zel", writer, 0.0);
        bench::Group read(label + " read, " + in_.label, in_.bytes(), "byte");
        read.add("zel", [&] { return read_file(); });
        read.add(reader, std::move(read_peer));
        report_.run(read);
        report_.check_close(read, "zel", reader, 0.0);
        report_.check(read.result("zel") == source_probe(), read.title() + ": slices differ");
        report_.ratio(write, "zel", writer, kind, bound);
        report_.ratio(read, "zel", reader, kind, bound);
        return write.result("zel");
    }

    // The raw table's lengths are the slice bytes, as fwrite's count.
    void raw() {
        buffer_.resize(in_.slice_bytes());
        versus_peer(
            NativeCoding::kRaw, "fwrite", [&] { return fwrite_file(); }, "fread",
            [&] { return fread_file(); }, bench::RatioKind::kSpeed, 0.8);
        std::remove(peer_name().c_str());
        print_size(NativeCoding::kRaw, in_.bytes());
    }

    double compress_alone() {
        double stored = 0;
        for (size_t z = 0; z < in_.slices.size(); ++z) {
            uLongf length = static_cast<uLongf>(coded_[z].capacity());
            coded_[z].resize(length);
            if (compress(coded_[z].data(), &length, static_cast<const Bytef *>(in_.slices[z]->Mem),
                         static_cast<uLong>(in_.slice_bytes())) != Z_OK) {
                return -1;
            }
            coded_[z].resize(length);
            stored += double(length);
        }
        return stored;
    }

    double uncompress_alone() {
        double sum = 0;
        for (const std::vector<uint8_t> &coded : coded_) {
            uLongf length = static_cast<uLongf>(in_.slice_bytes());
            if (uncompress(buffer_.data(), &length, coded.data(), uLong(coded.size())) != Z_OK ||
                length != in_.slice_bytes()) {
                return -1;
            }
            sum += probe(buffer_.data(), in_.slice_bytes());
        }
        return sum;
    }

    // Same level, same bytes: the same compressed lengths.
    void zlib() {
        coded_.assign(in_.slices.size(), {});
        for (std::vector<uint8_t> &c : coded_)
            c.reserve(compressBound(static_cast<uLong>(in_.slice_bytes())));
        const double stored = versus_peer(
            NativeCoding::kZlib, "compress", [&] { return compress_alone(); }, "uncompress",
            [&] { return uncompress_alone(); }, bench::RatioKind::kTime, 1.10);
        print_size(NativeCoding::kZlib, stored);
    }

    // Write and read timed without a peer; wavelet slices are lossy, so
    // only run-length reads are checked against the source.
    void informational(NativeCoding coding) {
        const std::string kind = zel_test::coding_label(coding);
        bench::Group write(kind + " write, " + in_.label, in_.bytes(), "byte");
        write.add("zel", [&, coding] { return write_file(coding); });
        report_.run(write);
        report_.check(write.result("zel") > 0, write.title() + ": failed");
        bench::Group read(kind + " read, " + in_.label, in_.bytes(), "byte");
        read.add("zel", [&] { return read_file(); });
        report_.run(read);
        report_.check(read.result("zel") >= 0, read.title() + ": failed");
        if (coding == NativeCoding::kRunLength) {
            report_.check(read.result("zel") == source_probe(), read.title() + ": slices differ");
        }
        print_size(coding, write.result("zel"));
    }

    void print_size(NativeCoding coding, double stored) {
        std::printf("  %s slices of %s: %.0f bytes of %.0f (%.2f : 1)\n",
                    zel_test::coding_label(coding), in_.label.c_str(), stored, in_.bytes(),
                    stored > 0 ? in_.bytes() / stored : 0.0);
    }

    bench::Report &report_;
    const Input &in_;
    std::string name_;
    std::vector<uint8_t> buffer_;
    std::vector<std::vector<uint8_t>> coded_;
};

}  // namespace

int main(int argc, char **argv) {
    const bench::Options options = bench::parse_options(argc, argv);
    bench::Report report(options);
    bool tmpfs = false;
    const std::string folder = scratch_folder(&tmpfs);
    std::printf("native files in %s (%s)\n", folder.c_str(),
                tmpfs ? "tmpfs, in memory" : "not tmpfs: disk time included");
    std::vector<Input> inputs;
    if (zel_test::file_exists(zel_test::kCh2Template)) {
        inputs.push_back(ch2_input(options.smoke ? 8 : 1 << 30));
        if (inputs.back().slices.empty()) inputs.pop_back();
    }
    if (inputs.empty()) {
        std::printf("%s not found (Debian's mricron-data): the phantom only\n",
                    zel_test::kCh2Template);
    }
    inputs.push_back(options.smoke ? phantom_input(64, 8) : phantom_input(512, 256));
    for (const Input &in : inputs) {
        if (!report.wanted(in.label)) continue;
        NativeBench(report, in, folder).run_all();
    }
    return report.finish();
}
