// Volume throughput against its bounds on this machine.  On a 256^3 volume of
// unsigned shorts and of floats: the fill against memset of the same bytes,
// the copy against memcpy, the range scan against std::minmax_element, and
// the coronal and sagittal planes of every slice (read and written) against
// a transverse memcpy of the same bytes.  After the runs the ratio of each
// operation's throughput to its bound is printed with its goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zel/zel.h"

namespace {

constexpr int kSize = 256;

// Two volumes of one type whose pages have all been touched.
struct Volumes {
    ZEL_Volume *source = nullptr;
    ZEL_Volume *target = nullptr;
    ZEL_Image *plane = nullptr;
    size_t bytes = 0;
    size_t plane_bytes = 0;

    explicit Volumes(int32_t type) {
        source = ZEL_CreateVolume(nullptr, kSize, kSize, kSize, type);
        target = ZEL_CreateVolume(nullptr, kSize, kSize, kSize, type);
        plane = ZEL_CreateImage(nullptr, kSize, kSize, type);
        bytes = static_cast<size_t>(source->BytesPerVolume);
        plane_bytes = static_cast<size_t>(plane->BytesPerImage);
        // Varied values so that no scan or fill can take a shortcut.
        for (int z = 0; z < kSize; ++z) {
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const ZEL_Point3 p = {static_cast<int16_t>(x), static_cast<int16_t>(y),
                                          static_cast<int16_t>(z), 0};
                    ZEL_PutVoxel(source, &p, (x * 7 + y * 13 + z * 29) % 4001);
                }
            }
        }
        std::memset(target->Mem, 1, bytes);
        std::memset(plane->Mem, 1, plane_bytes);
    }
    ~Volumes() {
        ZEL_DestroyImage(plane);
        ZEL_DestroyVolume(target);
        ZEL_DestroyVolume(source);
    }
    Volumes(const Volumes &) = delete;
    Volumes &operator=(const Volumes &) = delete;
};

Volumes &volumes(int32_t type) {
    static std::map<int32_t, std::unique_ptr<Volumes>> made;
    auto &v = made[type];
    if (!v) v = std::make_unique<Volumes>(type);
    return *v;
}

struct TypeName {
    int32_t type;
    const char *name;
};
constexpr TypeName kTypes[] = {{ZEL_UNSIGNED_SHORT, "ushort"}, {ZEL_FLOAT, "float"}};

// One comparison: an operation, its bound and the goal for their ratio.
struct Pair {
    std::string operation;
    std::string bound;
    double goal;
};
std::vector<Pair> g_pairs;
// Comparisons printed for information, without a goal.
std::vector<Pair> g_info_pairs;

