#include "normalization/ImagePreprocessor.h"

#include "common/DebugReporter.h"
#include "common/GridSize.h"

#include <itkAffineTransform.h>
#include <itkConstantBoundaryCondition.h>
#include <itkDiscreteGaussianImageFilter.h>
#include <itkImage.h>
#include <itkImageRegionConstIterator.h>
#include <itkIntensityWindowingImageFilter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkRegionOfInterestImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkRescaleIntensityImageFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace {

using ImageType = ImagePreprocessor::ImageType;
using ImagePointer = ImagePreprocessor::ImagePointer;
using ImageConstPointer = ImagePreprocessor::ImageConstPointer;

constexpr double kLowerPercentile = 0.01;
constexpr double kUpperPercentile = 0.99;
constexpr double kGaussianSigma = 1.0;
constexpr unsigned int kGaussianMaximumKernelWidth = 9;
constexpr float kGaussianBoundaryValue = -0.1f;
constexpr double kResampleSpacing = 3.0;
constexpr float kForegroundThreshold = 0.35f;
constexpr unsigned int kModelGridSize = 64;

// ITK's filters refuse a missing input with their own exception; the steps
// that read the image before any filter must not dereference a null pointer.
void requireImage(const ImageConstPointer& image)
{
    if (!image) {
        throw std::invalid_argument("ImagePreprocessor requires an image");
    }
}

}  // namespace

std::vector<float> ImagePreprocessor::getPixelValues(ImageConstPointer image)
{
    requireImage(image);
    const auto region = image->GetRequestedRegion();
    // A fully buffered image (every image this system makes) hands over its
    // buffer in one copy, in the iterator's own order.
    if (region == image->GetBufferedRegion()) {
        const float* begin = image->GetBufferPointer();
        return std::vector<float>(begin, begin + region.GetNumberOfPixels());
    }
    std::vector<float> values;
    values.reserve(region.GetNumberOfPixels());
    for (itk::ImageRegionConstIterator<ImageType> it(image, region); !it.IsAtEnd(); ++it) {
        values.push_back(it.Get());
    }
    return values;
}

double ImagePreprocessor::getPercentileValue(std::vector<float>& values, double p)
{
    if (values.empty()) {
        return 0.0;
    }
    // Truncation takes the lower neighbour; no interpolation between values.
    const auto k = static_cast<std::uint64_t>(p * static_cast<double>(values.size() - 1));
    const auto nth = values.begin() + static_cast<std::ptrdiff_t>(k);
    std::nth_element(values.begin(), nth, values.end());
    return static_cast<double>(*nth);
}

std::pair<double, double> ImagePreprocessor::getPercentileValues(std::vector<float>& values, double lower, double upper)
{
    // NaN voxels leave no consistent order: those take the plain route.
    const bool unordered = std::any_of(values.begin(), values.end(), [](float v) { return std::isnan(v); });
    if (values.empty() || !(lower <= upper) || unordered) {
        const double first = getPercentileValue(values, lower);
        return {first, getPercentileValue(values, upper)};
    }
    // Same ranks as getPercentileValue. Once the lower rank is in place, every
    // value after it is at least as large, so the upper rank is found among
    // those alone: the same value, on a fraction of the buffer.
    const auto last = static_cast<double>(values.size() - 1);
    const auto lowRank = static_cast<std::ptrdiff_t>(static_cast<std::uint64_t>(lower * last));
    const auto highRank = static_cast<std::ptrdiff_t>(static_cast<std::uint64_t>(upper * last));
    const auto low = values.begin() + lowRank;
    std::nth_element(values.begin(), low, values.end());
    const double lowValue = static_cast<double>(*low);
    if (highRank == lowRank) {
        return {lowValue, lowValue};
    }
    const auto high = values.begin() + highRank;
    std::nth_element(low + 1, high, values.end());
    return {lowValue, static_cast<double>(*high)};
}

ImagePointer ImagePreprocessor::clipIntensityPercentiles(ImageConstPointer image, double lower, double upper)
{
    std::vector<float> values = getPixelValues(image);
    const auto [lo, hi] = getPercentileValues(values, lower, upper);
    // A window of zero width (or with NaN ends) would make the windowing
    // filter divide 0 by 0 and hand NaN voxels to the model.
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        throw std::runtime_error("Intensity percentiles are not finite: the image holds NaN or infinite voxels");
    }
    if (!(hi > lo)) {
        throw std::runtime_error("Intensity percentile window has zero width: the image is nearly constant");
    }

    using WindowFilter = itk::IntensityWindowingImageFilter<ImageType, ImageType>;
    auto window = WindowFilter::New();
    window->SetInput(image);
    window->SetWindowMinimum(static_cast<float>(lo));
    window->SetWindowMaximum(static_cast<float>(hi));
    window->SetOutputMinimum(static_cast<float>(lo));
    window->SetOutputMaximum(static_cast<float>(hi));

    using RescaleFilter = itk::RescaleIntensityImageFilter<ImageType, ImageType>;
    auto rescale = RescaleFilter::New();
    rescale->SetInput(window->GetOutput());
    rescale->SetOutputMinimum(0.0f);
    rescale->SetOutputMaximum(1.0f);
    rescale->Update();
    return rescale->GetOutput();
}

