#pragma once

#include "config/ReadFiles.h"
#include "core/MetricRunResult.h"
#include "normalization/DebugImagePath.h"

#include <functional>
#include <string>
#include <type_traits>
#include <utility>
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
    // output path -> prefix of the debug images its run saves; may be empty.
    std::function<std::string(const std::string&)> debugImages;
    DebugImagePath::Steps debugSteps = DebugImagePath::kAnyRun;  // the steps whose debug images those runs save
    std::function<void(const MetricRunResult&)> onResults;       // may be empty
};

struct BatchSettings {
    std::string label;
    std::string outputSuffix;
    std::string inputPath;
    std::string outputPath;
    std::string configPath;
    bool skipNormalization = false;
    std::string bidsPattern;
};

int runSingle(const std::string& label, const std::string& inputPath, const std::string& outputPath,
              const std::string& commandLine, const BoundHooks& hooks);

// `reads`: the files every input's run reads besides the input.
int runBatch(const BatchSettings& settings, const std::string& commandLine, const BoundHooks& hooks,
             const ReadFiles& reads);

// True for hooks that name the prefix of their debug images (the batch hooks).
template <typename Hooks, typename = void>
struct HasDebugImages : std::false_type {};

template <typename Hooks>
struct HasDebugImages<Hooks, std::void_t<decltype(std::declval<const Hooks&>().debugImages)>> : std::true_type {};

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
    if constexpr (HasDebugImages<Hooks>::value) {
        if (hooks.debugImages) {
            bound.debugImages = [&options, &hooks](const std::string& output) {
                return hooks.debugImages(options, output);
            };
            bound.debugSteps = hooks.debugSteps;
        }
    }
    if (hooks.onResults) {
        bound.onResults = [&options, &hooks](const MetricRunResult& result) { hooks.onResults(options, result); };
    }
    return bound;
}

}  // namespace Pipeline::Metrics::Shared::detail