template <class F>
void add(const std::string &name, F body) {
    benchmark::RegisterBenchmark(name.c_str(), body)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void register_type(const TypeName &t) {
    const int32_t type = t.type;
    const std::string suffix = std::string("/") + t.name;

    add("SetVolume" + suffix, [type](benchmark::State &state) {
        Volumes &v = volumes(type);
        for (auto _ : state) {
            ZEL_SetVolume(v.target, 1234.0);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
    });
    add("memset" + suffix, [type](benchmark::State &state) {
        Volumes &v = volumes(type);
        for (auto _ : state) {
            std::memset(v.target->Mem, 0x4D, v.bytes);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
    });
    g_pairs.push_back({"SetVolume" + suffix, "memset" + suffix, 0.8});

    add("CopyVolume" + suffix, [type](benchmark::State &state) {
        Volumes &v = volumes(type);
        for (auto _ : state) {
            v.target = ZEL_CopyVolume(v.source, v.target);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
    });
    add("memcpy" + suffix, [type](benchmark::State &state) {
        Volumes &v = volumes(type);
        for (auto _ : state) {
            std::memcpy(v.target->Mem, v.source->Mem, v.bytes);
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
    });
    g_pairs.push_back({"CopyVolume" + suffix, "memcpy" + suffix, 0.8});

    add("FindVolumeMaxMin" + suffix, [type](benchmark::State &state) {
        Volumes &v = volumes(type);
        double hi = 0, lo = 0;
        for (auto _ : state) {
            ZEL_FindVolumeMaxMin(v.source, &hi, &lo);
            benchmark::DoNotOptimize(hi);
            benchmark::DoNotOptimize(lo);
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
    });
    add("minmax_element" + suffix, [type](benchmark::State &state) {
        Volumes &v = volumes(type);
        for (auto _ : state) {
            if (type == ZEL_FLOAT) {
                const auto *p = static_cast<const float *>(v.source->Mem);
                auto r = std::minmax_element(p, p + v.bytes / sizeof(float));
                benchmark::DoNotOptimize(r);
            } else {
                const auto *p = static_cast<const uint16_t *>(v.source->Mem);
                auto r = std::minmax_element(p, p + v.bytes / sizeof(uint16_t));
                benchmark::DoNotOptimize(r);
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
    });
    g_pairs.push_back({"FindVolumeMaxMin" + suffix, "minmax_element" + suffix, 1.0});

    // Planes: every slice of one orientation, against a transverse memcpy of
    // every slice (the same number of bytes).
    add("TransverseMemcpy" + suffix, [type](benchmark::State &state) {
        Volumes &v = volumes(type);
        const auto *from = static_cast<const uint8_t *>(v.source->Mem);
        for (auto _ : state) {
            for (int s = 0; s < kSize; ++s) {
                std::memcpy(v.plane->Mem, from + s * v.plane_bytes, v.plane_bytes);
                benchmark::ClobberMemory();
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
    });
    const struct {
        const char *name;
        int32_t orientation;
    } orientations[] = {{"Coronal", ZEL_CORONAL}, {"Sagittal", ZEL_SAGITTAL}};
    for (const auto &o : orientations) {
        const int32_t orientation = o.orientation;
        const std::string get = std::string("GetOrthogonal") + o.name + suffix;
        const std::string put = std::string("PutOrthogonal") + o.name + suffix;
        add(get, [type, orientation](benchmark::State &state) {
            Volumes &v = volumes(type);
            for (auto _ : state) {
                for (int s = 0; s < kSize; ++s) {
                    v.plane = ZEL_GetOrthogonal(v.source, orientation, s, v.plane);
                    benchmark::ClobberMemory();
                }
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
        });
        add(put, [type, orientation](benchmark::State &state) {
            Volumes &v = volumes(type);
            for (auto _ : state) {
                for (int s = 0; s < kSize; ++s) {
                    ZEL_PutOrthogonal(v.plane, v.target, orientation, s);
                    benchmark::ClobberMemory();
                }
            }
            state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
        });
        g_pairs.push_back({get, "TransverseMemcpy" + suffix, 0.3});
        g_pairs.push_back({put, "TransverseMemcpy" + suffix, 0.3});
    }

    // The least a sagittal plane costs: one read of each cache line that
    // holds one of its voxels (Height * Depth lines, the row stride apart).
    add("SagittalLineReads" + suffix, [type](benchmark::State &state) {
        Volumes &v = volumes(type);
        const auto *from = static_cast<const uint8_t *>(v.source->Mem);
        const size_t row = v.plane_bytes / kSize;
        for (auto _ : state) {
            for (int s = 0; s < kSize; ++s) {
                const uint8_t *column = from + s * (row / kSize);
                unsigned sum = 0;
                for (size_t i = 0; i < size_t{kSize} * kSize; ++i)
                    sum += column[i * row];
                benchmark::DoNotOptimize(sum);
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.bytes));
    });
    g_info_pairs.push_back({"GetOrthogonalSagittal" + suffix, "SagittalLineReads" + suffix, 0});
    g_info_pairs.push_back({"PutOrthogonalSagittal" + suffix, "SagittalLineReads" + suffix, 0});
}

// Prints the runs as usual and keeps each one's time per iteration.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const std::map<std::string, double> &times() const { return times_; }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    for (const TypeName &t : kTypes)
        register_type(t);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Throughput ratio: the bound's time over the operation's time.
    std::printf("\nThroughput against the bound (1.00 = as fast as the bound):\n");
    for (const Pair &p : g_pairs) {
        const auto op = reporter.times().find(p.operation);
        const auto bound = reporter.times().find(p.bound);
        if (op == reporter.times().end() || bound == reporter.times().end()) continue;
        const double ratio = bound->second / op->second;
        std::printf("ratio %s: %.2f (goal >= %.1f)%s\n", p.operation.c_str(), ratio, p.goal,
                    ratio >= p.goal ? "" : "  MISSED");
    }
    std::printf("\nThe same against reading each cache line a sagittal plane touches once:\n");
    for (const Pair &p : g_info_pairs) {
        const auto op = reporter.times().find(p.operation);
        const auto bound = reporter.times().find(p.bound);
        if (op == reporter.times().end() || bound == reporter.times().end()) continue;
        std::printf("ratio %s vs %s: %.2f\n", p.operation.c_str(), p.bound.c_str(),
                    bound->second / op->second);
    }
    benchmark::Shutdown();
    return 0;
}
