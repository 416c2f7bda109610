#pragma once

#include <memory>
#include <string>

namespace Pipeline::Metrics {

class IMetricCLI;
class MetricRegistry;

namespace Shared {

// Registers a metric module that the "metrics" command lists.
void registerListedModule(MetricRegistry& registry, const std::string& name,
                          std::shared_ptr<IMetricCLI> (*createCLI)());

}  // namespace Shared
}  // namespace Pipeline::Metrics
