#pragma once

#include "commands/PreparationCommand.h"
#include "core/BatchLoop.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Pipeline::SpatialNormalization::Shared {

// One input of a preparation batch.
using PreparationBatchItem = Metrics::Shared::BatchLoopItem;

// What a preparation command gives its batch loop.
struct PreparationBatchSettings {
    std::string label;
    std::string inputPath;    // --input: directory or PET-BIDS root
    std::string outputPath;   // --output: directory, must be empty
    std::string configPath;   // --config, as typed, for the log
    std::string bidsPattern;  // --bids
    // The refusal of a non-empty output directory, beginning with "]".
    std::string outputNotEmptyText;
    // The failure that an input whose processing returned non-zero is logged with.
    std::string itemFailureMessage;
    // The output files of one input in the output directory.
    std::function<std::vector<std::string>(const std::filesystem::path& input,
                                           const std::filesystem::path& outputDirectory)>
        outputPaths;
    // Optional: the prefix of the debug images an input's run saves, empty
    // when it saves none.
    std::function<std::string(const PreparationBatchItem& item)> debugImages;
    // The steps whose debug images those runs save (unless told, any).
    DebugImagePath::Steps debugSteps = DebugImagePath::kAnyRun;
    // Processes one input: 0 on success; reports its own failures before
    // returning non-zero, and may throw.
    std::function<int(const PreparationBatchItem& item)> process;
};

// The text of the failure of a batch input's own run, on its "] Processing
// failed: " line: as the batch log writes failures (entryFailureText), on one
// line with control characters escaped, and where it quotes the input's name
// (item.name) or the batch's input directory, those reading as in the log.
FailureText itemFailureText(const PreparationBatchItem& item, const std::string& inputDirectory);

// The batch loop of "rigid" and "adni-pet-core" (the shared batch loop with a
// failure message for inputs whose processing returned non-zero): refuses an
// input that is no directory, an output that is no directory or not empty,
// and an invalid pattern; then processes the inputs in sorted order with
// "batch_info.txt" in the output directory. An input whose output path
// another input already claimed, or that it or a debug image names the file
// of an input of the batch, the configuration or a file it names, fails
// without being processed, so nothing is overwritten. Returns 1 when a check
// or any input failed, else 0.
int runPreparationBatch(const PreparationBatchSettings& settings, const std::string& commandLine);

}  // namespace Pipeline::SpatialNormalization::Shared
