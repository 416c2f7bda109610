/*
 * Lists the metric modules in one place: registerAllMetricModules fills a registry, and the two
 * other functions each fill a local one and ask it for command objects or names, so both start
 * from the same registrations.
 */
#include "app/MetricModuleCatalog.h"

#include "core/MetricRegistry.h"
#include "core/MetricsCLI.h"
#include "metrics/abetaindex/AbetaIndexModule.h"
#include "metrics/abetaload/AbetaLoadModule.h"
#include "metrics/adad/ADADModule.h"
#include "metrics/centaur/CenTauRModule.h"
#include "metrics/centaurz/CentaurzModule.h"
#include "metrics/centiloid/CentiloidModule.h"
#include "metrics/fillstates/FillStatesModule.h"
#include "metrics/suvr/SUVrModule.h"

namespace Pipeline::Metrics {

void registerAllMetricModules(MetricRegistry& registry)
{
    // Passes the function's address rather than its result: listMetricNames itself comes back
    // here, so calling it at this point would recurse without end.
    List::registerModule(registry, &listMetricNames);
    SUVr::registerModule(registry);
    Centiloid::registerModule(registry);
    Centaur::registerModule(registry);
    Centaurz::registerModule(registry);
    FillStates::registerModule(registry);
    ADAD::registerModule(registry);
    AbetaIndex::registerModule(registry);
    AbetaLoad::registerModule(registry);
}

std::vector<std::shared_ptr<IMetricCLI>> buildCLIModules()
{
    MetricRegistry registry;
    registerAllMetricModules(registry);
    return registry.createCLIModules();
}

std::vector<std::string> listMetricNames()
{
    MetricRegistry registry;
    registerAllMetricModules(registry);
    return registry.listMetricNames();
}

}  // namespace Pipeline::Metrics
