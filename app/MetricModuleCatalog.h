#pragma once

#include <memory>
#include <vector>

namespace Pipeline::Metrics {

class IMetricCLI;
class MetricRegistry;

// Registers every metric module, in catalog order, into the registry.
void registerAllMetricModules(MetricRegistry& registry);

// The metric command objects in catalog order.
std::vector<std::shared_ptr<IMetricCLI>> buildCLIModules();

} // namespace Pipeline::Metrics
