/*
 * Runs the built program as a user would and checks the normalize command, and in places rigid, by
 * exit code, both output streams and the files left behind. The first tests need no image because
 * the run ends at its options, its output path or the help text. The later ones write a blob into
 * a temporary directory, run a normalization on it and look into the "results" folder, which the
 * program has to create itself.
 */
#include "CommandRun.h"
#include "CommandTestImages.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::runRidizove;

// The input does not exist either, so the expected message also shows that the batch options are
// judged before the input is looked for.
TEST(NormalizeCommand, BatchModeIsRefusedBeforeAnythingIsMade)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--batch"},
        {"--bids", "sub-01"},
        {"--batch", "--bids", ".*"},
    };
    for (const auto& extra : cases) {
        TestSupport::TemporaryDirectory dir;
        std::vector<std::string> args{"normalize", "--input", dir.file("in"), "--output", dir.file("missing/o.nii")};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = runRidizove(args, dir.path().string());
        EXPECT_EQ(result.exitCode, 1) << extra[0];
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "[normalize] --batch and --bids are not supported by normalize. "
                              "Use adni-pet-core for batch normalization.\n");
        // The output's parent folder must still be absent: the refusal comes before any folder is
        // created.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    }
}

TEST(NormalizeCommand, OutputBelowAFileIsRefusedBeforeTheConfigurationLoads)
{
    TestSupport::TemporaryDirectory dir;
    dir.write("taken", "x");
    // "taken" is a regular file, so the output's parent path exists but cannot serve as a folder.
    const std::string output = dir.file("taken/o.nii");
    for (const std::string command : {"normalize", "rigid"}) {
        const auto result = runRidizove({command, "--input", dir.file("in.nii"), "--output", output});
        EXPECT_EQ(result.exitCode, 1);
        // The fallback configuration line and the starting line go to standard output, so an empty
        // stream places the refusal before both.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "[" + command + "] Failed to prepare output directory: " + output + "\n");
    }
}

TEST(NormalizeCommand, OptionsOfTheTwoCommands)
{
    const auto normalize = runRidizove({"normalize", "--help"});
    EXPECT_EQ(normalize.exitCode, 0);
    for (const std::string option : {"--iterative", "--manual-fov", "--method", "--bids", "--batch"}) {
        EXPECT_NE(normalize.out.find(option), std::string::npos) << option;
    }
    // Options that normalize accepts and rigid does not. The refusal begins with "Error: " and not
    // with the command's label, and nothing reaches standard output.
    const std::vector<std::vector<std::string>> rigidRejects = {{"-m"}, {"--manual-fov"}, {"--method", "x"}};
    for (const auto& extra : rigidRejects) {
        std::vector<std::string> args{"rigid", "--input", "a.nii", "--output", "b.nii"};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = runRidizove(args);
        EXPECT_EQ(result.exitCode, 1) << extra[0];
        EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
    }
    const auto help = runRidizove({"-h"});
    const auto normalizeAt = help.out.find("Perform spatial normalization on PET images");
    const auto rigidAt = help.out.find("Run rigid-only alignment and update affine matrix without resampling");
    // Both positions have to be real before they are compared: npos is the largest value, so a
    // missing rigid entry would pass the order check below.
    ASSERT_NE(normalizeAt, std::string::npos);
    ASSERT_NE(rigidAt, std::string::npos);
    EXPECT_LT(normalizeAt, rigidAt);
}

using CommandRun::commandLineOf;
using CommandRun::fallbackConfigLine;

