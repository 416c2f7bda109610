/*
 * Measures an SUVr and has the Centiloid scales applied to it, and lists the names of the tracers
 * in the coefficient table.
 */
#include "metrics/centiloid/CentiloidCalculator.h"

#include "metrics/centiloid/CentiloidTracerCoefficients.h"

#include "metrics/shared/CalculatorChecks.h"

// Returns display names such as "PiB", not configuration keys such as "pib", in the table's order.
std::vector<std::string> CentiloidCalculator::supportedTracers()
{
    std::vector<std::string> names;
    for (const auto& tracer : Pipeline::Metrics::Centiloid::kCentiloidTracerCoefficients) {
        names.emplace_back(tracer.name);
    }
    return names;
}

Pipeline::Metrics::MetricResult CentiloidCalculator::calculate(const Input& input) const
{
    auto result = Pipeline::Metrics::Shared::measureSUVr("CentiloidCalculator", "Centiloid", input.image,
                                                         input.voiMaskPath, input.refMaskPath);
    // Has to follow the measurement, since the SUVr in result.value is the input of each scale.
    // Which tracers are scaled depends on the input's map, not on the built-in table.
    Pipeline::Metrics::Shared::applyLinearScales(result, result.value, input.tracerParams);
    return result;
}
