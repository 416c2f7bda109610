#pragma once

#include <string>

namespace Pipeline::Metrics {

struct MetricResult;

namespace Shared {

// The lines of a result block on standard output, each flushed. Numbers use
// the stream's default format (six significant digits).

// The header (which starts with a line break) and "Metric: " with the name.
void printResultHead(const std::string& header, const MetricResult& result);

// "  key: value" for each further value, in key order.
void printResultEntries(const MetricResult& result);

// Head and entries, then "  <valueLabel>: " with the main value unless the
// label is null.
void printLabelledResultBlock(const std::string& header, const MetricResult& result, const char* valueLabel);

// Head and entries, and "  SUVr: " with the main value when asked.
void printResultBlock(const std::string& header, const MetricResult& result, bool withSuvrLine);

}  // namespace Shared
}  // namespace Pipeline::Metrics
