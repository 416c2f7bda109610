#include "normalization/SeparableGaussian.h"

#include <itkGaussianOperator.h>
#include <itkImage.h>
#include <itkMultiThreaderBase.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <vector>

namespace SeparableGaussian {
namespace {

using Common::FloatImage;
using Common::FloatImagePointer;

// DiscreteGaussianImageFilter's default maximum error.
constexpr double kMaximumError = 0.01;

std::vector<double> kernel(double variance, unsigned int maximumKernelWidth) {
    itk::GaussianOperator<double, 3> op;
    op.SetDirection(0);
    op.SetVariance(variance);
    op.SetMaximumError(kMaximumError);
    op.SetMaximumKernelWidth(maximumKernelWidth);
    op.CreateDirectional();
    return std::vector<double>(op.Begin(), op.End());
}

struct Grid {
    std::ptrdiff_t nx, ny, nz;
};

// Each pass sums, per voxel, coefficient k times the neighbour at offset
// k - radius, k ascending, from 0.0 in double: the filter's own order, so the
// rounding is the same. Rows run along x so the sums vectorise across x.
void runSlices(std::ptrdiff_t nz, const std::function<void(std::ptrdiff_t)>& slice) {
    auto threader = itk::MultiThreaderBase::New();
    threader->ParallelizeArray(
        0, static_cast<itk::SizeValueType>(nz),
        [&slice](itk::SizeValueType z) { slice(static_cast<std::ptrdiff_t>(z)); }, nullptr);
}

// Also built for AVX2 (chosen at run time where the processor has it): the
// same IEEE products and sums four at a time. No FMA is enabled, so every
// product is rounded before it is added, as in the filter.
__attribute__((target_clones("avx2", "default")))
void accumulate(std::vector<double>& sum, double weight, const float* row) {
    double* s = sum.data();
    const std::size_t n = sum.size();
    for (std::size_t x = 0; x < n; ++x) s[x] += weight * static_cast<double>(row[x]);
}

void store(const std::vector<double>& sum, float* row) {
    for (std::size_t x = 0; x < sum.size(); ++x) row[x] = static_cast<float>(sum[x]);
}

// Along z; neighbours beyond the first or last slice read as `outside`.
void passZ(const float* in, float* out, const Grid& g, const std::vector<double>& c, float outside) {
    const std::ptrdiff_t radius = static_cast<std::ptrdiff_t>(c.size() / 2);
    const std::vector<float> outsideRow(static_cast<std::size_t>(g.nx), outside);
    runSlices(g.nz, [&](std::ptrdiff_t z) {
        std::vector<double> sum(static_cast<std::size_t>(g.nx));
        for (std::ptrdiff_t y = 0; y < g.ny; ++y) {
            std::fill(sum.begin(), sum.end(), 0.0);
            for (std::size_t k = 0; k < c.size(); ++k) {
                const std::ptrdiff_t zz = z + static_cast<std::ptrdiff_t>(k) - radius;
                const bool inside = zz >= 0 && zz < g.nz;
                accumulate(sum, c[k], inside ? in + (zz * g.ny + y) * g.nx : outsideRow.data());
            }
            store(sum, out + (z * g.ny + y) * g.nx);
        }
    });
}

// Along y, in place: each slice is read from a copy of itself. Neighbours
// beyond the first or last row repeat the edge row.
void passY(float* image, const Grid& g, const std::vector<double>& c) {
    const std::ptrdiff_t radius = static_cast<std::ptrdiff_t>(c.size() / 2);
    runSlices(g.nz, [&](std::ptrdiff_t z) {
        float* slice = image + z * g.ny * g.nx;
        const std::vector<float> in(slice, slice + g.ny * g.nx);
        std::vector<double> sum(static_cast<std::size_t>(g.nx));
        for (std::ptrdiff_t y = 0; y < g.ny; ++y) {
            std::fill(sum.begin(), sum.end(), 0.0);
            for (std::size_t k = 0; k < c.size(); ++k) {
                const std::ptrdiff_t yy = std::clamp<std::ptrdiff_t>(y + static_cast<std::ptrdiff_t>(k) - radius, 0,
                                                                     g.ny - 1);
                accumulate(sum, c[k], in.data() + yy * g.nx);
            }
            store(sum, slice + y * g.nx);
        }
    });
}

// Along x, in place: each row is read from a copy of itself padded by
// repeating its edge voxels.
void passX(float* image, const Grid& g, const std::vector<double>& c) {
    const std::ptrdiff_t radius = static_cast<std::ptrdiff_t>(c.size() / 2);
    runSlices(g.nz, [&](std::ptrdiff_t z) {
        std::vector<double> sum(static_cast<std::size_t>(g.nx));
        std::vector<float> padded(static_cast<std::size_t>(g.nx + 2 * radius));
        for (std::ptrdiff_t y = 0; y < g.ny; ++y) {
            float* row = image + (z * g.ny + y) * g.nx;
            for (std::ptrdiff_t i = 0; i < g.nx + 2 * radius; ++i)
                padded[static_cast<std::size_t>(i)] = row[std::clamp<std::ptrdiff_t>(i - radius, 0, g.nx - 1)];
            std::fill(sum.begin(), sum.end(), 0.0);
            for (std::size_t k = 0; k < c.size(); ++k) accumulate(sum, c[k], padded.data() + k);
            store(sum, row);
        }
    });
}

FloatImagePointer imageLike(const FloatImagePointer& image) {
    auto out = FloatImage::New();
    out->CopyInformation(image);
    out->SetRegions(image->GetLargestPossibleRegion());
    out->Allocate();
    return out;
}

} // namespace

FloatImagePointer smooth(const FloatImagePointer& image, double variance, unsigned int maximumKernelWidth,
                         float outsideValue) {
    if (!image) {
        throw std::invalid_argument("Gaussian smoothing requires an image");
    }
    if (image->GetBufferedRegion() != image->GetLargestPossibleRegion()) {
        throw std::invalid_argument("Gaussian smoothing requires a fully buffered image");
    }
    const auto size = image->GetLargestPossibleRegion().GetSize();
    const Grid grid{static_cast<std::ptrdiff_t>(size[0]), static_cast<std::ptrdiff_t>(size[1]),
                    static_cast<std::ptrdiff_t>(size[2])};
    FloatImagePointer out = imageLike(image);
    if (grid.nx == 0 || grid.ny == 0 || grid.nz == 0) {
        return out;
    }
    const std::vector<double> c = kernel(variance, maximumKernelWidth);
    passZ(image->GetBufferPointer(), out->GetBufferPointer(), grid, c, outsideValue);
    passY(out->GetBufferPointer(), grid, c);
    passX(out->GetBufferPointer(), grid, c);
    return out;
}

} // namespace SeparableGaussian
