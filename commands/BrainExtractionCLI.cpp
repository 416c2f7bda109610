/*
 * Extracts the brain from one image and saves the brain image and its binary mask. The command
 * first settles both output paths, has them checked against the files the run reads, and prepares
 * their folders. Only then does it load the configuration and look up a template mask that was not
 * given. Loading the images, extracting and saving run inside runGuarded, whose result becomes the
 * exit status.
 */
#include "commands/BrainExtractionCLI.h"

#include "app/CLIOptions.h"
#include "commands/PreparationCommand.h"
#include "common/Filesystem.h"
#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "config/ConfigLoader.h"
#include "config/IConfiguration.h"
#include "core/ISpatialNormalizationCLI.h"
#include "preprocessing/BrainExtractor.h"

#include <argparse/argparse.hpp>
#include <itkImage.h>

#include <filesystem>

namespace Pipeline::SpatialNormalization::Brain {

std::string defaultMaskOutputPath(const std::string& outputPath)
{
    const std::filesystem::path output = Common::path::fromUtf8(outputPath);
    const std::filesystem::path fileName = output.filename();
    std::string extension = Common::path::toUtf8(fileName.extension());
    std::filesystem::path stem = fileName.stem();
    // Both parts are stripped only for a .nii.gz name; scan.gz keeps its single extension and
    // gives scan_mask.gz, and a name without an extension just gains _mask at its end.
    if (extension == ".gz" && stem.extension() == ".nii") {
        extension = ".nii.gz";
        stem = stem.stem();
    }
    const std::filesystem::path name = Common::path::fromUtf8(Common::path::toUtf8(stem) + "_mask" + extension);
    return Common::path::toUtf8(output.has_parent_path() ? output.parent_path() / name : name);
}

namespace {

const std::string kLabel = "brain-extract";
// Fixed cut-off handed to the extractor; unlike brain-parcellate, this command adds no option for
// it.
const float kThreshold = 0.5f;

class BrainExtractionCLI : public ISpatialNormalizationCLI {
public:
    std::string getSubcommandName() const override { return kLabel; }

    std::string getDescription() const override
    {
        return "Extract the whole brain using inverse VoxelMorph registration";
    }

    void configureArguments(argparse::ArgumentParser& parser) override
    {
        addBaseArguments(parser);
        addTextOption(parser, "--mask-output", "Output brain mask path (defaults to <output>_mask.nii[.gz])", "");
        addTextOption(parser, "--template-mask", "Override the configured padded template-space brain mask", "");
    }

    int execute(const argparse::ArgumentParser& subparser, const std::string& commandLine) override
    {
        BaseCommandOptions options;
        Shared::readBaseOptions(subparser, options);
        // The command derives one mask path from one output path and loads one image, so batch
        // options are refused before any output is prepared.
        if (Shared::isBatchMode(options)) {
            Shared::printError(kLabel, "] --batch and --bids are not supported.");
            return 1;
        }
        setupDebugOutput(options);
        std::string maskPath = subparser.get<std::string>("--mask-output");
        // The default must be filled in before allowOutputs, so that the derived mask path goes
        // through the same check as one given by the user.
        if (maskPath.empty()) {
            maskPath = defaultMaskOutputPath(options.outputPath);
        }
        std::string templateMaskPath = subparser.get<std::string>("--template-mask");
        // Only the override given on the command line is named here, and it may be empty; the
        // configured mask is looked up after the outputs have been accepted.
        const auto reads = Shared::runReads(options, {{"template mask path", templateMaskPath}});
        // Neither output may replace an input, nor the mask the brain image
        // written just before it.
        // The debug images of the rigid alignment and of the inverse warp
        // of the template brain mask.
        if (!Shared::allowOutputs(kLabel, options, reads,
                                  {{"output path", options.outputPath, true}, {"brain mask path", maskPath, true}},
                                  DebugImagePath::Steps{true, 0, false, 1})) {
            return 1;
        }
        const std::string notFolder = "] Failed to prepare output directory.";
        // The mask may lie in a different folder from the brain image, so both folders are
        // prepared. This follows allowOutputs, so a refused run does not get this far.
        if (!Common::fs::prepareFolderOf(kLabel, options.outputPath, notFolder) ||
            !Common::fs::prepareFolderOf(kLabel, maskPath, notFolder)) {
            return 1;
        }
        const auto configuration = loadConfigurationWithLogging({options.configPath, options.debug, kLabel});
        if (templateMaskPath.empty()) {
            templateMaskPath = configuration->getMaskPath("padded_brain");
        }
        Shared::printStarting(kLabel, commandLine);

        // The lambda holds references to the local paths and options, so it has to run before
        // execute returns.
        return Shared::runGuarded(
            kLabel,
            [&] {
                // Comes before loadImage, so that an input with more than one volume is turned
                // down before it is loaded as a single image.
                Shared::requireSingleVolume(options.inputPath);
                const auto image = Common::nifti::loadImage(options.inputPath);
                const auto templateMask = Common::nifti::loadImage(templateMaskPath);
                BrainExtractor extractor(configuration);
                extractor.setDebugMode(options.debug, options.debugBasePath);
                // The template mask path is final by now, so the list names the mask really
                // loaded, whether it came from the option or from the configuration. The list has
                // to be set before extract runs.
                extractor.setProtectedPaths({options.inputPath, options.outputPath, maskPath, templateMaskPath});
                const auto result = extractor.extract(image, templateMask, kThreshold);
                // The image is saved before the mask, so a failure while saving the mask comes
                // after the brain image has been saved.
                Common::nifti::saveImage(result.brainImage, options.outputPath);
                Common::nifti::saveBinaryImage(result.mask, maskPath);
                Shared::printLine(kLabel, "] Whole-brain extraction complete (" + std::to_string(result.voxelCount) +
                                              " voxels).");
                Shared::printLine(kLabel, "] Extracted image saved to " + options.outputPath);
                Shared::printLine(kLabel, "] Brain mask saved to " + maskPath);
            },
            Shared::failureNaming({options.inputPath, options.outputPath, maskPath}));
    }
};

}  // namespace

std::shared_ptr<ISpatialNormalizationCLI> createCLI()
{
    return std::make_shared<BrainExtractionCLI>();
}

}  // namespace Pipeline::SpatialNormalization::Brain
