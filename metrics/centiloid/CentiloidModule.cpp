/*
 * Ties the metric to the rest of the program: registerModule hands the registry the label and
 * createCLI, and the command built there later uses createService to get its service from the
 * container.
 */
#include "metrics/centiloid/CentiloidModule.h"

#include "metrics/centiloid/CentiloidService.h"
#include "metrics/shared/ModuleRegistration.h"
#include "metrics/shared/ServiceFactory.h"

namespace Pipeline::Metrics::Centiloid {

std::shared_ptr<CentiloidService> createService(ServiceContainer& container)
{
    return Shared::createConfiguredMetricService<CentiloidService>(container);
}

void registerModule(MetricRegistry& registry)
{
    Shared::registerListedModule(registry, CentiloidService::kLabel, &createCLI);
}

}  // namespace Pipeline::Metrics::Centiloid
