/*
 * Holds the metric modules in registration order, which both readers keep in their results.
 * Registration refuses an empty name, a missing factory or a repeated name before storing
 * anything, so createCLIModules can call each factory without checking it. Command objects are
 * made only there, anew on each call.
 */
#include "core/MetricRegistry.h"

#include "core/IMetricCLI.h"

#include <algorithm>
#include <stdexcept>

namespace Pipeline::Metrics {

void MetricRegistry::registerModule(MetricModuleRegistration registration)
{
    if (registration.name.empty()) {
        throw std::invalid_argument("Metric module name must be non-empty");
    }
    if (!registration.factory) {
        throw std::invalid_argument("Metric module must provide a CLI factory");
    }
    // Unlisted modules count as well, so a hidden name cannot be taken twice.
    const bool duplicate = std::any_of(modules.begin(), modules.end(),
                                       [&](const auto& existing) { return existing.name == registration.name; });
    if (duplicate) {
        throw std::invalid_argument("Metric module already registered: " + registration.name);
    }
    modules.push_back(std::move(registration));
}

std::vector<std::string> MetricRegistry::listMetricNames() const
{
    std::vector<std::string> names;
    for (const auto& module : modules) {
        if (module.listed) {
            names.push_back(module.name);
        }
    }
    return names;
}

std::vector<std::shared_ptr<IMetricCLI>> MetricRegistry::createCLIModules() const
{
    std::vector<std::shared_ptr<IMetricCLI>> objects;
    objects.reserve(modules.size());
    for (const auto& module : modules) {
        // Unlisted modules are built too, so positions here need not match those in
        // listMetricNames.
        objects.push_back(module.factory());
    }
    return objects;
}

}  // namespace Pipeline::Metrics
