/*
 * Measures one SUVr from the image and two masks, then maps it onto the scale of each given
 * tracer.
 */
#include "metrics/centaur/CenTauRCalculator.h"

#include "metrics/shared/CalculatorChecks.h"

Pipeline::Metrics::MetricResult CenTauRCalculator::calculate(const Input& input) const
{
    auto result = Pipeline::Metrics::Shared::measureSUVr("CenTauRCalculator", "CenTauR", input.image, input.voiMaskPath,
                                                         input.refMaskPath);
    for (const auto& [name, params] : input.tracerParams) {
        result.values[name] = scale(result.value, params);
    }
    return result;
}

// Linear and unclamped: an SUVr below the baseline gives a negative value. With anchors 1.06 and
// 2.13, 1.595 gives 0.535 / 1.07 * 100 = 50.
float CenTauRCalculator::scale(double suvr, const TracerParams& params)
{
    // The span is taken in float before widening, as the anchors are floats.
    const double numerator = suvr - static_cast<double>(params.baseline);
    const double span = static_cast<double>(params.max - params.baseline);
    return static_cast<float>(numerator / span * 100.0);
}
