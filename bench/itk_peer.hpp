// ITK's interpolators over a buffer of the library's records, for the
// sampler benchmark.  The buffer is handed to ITK through ImportImageFilter
// without a copy.  Built only when ITK is found; the benchmark then defines
// ZEL_BENCH_ITK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace itk_peer {

enum class Method { kNearest, kLinear, kCubic, kSinc };

class Sampler {
  public:
    virtual ~Sampler() = default;
    // The sum of the interpolated values at `count` points of `dims` floats
    // each (x first), converted to ITK's continuous indices.
    virtual double sum(const float *points, size_t count) const = 0;
    // The interpolated value at one continuous index.
    virtual double at(const double *index) const = 0;
};

// An interpolator of `method` over `mem`, `dims` (2 or 3) axes of the
// given sizes, x fastest; elements are unsigned short or float (`is_float`).
// Cubic is the B-spline of order 3; sinc the Lanczos-windowed sinc of
// radius 6.
std::unique_ptr<Sampler> make_sampler(Method method, int dims, bool is_float, void *mem,
                                      const int32_t *size);

}  // namespace itk_peer
