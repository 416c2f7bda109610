#pragma once

#include <cstddef>
#include <map>
#include <string>

class IConfiguration;

namespace Pipeline::Metrics {

struct MetricResult;

namespace Shared {

// Slope and intercept that map an SUVr onto one tracer's scale.
struct LinearTracerParams {
    float slope = 0.0f;
    float intercept = 0.0f;
};

using LinearTracerMap = std::map<std::string, LinearTracerParams>;

// One tracer row of a coefficient table: display name, the tracer's part of
// the configuration keys, and the values used when a key is absent.
struct TracerCoefficients {
    const char* name;
    const char* key;
    float defaultSlope;
    float defaultIntercept;
};

// Reads prefix + key + ".slope" and ".intercept" for each row, in row order,
// falling back to the row's defaults.
LinearTracerMap loadLinearTracerParameters(const IConfiguration& configuration, const std::string& prefix,
                                           const TracerCoefficients* tracers, std::size_t count);

template <typename Table>
LinearTracerMap loadLinearTracerParameters(const IConfiguration& configuration, const std::string& prefix,
                                           const Table& tracers)
{
    return loadLinearTracerParameters(configuration, prefix, tracers.data(), tracers.size());
}

// Stores slope * suvr + intercept (in double, kept as float) under each
// tracer's name among the result's further values.
void applyLinearScales(MetricResult& result, double suvr, const LinearTracerMap& params);

}  // namespace Shared
}  // namespace Pipeline::Metrics
