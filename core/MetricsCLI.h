#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Pipeline::Metrics {
class IMetricCLI;
class MetricRegistry;
}  // namespace Pipeline::Metrics

namespace Pipeline::Metrics::List {

// The listed metric names, in registration order. The application hands in
// its catalog's names, so that the listing never depends on the modules above
// it.
using MetricNameSource = std::function<std::vector<std::string>()>;

// The "metrics" subcommand: lists the names the source gives, sorted.
std::shared_ptr<IMetricCLI> createCLI(MetricNameSource names);
void registerModule(MetricRegistry& registry, MetricNameSource names);

}  // namespace Pipeline::Metrics::List
