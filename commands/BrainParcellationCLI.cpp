/*
 * Splits one image into regional masks and writes them, with a summary of their volumes, into the
 * directory named by the output option. The file names are worked out before the run from the
 * parcellator's channel names, and that one list serves both the check against the files being
 * read and the protection from debug images. The atlas and intracranial mask come from the command
 * line or, failing that, from the configuration. The parcellation and all saving run inside
 * runGuarded, which supplies the exit status.
 */
#include "commands/BrainParcellationCLI.h"

#include "app/CLIOptions.h"
#include "commands/PreparationCommand.h"
#include "commands/VolumeSummary.h"
#include "common/Filesystem.h"
#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "common/RunFile.h"
#include "config/ConfigLoader.h"
#include "config/IConfiguration.h"
#include "core/ISpatialNormalizationCLI.h"
#include "preprocessing/BrainParcellator.h"

#include <argparse/argparse.hpp>
#include <itkImage.h>

#include <filesystem>

namespace Pipeline::SpatialNormalization::BrainParcellation {

namespace {

const std::string kLabel = "brain-parcellate";
const std::string kSummaryName = "volumes.json";
// Used both when the outputs are listed and when the masks are saved; the two must build the same
// name, or a file would be written that was never checked.
const std::string kMaskSuffix = "_mask.nii.gz";

std::string inDirectory(const std::filesystem::path& directory, const std::string& name)
{
    // Works on the native path and converts to UTF-8 only at the end: directory out with
    // volumes.json gives the path of volumes.json inside out.
    return Common::path::toUtf8(directory / name);
}

// Every file the run writes into its output directory, in the order written.
std::vector<Common::fs::RunFile> outputFiles(const std::filesystem::path& directory)
{
    std::vector<Common::fs::RunFile> files;
    // The result's region names are expected to match these channel names, since the masks are
    // saved under region.name but checked under the names listed here.
    for (const auto& name : BrainParcellator::channelNames()) {
        files.push_back({"region mask path", inDirectory(directory, name + kMaskSuffix)});
    }
    files.push_back({"volume summary path", inDirectory(directory, kSummaryName)});
    return files;
}

// Every file of the run: the debug images must never replace one of them.
std::vector<std::string> protectedPaths(const BaseCommandOptions& options, const std::filesystem::path& directory,
                                        const std::string& atlasPath, const std::string& intracranialPath)
{
    // Both template paths must already be resolved when this is called; an option left empty would
    // put an empty string here instead of the file being read.
    std::vector<std::string> paths{options.inputPath, atlasPath, intracranialPath};
    for (const auto& file : outputFiles(directory)) {
        paths.push_back(file.path);
    }
    return paths;
}

class BrainParcellationCLI : public ISpatialNormalizationCLI {
public:
    std::string getSubcommandName() const override { return kLabel; }

    std::string getDescription() const override { return "Create ADNI-style regional masks and volume estimates"; }

    void configureArguments(argparse::ArgumentParser& parser) override
    {
        addBaseArguments(parser);
        addTextOption(parser, "--atlas", "Override the configured padded aparc+aseg atlas", "");
        addTextOption(parser, "--intracranial-template", "Override the configured template-space intracranial mask",
                      "");
        // The default is a float literal because get<float> needs the stored type to match; a
        // plain 0.5 would be stored as a double and fail when read. The general format accepts
        // both 0.5 and 5e-1.
        parser.add_argument("--threshold")
            .help("Threshold applied to inverse-warped binary masks")
            .default_value(0.5f)
            .nargs(1)
            .scan<'g', float>();
    }

    int execute(const argparse::ArgumentParser& subparser, const std::string& commandLine) override
    {
        BaseCommandOptions options;
        Shared::readBaseOptions(subparser, options);
        if (Shared::isBatchMode(options)) {
            Shared::printError(kLabel, "] --batch and --bids are not supported.");
            return 1;
        }
        setupDebugOutput(options);
        // For this command the output option names a directory, not an image, so the directory
        // itself is prepared below rather than its parent.
        const std::filesystem::path directory = Common::path::fromUtf8(options.outputPath);
        std::string atlasPath = subparser.get<std::string>("--atlas");
        std::string intracranialPath = subparser.get<std::string>("--intracranial-template");
        const auto reads =
            Shared::runReads(options, {{"atlas path", atlasPath}, {"intracranial template path", intracranialPath}});
        // The debug images of the rigid alignment and of the inverse warp of
        // every template channel.
        if (!Shared::allowOutputs(kLabel, options, reads, outputFiles(directory),
                                  DebugImagePath::Steps{true, 0, false, BrainParcellator::channelNames().size()})) {
            return 1;
        }
        if (!Common::fs::prepareOutputFolder(kLabel, directory, "] Failed to prepare output directory.")) {
            return 1;
        }
        const auto configuration = loadConfigurationWithLogging({options.configPath, options.debug, kLabel});
        // An empty string means the option was not given; a path from the command line wins over
        // the configured one.
        if (atlasPath.empty()) {
            atlasPath = configuration->getMaskPath("padded_aparc_aseg");
        }
        if (intracranialPath.empty()) {
            // This is the same configured mask that brain-extract falls back to, so changing that
            // entry affects both commands.
            intracranialPath = configuration->getMaskPath("padded_brain");
        }
        Shared::printStarting(kLabel, commandLine);

        return Shared::runGuarded(
            kLabel,
            [&] {
                // Rejects an input with several volumes before any of the three images is loaded.
                Shared::requireSingleVolume(options.inputPath);
                const auto image = Common::nifti::loadImage(options.inputPath);
                const auto atlas = Common::nifti::loadImage(atlasPath);
                const auto intracranial = Common::nifti::loadImage(intracranialPath);
                BrainParcellator parcellator(configuration);
                parcellator.setDebugMode(options.debug, options.debugBasePath);
                // Called after the fallbacks above, so the list holds the atlas and mask paths in
                // use, and before parcellate, which may write debug images.
                parcellator.setProtectedPaths(protectedPaths(options, directory, atlasPath, intracranialPath));
                const float threshold = subparser.get<float>("--threshold");
                const auto result = parcellator.parcellate(image, atlas, intracranial, threshold);
                // The masks are saved one by one and the summary last, so a failure part way can
                // leave some masks in the directory without a new summary.
                for (const auto& region : result.regions) {
                    Common::nifti::saveBinaryImage(region.mask, inDirectory(directory, region.name + kMaskSuffix));
                }
                writeVolumeSummary(result, directory / kSummaryName);
                Shared::printLine(kLabel, "] Regional masks and volumes saved to " + options.outputPath);
            },
            Shared::failureNaming({options.inputPath, options.outputPath}));
    }
};

}  // namespace

// The class is local to this source file, so other code obtains the command through this factory
// and sees only the interface.
std::shared_ptr<ISpatialNormalizationCLI> createCLI()
{
    return std::make_shared<BrainParcellationCLI>();
}

}  // namespace Pipeline::SpatialNormalization::BrainParcellation
