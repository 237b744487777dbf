// The colormap file reader on arbitrary bytes.  A map that loads is saved
// again and must load back unchanged.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zel/zel.h"

namespace {

// One scratch folder per process, removed at exit.  /dev/shm keeps the
// saves (which sync their file) fast.
class Scratch {
  public:
    Scratch() {
        const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/zel_colormap_fuzz_XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        input_ = folder_ + "/input.txt";
        saved_ = folder_ + "/saved.txt";
    }
    ~Scratch() {
        std::remove(input_.c_str());
        std::remove(saved_.c_str());
        rmdir(folder_.c_str());
    }
    const char *input() const { return input_.c_str(); }
    const char *saved() const { return saved_.c_str(); }

  private:
    std::string folder_, input_, saved_;
};

Scratch &scratch() {
    static Scratch s;
    return s;
}

bool same(const ZEL_Colormap *a, const ZEL_Colormap *b) {
    const auto n = static_cast<size_t>(a->Size);
    return a->Size == b->Size && std::memcmp(a->Red, b->Red, n) == 0 &&
           std::memcmp(a->Green, b->Green, n) == 0 && std::memcmp(a->Blue, b->Blue, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Scratch &s = scratch();
    std::FILE *file = std::fopen(s.input(), "wb");
    if (!file) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();

    ZEL_Colormap *loaded = ZEL_LoadColormap(s.input());
    if (!loaded) {
        switch (ZEL_GetErrorNumber()) {
            case ZEL_MALLOC_FAILED:
            case ZEL_ILLEGAL_PARAMETER:  // a single entry
            case ZEL_BAD_COLORMAP_VALUE:
            case ZEL_BAD_COLORMAP_FORMAT:
            case ZEL_COLORMAP_READ_ERROR:
                return 0;
            default:
                std::abort();  // a failure must say why
        }
    }
    if (ZEL_SaveColormap(s.saved(), loaded) != 1) std::abort();
    ZEL_Colormap *again = ZEL_LoadColormap(s.saved());
    if (!again || !same(loaded, again)) std::abort();
    ZEL_DestroyColormap(again);
    ZEL_DestroyColormap(loaded);
    return 0;
}
