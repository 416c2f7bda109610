/*
 * Runs a metric module's bound hooks on one image or over a batch. The single run goes from debug
 * base to processing to result report, and turns a std::exception from the last two into a message
 * and exit code 1. The batch run opens one results table, wraps the hooks in callbacks and leaves
 * the iteration to the shared batch loop. Those callbacks pass the current results and debug base
 * to each other through locals of runBatch, so their order within an input matters.
 */
#include "core/MetricRunner.h"

#include "common/Filesystem.h"
#include "common/PathUtils.h"
#include "common/UserMessage.h"
#include "core/BatchLogging.h"
#include "core/BatchLoop.h"
#include "core/StandardOutput.h"

#include <filesystem>
#include <iostream>
#include <vector>

namespace Pipeline::Metrics::Shared::detail {

namespace {

using Console::writeLine;

}  // namespace

int runSingle(const std::string& label, const std::string& inputPath, const std::string& outputPath,
              const std::string& commandLine, const BoundHooks& hooks)
{
    // The bracket stays open because each message closes it itself; that lets the debug line read
    // "[label][debug]".
    const std::string prefix = "[" + label;
    // Stays empty without a hook; a non-empty base also marks a debug run in the handler below.
    const std::string debugBase = hooks.debugBase ? hooks.debugBase(outputPath) : std::string();
    writeLine(std::cout, prefix, "] Starting processing: ", commandLine);
    try {
        const MetricRunResult result = hooks.process(inputPath, outputPath, debugBase);
        if (hooks.onResults) {
            hooks.onResults(result);
        }
    } catch (const std::exception& error) {
        const std::string message =
            Common::errors::failureLine(Common::errors::userText(error), {inputPath, outputPath});
        writeLine(std::cerr, prefix, "] Processing failed: ", message);
        // A run with a debug base runs under --debug: whoever looks into the
        // failure gets the library's full text (its throw site included) too.
        if (!debugBase.empty() && Common::errors::userText(error) != error.what()) {
            // As the library wrote it, line by line.
            std::cerr << prefix << "][debug] " << error.what() << std::endl;
        }
        return 1;
    }
    writeLine(std::cout, prefix, "] Processing completed successfully.");
    // The printed result block is the run's only result.
    if (Console::standardOutputFailed()) {
        writeLine(std::cerr, prefix, "] Processing failed: ", Console::kStandardOutputLost);
        return 1;
    }
    return 0;
}

int runBatch(const BatchSettings& settings, const std::string& commandLine, const BoundHooks& hooks,
             const ReadFiles& reads)
{
    // All inputs append to this one table, which has to outlive the loop because commit holds it
    // by reference.
    CsvContext table = openCsv(Common::path::fromUtf8(settings.outputPath));
    // Carries the results from process to commit; the next input's process call overwrites them.
    MetricRunResult current;

    BatchLoopSettings loop;
    loop.label = settings.label;
    loop.inputPath = settings.inputPath;
    loop.outputPath = settings.outputPath;
    loop.configPath = settings.configPath;
    loop.bidsPattern = settings.bidsPattern;
    loop.resultsTable = true;
    if (!settings.skipNormalization) {
        loop.outputNotEmptyText = "] Output directory must be empty unless --skip-normalization is set.";
    }
    // Gives exactly one path per input, which the front() calls in the callbacks below rely on.
    loop.outputPaths = [&settings](const std::filesystem::path& input, const std::filesystem::path& outputDirectory) {
        return std::vector<std::string>{Common::fs::buildOutputPath(input, outputDirectory, settings.outputSuffix)};
    };
    // Wrapped only when bound: a lambda around an empty hook would look set to the loop and raise
    // std::bad_function_call once called.
    if (hooks.debugImages) {
        loop.debugImages = [&hooks](const BatchLoopItem& item) { return hooks.debugImages(item.outputPaths.front()); };
        loop.debugSteps = hooks.debugSteps;
    }
    // Written by prepare and read by process; without a fresh prepare, process would get the
    // previous input's base.
    std::string debugBase;
    loop.prepare = [&hooks, &debugBase](const BatchLoopItem& item) {
        debugBase = hooks.debugBase ? hooks.debugBase(item.outputPaths.front()) : std::string();
    };
    loop.process = [&hooks, &current, &debugBase](const BatchLoopItem& item) {
        current = hooks.process(item.inputPath, item.outputPaths.front(), debugBase);
    };
    // The results are shown and enter the table only after the input's
    // "Processed" line; a failure here still fails the input.
    loop.commit = [&hooks, &current, &table](const BatchLoopItem& item) {
        if (hooks.onResults) {
            hooks.onResults(current);
        }
        appendCsvRows(table, item.name, current.results);
    };
    return runBatchLoop(loop, reads, commandLine);
}

}  // namespace Pipeline::Metrics::Shared::detail
