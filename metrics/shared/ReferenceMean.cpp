#include "metrics/shared/ReferenceMean.h"

#include "common/ImageOps.h"
#include "common/NiftiIO.h"

#include <itkImage.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace Pipeline {
namespace Metrics {
namespace Shared {
namespace {

// Below this share of the image's largest value, a mean can only come from
// the resampler's round-off (its weights are off by about 1e-15 at exact grid
// points) leaking neighbours into a region that holds 0.
constexpr double kRoundOffShare = 1e-9;

// What the mean of the resampled region cannot show by itself.
struct RegionCheck {
    bool positiveInfinity = false;
    bool negativeInfinity = false;
    double largestFinite = 0.0;
};

// The resampler clamps its output to the float range, so an infinite voxel
// of the image comes out as the largest float.
RegionCheck checkRegion(const Common::FloatImageConstPointer& resampled, const Common::FloatImageConstPointer& mask)
{
    RegionCheck check;
    const std::size_t count = resampled->GetPixelContainer()->Size();
    if (mask->GetPixelContainer()->Size() != count) {
        return check;
    }
    const float limit = std::numeric_limits<float>::max();
    const float* values = resampled->GetBufferPointer();
    const float* labels = mask->GetBufferPointer();
    for (std::size_t i = 0; i < count; ++i) {
        const float magnitude = std::abs(values[i]);
        if (magnitude < limit) {
            check.largestFinite = std::max(check.largestFinite, static_cast<double>(magnitude));
        } else if (magnitude == limit && labels[i] == 1.0f) {
            (values[i] > 0.0f ? check.positiveInfinity : check.negativeInfinity) = true;
        }
    }
    return check;
}

}  // namespace

double meanInReferenceMask(const Common::FloatImage* image, const std::string& maskPath,
                           const char* unloadedMessage)
{
    const Common::FloatImagePointer mask = Common::nifti::loadImage(maskPath);
    if (mask.IsNull()) {
        throw std::runtime_error(unloadedMessage);
    }
    const Common::FloatImagePointer resampled = Common::image::resampleToMatch(mask, image);
    const double mean = Common::image::calculateMeanInMask(resampled, mask);
    if (std::isnan(mean)) {
        return mean;
    }
    const RegionCheck check = checkRegion(resampled, mask);
    if (check.positiveInfinity || check.negativeInfinity) {
        const double infinity = std::numeric_limits<double>::infinity();
        return check.negativeInfinity ? (check.positiveInfinity ? std::nan("") : -infinity) : infinity;
    }
    return std::abs(mean) <= kRoundOffShare * check.largestFinite ? 0.0 : mean;
}

}  // namespace Shared
}  // namespace Metrics
}  // namespace Pipeline
