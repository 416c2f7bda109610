#include "metrics/centaur/CenTauRCalculator.h"

#include "metrics/suvr/SUVrCalculator.h"

#include "metrics/shared/CalculatorChecks.h"

#include <itkImage.h>

#include <stdexcept>

Pipeline::Metrics::MetricResult CenTauRCalculator::calculate(const Input& input) const
{
    Pipeline::Metrics::Shared::requireImageAndMasks("CenTauRCalculator", input.image.IsNotNull(), input.voiMaskPath, input.refMaskPath);
    const double suvr = SUVrCalculator::calculateSUVr(input.image, input.voiMaskPath, input.refMaskPath);
    Pipeline::Metrics::MetricResult result;
    result.name = "CenTauR";
    result.value = suvr;
    for (const auto& [name, params] : input.tracerParams) {
        result.values[name] = scale(suvr, params);
    }
    return result;
}

float CenTauRCalculator::scale(double suvr, const TracerParams& params)
{
    // The span is taken in float before widening, as the anchors are floats.
    const double numerator = suvr - static_cast<double>(params.baseline);
    const double span = static_cast<double>(params.max - params.baseline);
    return static_cast<float>(numerator / span * 100.0);
}
