#pragma once

#include "core/MetricResult.h"
#include "metrics/shared/MetricServiceFrame.h"

#include <memory>
#include <utility>

class IConfiguration;

namespace Pipeline::Metrics::Shared {

// The frame of the modules that read templates, masks or coefficients from
// the configuration. Their services refuse to be built without any of the
// three services, with the module's message, and print each result block
// with Module::logMetricResult(result); a module whose block depends on the
// record hides printResult.
template <typename Module, typename Options>
class ConfiguredMetricServiceFrame : public MetricServiceFrame<Module, Options> {
public:
    static void printResult(const Options&, const MetricResult& result) { Module::logMetricResult(result); }

protected:
    ConfiguredMetricServiceFrame(std::shared_ptr<IConfiguration> configurationService,
                                 std::shared_ptr<ISpatialNormalizationService> normalization,
                                 std::shared_ptr<IFileService> files, const char* missingServiceMessage)
        : MetricServiceFrame<Module, Options>(std::move(normalization), std::move(files)),
          configuration(std::move(configurationService))
    {
        this->requireServices(configuration && this->normalizationService && this->fileService, missingServiceMessage);
    }

    std::shared_ptr<IConfiguration> configuration;
};

}  // namespace Pipeline::Metrics::Shared
