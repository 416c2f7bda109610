/*
 * Copies voxels between ITK images and flat vectors that keep z fastest, resamples one image onto
 * another's grid, and computes means to scale by. The copies and whole-image sums run on raw
 * buffers: voxelCount first rules out a size that wraps, then voxels checks that the buffer covers
 * the whole image, so index arithmetic over the full size stays inside it. The FDG scaling builds
 * on wholeImageMean and divideVoxelsByValue and works in place.
 */
#include "common/ImageOps.h"

#include "common/GridSize.h"

#include <itkAffineTransform.h>
#include <itkImage.h>
#include <itkImageRegionIterator.h>
#include <itkLabelStatisticsImageFilter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>

namespace Common::image {
namespace {
// Counted so that it cannot wrap: a size whose product does not fit would
// otherwise pass as a small count.
std::size_t voxelCount(const FloatImage::SizeType& size)
{
    const std::optional<std::uint64_t> count = grid::voxelCount({size[0], size[1], size[2]});
    if (!count) {
        throw std::invalid_argument("An image of " + std::to_string(size[0]) + " x " + std::to_string(size[1]) + " x " +
                                    std::to_string(size[2]) + " voxels holds more voxels than can be counted");
    }
    return static_cast<std::size_t>(*count);
}

// Voxels of an image made by ITK occupy one contiguous buffer over its
// largest possible region (every image of this system is fully buffered), so
// whole-image passes run on the raw buffer.
template <typename TImagePointer>
auto voxels(const TImagePointer& image)
{
    if (image->GetBufferedRegion() != image->GetLargestPossibleRegion())
        throw std::invalid_argument("Image is not fully buffered");
    return image->GetBufferPointer();
}
// Visits every voxel as the pair (image element, buffer element): ITK keeps x
// fastest, element x + nx*(y + ny*z); the buffer keeps z fastest, element
// (x*ny + y)*nz + z. For each y this transposes the (x, z) plane; it goes
// tile by tile (32 x by 8 z) so that both sides stay within a few cache lines
// and pages instead of one stride per voxel.
template <typename CopyVoxel>
void forEachVoxelPair(const FloatImage::SizeType& size, CopyVoxel copy)
{
    constexpr std::size_t kTileX = 32;
    constexpr std::size_t kTileZ = 8;
    const std::size_t nx = size[0], ny = size[1], nz = size[2];
    const std::size_t slice = nx * ny;
    for (std::size_t y = 0; y < ny; ++y)
        for (std::size_t x0 = 0; x0 < nx; x0 += kTileX) {
            // The last tile is clipped to the image: nx = 70 gives x ranges 0 to 32, 32 to 64 and
            // 64 to 70.
            const std::size_t x1 = std::min(nx, x0 + kTileX);
            for (std::size_t z0 = 0; z0 < nz; z0 += kTileZ) {
                const std::size_t z1 = std::min(nz, z0 + kTileZ);
                for (std::size_t x = x0; x < x1; ++x) {
                    // For a 2 x 3 x 4 image, voxel (1, 0, 2) has run = 12, column = 1 and slice =
                    // 6, which pairs image element 1 + 6*2 = 13 with buffer element 12 + 2 = 14.
                    const std::size_t run = (x * ny + y) * nz;
                    const std::size_t column = x + nx * y;
                    for (std::size_t z = z0; z < z1; ++z)
                        copy(column + slice * z, run + z);
                }
            }
        }
}
}  // namespace

FloatImagePointer resampleToMatch(FloatImageConstPointer reference, FloatImageConstPointer moving)
{
    using ResampleFilter = itk::ResampleImageFilter<FloatImage, FloatImage, double, double>;
    using Interpolator = itk::LinearInterpolateImageFunction<FloatImage, double>;
    using Transform = itk::AffineTransform<double, 3>;

    auto filter = ResampleFilter::New();
    filter->SetInput(moving);
    // The output takes its grid from the reference. Under the identity transform an output voxel
    // is looked up in the moving image at the same physical point, so the two line up by their own
    // origin, spacing and direction.
    filter->SetSize(reference->GetLargestPossibleRegion().GetSize());
    filter->SetOutputSpacing(reference->GetSpacing());
    filter->SetOutputOrigin(reference->GetOrigin());
    filter->SetOutputDirection(reference->GetDirection());
    auto transform = Transform::New();
    transform->SetIdentity();
    filter->SetTransform(transform);
    filter->SetInterpolator(Interpolator::New());
    filter->Update();
    // The returned smart pointer keeps the output alive after the local filter is gone.
    return filter->GetOutput();
}

double calculateMeanInMask(FloatImageConstPointer image, FloatImageConstPointer mask)
{
    using StatisticsFilter = itk::LabelStatisticsImageFilter<FloatImage, FloatImage>;
    auto filter = StatisticsFilter::New();
    filter->SetInput(image);
    filter->SetLabelInput(mask);
    filter->Update();
    // The filter groups voxels by distinct mask value, so a mask voxel of 0.5 belongs to another
    // label and does not enter this mean.
    constexpr float kLabel = 1.0F;
    if (!filter->HasLabel(kLabel)) {
        std::cerr << "Mask does not contain the specified label." << std::endl;
        return 0.0;
    }
    return static_cast<double>(filter->GetMean(kLabel));
}

void extractImageData(FloatImageConstPointer image, std::vector<float>& buffer)
{
    const FloatImage::SizeType size = image->GetLargestPossibleRegion().GetSize();
    buffer.resize(voxelCount(size));
    if (buffer.empty())
        return;
    const float* source = voxels(image);
    float* target = buffer.data();
    forEachVoxelPair(size, [source, target](std::size_t i, std::size_t b) { target[b] = source[i]; });
}

FloatImagePointer createImageFromVector(const std::vector<float>& data, const ImageSize& size)
{
    const std::size_t needed = voxelCount(size);
    // A longer vector is accepted and its tail ignored: a 2 x 3 x 4 image uses the first 24
    // values.
    if (data.size() < needed)
        throw std::invalid_argument("Voxel buffer holds " + std::to_string(data.size()) + " values, the image needs " +
                                    std::to_string(needed));
    auto image = FloatImage::New();
    FloatImage::RegionType region;
    region.SetIndex({{0, 0, 0}});
    region.SetSize(size);
    image->SetRegions(region);
    image->Allocate(true);
    if (needed == 0)
        return image;
    float* target = voxels(image);
    const float* source = data.data();
    // The same index pairs as in extractImageData with the copy reversed, so one function undoes
    // the other's reordering.
    forEachVoxelPair(size, [source, target](std::size_t i, std::size_t b) { target[i] = source[b]; });
    return image;
}

void divideVoxelsByValue(FloatImagePointer image, float divisor)
{
    // A zero divisor would turn voxels into infinities or NaN, so the caller has to rule it out.
    itk::ImageRegionIterator<FloatImage> it(image, image->GetLargestPossibleRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
        it.Set(it.Get() / divisor);
}

double wholeImageMean(FloatImageConstPointer image)
{
    const std::size_t count = voxelCount(image->GetLargestPossibleRegion().GetSize());
    if (count == 0)
        return 0.0;
    const float* begin = voxels(image);
    // A float sum would stop growing by small voxels once large: 16777216 + 1 is still 16777216 in
    // single precision.
    double sum = 0.0;
    for (const float* v = begin; v != begin + count; ++v)
        sum += static_cast<double>(*v);
    return sum / static_cast<double>(count);
}

void normalizeFdgIterativeGlobalMean(FloatImagePointer image)
{
    if (image.IsNull())
        throw std::invalid_argument("FDG global mean normalization requires an image");
    const std::size_t count = voxelCount(image->GetLargestPossibleRegion().GetSize());
    if (count == 0)
        throw std::invalid_argument("FDG global mean normalization requires a non-empty image");

    // The divisions write into this same buffer, so the pointers stay valid and later passes see
    // the scaled values.
    const float* begin = voxels(image);
    const float* end = begin + count;
    const double mean = wholeImageMean(image);
    // A NaN or infinite voxel makes the sum non-finite, so this also rejects an image that holds
    // one. A negative mean would flip the voxels' signs.
    if (!std::isfinite(mean) || !(mean > 0.0))
        throw std::runtime_error("Invalid whole-image mean for FDG normalization");
    divideVoxelsByValue(image, static_cast<float>(mean));

    // No real count reaches this value, so the first pass cannot look settled and at least one
    // masked division takes place.
    std::size_t previousExcluded = std::numeric_limits<std::size_t>::max();
    // Voxels 0, 2, 4, 10 have mean 4 and arrive as 0, 0.5, 1, 2.5. The first pass excludes one and
    // divides by 4/3, giving 0, 0.375, 0.75, 1.875. The second excludes two and divides by 1.3125;
    // the third again excludes two and returns, leaving about 0, 0.29, 0.57, 1.43.
    for (;;) {
        std::size_t included = 0;
        double includedSum = 0.0;
        for (const float* v = begin; v != end; ++v) {
            if (*v >= 0.5F) {
                ++included;
                includedSum += static_cast<double>(*v);
            }
        }
        const std::size_t excluded = count - included;
        // Dividing by a positive number keeps the voxels in order, so an equal count means the
        // same voxels are included, and the previous division has already brought their mean to
        // about 1.
        if (excluded == previousExcluded)
            return;
        if (included == 0)
            throw std::runtime_error("FDG normalization mask contains no voxels at or above 0.5");
        const double maskedMean = includedSum / static_cast<double>(included);
        if (!std::isfinite(maskedMean) || !(maskedMean > 0.0))
            throw std::runtime_error("Invalid masked mean for FDG normalization");
        divideVoxelsByValue(image, static_cast<float>(maskedMean));
        previousExcluded = excluded;
    }
}
}  // namespace Common::image
