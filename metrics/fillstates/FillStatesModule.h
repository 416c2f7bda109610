/*
 * Declares the module's entry points with forward declarations alone, so including it pulls in
 * neither the service nor the registry headers.
 */
#pragma once

#include <memory>

namespace Pipeline {

class ServiceContainer;

namespace Metrics {

class IMetricCLI;
class MetricRegistry;

namespace FillStates {

class FillStatesService;

std::shared_ptr<IMetricCLI> createCLI();
std::shared_ptr<FillStatesService> createService(ServiceContainer& container);
void registerModule(MetricRegistry& registry);

}  // namespace FillStates
}  // namespace Metrics
}  // namespace Pipeline
