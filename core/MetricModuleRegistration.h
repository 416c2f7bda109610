/*
 * Describes one metric module by its name and a factory that makes its command object on demand.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Pipeline::Metrics {

class IMetricCLI;

struct MetricModuleRegistration {
    std::string name;
    bool listed = true;
    std::function<std::shared_ptr<IMetricCLI>()> factory;
};

}  // namespace Pipeline::Metrics
