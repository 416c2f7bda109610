/*
 * Loads a slope and intercept per tracer from the configuration, then turns one SUVr into a value
 * on each tracer's scale.
 */
#include "metrics/shared/LinearTracerScale.h"

#include "config/IConfiguration.h"
#include "core/MetricResult.h"

namespace Pipeline::Metrics::Shared {

LinearTracerMap loadLinearTracerParameters(const IConfiguration& configuration, const std::string& prefix,
                                           const TracerCoefficients* tracers, std::size_t count)
{
    LinearTracerMap params;
    for (std::size_t i = 0; i < count; ++i) {
        const TracerCoefficients& tracer = tracers[i];
        // Entries are keyed by display name, so a later row with the same name overwrites the
        // earlier one.
        LinearTracerParams& entry = params[tracer.name];
        // No separator is inserted, so the prefix must bring its own trailing dot if the keys need
        // one.
        const std::string base = prefix + tracer.key;
        entry.slope = configuration.getFloat(base + ".slope", tracer.defaultSlope);
        entry.intercept = configuration.getFloat(base + ".intercept", tracer.defaultIntercept);
    }
    return params;
}

void applyLinearScales(MetricResult& result, double suvr, const LinearTracerMap& params)
{
    for (const auto& [name, tracer] : params) {
        // With slope 100 and intercept -50, an SUVr of 1.5 gives 100.
        const double value = static_cast<double>(tracer.slope) * suvr + static_cast<double>(tracer.intercept);
        result.values[name] = static_cast<float>(value);
    }
}

}  // namespace Pipeline::Metrics::Shared
