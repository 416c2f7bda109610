/*
 * Checks, without running the command, how a list of requested levels is normalised and turned
 * into one output path per level. Each test walks a table of cases; single-image runs and batch
 * runs follow different naming rules.
 */
#include "commands/AdniPetCoreLevels.h"

#include <gtest/gtest.h>

namespace {

using namespace Pipeline::SpatialNormalization::Adni;

// An empty request means level 3 alone; {3, 1, 3} becomes {1, 3}.
TEST(AdniPetCoreLevels, GivenLevelsAreSortedWithoutRepeats)
{
    const struct {
        std::vector<int> given;
        std::vector<int> levels;
    } cases[] = {
        {{}, {3}}, {{3, 1, 3}, {1, 3}}, {{2, 1}, {1, 2}}, {{1, 1, 1}, {1}}, {{3, 2, 1, 2}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(requestedLevels(c.given), c.levels) << ::testing::PrintToString(c.given);
    }
}

// The highest requested level takes the output name itself, and lower ones get a suffix before the
// extension. A lower-case .nii.gz is treated as one extension, while scan.NII.GZ is split at its
// last dot.
TEST(AdniPetCoreLevels, SingleImageNamesEachLevelBesideTheOutput)
{
    const struct {
        std::vector<int> levels;
        std::string output;
        // Indexed by level number: entry 0 stays empty, as does the entry of a level not
        // requested.
        LevelPaths paths;
    } cases[] = {
        {{3}, "out/scan.nii.gz", {"", "", "", "out/scan.nii.gz"}},
        {{1, 2, 3}, "out/scan.nii.gz", {"", "out/scan_Coreg.nii.gz", "out/scan_Coreg_Avg.nii.gz", "out/scan.nii.gz"}},
        {{2, 3}, "out/scan.nii.gz", {"", "", "out/scan_Coreg_Avg.nii.gz", "out/scan.nii.gz"}},
        {{1, 2}, "out/scan.nii.gz", {"", "out/scan_Coreg.nii.gz", "out/scan.nii.gz", ""}},
        {{1}, "out/scan.nii.gz", {"", "out/scan.nii.gz", "", ""}},
        {{1, 3}, "scan.nii", {"", "scan_Coreg.nii", "", "scan.nii"}},
        {{1, 2, 3}, "result", {"", "result_Coreg", "result_Coreg_Avg", "result"}},
        {{2, 3}, "a/b.c/scan.NII.GZ", {"", "", "a/b.c/scan.NII_Coreg_Avg.GZ", "a/b.c/scan.NII.GZ"}},
        {{1, 2}, "dir/x.tar.gz", {"", "dir/x.tar_Coreg.gz", "dir/x.tar.gz", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(singleLevelPaths(c.levels, c.output), c.paths) << c.output;
        // Holds because the levels in the table are in ascending order, so back() is the largest.
        EXPECT_EQ(highestLevel(c.paths), c.levels.back());
    }
    EXPECT_EQ(addNiftiSuffix("scan.nii", "_Coreg_Avg"), "scan_Coreg_Avg.nii");
    EXPECT_EQ(addNiftiSuffix("out/scan", "_Coreg"), "out/scan_Coreg");
    EXPECT_EQ(addNiftiSuffix("/abs/scan.nii.gz", "_mask"), "/abs/scan_mask.nii.gz");
}

// Here even the highest level gets a suffix, and only the input's base name survives:
// in/sub-01/pet/sub-01_pet.nii.gz becomes out/sub-01_pet_Coreg.nii.
TEST(AdniPetCoreLevels, BatchNamesAreUncompressedWhateverTheInput)
{
    const struct {
        std::vector<int> levels;
        std::string input;
        LevelPaths paths;
    } cases[] = {
        {{2, 3}, "in/a.nii", {"", "", "out/a_Coreg_Avg.nii", "out/a_ADNI_style.nii"}},
        {{2, 3}, "in/b.nii.gz", {"", "", "out/b_Coreg_Avg.nii", "out/b_ADNI_style.nii"}},
        {{1}, "in/sub-01/pet/sub-01_pet.nii.gz", {"", "out/sub-01_pet_Coreg.nii", "", ""}},
        {{1, 2, 3}, "in/scan.NII", {"", "out/scan_Coreg.nii", "out/scan_Coreg_Avg.nii", "out/scan_ADNI_style.nii"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(batchLevelPaths(c.levels, c.input, "out"), c.paths) << c.input;
    }
}

}  // namespace
