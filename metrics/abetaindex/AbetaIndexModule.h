/*
 * Declares the metric's entry points with forward declarations only, so that including it does not
 * pull in the service, registry or container headers.
 */
#pragma once

#include <memory>

namespace Pipeline {

class ServiceContainer;

namespace Metrics {

class IMetricCLI;
class MetricRegistry;

namespace AbetaIndex {

class AbetaIndexService;

std::shared_ptr<IMetricCLI> createCLI();
std::shared_ptr<AbetaIndexService> createService(ServiceContainer& container);
void registerModule(MetricRegistry& registry);

}  // namespace AbetaIndex
}  // namespace Metrics
}  // namespace Pipeline
