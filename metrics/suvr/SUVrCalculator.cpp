#include "metrics/suvr/SUVrCalculator.h"

#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "metrics/shared/CalculatorChecks.h"
#include "metrics/shared/GridMatch.h"

#include <itkImage.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

using Image = itk::Image<float, 3u>;

// A region without voxels equal to 1 would make the masked mean 0 and the
// ratio 0 or infinite, which must not pass for a measurement.
void requireRegion(const Image::ConstPointer& mask, const std::string& role, const std::string& path)
{
    const float* begin = mask->GetBufferPointer();
    const float* end = begin + mask->GetPixelContainer()->Size();
    if (std::find(begin, end, 1.0f) == end) {
        throw std::runtime_error(role + " mask contains no voxel equal to 1: " + path);
    }
}

// The image is resampled onto the target mask's grid only, so a reference
// mask on any other grid would pair its voxels with the wrong places (or, for
// another size, silently with part of them).
void requireSameGrid(const Image::ConstPointer& target, const Image::ConstPointer& reference,
                     const std::string& voiMaskPath, const std::string& refMaskPath)
{
    if (!Pipeline::Metrics::Shared::sameGrid(target, reference)) {
        throw std::runtime_error("Reference mask is not on the grid of the target mask " + voiMaskPath + ": " +
                                 refMaskPath);
    }
}

}  // namespace

Pipeline::Metrics::MetricResult SUVrCalculator::calculate(const Input& input) const
{
    auto result = Pipeline::Metrics::Shared::measureSUVr("SUVrCalculator", "SUVr", input.image, input.voiMaskPath,
                                                         input.refMaskPath);
    result.values["SUVr"] = static_cast<float>(result.value);
    return result;
}

double SUVrCalculator::calculateSUVr(Common::FloatImageConstPointer image, const std::string& voiMaskPath,
                                     const std::string& refMaskPath)
{
    const Image::Pointer target = Common::nifti::loadImage(voiMaskPath);
    const Image::Pointer reference = Common::nifti::loadImage(refMaskPath);
    requireSameGrid(target, reference, voiMaskPath, refMaskPath);
    requireRegion(target, "Target", voiMaskPath);
    requireRegion(reference, "Reference", refMaskPath);

    const Image::Pointer resampled = Common::image::resampleToMatch(target, image);
    const double targetMean = Common::image::calculateMeanInMask(resampled, target);
    const double referenceMean = Common::image::calculateMeanInMask(resampled, reference);

    if (!std::isfinite(targetMean)) {
        throw std::runtime_error("Mean uptake in the target mask is not a finite number: " + voiMaskPath);
    }
    if (!std::isfinite(referenceMean)) {
        throw std::runtime_error("Mean uptake in the reference mask is not a finite number: " + refMaskPath);
    }
    if (referenceMean == 0.0) {
        throw std::runtime_error("Mean uptake in the reference mask is zero (region outside the image?): " +
                                 refMaskPath);
    }
    return targetMean / referenceMean;
}
