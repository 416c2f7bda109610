#pragma once

#include "common/RunFile.h"
#include "core/MetricRunResult.h"

#include <functional>
#include <string>
#include <vector>

// The record-independent core of the metric runner: the templates in
// core/MetricRunner.h bind a module's option record into these hooks so the
// work itself is compiled once.
namespace Pipeline::Metrics::Shared::detail {

struct BoundHooks {
    // (input path, output path, debug base) -> results; calling it when the
    // module gave no processing hook raises std::bad_function_call.
    std::function<MetricRunResult(const std::string&, const std::string&, const std::string&)> process;
    std::function<std::string(const std::string&)> debugBase;  // may be empty
    std::function<void(const MetricRunResult&)> onResults;     // may be empty
};

struct BatchSettings {
    std::string label;
    std::string outputSuffix;
    std::string inputPath;
    std::string outputPath;
    std::string configPath;
    bool skipNormalization = false;
    std::string bidsPattern;
    std::vector<Common::fs::RunFile> readFiles;  // files every input's run reads besides the input
};

int runSingle(const std::string& label, const std::string& inputPath, const std::string& outputPath,
              const std::string& commandLine, const BoundHooks& hooks);

int runBatch(const BatchSettings& settings, const std::string& commandLine, const BoundHooks& hooks);

// The bound hooks refer to `options` and `hooks`, which must outlive them.
template <typename Options, typename Hooks>
BoundHooks bindHooks(const Options& options, const Hooks& hooks)
{
    BoundHooks bound;
    bound.process = [&options, &hooks](const std::string& input, const std::string& output,
                                       const std::string& debugBase) {
        return hooks.process(options, input, output, debugBase);
    };
    if (hooks.debugBase) {
        bound.debugBase = [&options, &hooks](const std::string& output) { return hooks.debugBase(options, output); };
    }
    if (hooks.onResults) {
        bound.onResults = [&options, &hooks](const MetricRunResult& result) { hooks.onResults(options, result); };
    }
    return bound;
}

}  // namespace Pipeline::Metrics::Shared::detail
