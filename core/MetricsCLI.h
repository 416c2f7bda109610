#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Pipeline::Metrics {
class IMetricCLI;
class MetricRegistry;
}

namespace Pipeline::Metrics {

// The listed metric names, in registration order, from a fresh registry
// filled exactly as the metric catalog fills its own.
std::vector<std::string> listMetricNames();

} // namespace Pipeline::Metrics

namespace Pipeline::Metrics::List {

// The "metrics" subcommand: lists the registered metric modules.
std::shared_ptr<IMetricCLI> createCLI();
void registerModule(MetricRegistry& registry);

} // namespace Pipeline::Metrics::List
