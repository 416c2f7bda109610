#pragma once

#include "core/BatchRunnerHooks.h"
#include "core/MetricRunnerDetail.h"
#include "core/SingleRunnerHooks.h"

#include <string>

namespace Pipeline::Metrics::Shared {

// Runs a metric module on one image: 0 when the image was processed and its
// results reported, 1 when either raised (reported on standard error).
template <typename Options>
int runSingle(const Options& options, const std::string& commandLine, const SingleRunnerHooks<Options>& hooks)
{
    return detail::runSingle(hooks.label, options.inputPath, options.outputPath, commandLine,
                             detail::bindHooks(options, hooks));
}

// Runs a metric module over every NIfTI input of `options.inputPath` (or the
// PET-BIDS PET files matching `options.bidsPattern`), writing each output,
// "batch_info.txt" and "results.csv" into `options.outputPath`; no file
// written may replace one of `reads`, the files every input's run reads
// besides the input. Returns 1 when a start-up check or any input failed,
// else 0.
template <typename Options>
int runBatch(const Options& options, const std::string& commandLine, const BatchRunnerHooks<Options>& hooks,
             const ReadFiles& reads)
{
    detail::BatchSettings settings;
    settings.label = hooks.label;
    settings.outputSuffix = hooks.outputSuffix;
    settings.inputPath = options.inputPath;
    settings.outputPath = options.outputPath;
    settings.configPath = options.configPath;
    settings.skipNormalization = options.skipNormalization;
    settings.bidsPattern = options.bidsPattern;
    return detail::runBatch(settings, commandLine, detail::bindHooks(options, hooks), reads);
}

}  // namespace Pipeline::Metrics::Shared
