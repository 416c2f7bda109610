#pragma once

#include "common/RunFile.h"
#include "core/RunnerHookTypes.h"

#include <string>
#include <vector>

namespace Pipeline::Metrics::Shared {

// What a module gives the batch runner: as for a single run, plus the suffix
// that turns each input's base name into its output file name.
template <typename Options>
struct BatchRunnerHooks {
    std::string label;
    std::string outputSuffix;
    ProcessHook<Options> process;
    DebugBaseHook<Options> debugBase;
    ResultHook<Options> onResults;
    // The files every input's run reads besides the input (the configuration
    // and the files it names): no output may replace one of them.
    std::vector<Common::fs::RunFile> readFiles;
};

}  // namespace Pipeline::Metrics::Shared
