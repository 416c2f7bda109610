/*
 * Prints a metric result to standard output as a head, its further values and an optional line for
 * the main value. The block functions build on one another: the flag variant only picks a label,
 * and the labelled one prints head and entries first.
 */
#include "metrics/shared/ResultBlock.h"

#include "core/MetricResult.h"

#include <iostream>

namespace Pipeline::Metrics::Shared {

void printResultHead(const std::string& header, const MetricResult& result)
{
    std::cout << header << std::endl;
    std::cout << "Metric: " << result.name << std::endl;
}

void printResultEntries(const MetricResult& result)
{
    for (const auto& [key, value] : result.values) {
        std::cout << "  " << key << ": " << static_cast<double>(value) << std::endl;
    }
}

void printLabelledResultBlock(const std::string& header, const MetricResult& result, const char* valueLabel)
{
    printResultHead(header, result);
    printResultEntries(result);
    if (valueLabel != nullptr) {
        std::cout << "  " << valueLabel << ": " << result.value << std::endl;
    }
}

void printResultBlock(const std::string& header, const MetricResult& result, bool withSuvrLine)
{
    // A null label makes the callee leave out the main value's line.
    printLabelledResultBlock(header, result, withSuvrLine ? "SUVr" : nullptr);
}

}  // namespace Pipeline::Metrics::Shared
