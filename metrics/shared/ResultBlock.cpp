#include "metrics/shared/ResultBlock.h"

#include "core/MetricResult.h"

#include <iostream>

namespace Pipeline {
namespace Metrics {
namespace Shared {

void printResultBlock(const std::string& header, const MetricResult& result, bool withSuvrLine)
{
    std::cout << header << std::endl;
    std::cout << "Metric: " << result.name << std::endl;
    for (const auto& [key, value] : result.values) {
        std::cout << "  " << key << ": " << static_cast<double>(value) << std::endl;
    }
    if (withSuvrLine) {
        std::cout << "  SUVr: " << result.value << std::endl;
    }
}

}  // namespace Shared
}  // namespace Metrics
}  // namespace Pipeline
