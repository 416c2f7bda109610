/*
 * Ties the metric to the rest of the program: registerModule hands the registry the label and
 * createCLI, and the command built there later uses createService to get its service from the
 * container.
 */
#include "metrics/centaurz/CentaurzModule.h"

#include "metrics/centaurz/CentaurzService.h"
#include "metrics/shared/ModuleRegistration.h"
#include "metrics/shared/ServiceFactory.h"

namespace Pipeline::Metrics::Centaurz {

std::shared_ptr<CentaurzService> createService(ServiceContainer& container)
{
    return Shared::createConfiguredMetricService<CentaurzService>(container);
}

void registerModule(MetricRegistry& registry)
{
    Shared::registerListedModule(registry, CentaurzService::kLabel, &createCLI);
}

}  // namespace Pipeline::Metrics::Centaurz
