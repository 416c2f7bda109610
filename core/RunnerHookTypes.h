#pragma once

#include "core/MetricRunResult.h"

#include <functional>
#include <string>

namespace Pipeline::Metrics::Shared {

// The hook signatures both runners share; each takes the module's option
// record first.

// (record, input path, output path, debug base) -> results of one image.
template <typename Options>
using ProcessHook =
    std::function<MetricRunResult(const Options&, const std::string&, const std::string&, const std::string&)>;

// (record, output path) -> debug base path for that output.
template <typename Options>
using DebugBaseHook = std::function<std::string(const Options&, const std::string&)>;

// (record, run result): reports the results of one image.
template <typename Options>
using ResultHook = std::function<void(const Options&, const MetricRunResult&)>;

}  // namespace Pipeline::Metrics::Shared
