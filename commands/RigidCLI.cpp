/*
 * Runs the rigid alignment on one image or a batch, with both modes ending in processSingleImage.
 * The command object reads the options and picks the mode; runSingle checks its one output itself,
 * while runBatch hands callbacks to the shared batch loop, which calls them for its inputs. Each
 * processed image gets its own service container, request and, with debugging on, its own trace,
 * so no state passes from one image to the next through this code. A failed alignment or save
 * comes back as 1 after its line is printed.
 */
#include "commands/RigidCLI.h"

#include "app/CLIOptions.h"
#include "commands/NormalizeAndSave.h"
#include "commands/PreparationBatch.h"
#include "commands/PreparationCommand.h"
#include "common/DebugReporter.h"
#include "common/Filesystem.h"
#include "common/PathUtils.h"
#include "core/Bootstrap.h"
#include "core/FileService.h"
#include "core/ISpatialNormalizationCLI.h"
#include "normalization/ISpatialNormalizationService.h"

#include <argparse/argparse.hpp>

namespace Pipeline::SpatialNormalization::Rigid {
namespace {

const std::string kLabel = "rigid";
const std::string kBatchSuffix = "_rigid_aligned.nii";

// Returns null when debugging is off, which is how the rest of the run knows to trace nothing;
// callers must test the pointer before using it. The stamps of the trace count from this call, so
// it comes before the container is built.
std::shared_ptr<Common::debug::DebugReporter> startTrace(const NormalizeCommandOptions& options,
                                                         const std::string& inputPath, const std::string& outputPath,
                                                         const std::string& commandLine)
{
    if (!options.debug) {
        return nullptr;
    }
    auto reporter = std::make_shared<Common::debug::DebugReporter>(kLabel);
    reporter->event("command_start", "input=" + inputPath + " output=" + outputPath +
                                         " iterative=" + (options.iterative ? "true" : "false"));
    reporter->event("command_line", commandLine);
    return reporter;
}

// Aligns one image and saves it: 0 on success, 1 when the alignment or the
// save failed (reported here, in `failureText`'s words). Building the container and resolving the
// services lie outside that guard, so their failures pass to the caller.
int processSingleImage(const NormalizeCommandOptions& options, const std::string& inputPath,
                       const std::string& outputPath, const std::string& debugBasePath, const std::string& commandLine,
                       bool verbose, const Shared::FailureText& failureText = {})
{
    const auto reporter = startTrace(options, inputPath, outputPath, commandLine);
    std::shared_ptr<ServiceContainer> container;
    {
        // The inner block ends the bootstrap stage's lifetime as soon as the container is built,
        // so the stage does not span the service look-ups. The container is declared outside
        // because it is still needed after the block.
        const auto bootstrap = reporter ? reporter->scope("bootstrap") : Common::debug::ScopedStage();
        container = buildCoreContainer({options.configPath, options.debug, kLabel});
    }
    const auto normalizer = container->resolve<ISpatialNormalizationService>();
    const auto files = container->resolve<IFileService>();

    SpatialNormalizationRequest request;
    request.inputPath = inputPath;
    request.iterative = options.iterative;
    // This flag is set for every request here; --iterative changes how the alignment runs, not
    // whether it is rigid only. debugSteps has to describe the same combination, or the output
    // check would look at other debug images than the run saves.
    request.rigidOnly = true;
    request.debug = options.debug;
    request.debugPrefix = debugBasePath;
    // Both limits are filled in whether or not the run is iterative.
    request.maxIterations = 5;
    request.convergenceThreshold = 2.0f;
    request.debugReporter = reporter;

    // runGuarded calls the lambda before it returns, so capturing the locals by reference is
    // sound.
    return Shared::runGuarded(
        kLabel,
        [&] {
            Shared::normalizeAndSave(*normalizer, *files, request, outputPath, reporter.get());
            // Only a single run prints this line; the batch passes false.
            if (verbose) {
                Shared::printLine(kLabel, "] Rigid alignment complete. Output saved to " + outputPath);
            }
        },
        failureText ? failureText : Shared::failureNaming({inputPath, outputPath}));
}

// The steps whose debug images a run saves: the rigid alignment alone.
DebugImagePath::Steps debugSteps(const NormalizeCommandOptions& options)
{
    return DebugImagePath::normalizationSteps(options.iterative, false, true);
}

int runSingle(NormalizeCommandOptions& options, const std::string& commandLine)
{
    // Has to come before the check below, which reads options.debugBasePath to learn which debug
    // images the run would write.
    setupDebugOutput(options);
    if (!Shared::prepareSingleOutput(kLabel, options, debugSteps(options))) {
        return 1;
    }
    // Comes after the check, so a refused run prints no starting line.
    Shared::printStarting(kLabel, commandLine);
    return processSingleImage(options, options.inputPath, options.outputPath, options.debugBasePath, commandLine, true);
}

int runBatch(const NormalizeCommandOptions& options, const std::string& commandLine)
{
    Shared::PreparationBatchSettings settings;
    settings.label = kLabel;
    settings.inputPath = options.inputPath;
    settings.outputPath = options.outputPath;
    settings.configPath = options.configPath;
    settings.bidsPattern = options.bidsPattern;
    settings.outputNotEmptyText = "] Output directory must be empty for batch rigid processing.";
    settings.itemFailureMessage = "Rigid alignment failed.";
    settings.outputPaths = [](const std::filesystem::path& input, const std::filesystem::path& outputDirectory) {
        return std::vector<std::string>{Common::fs::buildOutputPath(input, outputDirectory, kBatchSuffix)};
    };
    // The prefix is derived from the input's own output path, not from options.debugBasePath, so
    // inputs with different outputs do not share one prefix. front() relies on a non-empty list;
    // the outputPaths function above returns exactly one path.
    settings.debugImages = [&](const Shared::PreparationBatchItem& item) {
        return options.debug ? Common::path::deriveDebugBasePath(item.outputPaths.front()) : std::string();
    };
    settings.debugSteps = debugSteps(options);
    // Takes the prefix from settings.debugImages, the same function the batch loop is given, so
    // the debug images that are checked are the ones the run writes. The lambdas refer to options
    // and settings, which both live until runPreparationBatch returns; they must not be kept
    // beyond that.
    settings.process = [&](const Shared::PreparationBatchItem& item) {
        return processSingleImage(options, item.inputPath, item.outputPaths.front(), settings.debugImages(item),
                                  commandLine, false, Shared::itemFailureText(item, options.inputPath));
    };
    return Shared::runPreparationBatch(settings, commandLine);
}

// Holds no state of its own: execute builds fresh options on each call.
class RigidCLI : public ISpatialNormalizationCLI {
public:
    std::string getSubcommandName() const override { return kLabel; }

    std::string getDescription() const override
    {
        return "Run rigid-only alignment and update affine matrix without resampling";
    }

    void configureArguments(argparse::ArgumentParser& parser) override
    {
        addBaseArguments(parser);
        // default_value(false) with implicit_value(true) makes this a flag that takes no value.
        // Both are bools to match get<bool> in execute, which throws when the stored type differs.
        parser.add_argument("-i", "--iterative")
            .help("Use iterative rigid transformation")
            .default_value(false)
            .implicit_value(true);
    }

    int execute(const argparse::ArgumentParser& subparser, const std::string& commandLine) override
    {
        NormalizeCommandOptions options;
        Shared::readBaseOptions(subparser, options);
        options.iterative = subparser.get<bool>("--iterative");
        return Shared::isBatchMode(options) ? runBatch(options, commandLine) : runSingle(options, commandLine);
    }
};

}  // namespace

std::shared_ptr<ISpatialNormalizationCLI> createCLI()
{
    return std::make_shared<RigidCLI>();
}

}  // namespace Pipeline::SpatialNormalization::Rigid
