#pragma once

#include "core/MetricRunner.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace RunnerTesting {

// The fields every metric module's option record has for the runner, plus
// one of a module's own to show the record reaches the hooks unchanged.
struct FakeOptions {
    std::string inputPath;
    std::string outputPath;
    std::string configPath = "config.toml";
    bool skipNormalization = false;
    std::string bidsPattern;
    std::string moduleSetting = "from the record";
};

// What a batch of the stand-in module reads besides its inputs: `named`, and
// the files of the built-in settings (no configuration file is loaded).
inline Pipeline::ReadFiles batchReads(std::vector<Common::fs::RunFile> named = {})
{
    return Pipeline::ReadFiles(std::move(named), "");
}

using Pipeline::Metrics::MetricResult;
using Pipeline::Metrics::Shared::MetricRunResult;

// A stand-in metric module: its processing step writes the input's path into
// the output file, fails for the file names it is told to, and returns the
// results set for a file name (one "Centiloid" result of 1 otherwise).
struct FakeModule {
    std::set<std::string> failing;
    std::map<std::string, std::vector<MetricResult>> results;
    std::vector<std::string> calls;

    MetricRunResult process(const FakeOptions& options, const std::string& input, const std::string& output,
                            const std::string& debugBase)
    {
        calls.push_back(input + " -> " + output + " [" + debugBase + "] " + options.moduleSetting);
        const std::string name = std::filesystem::path(input).filename().string();
        if (failing.count(name) > 0) {
            throw std::runtime_error("Could not read image: " + name);
        }
        std::ofstream(output, std::ios::binary) << input;
        const auto found = results.find(name);
        if (found != results.end()) {
            return MetricRunResult{found->second};
        }
        return MetricRunResult{{MetricResult{"Centiloid", 1.0, {}}}};
    }

    template <typename Hooks>
    Hooks hooks(const std::string& label = "centiloid")
    {
        Hooks hooks;
        hooks.label = label;
        hooks.process = [this](const FakeOptions& options, const std::string& input, const std::string& output,
                               const std::string& debugBase) { return process(options, input, output, debugBase); };
        return hooks;
    }

    Pipeline::Metrics::Shared::BatchRunnerHooks<FakeOptions> batchHooks()
    {
        auto batch = hooks<Pipeline::Metrics::Shared::BatchRunnerHooks<FakeOptions>>();
        batch.outputSuffix = "_centiloid.nii";
        return batch;
    }
};

// The text of what a standard-library exception of that kind says.
template <typename Action>
std::string messageOf(Action action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

}  // namespace RunnerTesting
