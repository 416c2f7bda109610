#pragma once

#include "core/RunnerHookTypes.h"

#include <string>

namespace Pipeline::Metrics::Shared {

// What a module gives the single-image runner. `process` is required (an
// empty one fails the run); `debugBase` and `onResults` may stay empty.
template <typename Options>
struct SingleRunnerHooks {
    std::string label;
    ProcessHook<Options> process;
    DebugBaseHook<Options> debugBase;
    ResultHook<Options> onResults;
};

}  // namespace Pipeline::Metrics::Shared
