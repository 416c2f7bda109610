/*
 * Averages an image over the voxels equal to 1 of a mask read from disk, and restores infinities
 * that resampling hides. The mask is loaded first because the image is resampled onto its grid;
 * after the mean is taken, a second pass over the same region looks for values at the float limit.
 * A NaN mean is returned before that pass runs.
 */
#include "metrics/shared/ReferenceMean.h"

#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "metrics/shared/GridMatch.h"

#include <itkImage.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Pipeline::Metrics::Shared {
namespace {

// What the mean of the resampled region cannot show by itself.
struct RegionCheck {
    bool positiveInfinity = false;
    bool negativeInfinity = false;
};

// The resampler clamps its output to the float range, so an infinite voxel
// of the image comes out as the largest float.
RegionCheck checkRegion(const Common::FloatImageConstPointer& resampled, const Common::FloatImageConstPointer& mask)
{
    RegionCheck check;
    const std::size_t count = resampled->GetPixelContainer()->Size();
    // Unequal buffers report no infinity, so the loop below can index both with the same counter.
    if (mask->GetPixelContainer()->Size() != count) {
        return check;
    }
    const float limit = std::numeric_limits<float>::max();
    const float* values = resampled->GetBufferPointer();
    const float* labels = mask->GetBufferPointer();
    for (std::size_t i = 0; i < count; ++i) {
        // The sign picks which flag is set; a NaN value fails the comparison and sets neither.
        if (labels[i] == 1.0f && std::abs(values[i]) >= limit) {
            (values[i] > 0.0f ? check.positiveInfinity : check.negativeInfinity) = true;
        }
    }
    return check;
}

}  // namespace

double meanInReferenceMask(const Common::FloatImage* image, const std::string& maskPath, const char* unloadedMessage)
{
    const Common::FloatImagePointer mask = Common::nifti::loadImage(maskPath);
    if (mask.IsNull()) {
        throw std::runtime_error(unloadedMessage);
    }
    const Common::FloatImageConstPointer resampled = onGridOf(mask, image);
    const double mean = Common::image::calculateMeanInMask(resampled, mask);
    if (std::isnan(mean)) {
        return mean;
    }
    const RegionCheck check = checkRegion(resampled, mask);
    if (check.positiveInfinity || check.negativeInfinity) {
        const double infinity = std::numeric_limits<double>::infinity();
        // Infinities of both signs have no defined sum, so together they give NaN; one sign alone
        // gives that infinity.
        return check.negativeInfinity ? (check.positiveInfinity ? std::nan("") : -infinity) : infinity;
    }
    return mean;
}

}  // namespace Pipeline::Metrics::Shared
