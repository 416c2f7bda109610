/*
 * Fills a registration record and moves it into the registry; createCLI is stored as the factory
 * and not called here.
 */
#include "metrics/shared/ModuleRegistration.h"

#include "core/MetricRegistry.h"

namespace Pipeline::Metrics::Shared {

void registerListedModule(MetricRegistry& registry, const std::string& name, std::shared_ptr<IMetricCLI> (*createCLI)())
{
    MetricModuleRegistration registration;
    registration.name = name;
    registration.listed = true;
    registration.factory = createCLI;
    registry.registerModule(std::move(registration));
}

}  // namespace Pipeline::Metrics::Shared
