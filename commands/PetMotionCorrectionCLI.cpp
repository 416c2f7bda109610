/*
 * Aligns the frames of a dynamic image and saves their average, plus the corrected frames and a
 * motion table when paths for them are given. Unlike its sibling commands, it declares its own few
 * arguments and does not use the shared base options. The outputs are checked and their folders
 * prepared first, so that a bad path is found before the correction starts. One result object then
 * feeds each of the save calls inside runGuarded.
 */
#include "commands/PetMotionCorrectionCLI.h"

#include "commands/PreparationCommand.h"
#include "common/Filesystem.h"
#include "config/ConfigLoader.h"
#include "config/ReadFiles.h"
#include "core/ISpatialNormalizationCLI.h"
#include "preprocessing/PetMotionCorrector.h"

#include <argparse/argparse.hpp>
#include <itkImage.h>

namespace Pipeline::SpatialNormalization::Pet {
namespace {

const std::string kLabel = "pet-motion-correct";

// Creates the parent directories of every requested output before the input
// is read; false, after the labelled line, when one of them exists as
// something else or cannot be created.
bool prepareOutputDirectories(const std::vector<std::string>& outputPaths)
{
    for (const auto& path : outputPaths) {
        // An empty path stands for an optional output that was not requested and is skipped. The
        // first failure ends the loop, so folders prepared for earlier paths remain.
        if (!path.empty() && !Common::fs::prepareFolderOf(kLabel, path, "] Failed to prepare an output directory.")) {
            return false;
        }
    }
    return true;
}

class PetMotionCorrectionCLI : public ISpatialNormalizationCLI {
public:
    std::string getSubcommandName() const override { return kLabel; }

    std::string getDescription() const override
    {
        return "Rigidly align 4D PET frames to frame 0 and calculate their mean";
    }

    void configureArguments(argparse::ArgumentParser& parser) override
    {
        parser.add_argument("--input").help("Input multi-frame/4D PET NIfTI path").required();
        parser.add_argument("--output").help("Output averaged 3D float NIfTI path").required();
        // The empty default doubles as the marker for not requested; execute tests for it instead
        // of asking whether the option was used.
        parser.add_argument("--save-corrected-dynamic")
            .help("Optional output path for the corrected 4D PET")
            .default_value(std::string());
        parser.add_argument("--motion-output")
            .help("Optional TSV output path for per-frame rigid motion parameters")
            .default_value(std::string());
    }

    int execute(const argparse::ArgumentParser& parser, const std::string& /*commandLine*/) override
    {
        const auto input = parser.get<std::string>("--input");
        const auto output = parser.get<std::string>("--output");
        const auto dynamicOutput = parser.get<std::string>("--save-corrected-dynamic");
        const auto motionOutput = parser.get<std::string>("--motion-output");
        // The run loads no configuration, but its outputs must not replace a
        // file that the configuration every other command loads names.
        const ReadFiles reads({{"input path", input}}, kDefaultConfigPath);
        // The order of the two conditions matters: folders are prepared only once all outputs have
        // been allowed. Optional outputs are passed even when empty, so the list has the same
        // three entries on every run.
        if (!reads.allowOutputs(kLabel, {{"output path", output, true},
                                         {"corrected dynamic path", dynamicOutput, true},
                                         {"motion output path", motionOutput}}) ||
            !prepareOutputDirectories({output, dynamicOutput, motionOutput})) {
            return 1;
        }
        return Shared::runGuarded(
            kLabel,
            [&] {
                using Preprocessing::PetMotionCorrector;
                // The second argument is true exactly when a dynamic path was given, the same
                // condition that guards saveCorrectedDynamicImage below. Keep the two in step, so
                // that the corrected frames are requested whenever they are to be saved.
                const auto result = PetMotionCorrector().correct(input, !dynamicOutput.empty(), true);
                // The average is the required output and is saved first; a failure in one of the
                // optional files comes after it.
                PetMotionCorrector::saveAveragedImage(result, output);
                if (!dynamicOutput.empty()) {
                    PetMotionCorrector::saveCorrectedDynamicImage(result, dynamicOutput);
                }
                if (!motionOutput.empty()) {
                    PetMotionCorrector::saveMotionParameters(result, motionOutput);
                }
                // The frame count is the number of motion entries in the result, so it is reported
                // even when no motion table is saved.
                Shared::printLine(kLabel, "] Corrected " + std::to_string(result.motionParameters.size()) +
                                              " frame(s); averaged 3D PET saved to " + output);
            },
            Shared::failureNaming({input, output, dynamicOutput, motionOutput}));
    }
};

}  // namespace

// Has its own name rather than createCLI, the name used by the other commands' factories.
std::shared_ptr<ISpatialNormalizationCLI> createMotionCorrectionCLI()
{
    return std::make_shared<PetMotionCorrectionCLI>();
}

}  // namespace Pipeline::SpatialNormalization::Pet
