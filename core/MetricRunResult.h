#pragma once

#include "core/MetricResult.h"

#include <vector>

namespace Pipeline::Metrics::Shared {

// The results of one image, in the order the module produced them.
struct MetricRunResult {
    std::vector<Pipeline::Metrics::MetricResult> results;
};

}  // namespace Pipeline::Metrics::Shared
