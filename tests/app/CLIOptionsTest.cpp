/*
 * Checks the command-line option helpers in process: setupDebugOutput and the option records on
 * their own, then parsers assembled by hand from the shared argument helpers and fed argument
 * lists. Defaults are tested in both places, since a record can be used without any parser.
 */
#include "app/CLIOptions.h"

#include <argparse/argparse.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

TEST(CLIOptions, DebugBasePathDropsOnlyTheLastExtension)
{
    const std::pair<std::string, std::string> cases[] = {
        {"out/brain.nii.gz", "out/brain.nii"},
        {"out/brain.nii", "out/brain"},
        {"brain.nii", "brain"},
        {"/x.nii", "//x"},
    };
    for (const auto& [output, expected] : cases) {
        NormalizeCommandOptions options;
        options.outputPath = output;
        options.debug = true;
        setupDebugOutput(options);
        EXPECT_EQ(options.debugBasePath, expected) << output;
    }
    // debug keeps its default here, and the path has to stay empty.
    BaseCommandOptions quiet;
    quiet.outputPath = "out/brain.nii";
    setupDebugOutput(quiet);
    EXPECT_EQ(quiet.debugBasePath, "");
}

TEST(CLIOptions, FreshRecordsHoldTheirDefaults)
{
    const NormalizeCommandOptions options;
    EXPECT_EQ(options.levels, std::vector<int>{3});
    EXPECT_EQ(options.method, "rigid_voxelmorph");
    EXPECT_EQ(options.configPath, "config.toml");
}

TEST(CLIOptions, SharedOptionsParseWithTheirDefaults)
{
    argparse::ArgumentParser parser("normalize");
    addBaseArguments(parser);
    addSpatialNormalizationArguments(parser);
    // The first element is the program name, which the parser skips. `-i` here is the short form
    // of --iterative and not of --input.
    parser.parse_args({"normalize", "--input", "a.nii", "--output", "b.nii", "-i"});
    EXPECT_EQ(parser.get<std::string>("--input"), "a.nii");
    EXPECT_EQ(parser.get<std::string>("--config"), "config.toml");
    EXPECT_EQ(parser.get<std::string>("--bids"), "");
    EXPECT_TRUE(parser.get<bool>("--iterative"));
    EXPECT_FALSE(parser.get<bool>("-m"));
    EXPECT_FALSE(parser.get<bool>("--batch"));

    argparse::ArgumentParser missing("normalize");
    addBaseArguments(missing);
    EXPECT_THROW(missing.parse_args({"normalize", "--input", "a.nii"}), std::runtime_error);
    // `-m` belongs to the spatial normalization helper, so a parser with only the base arguments
    // refuses it.
    argparse::ArgumentParser unknown("rigid");
    addBaseArguments(unknown);
    EXPECT_THROW(unknown.parse_args({"rigid", "--input", "a", "--output", "b", "-m"}), std::runtime_error);
}

TEST(ArgumentChoices, RejectsValuesOutsideTheAllowedSet)
{
    // Each case gets a parser of its own, so values from one parse cannot show up in the next.
    const auto parserWithChoices = [] {
        auto parser = std::make_unique<argparse::ArgumentParser>("centiloid");
        addTextOption(*parser, "--tracer", "Tracer", "pib").choices("pib", "fbp");
        return parser;
    };
    auto accepted = parserWithChoices();
    EXPECT_NO_THROW(accepted->parse_args({"centiloid", "--tracer", "fbp"}));
    EXPECT_EQ(accepted->get<std::string>("--tracer"), "fbp");
    auto rejected = parserWithChoices();
    try {
        rejected->parse_args({"centiloid", "--tracer", "xyz"});
        // Reached only when the parse throws nothing, so a silently accepted value fails the test.
        ADD_FAILURE();
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Invalid argument \"xyz\" - allowed options: {pib, fbp}");
    }
}

}  // namespace
