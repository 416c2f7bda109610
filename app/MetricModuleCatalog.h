#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Pipeline::Metrics {

class IMetricCLI;
class MetricRegistry;

// Registers every metric module, in catalog order, into the registry.
void registerAllMetricModules(MetricRegistry& registry);

// The metric command objects in catalog order.
std::vector<std::shared_ptr<IMetricCLI>> buildCLIModules();

// The listed metric names, in registration order, from a fresh registry
// filled exactly as the catalog fills its own: what "metrics" prints.
std::vector<std::string> listMetricNames();

}  // namespace Pipeline::Metrics
