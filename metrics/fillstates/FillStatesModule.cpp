/*
 * Joins the fill-states metric to the rest of the program: the registry gets createCLI as a
 * function pointer under the service's label, and createService builds the service from a given
 * container.
 */
#include "metrics/fillstates/FillStatesModule.h"

#include "metrics/fillstates/FillStatesService.h"
#include "metrics/shared/ModuleRegistration.h"
#include "metrics/shared/ServiceFactory.h"

namespace Pipeline::Metrics::FillStates {

std::shared_ptr<FillStatesService> createService(ServiceContainer& container)
{
    return Shared::createConfiguredMetricService<FillStatesService>(container);
}

void registerModule(MetricRegistry& registry)
{
    Shared::registerListedModule(registry, FillStatesService::kLabel, &createCLI);
}

}  // namespace Pipeline::Metrics::FillStates
