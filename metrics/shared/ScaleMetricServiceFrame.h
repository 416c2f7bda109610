#pragma once

#include "core/MetricResult.h"
#include "metrics/shared/MetricServiceFrame.h"

#include <memory>
#include <utility>

class IConfiguration;

namespace Pipeline {
namespace Metrics {
namespace Shared {

// The frame of the modules that read masks and coefficients from the
// configuration and print their blocks with Module::logMetricResult(result,
// includeSuvr).
template <typename Module, typename Options>
class ScaleMetricServiceFrame : public MetricServiceFrame<Module, Options> {
public:
    static void printResult(const Options& options, const MetricResult& result)
    {
        Module::logMetricResult(result, options.includeSuvr);
    }

protected:
    ScaleMetricServiceFrame(std::shared_ptr<IConfiguration> configurationService,
                            std::shared_ptr<ISpatialNormalizationService> normalization,
                            std::shared_ptr<IFileService> files, const char* missingServiceMessage)
        : MetricServiceFrame<Module, Options>(std::move(normalization), std::move(files)),
          configuration(std::move(configurationService))
    {
        this->requireServices(configuration && this->normalizationService && this->fileService,
                              missingServiceMessage);
    }

    std::shared_ptr<IConfiguration> configuration;
};

}  // namespace Shared
}  // namespace Metrics
}  // namespace Pipeline
