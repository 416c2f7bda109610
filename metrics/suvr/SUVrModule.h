/*
 * Declares the module's entry points over forward declarations, so including it pulls in no
 * command, registry or service definitions.
 */
#pragma once

#include <memory>

namespace Pipeline {

class ServiceContainer;

namespace Metrics {

class IMetricCLI;
class MetricRegistry;

namespace SUVr {

class SUVrService;

std::shared_ptr<IMetricCLI> createCLI();
std::shared_ptr<SUVrService> createService(ServiceContainer& container);
void registerModule(MetricRegistry& registry);

}  // namespace SUVr
}  // namespace Metrics
}  // namespace Pipeline
