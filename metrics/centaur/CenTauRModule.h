/*
 * Declares the metric's three entry points on forward declarations, so its users need neither the
 * service's header nor the registry's.
 */
#pragma once

#include <memory>

namespace Pipeline {

class ServiceContainer;

namespace Metrics {

class IMetricCLI;
class MetricRegistry;

namespace Centaur {

class CenTauRService;

std::shared_ptr<IMetricCLI> createCLI();
std::shared_ptr<CenTauRService> createService(ServiceContainer& container);
void registerModule(MetricRegistry& registry);

}  // namespace Centaur
}  // namespace Metrics
}  // namespace Pipeline
