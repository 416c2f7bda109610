/*
 * Checks the ends of the preparation command list and builds parsers from the last command's own
 * arguments, to pin its help text, its required output and the defaults of its optional paths.
 */
#include "app/PreparationModuleCatalog.h"

#include "core/ISpatialNormalizationCLI.h"

#include <argparse/argparse.hpp>
#include <gtest/gtest.h>

namespace {

// The motion correction command comes last, after every other preparation
// command, and declares only its own four options.
TEST(PreparationModuleCatalog, MotionCorrectionIsTheLastCommand)
{
    const auto modules = Pipeline::SpatialNormalization::buildCLIModules();
    // Stops here on an empty list, on which front() and back() would be undefined.
    ASSERT_FALSE(modules.empty());
    EXPECT_EQ(modules.front()->getSubcommandName(), "normalize");
    const auto& last = modules.back();
    EXPECT_EQ(last->getSubcommandName(), "pet-motion-correct");
    EXPECT_EQ(last->getDescription(), "Rigidly align 4D PET frames to frame 0 and calculate their mean");

    argparse::ArgumentParser parser("pet-motion-correct");
    last->configureArguments(parser);
    const std::string help = parser.help().str();
    for (const std::string text : {"Input multi-frame/4D PET NIfTI path", "Output averaged 3D float NIfTI path",
                                   "Optional output path for the corrected 4D PET",
                                   "Optional TSV output path for per-frame rigid motion parameters"}) {
        EXPECT_NE(help.find(text), std::string::npos) << text;
    }
    // The command takes no configuration file, unlike commands built on the shared base arguments.
    EXPECT_EQ(help.find("--config"), std::string::npos);
    EXPECT_THROW(parser.parse_args({"pet-motion-correct", "--input", "a.nii"}), std::exception);

    // A second parser, because the first one has already been through a failed parse.
    argparse::ArgumentParser complete("pet-motion-correct");
    last->configureArguments(complete);
    complete.parse_args({"pet-motion-correct", "--input", "a.nii", "--output", "b.nii"});
    // Left-out optional paths read as empty strings.
    EXPECT_EQ(complete.get<std::string>("--save-corrected-dynamic"), "");
    EXPECT_EQ(complete.get<std::string>("--motion-output"), "");
}

}  // namespace
