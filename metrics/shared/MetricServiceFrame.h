#pragma once

#include "common/Filesystem.h"
#include "common/ImageTypes.h"
#include "common/PathUtils.h"
#include "common/RunFile.h"
#include "config/ReadFiles.h"
#include "core/MetricRunner.h"
#include "core/StandardOutput.h"
#include "metrics/shared/NormalizedImageStep.h"
#include "normalization/DebugImagePath.h"

#include <itkSmartPointer.h>

#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class IConfiguration;

namespace Pipeline {

class ISpatialNormalizationService;
class IFileService;

namespace Metrics::Shared {

// True for an option record with --batch and --bids fields: its module runs
// over whole studies as well as on one image.
template <typename Options, typename = void>
struct RunsBatches : std::false_type {};

template <typename Options>
struct RunsBatches<
    Options, std::void_t<decltype(std::declval<Options&>().batch), decltype(std::declval<Options&>().bidsPattern)>>
    : std::true_type {};

// What the metric modules' services have in common: choosing the single or
// batch runner, the runner hooks, the console lines around the result blocks
// and the normalize-and-save step. `Module` supplies kLabel, executeForImage
// (one result or a run result) and a static printResult(options, result);
// a module whose record has batch fields also supplies kOutputSuffix. A
// module may hide normalizationChoice(options) to ask for another form of
// the normalized image, and inputFiles / outputFiles when it reads or writes
// more files than these.
template <typename Module, typename Options>
class MetricServiceFrame {
public:
    // `configuration`: the settings in force, loaded for options.configPath;
    // no output may replace a file they name (ReadFiles).
    int run(Options options, const std::string& commandLine, const IConfiguration& configuration)
    {
        const ReadFiles reads(Module::inputFiles(options), configuration, options.configPath);
        if constexpr (RunsBatches<Options>::value) {
            if (options.batch || !options.bidsPattern.empty()) {
                return runBatch(options, commandLine, reads);
            }
        }
        return runSingle(options, commandLine, reads);
    }

    int runSingle(const Options& options, const std::string& commandLine, const ReadFiles& reads) const
    {
        const auto outputs =
            DebugImagePath::withDebugImages(debugImagePrefix(options, options.outputPath), debugImageSteps(options),
                                            reads.files(), Module::outputFiles(options));
        if (!reads.allowOutputs(Module::kLabel, outputs)) {
            return 1;
        }
        if (!Common::fs::prepareFolderOf(Module::kLabel, options.outputPath,
                                         "] Failed to prepare output directory: " + options.outputPath)) {
            return 1;
        }
        SingleRunnerHooks<Options> hooks;
        hooks.label = Module::kLabel;
        hooks.process = processHook();
        hooks.debugBase = &debugBaseFor;
        hooks.onResults = [](const Options& record, const MetricRunResult& run) {
            std::cout << '\n';
            Pipeline::Console::writeLine(std::cout, '[', Module::kLabel,
                                         "] Spatial normalization complete. Normalized image saved to ",
                                         record.outputPath);
            printResults(record, run);
        };
        return Shared::runSingle(options, commandLine, hooks);
    }

    int runBatch(const Options& options, const std::string& commandLine, const ReadFiles& reads) const
    {
        BatchRunnerHooks<Options> hooks;
        hooks.label = Module::kLabel;
        hooks.outputSuffix = Module::kOutputSuffix;
        hooks.process = processHook();
        hooks.debugBase = &debugBaseFor;
        hooks.debugImages = &debugImagePrefix;
        hooks.debugSteps = debugImageSteps(options);
        hooks.onResults = &printResults;
        return Shared::runBatch(options, commandLine, hooks, reads);
    }

    // The record's normalization flags; the template-space image, cropped.
    static NormalizationChoice normalizationChoice(const Options& options)
    {
        NormalizationChoice choice;
        choice.skipNormalization = options.skipNormalization;
        choice.iterative = options.iterative;
        choice.manualFov = options.manualFov;
        choice.debug = options.debug;
        return choice;
    }

    // The files a single run reads that its user named: no output may replace
    // one of them.
    static std::vector<Common::fs::RunFile> inputFiles(const Options& options)
    {
        return Common::fs::namedInputs(options.inputPath, options.configPath);
    }

    // Every file a single run writes, in the order written.
    static std::vector<Common::fs::RunFile> outputFiles(const Options& options)
    {
        return {{"output path", options.outputPath, true}};
    }

protected:
    MetricServiceFrame(std::shared_ptr<ISpatialNormalizationService> normalization, std::shared_ptr<IFileService> files)
        : normalizationService(std::move(normalization)), fileService(std::move(files))
    {}

    // Fails construction with the module's message unless every service is set.
    static void requireServices(bool allSet, const char* message)
    {
        if (!allSet) {
            throw std::invalid_argument(message);
        }
    }

    Common::FloatImagePointer normalizeAndSave(const Options& options, const std::string& inputPath,
                                               const std::string& outputPath, const std::string& debugBase) const
    {
        return Shared::normalizeAndSave(*normalizationService, *fileService, Module::normalizationChoice(options),
                                        inputPath, outputPath, debugBase);
    }

    std::shared_ptr<ISpatialNormalizationService> normalizationService;
    std::shared_ptr<IFileService> fileService;

private:
    static MetricRunResult toRunResult(MetricResult result) { return MetricRunResult{{std::move(result)}}; }
    static MetricRunResult toRunResult(MetricRunResult run) { return run; }

    ProcessHook<Options> processHook() const
    {
        const Module* module = static_cast<const Module*>(this);
        return [module](const Options& record, const std::string& inputPath, const std::string& outputPath,
                        const std::string& debugBase) {
            return toRunResult(module->executeForImage(record, inputPath, outputPath, debugBase));
        };
    }

    static std::string debugBaseFor(const Options& record, const std::string& outputPath)
    {
        return record.debug ? Common::path::deriveDebugBasePath(outputPath) : std::string();
    }

    // The prefix of the debug images the normalizers save for this output;
    // empty when they save none (no --debug, or no normalization).
    static std::string debugImagePrefix(const Options& record, const std::string& outputPath)
    {
        return record.skipNormalization ? std::string() : debugBaseFor(record, outputPath);
    }

    // The steps whose debug images the normalizers save for a run of the
    // record.
    static DebugImagePath::Steps debugImageSteps(const Options& record)
    {
        const NormalizationChoice choice = Module::normalizationChoice(record);
        return DebugImagePath::normalizationSteps(choice.iterative, choice.manualFov, false);
    }

    static void printResults(const Options& record, const MetricRunResult& run)
    {
        for (const MetricResult& result : run.results) {
            Module::printResult(record, result);
        }
    }
};

}  // namespace Metrics::Shared
}  // namespace Pipeline
