#pragma once

#include <string>

namespace Pipeline {
namespace Metrics {

struct MetricResult;

namespace Shared {

// Prints a result block on standard output: the header (which starts with a
// line break), "Metric: " and the name, one line per further value in key
// order, and "  SUVr: " with the main value when asked.
void printResultBlock(const std::string& header, const MetricResult& result, bool withSuvrLine);

}  // namespace Shared
}  // namespace Metrics
}  // namespace Pipeline
