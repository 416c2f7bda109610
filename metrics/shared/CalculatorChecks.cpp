#include "metrics/shared/CalculatorChecks.h"

#include <stdexcept>

namespace Pipeline {
namespace Metrics {
namespace Shared {

void requireImageAndMasks(const std::string& calculator, bool hasImage,
                          const std::string& voiMaskPath, const std::string& refMaskPath)
{
    if (!hasImage) {
        throw std::invalid_argument(calculator + " requires a spatially normalized image");
    }
    if (voiMaskPath.empty() || refMaskPath.empty()) {
        throw std::invalid_argument(calculator + " requires VOI and reference masks");
    }
}

}  // namespace Shared
}  // namespace Metrics
}  // namespace Pipeline
