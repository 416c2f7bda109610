#pragma once

#include "core/MetricModuleRegistration.h"

#include <memory>
#include <string>
#include <vector>

namespace Pipeline::Metrics {

// The metric modules in registration order; filled locally by the catalog.
class MetricRegistry {
public:
    void registerModule(MetricModuleRegistration registration);
    std::vector<std::string> listMetricNames() const;
    std::vector<std::shared_ptr<IMetricCLI>> createCLIModules() const;

private:
    std::vector<MetricModuleRegistration> modules;
};

}  // namespace Pipeline::Metrics
