/*
 * Guards and runs the SUVr calculation: measureSUVr calls requireImageAndMasks first, so a null
 * image or an empty mask path ends in std::invalid_argument before SUVrCalculator is reached.
 */
#include "metrics/shared/CalculatorChecks.h"

#include "core/MetricResult.h"
#include "metrics/suvr/SUVrCalculator.h"

#include <itkImage.h>

#include <stdexcept>

namespace Pipeline::Metrics::Shared {

void requireImageAndMasks(const std::string& calculator, bool hasImage, const std::string& voiMaskPath,
                          const std::string& refMaskPath)
{
    if (!hasImage) {
        throw std::invalid_argument(calculator + " requires a spatially normalized image");
    }
    // Tests only that the paths are set; a path to a file that does not exist passes here.
    if (voiMaskPath.empty() || refMaskPath.empty()) {
        throw std::invalid_argument(calculator + " requires VOI and reference masks");
    }
}

MetricResult measureSUVr(const std::string& calculator, const std::string& resultName, const Common::FloatImage* image,
                         const std::string& voiMaskPath, const std::string& refMaskPath)
{
    requireImageAndMasks(calculator, image != nullptr, voiMaskPath, refMaskPath);
    // Only the name and main value are filled in; per-tracer values can be added afterwards with
    // applyLinearScales.
    MetricResult result;
    result.name = resultName;
    result.value = SUVrCalculator::calculateSUVr(image, voiMaskPath, refMaskPath);
    return result;
}

}  // namespace Pipeline::Metrics::Shared
