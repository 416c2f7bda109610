#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::runRidizove;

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
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
    }
}

TEST(NormalizeCommand, OutputBelowAFileIsRefusedBeforeTheConfigurationLoads)
{
    TestSupport::TemporaryDirectory dir;
    dir.write("taken", "x");
    const std::string output = dir.file("taken/o.nii");
    for (const std::string command : {"normalize", "rigid"}) {
        const auto result = runRidizove({command, "--input", dir.file("in.nii"), "--output", output});
        EXPECT_EQ(result.exitCode, 1);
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
    ASSERT_NE(normalizeAt, std::string::npos);
    ASSERT_NE(rigidAt, std::string::npos);
    EXPECT_LT(normalizeAt, rigidAt);
}

} // namespace
