#include "core/MetricRunner.h"

#include "app/Version.h"
#include "common/Filesystem.h"
#include "common/PathUtils.h"
#include "core/BatchLogging.h"

#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <vector>

namespace Pipeline::Metrics::Shared::detail {

namespace {

// One console line, flushed at once so that progress shows during long runs
// and standard output and error keep their order.
template <typename... Pieces>
void writeLine(std::ostream& out, const Pieces&... pieces)
{
    (out << ... << pieces) << std::endl;
}

struct BatchState {
    const std::string prefix;
    BatchInfoContext log;
    CsvContext table;
    BatchSummary summary;
};

void reportFailure(BatchState& state, const std::string& name, const std::string& message)
{
    ++state.summary.failed;
    writeLine(std::cerr, state.prefix, "][batch] Failed ", name, ": ", message);
    appendFailureEntry(state.log, name, message);
}

// An input counts as succeeded only once every step of it has succeeded, so
// that it is counted and logged once and a failed input leaves no row.
void processInput(BatchState& state, const BoundHooks& hooks, const std::string& name,
                  const std::string& inputPath, const std::string& outputPath,
                  const std::string& debugBase)
{
    const MetricRunResult result = hooks.process(inputPath, outputPath, debugBase);
    writeLine(std::cout, state.prefix, "][batch] Processed ", name);
    if (hooks.onResults) {
        hooks.onResults(result);
    }
    appendCsvRows(state.table, name, result.results);
    appendSuccessEntry(state.log, name);
    ++state.summary.succeeded;
}

} // namespace

int runSingle(const std::string& label, const std::string& inputPath, const std::string& outputPath,
              const std::string& commandLine, const BoundHooks& hooks)
{
    const std::string prefix = "[" + label;
    const std::string debugBase = hooks.debugBase ? hooks.debugBase(outputPath) : std::string();
    writeLine(std::cout, prefix, "] Starting processing: ", commandLine);
    try {
        const MetricRunResult result = hooks.process(inputPath, outputPath, debugBase);
        if (hooks.onResults) {
            hooks.onResults(result);
        }
    } catch (const std::exception& error) {
        writeLine(std::cerr, prefix, "] Processing failed: ", error.what());
        return 1;
    }
    writeLine(std::cout, prefix, "] Processing completed successfully.");
    return 0;
}

int runBatch(const BatchSettings& settings, const std::string& commandLine, const BoundHooks& hooks)
{
    const std::string prefix = "[" + settings.label;
    const std::filesystem::path inputDirectory = Common::path::fromUtf8(settings.inputPath);
    const std::filesystem::path outputDirectory = Common::path::fromUtf8(settings.outputPath);

    if (!std::filesystem::is_directory(inputDirectory)) {
        writeLine(std::cerr, prefix, "] Input directory does not exist: ", settings.inputPath);
        return 1;
    }
    if (!Common::fs::ensureDirectory(outputDirectory)) {
        writeLine(std::cerr, prefix, "] Output path must be a directory: ", settings.outputPath);
        return 1;
    }
    if (!settings.skipNormalization && !Common::fs::isDirectoryEmpty(outputDirectory)) {
        writeLine(std::cerr, prefix, "] Output directory must be empty unless --skip-normalization is set.");
        return 1;
    }
    std::vector<std::filesystem::path> files;
    try {
        files = Common::fs::collectInputNiftiFiles(inputDirectory, settings.bidsPattern);
    } catch (const std::regex_error& error) {
        writeLine(std::cerr, prefix, "] Invalid --bids regex: ", error.what());
        return 1;
    }
    if (files.empty()) {
        writeLine(std::cout, prefix, "] No ", settings.bidsPattern.empty() ? "NIfTI" : "PET-BIDS NIfTI",
                  " files found in ", Common::path::toUtf8(inputDirectory));
        return 0;
    }

    writeLine(std::cout, prefix, "] Starting batch processing of ", files.size(), " files: ", commandLine);
    BatchState state{prefix,
                     openBatchInfo(outputDirectory, commandLine, SOFTWARE_VERSION, settings.configPath,
                                   inputDirectory),
                     openCsv(outputDirectory),
                     {}};

    // Inputs with equal base names share an output path; the first one keeps
    // it and the later ones fail instead of overwriting its output.
    std::map<std::string, std::string> outputOwners;
    for (const auto& file : files) {
        ++state.summary.processed;
        const std::string outputPath = Common::fs::buildOutputPath(file, outputDirectory, settings.outputSuffix);
        const std::string inputPath = Common::path::toUtf8(file);
        const std::string name = Common::path::toUtf8(file.filename());

        const auto [owner, claimed] = outputOwners.emplace(outputPath, inputPath);
        if (!claimed) {
            reportFailure(state, name,
                          "Output path " + outputPath + " of " + inputPath + " is already used by " +
                              owner->second);
            continue;
        }
        const std::string debugBase = hooks.debugBase ? hooks.debugBase(outputPath) : std::string();
        try {
            processInput(state, hooks, name, inputPath, outputPath, debugBase);
        } catch (const std::exception& error) {
            reportFailure(state, name, error.what());
        }
    }

    finalizeBatchInfo(state.log, state.summary);
    writeLine(std::cout, prefix, "] Batch complete. Success: ", state.summary.succeeded,
              ", Failed: ", state.summary.failed);
    return state.summary.failed > 0 ? 1 : 0;
}

} // namespace Pipeline::Metrics::Shared::detail