ImagePointer ImagePreprocessor::gaussianSmooth(ImageConstPointer image, double sigma)
{
    // Voxels outside the image read slightly below zero, so the head's edge
    // fades instead of being mirrored.
    itk::ConstantBoundaryCondition<ImageType> boundary;
    boundary.SetConstant(kGaussianBoundaryValue);

    using GaussianFilter = itk::DiscreteGaussianImageFilter<ImageType, ImageType>;
    auto gaussian = GaussianFilter::New();
    gaussian->SetInputBoundaryCondition(&boundary);
    gaussian->SetMaximumKernelWidth(kGaussianMaximumKernelWidth);
    gaussian->SetInput(image);
    gaussian->SetUseImageSpacing(false);
    gaussian->SetVariance(sigma * sigma);
    gaussian->Update();
    return gaussian->GetOutput();
}

ImagePointer ImagePreprocessor::resampleImage(ImageConstPointer image, const itk::Vector<double, 3u>& newSpacing)
{
    requireImage(image);
    const auto inputSize = image->GetLargestPossibleRegion().GetSize();
    const auto inputSpacing = image->GetSpacing();
    // The grid follows the field of view: it is sized, in arithmetic that
    // cannot wrap, before anything is allocated, and a field larger than a
    // head is refused rather than laid out in billions of voxels.
    const Common::grid::Millimetres field = Common::grid::fieldOf({inputSize[0], inputSize[1], inputSize[2]},
                                                                  {inputSpacing[0], inputSpacing[1], inputSpacing[2]});
    if (!Common::grid::isSupportedField(field)) {
        throw std::invalid_argument(Common::grid::fieldTooLarge(field));
    }
    ImageType::SizeType outputSize;
    Common::grid::Sizes gridSize{};
    for (unsigned int i = 0; i < 3; ++i) {
        // Rounds halves up: an extent of 4.5 mm gives 2 voxels of 3 mm.
        const std::optional<std::uint32_t> voxels = Common::grid::voxelsAlong(field[i], newSpacing[i]);
        if (!voxels) {
            throw std::invalid_argument(Common::grid::fieldTooLarge(field));
        }
        outputSize[i] = gridSize[i] = *voxels;
        // An image thinner than half a voxel of the new grid along an axis
        // would leave no voxel there, and nothing to place in template space.
        if (outputSize[i] == 0) {
            std::ostringstream message;
            message << "The image spans " << field[i] << " mm along axis " << i + 1 << ", less than half a voxel of "
                    << newSpacing[i] << " mm: too small to place in template space";
            throw std::invalid_argument(message.str());
        }
    }
    const std::optional<std::uint64_t> count = Common::grid::voxelCount(gridSize);
    if (!count || *count > Common::grid::kLargestGridVoxels) {
        std::ostringstream message;
        message << "A grid of " << newSpacing[0] << " x " << newSpacing[1] << " x " << newSpacing[2]
                << " mm voxels over the image's field of view would hold more than " << Common::grid::kLargestGridVoxels
                << " voxels";
        throw std::invalid_argument(message.str());
    }
    ImageType::SpacingType outputSpacing;
    for (unsigned int i = 0; i < 3; ++i) {
        outputSpacing[i] = newSpacing[i];
    }

    // Identity transform and linear interpolation are the filter's defaults.
    using ResampleFilter = itk::ResampleImageFilter<ImageType, ImageType, double>;
    auto resample = ResampleFilter::New();
    resample->SetInput(image);
    resample->SetOutputSpacing(outputSpacing);
    resample->SetSize(outputSize);
    resample->SetOutputOrigin(image->GetOrigin());
    resample->SetOutputDirection(image->GetDirection());
    resample->Update();
    return resample->GetOutput();
}

