/*
 * Normalizes a single image through services resolved from a container. The command copies its
 * options into a request, after the output has been checked and prepared, and hands it to
 * normalizeAndSave together with the normalizer and the file service. Errors raised there are
 * turned into an exit status by runGuarded, and the closing success line is printed only when that
 * status is zero.
 */
#include "commands/NormalizeCLI.h"

#include "app/CLIOptions.h"
#include "commands/NormalizeAndSave.h"
#include "commands/PreparationCommand.h"
#include "core/Bootstrap.h"
#include "core/FileService.h"
#include "core/ISpatialNormalizationCLI.h"
#include "normalization/ISpatialNormalizationService.h"

#include <argparse/argparse.hpp>

#include <iostream>

namespace Pipeline::SpatialNormalization::Standard {
namespace {

const std::string kLabel = "normalize";

class NormalizeCLI : public ISpatialNormalizationCLI {
public:
    std::string getSubcommandName() const override { return kLabel; }

    std::string getDescription() const override { return "Perform spatial normalization on PET images"; }

    void configureArguments(argparse::ArgumentParser& parser) override
    {
        addBaseArguments(parser);
        addSpatialNormalizationArguments(parser);
        // Accepted for compatibility; there is one method.
        addTextOption(parser, "--method", "Normalization method", "rigid_voxelmorph");
    }

    int execute(const argparse::ArgumentParser& subparser, const std::string& commandLine) override
    {
        NormalizeCommandOptions options;
        Shared::readBaseOptions(subparser, options);
        // Kept in the options but not copied into the request below, so the value given does not
        // select a different method.
        options.method = subparser.get<std::string>("--method");
        options.iterative = subparser.get<bool>("--iterative");
        options.manualFov = subparser.get<bool>("--manual-fov");

        // Stops before any output is prepared or any service is built, and points the user to the
        // command that does handle batches.
        if (Shared::isBatchMode(options)) {
            Shared::printError(kLabel, "] --batch and --bids are not supported by normalize. "
                                       "Use adni-pet-core for batch normalization.");
            return 1;
        }
        setupDebugOutput(options);
        // The debug steps are worked out from the same iterative and manual field-of-view flags
        // that go into the request; if the two differed, the check would cover other debug images
        // than the run produces.
        if (!Shared::prepareSingleOutput(
                kLabel, options, DebugImagePath::normalizationSteps(options.iterative, options.manualFov, false))) {
            return 1;
        }

        // Built only after the output has been accepted, so a refused run does not pay for setting
        // up the services.
        const auto container = buildCoreContainer({options.configPath, options.debug, kLabel});

        SpatialNormalizationRequest request;
        request.inputPath = options.inputPath;
        request.iterative = options.iterative;
        request.manualFov = options.manualFov;
        request.debug = options.debug;
        request.debugPrefix = options.debugBasePath;
        // The iteration limit of 5 and the convergence threshold of 2.0 are set here and not taken
        // from the options read above.
        request.maxIterations = 5;
        request.convergenceThreshold = 2.0f;

        Shared::printStarting(kLabel, commandLine);
        // Resolved outside runGuarded, so its failure text covers only the normalization and the
        // saving.
        const auto normalizer = container->resolve<ISpatialNormalizationService>();
        const auto files = container->resolve<IFileService>();

        const int status = Shared::runGuarded(
            kLabel,
            [&] {
                // The null reporter means that this command records no trace stages.
                Shared::normalizeAndSave(*normalizer, *files, request, options.outputPath, nullptr);
                std::cout << '\n';
                Shared::printLine(kLabel,
                                  "] Spatial normalization complete. Normalized image saved to " + options.outputPath);
            },
            Shared::failureNaming({options.inputPath, options.outputPath}));
        // A failed run returns its own status here, so the completion line below is not printed
        // for it.
        if (status != 0) {
            return status;
        }
        Shared::printLine(kLabel, "] Processing completed successfully.");
        return 0;
    }
};

}  // namespace

// Callers receive a new command object on each call, typed as the interface.
std::shared_ptr<ISpatialNormalizationCLI> createCLI()
{
    return std::make_shared<NormalizeCLI>();
}

}  // namespace Pipeline::SpatialNormalization::Standard
