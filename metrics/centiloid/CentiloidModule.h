/*
 * Declares the metric's three entry points. Forward declarations are enough here, since a
 * shared_ptr or reference to an incomplete type may appear in a function declaration.
 */
#pragma once

#include <memory>

namespace Pipeline {

class ServiceContainer;

namespace Metrics {

class IMetricCLI;
class MetricRegistry;

namespace Centiloid {

class CentiloidService;

std::shared_ptr<IMetricCLI> createCLI();
std::shared_ptr<CentiloidService> createService(ServiceContainer& container);
void registerModule(MetricRegistry& registry);

}  // namespace Centiloid
}  // namespace Metrics
}  // namespace Pipeline