ImagePointer ImagePreprocessor::resizeImage(ImageConstPointer image, const itk::Size<3u>& targetSize)
{
    requireImage(image);
    const auto inputSize = image->GetLargestPossibleRegion().GetSize();
    const auto inputSpacing = image->GetSpacing();
    ImageType::SpacingType outputSpacing;
    for (unsigned int i = 0; i < 3; ++i) {
        // The physical extent stays; only the number of voxels changes.
        outputSpacing[i] = static_cast<double>(inputSize[i]) * inputSpacing[i] / static_cast<double>(targetSize[i]);
    }

    using ResampleFilter = itk::ResampleImageFilter<ImageType, ImageType, double>;
    auto resample = ResampleFilter::New();
    resample->SetInput(image);
    resample->SetSize(targetSize);
    resample->SetOutputSpacing(outputSpacing);
    resample->SetOutputOrigin(image->GetOrigin());
    resample->SetOutputDirection(image->GetDirection());
    resample->SetTransform(itk::AffineTransform<double, 3u>::New());
    resample->SetInterpolator(itk::LinearInterpolateImageFunction<ImageType, double>::New());
    resample->SetDefaultPixelValue(0.0f);
    resample->Update();
    return resample->GetOutput();
}

ImagePointer ImagePreprocessor::cropForeground(ImagePointer image, float threshold)
{
    requireImage(image);
    using IndexValue = ImageType::IndexValueType;
    ImageType::IndexType lowest;
    ImageType::IndexType highest;
    lowest.Fill(std::numeric_limits<IndexValue>::max());
    highest.Fill(std::numeric_limits<IndexValue>::min());
    bool found = false;

    // Row by row over the voxel buffer: the first and last foreground voxel of
    // a row bound x, and a row holding any bounds y and z.
    const auto region = image->GetLargestPossibleRegion();
    if (image->GetBufferedRegion() != region) {
        throw std::invalid_argument("ImagePreprocessor requires a fully buffered image");
    }
    const auto start = region.GetIndex();
    const auto extent = region.GetSize();
    const IndexValue nx = static_cast<IndexValue>(extent[0]);
    const float* row = image->GetBufferPointer();
    for (IndexValue z = 0; z < static_cast<IndexValue>(extent[2]); ++z) {
        for (IndexValue y = 0; y < static_cast<IndexValue>(extent[1]); ++y, row += nx) {
            // Strictly above: a voxel equal to the threshold, and NaN, is background.
            IndexValue first = 0;
            while (first < nx && !(row[first] > threshold))
                ++first;
            if (first == nx) {
                continue;
            }
            IndexValue last = nx - 1;
            while (!(row[last] > threshold))
                --last;
            const IndexValue low[3] = {first, y, z};
            const IndexValue high[3] = {last, y, z};
            for (unsigned int i = 0; i < 3; ++i) {
                lowest[i] = std::min(lowest[i], start[i] + low[i]);
                highest[i] = std::max(highest[i], start[i] + high[i]);
            }
            found = true;
        }
    }

    if (!found) {
        std::cerr << "No foreground objects found!" << std::endl;
        return image;
    }

    ImageType::SizeType size;
    for (unsigned int i = 0; i < 3; ++i) {
        size[i] = static_cast<ImageType::SizeValueType>(highest[i] - lowest[i] + 1);
    }
    using CropFilter = itk::RegionOfInterestImageFilter<ImageType, ImageType>;
    auto crop = CropFilter::New();
    crop->SetInput(image);
    crop->SetRegionOfInterest(ImageType::RegionType(lowest, size));
    crop->Update();
    return crop->GetOutput();
}

ImagePointer ImagePreprocessor::preprocessForRigid(ImageConstPointer image, Common::debug::DebugReporter* reporter,
                                                   const std::string& stagePrefix)
{
    // A stage on a null reporter is inactive and writes nothing.
    Common::debug::ScopedStage chain(reporter, stagePrefix, "");
    // The first step makes a new image: the later ones never see the caller's.
    ImagePointer current;
    const auto step = [&](const char* suffix, auto&& operation) {
        Common::debug::ScopedStage stage(reporter, stagePrefix + suffix, "");
        current = operation();
    };

    step(".clip_intensity", [&] { return clipIntensityPercentiles(image, kLowerPercentile, kUpperPercentile); });
    step(".gaussian_smooth", [&] { return gaussianSmooth(current, kGaussianSigma); });
    step(".resample_3mm", [&] {
        itk::Vector<double, 3u> spacing;
        spacing.Fill(kResampleSpacing);
        return resampleImage(current, spacing);
    });
    step(".crop_foreground", [&] { return cropForeground(current, kForegroundThreshold); });
    step(".resize_64", [&] {
        ImageType::SizeType size;
        size.Fill(kModelGridSize);
        return resizeImage(current, size);
    });
    return current;
}

ImagePointer ImagePreprocessor::preprocessForVoxelMorph(ImageConstPointer image)
{
    return clipIntensityPercentiles(image, kLowerPercentile, kUpperPercentile);
}
