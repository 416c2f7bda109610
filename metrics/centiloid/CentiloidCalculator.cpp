#include "metrics/centiloid/CentiloidCalculator.h"

#include "metrics/centiloid/CentiloidTracerSpecs.h"
#include "metrics/suvr/SUVrCalculator.h"

#include "metrics/shared/CalculatorChecks.h"

#include <itkImage.h>

#include <stdexcept>

std::vector<std::string> CentiloidCalculator::supportedTracers()
{
    std::vector<std::string> names;
    for (const auto& spec : Pipeline::Metrics::Centiloid::kCentiloidTracerSpecs) {
        names.emplace_back(spec.name);
    }
    return names;
}

Pipeline::Metrics::MetricResult CentiloidCalculator::calculate(const Input& input) const
{
    Pipeline::Metrics::Shared::requireImageAndMasks("CentiloidCalculator", input.image.IsNotNull(), input.voiMaskPath, input.refMaskPath);
    const double suvr = SUVrCalculator::calculateSUVr(input.image, input.voiMaskPath, input.refMaskPath);
    Pipeline::Metrics::MetricResult result;
    result.name = "Centiloid";
    result.value = suvr;
    Pipeline::Metrics::Shared::applyLinearScales(result, suvr, input.tracerParams);
    return result;
}
