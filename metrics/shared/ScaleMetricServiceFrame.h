#pragma once

#include "metrics/shared/ConfiguredMetricServiceFrame.h"

#include <memory>
#include <utility>

namespace Pipeline::Metrics::Shared {

// The frame of the configured modules whose record has --suvr: they print
// their blocks with Module::logMetricResult(result, includeSuvr).
template <typename Module, typename Options>
class ScaleMetricServiceFrame : public ConfiguredMetricServiceFrame<Module, Options> {
public:
    static void printResult(const Options& options, const MetricResult& result)
    {
        Module::logMetricResult(result, options.includeSuvr);
    }

protected:
    using ConfiguredMetricServiceFrame<Module, Options>::ConfiguredMetricServiceFrame;
};

}  // namespace Pipeline::Metrics::Shared
