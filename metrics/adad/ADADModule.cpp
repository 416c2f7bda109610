/*
 * Connects the metric to the program: createCLI is listed in the registry under the service's
 * label, and the service is built from the container by the shared factory.
 */
#include "metrics/adad/ADADModule.h"

#include "metrics/adad/ADADService.h"
#include "metrics/shared/ModuleRegistration.h"
#include "metrics/shared/ServiceFactory.h"

namespace Pipeline::Metrics::ADAD {

std::shared_ptr<ADADService> createService(ServiceContainer& container)
{
    return Shared::createConfiguredMetricService<ADADService>(container);
}

void registerModule(MetricRegistry& registry)
{
    Shared::registerListedModule(registry, ADADService::kLabel, &createCLI);
}

}  // namespace Pipeline::Metrics::ADAD
