/*
 * Connects the metric to the program: the registry gets createCLI under the service's label, and
 * the shared factory builds the service from the container.
 */
#include "metrics/centaur/CenTauRModule.h"

#include "metrics/centaur/CenTauRService.h"
#include "metrics/shared/ModuleRegistration.h"
#include "metrics/shared/ServiceFactory.h"

namespace Pipeline::Metrics::Centaur {

std::shared_ptr<CenTauRService> createService(ServiceContainer& container)
{
    return Shared::createConfiguredMetricService<CenTauRService>(container);
}

void registerModule(MetricRegistry& registry)
{
    Shared::registerListedModule(registry, CenTauRService::kLabel, &createCLI);
}

}  // namespace Pipeline::Metrics::Centaur
