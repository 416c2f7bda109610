/*
 * Connects the metric to the rest of the program: it lists createCLI in the metric registry under
 * the service's label and builds the service from the container through the shared factory.
 */
#include "metrics/abetaload/AbetaLoadModule.h"

#include "metrics/abetaload/AbetaLoadService.h"
#include "metrics/shared/ModuleRegistration.h"
#include "metrics/shared/ServiceFactory.h"

namespace Pipeline::Metrics::AbetaLoad {

std::shared_ptr<AbetaLoadService> createService(ServiceContainer& container)
{
    return Shared::createConfiguredMetricService<AbetaLoadService>(container);
}

void registerModule(MetricRegistry& registry)
{
    Shared::registerListedModule(registry, AbetaLoadService::kLabel, &createCLI);
}

}  // namespace Pipeline::Metrics::AbetaLoad