// Runs of "normalize" on a small image with the data kit's models.
TEST(NormalizeCommand, NormalizesIntoTheCroppedTemplateSpace)
{
    // The switches alone and together, and an arbitrary method name, must all give the same
    // console lines and the same output grid.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-i"}, {"-m"}, {"-i", "-m"}, {"--method", "anything"},
    };
    for (const auto& extra : cases) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = dir.file("pet.nii.gz");
        CommandTestImages::writeVolume(input);
        const std::string output = dir.file("results/sub01.nii.gz");
        // Never written, so each run falls back to the default configuration and says so in its
        // first line.
        const std::string config = dir.file("absent.toml");
        std::vector<std::string> args{"normalize", "--input", input, "--output", output, "--config", config};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string what = extra.empty() ? "plain" : extra[0];

        const auto result = runRidizove(args, dir.path().string());
        // Fatal on failure, because the checks below read the output image and would only add
        // follow-up errors.
        ASSERT_EQ(result.exitCode, 0) << what << ": " << result.err;
        // The complete standard output in order, the empty entry being a blank line; an additional
        // line anywhere fails the comparison.
        const std::vector<std::string> expected = {
            fallbackConfigLine("normalize", config),
            "[normalize] Starting processing: " + commandLineOf(args),
            "",
            "[normalize] Spatial normalization complete. Normalized image saved to " + output,
            "[normalize] Processing completed successfully.",
        };
        EXPECT_EQ(CommandRun::lines(result.out), expected) << what;
        const auto image = CommandTestImages::read(output);
        // The size is that of the cropped template and does not depend on the input, which has
        // 40x48x40 voxels.
        EXPECT_EQ(image.size, (std::array<unsigned long, 3>{79, 95, 79})) << what;
        // Without --debug nothing but the output is written.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path() / "results"),
                                std::filesystem::directory_iterator()),
                  1)
            << what;
    }
}

TEST(NormalizeCommand, ACropOutsideTheTemplateIsRefusedByItsSettings)
{
    TestSupport::TemporaryDirectory dir;
    const std::string input = dir.file("pet.nii");
    CommandTestImages::writeVolume(input);
    const std::string output = dir.file("results/sub01.nii.gz");
    // Only start_y is set for the crop; the other numbers in the expected message are defaults. On
    // the second axis 40 + 95 = 135 exceeds the 128 voxels of the template, while 8 + 79 = 87 fits
    // into 96 on the other two.
    const std::string config =
        dir.write("crop.toml", "[models]\nrigid = \"models/registration/rigid.onnx\"\n"
                               "affine_voxelmorph = \"models/registration/affine_voxelmorph.onnx\"\n"
                               "[templates]\npadded = \"nii/paddedTemplate.nii\"\n"
                               "[processing.crop_mni]\nstart_y = 40\n");
    const auto result =
        runRidizove({"normalize", "--input", input, "--output", output, "--config", config}, dir.path().string());
    EXPECT_EQ(result.exitCode, 1);
    // Only the command's labelled lines are compared, so other text on the error stream does not
    // matter, but a second labelled line would fail the test.
    EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[normalize]"),
              std::vector<std::string>{"[normalize] Processing failed: The configured crop (processing.crop_mni start "
                                       "8,40,8 size 79,95,79) lies outside the template grid of 96x128x96 voxels"})
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST(NormalizeCommand, DebugModeReportsSettingsFirstAndSavesDebugImagesBesideTheOutput)
{
    TestSupport::TemporaryDirectory dir;
    const std::string input = dir.file("pet.nii");
    CommandTestImages::writeVolume(input);
    const std::string output = dir.file("results/sub01.nii.gz");
    const auto result =
        runRidizove({"normalize", "--input", input, "--output", output, "--config", dir.file("absent.toml"), "--debug"},
                    dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto settingsAt = result.out.find("=== Configuration Settings ===");
    const auto startAt = result.out.find("[normalize] Starting processing: ");
    ASSERT_NE(settingsAt, std::string::npos);
    EXPECT_LT(settingsAt, startAt);
    // The trace context is "rigid" although the command is normalize, so this looks for events of
    // the rigid step within the run.
    EXPECT_FALSE(CommandRun::traceEvents(result.out, "rigid").empty());
    // The debug prefix is the output without its last extension: results/sub01.nii.
    bool debugImage = false;
    // One match is enough, whatever follows the prefix. The output sub01.nii.gz cannot be mistaken
    // for a debug image, because a dot and not an underscore comes after "sub01.nii".
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "results")) {
        debugImage = debugImage || entry.path().filename().string().rfind("sub01.nii_", 0) == 0;
    }
    EXPECT_TRUE(debugImage);
    EXPECT_TRUE(std::filesystem::exists(output));
}

}  // namespace
