/*
 * Declares the metric's three entry points on forward declarations alone, so that including it
 * pulls in no service or registry header.
 */
#pragma once

#include <memory>

namespace Pipeline {

class ServiceContainer;

namespace Metrics {

class IMetricCLI;
class MetricRegistry;

namespace AbetaLoad {

class AbetaLoadService;

std::shared_ptr<IMetricCLI> createCLI();
std::shared_ptr<AbetaLoadService> createService(ServiceContainer& container);
void registerModule(MetricRegistry& registry);

}  // namespace AbetaLoad
}  // namespace Metrics
}  // namespace Pipeline
