#pragma once

#include "core/RunnerHookTypes.h"
#include "normalization/DebugImagePath.h"

#include <string>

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
    // (record, output path) -> the prefix of the debug images the run of that
    // output saves, empty when it saves none; may be empty.
    DebugBaseHook<Options> debugImages;
    // The steps whose debug images those runs save (unless told, any).
    DebugImagePath::Steps debugSteps = DebugImagePath::kAnyRun;
};

}  // namespace Pipeline::Metrics::Shared
