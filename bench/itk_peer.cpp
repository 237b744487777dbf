// ITK's interpolators for the sampler benchmark (see itk_peer.hpp).
#include "itk_peer.hpp"

#include <itkBSplineInterpolateImageFunction.h>
#include <itkImage.h>
#include <itkImportImageFilter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkWindowedSincInterpolateImageFunction.h>

#include <type_traits>

namespace itk_peer {
namespace {

// Passed both to the interpolator and to its Lanczos window, which must agree. Radius 6 means 12
// samples per axis, so 12 * 12 * 12 = 1728 per point in 3-D.
constexpr unsigned int kSincRadius = 6;

// The interpolator is a template parameter, so one virtual call to sum() covers a whole batch of
// points.
template <class Pixel, unsigned int Dims, class Interpolator>
class ItkSampler final : public Sampler {
  public:
    using Image = itk::Image<Pixel, Dims>;
    using Index = typename Interpolator::ContinuousIndexType;

    // `size` must hold Dims entries, and `mem` must outlive the sampler, since evaluation reads
    // the voxels from it.
    ItkSampler(void *mem, const int32_t *size) {
        using Import = itk::ImportImageFilter<Pixel, Dims>;
        auto import = Import::New();
        typename Import::SizeType extent;
        typename Import::IndexType start;
        itk::SizeValueType count = 1;
        for (unsigned int a = 0; a < Dims; ++a) {
            extent[a] = static_cast<itk::SizeValueType>(size[a]);
            start[a] = 0;
            // Multiplied in ITK's size type, after the cast, rather than in int32_t.
            count *= extent[a];
        }
        typename Import::RegionType region;
        region.SetIndex(start);
        region.SetSize(extent);
        import->SetRegion(region);
        // The library's buffer, borrowed: ITK neither copies nor frees it.
        import->SetImportPointer(static_cast<Pixel *>(mem), count, false);
        import->Update();
        // The smart pointer keeps the output image alive once the local import filter is gone.
        image_ = import->GetOutput();
        interpolator_ = Interpolator::New();
        // SetSplineOrder exists only on the B-spline class, so `if constexpr` drops the call for
        // the other types, which would not compile with it.
        if constexpr (std::is_same_v<Interpolator, itk::BSplineInterpolateImageFunction<Image>>) {
            interpolator_->SetSplineOrder(3);
        }
        // Comes after the order is set, because the B-spline computes its coefficients here. That
        // cost therefore falls in construction, not in sum().
        interpolator_->SetInputImage(image_);
    }

    double sum(const float *points, size_t count) const override {
        const Interpolator &f = *interpolator_;
        double s = 0.0;
        Index index;
        for (size_t n = 0; n < count; ++n) {
            // Points are packed: with Dims = 3, point 2 reads floats 6, 7 and 8.
            for (unsigned int a = 0; a < Dims; ++a)
                index[a] = points[n * Dims + a];
            // No bounds test is made, so keeping points inside the image is left to the caller.
            s += f.EvaluateAtContinuousIndex(index);
        }
        return s;
    }

    double at(const double *p) const override {
        Index index;
        for (unsigned int a = 0; a < Dims; ++a)
            index[a] = p[a];
        return interpolator_->EvaluateAtContinuousIndex(index);
    }

  private:
    typename Image::Pointer image_;
    typename Interpolator::Pointer interpolator_;
};

// Turns the run-time method into a concrete interpolator type.
template <class Pixel, unsigned int Dims>
std::unique_ptr<Sampler> make_typed(Method method, void *mem, const int32_t *size) {
    using Image = itk::Image<Pixel, Dims>;
    switch (method) {
        case Method::kNearest:
            return std::make_unique<
                ItkSampler<Pixel, Dims, itk::NearestNeighborInterpolateImageFunction<Image>>>(mem,
                                                                                              size);
        case Method::kLinear:
            return std::make_unique<
                ItkSampler<Pixel, Dims, itk::LinearInterpolateImageFunction<Image>>>(mem, size);
        case Method::kCubic:
            return std::make_unique<
                ItkSampler<Pixel, Dims, itk::BSplineInterpolateImageFunction<Image>>>(mem, size);
        case Method::kSinc:
            return std::make_unique<ItkSampler<
                Pixel, Dims,
                itk::WindowedSincInterpolateImageFunction<
                    Image, kSincRadius, itk::Function::LanczosWindowFunction<kSincRadius>>>>(mem,
                                                                                             size);
    }
    // Reached only when `method` holds none of the enumerators; the caller then gets null.
    return nullptr;
}

}  // namespace

std::unique_ptr<Sampler> make_sampler(Method method, int dims, bool is_float, void *mem,
                                      const int32_t *size) {
    // Every value but 2 takes the 3-D path, which reads size[2].
    if (dims == 2) {
        return is_float ? make_typed<float, 2>(method, mem, size)
                        : make_typed<unsigned short, 2>(method, mem, size);
    }
    return is_float ? make_typed<float, 3>(method, mem, size)
                    : make_typed<unsigned short, 3>(method, mem, size);
}

}  // namespace itk_peer
