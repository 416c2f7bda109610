#pragma once

#include <map>
#include <string>

namespace Pipeline::Metrics {

// One result of a metric run. `value` is the main value (the table's "SUVr"
// column); `values` holds the further values by key, one table column each.
struct MetricResult {
    std::string name;
    double value = 0.0;
    std::map<std::string, float> values;
};

}  // namespace Pipeline::Metrics
