#pragma once

#include "config/ReadFiles.h"
#include "normalization/DebugImagePath.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace Pipeline::Metrics::Shared {

// One input of a batch.
struct BatchLoopItem {
    std::string inputPath;                 // UTF-8 text
    std::string name;                      // file name, as console and log show it
    std::vector<std::string> outputPaths;  // every file the input writes
};

// What a batch command gives the shared batch loop.
struct BatchLoopSettings {
    std::string label;
    std::string inputPath;    // --input: directory or PET-BIDS root
    std::string outputPath;   // --output: directory
    std::string configPath;   // --config, as typed, for the log
    std::string bidsPattern;  // --bids
    // The refusal of a non-empty output directory, beginning with "]"; empty
    // when a non-empty output directory is accepted.
    std::string outputNotEmptyText;
    // The output files of one input in the output directory.
    std::function<std::vector<std::string>(const std::filesystem::path& input,
                                           const std::filesystem::path& outputDirectory)>
        outputPaths;
    // Whether the batch writes the results table "results.csv" beside
    // "batch_info.txt".
    bool resultsTable = false;
    // Optional: the prefix of the debug images an input's run saves, empty
    // when it saves none. No debug image may replace a file the batch reads
    // or writes either.
    std::function<std::string(const BatchLoopItem& item)> debugImages;
    // The steps whose debug images those runs save (unless told, any).
    DebugImagePath::Steps debugSteps = DebugImagePath::kAnyRun;
    // Optional: runs for an input whose outputs are free, before its guarded
    // steps; what it throws is not the input's failure and ends the batch.
    std::function<void(const BatchLoopItem& item)> prepare;
    // Processes one input; throws on failure.
    std::function<void(const BatchLoopItem& item)> process;
    // Optional: runs after the input's "Processed" line; a throw still fails
    // the input.
    std::function<void(const BatchLoopItem& item)> commit;
};

// The batch loop shared by the metric runner and the preparation commands:
// refuses a batch whose "batch_info.txt" or "results.csv" would replace one of
// `reads` (the files every input's run reads besides the input: the
// configuration and the files it names), an input that is no directory, an
// output that is no directory (or not empty, when refused), and an invalid
// pattern; then processes the inputs in sorted order with "batch_info.txt" in
// the output directory. An input is counted and logged once, as succeeded
// only when every step of it has succeeded. An input whose output path an earlier input claimed, or whose
// output path or debug image names the file of an input of the batch or of
// `reads` or a link on the way to one (a header/image pair's two files
// counting as one image), fails without being processed, so nothing is
// overwritten.
// Returns 1 when a check or any input failed, else 0.
int runBatchLoop(const BatchLoopSettings& settings, const ReadFiles& reads, const std::string& commandLine);

}  // namespace Pipeline::Metrics::Shared
