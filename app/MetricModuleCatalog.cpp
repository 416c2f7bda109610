#include "app/MetricModuleCatalog.h"

#include "core/MetricRegistry.h"
#include "core/MetricsCLI.h"

namespace Pipeline::Metrics {

void registerAllMetricModules(MetricRegistry& registry)
{
    List::registerModule(registry);
}

std::vector<std::shared_ptr<IMetricCLI>> buildCLIModules()
{
    MetricRegistry registry;
    registerAllMetricModules(registry);
    return registry.createCLIModules();
}

} // namespace Pipeline::Metrics
