/*
 * Connects the metric to the program: the service is built from the container by the shared
 * factory, and the module is registered under the service's own label with createCLI as its
 * command factory.
 */
#include "metrics/abetaindex/AbetaIndexModule.h"

#include "metrics/abetaindex/AbetaIndexService.h"
#include "metrics/shared/ModuleRegistration.h"
#include "metrics/shared/ServiceFactory.h"

namespace Pipeline::Metrics::AbetaIndex {

std::shared_ptr<AbetaIndexService> createService(ServiceContainer& container)
{
    return Shared::createConfiguredMetricService<AbetaIndexService>(container);
}

void registerModule(MetricRegistry& registry)
{
    Shared::registerListedModule(registry, AbetaIndexService::kLabel, &createCLI);
}

}  // namespace Pipeline::Metrics::AbetaIndex
