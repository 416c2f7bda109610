/*
 * Declares the metric's three entry points with forward declarations in place of includes, which
 * keeps its users independent of the service's header.
 */
#pragma once

#include <memory>

namespace Pipeline {

class ServiceContainer;

namespace Metrics {

class IMetricCLI;
class MetricRegistry;

namespace ADAD {

class ADADService;

std::shared_ptr<IMetricCLI> createCLI();
std::shared_ptr<ADADService> createService(ServiceContainer& container);
void registerModule(MetricRegistry& registry);

}  // namespace ADAD
}  // namespace Metrics
}  // namespace Pipeline
