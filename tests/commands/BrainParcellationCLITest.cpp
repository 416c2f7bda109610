/*
 * Runs the brain-parcellate command through runRidizove and checks its messages, its mask files
 * and the volumes.json summary. Small helpers count directory entries, read one number out of the
 * summary and count the set voxels of a mask, so that the reported volumes can be compared with
 * the masks and with the kit's reference values. Refused settings and missing images must leave
 * the output directory empty or absent. The tests that reach real results use the kit's demo scan,
 * and each run works in its own temporary directory, apart from a deliberate rerun into the same
 * output.
 */
#include "CommandRun.h"
#include "CommandTestImages.h"
#include "common/NiftiIO.h"
#include "metrics/DemoTruth.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <itkImage.h>

#include <cmath>
#include <filesystem>
#include <regex>

namespace {

using CommandRun::commandLineOf;
using CommandRun::fallbackConfigLine;
using TestSupport::runRidizove;

const std::string kKit = RIDIZOVE_RUNTIME_DIR;
const std::string kNativeDemo = kKit + "/demo/amyloid_positive_native.nii.gz";
// Eleven masks; together with volumes.json they make the twelve entries that the tests below
// expect in an output directory.
const std::vector<std::string> kMaskFiles = {
    "ventricles_mask.nii.gz",      "left_hippocampus_mask.nii.gz",     "right_hippocampus_mask.nii.gz",
    "left_entorhinal_mask.nii.gz", "right_entorhinal_mask.nii.gz",     "left_fusiform_mask.nii.gz",
    "right_fusiform_mask.nii.gz",  "left_middle_temporal_mask.nii.gz", "right_middle_temporal_mask.nii.gz",
    "whole_brain_mask.nii.gz",     "intracranial_mask.nii.gz",
};

// Counts the direct entries of a directory, subdirectories included, without descending into them.
// A path that is missing or is a regular file gives 0, so a check for 0 holds whether or not the
// command had already created its output directory.
std::size_t fileCount(const std::filesystem::path& directory)
{
    if (!std::filesystem::is_directory(directory)) {
        return 0;
    }
    // The empty braces stand for a default-constructed iterator, which is the end of a directory
    // walk.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(directory), {}));
}

// A number of volumes.json: the first "<key>": value after the object name.
double volume(const std::string& json, const std::string& object, const std::string& key)
{
    // The inner search finds the object's name and the outer one starts from there, so an equal
    // key of an earlier object is passed over. The opening quote in the search text keeps
    // "volume_ml" from matching inside "left_volume_ml". Both names must be present in the text.
    const auto at = json.find("\"" + key + "\": ", json.find("\"" + object + "\""));
    // The 4 covers the two quotes, the colon and the space around the key: for volume_ml the
    // number starts 9 + 4 = 13 characters on. stod stops at the first character that is not part
    // of the number.
    return std::stod(json.substr(at + key.size() + 4));
}

// Counts the voxels above 0.5, halfway between the mask values 0 and 1, so small rounding in a
// stored value does not change the count.
std::size_t ones(const std::string& path)
{
    const auto image = Common::nifti::loadImage(path);
    std::size_t n = 0;
    for (std::size_t i = 0; i < image->GetLargestPossibleRegion().GetNumberOfPixels(); ++i) {
        n += image->GetBufferPointer()[i] > 0.5f;
    }
    return n;
}

TEST(BrainParcellateCommand, RefusalsBeforeAnyImageIsRead)
{
    struct Case {
        std::vector<std::string> extra;
        // When true, a regular file already stands at the output path, so the directory cannot be
        // created there.
        bool outputIsFile;
        std::string err;
    };
    const Case cases[] = {
        {{"--batch"}, false, "[brain-parcellate] --batch and --bids are not supported.\n"},
        {{"--bids", "x"}, false, "[brain-parcellate] --batch and --bids are not supported.\n"},
        {{}, true, "[brain-parcellate] Failed to prepare output directory.\n"},
    };
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = dir.file("pet.nii.gz");
        CommandTestImages::writeVolume(input);
        const std::string output = c.outputIsFile ? dir.write("out", "x") : dir.file("new/out");
        std::vector<std::string> args{"brain-parcellate", "--input", input, "--output", output};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto result = runRidizove(args, dir.path().string());
        EXPECT_EQ(result.exitCode, 1) << c.err;
        EXPECT_EQ(result.out, "");
        // Compares the whole of standard error, so a second message or a warning would also fail
        // the case.
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
    }
}

// Both ends of the range are refused along with values beyond it. "nan" is read as a number but
// lies in no range, so it gets the same message, while "abc" is not a number and fails with a
// plain "Error: " that lacks the command's label.
TEST(BrainParcellateCommand, ThresholdOutsideTheOpenIntervalWritesNothing)
{
    const struct {
        std::string value;
        std::string err;  // start of standard error
    } cases[] = {
        {"0", "[brain-parcellate] Processing failed: Brain parcellation threshold must be between 0 and 1"},
        {"1", "[brain-parcellate] Processing failed: Brain parcellation threshold must be between 0 and 1"},
        {"1.5", "[brain-parcellate] Processing failed: Brain parcellation threshold must be between 0 and 1"},
        {"nan", "[brain-parcellate] Processing failed: Brain parcellation threshold must be between 0 and 1"},
        {"abc", "Error: "},
    };
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = dir.file("pet.nii.gz");
        CommandTestImages::writeVolume(input);
        const std::string output = dir.file("out");
        const auto result = runRidizove(
            {"brain-parcellate", "--input", input, "--output", output, "--threshold", c.value}, dir.path().string());
        EXPECT_EQ(result.exitCode, 1) << c.value;
        EXPECT_EQ(CommandRun::linesStartingWith(result.err, c.err).size(), 1u) << c.value << ": " << result.err;
        EXPECT_EQ(fileCount(output), 0u) << c.value;
    }
}

TEST(BrainParcellateCommand, MissingImagesWriteNothing)
{
    for (const std::string which : {"--input", "--atlas", "--intracranial-template"}) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = dir.file("pet.nii.gz");
        CommandTestImages::writeVolume(input);
        const std::string output = dir.file("out");
        std::vector<std::string> args{"brain-parcellate", "--output", output};
        // The valid input is left out when --input is the option under test; otherwise the option
        // would be given twice, once with a good path and once with the absent one.
        if (which != "--input") {
            args.insert(args.end(), {"--input", input});
        }
        args.insert(args.end(), {which, dir.file("absent.nii")});
        const auto result = runRidizove(args, dir.path().string());
        EXPECT_EQ(result.exitCode, 1) << which;
        EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[brain-parcellate] Processing failed: ").size(), 1u)
            << which << ": " << result.err;
        // Holds for the atlas and the intracranial template as well, so a missing reference image
        // is noticed before the first mask is written.
        EXPECT_EQ(fileCount(output), 0u) << which;
    }
}

TEST(BrainParcellateCommand, NativeDemoVolumesMatchTheKitTruth)
{
    TestSupport::TemporaryDirectory dir;
    const std::string output = dir.file("out/p");
    const std::string config = dir.file("absent.toml");
    const std::vector<std::string> args{"brain-parcellate", "--input", kNativeDemo, "--output", output,
                                        "--config",         config};
    const auto result = runRidizove(args, dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Compares the complete standard output, so the run prints these three lines in this order and
    // nothing else.
    EXPECT_EQ(CommandRun::lines(result.out),
              (std::vector<std::string>{fallbackConfigLine("brain-parcellate", config),
                                        "[brain-parcellate] Starting processing: " + commandLineOf(args),
                                        "[brain-parcellate] Regional masks and volumes saved to " + output}));
    // Also shows that no temporary or debug file stays beside the results.
    EXPECT_EQ(fileCount(output), 12u);
    for (const auto& name : kMaskFiles) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(output) / name)) << name;
    }
    const std::string json = MetricsTest::readFile(std::filesystem::path(output) / "volumes.json");
    // Pins the layout of the summary by its number of line breaks.
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 11);
    const double wholeBrain = volume(json, "WholeBrain", "volume_ml");
    const double icv = volume(json, "ICV", "volume_ml");
    const double truthBrain = MetricsTest::demoTruth("brain_truth", "native", "whole_brain");
    const double truthIcv = MetricsTest::demoTruth("brain_truth", "native", "intracranial");
    // The tolerance is a tenth of the reference: a truth of 1200 ml would accept 1080 to 1320 ml.
    EXPECT_NEAR(wholeBrain, truthBrain, 0.1 * truthBrain);
    EXPECT_NEAR(icv, truthIcv, 0.1 * truthIcv);
    // The skull holds the brain and its CSF: an adult's brain fills 85 to 92 % of it.
    EXPECT_GE(wholeBrain / icv, 0.85);
    EXPECT_LE(wholeBrain / icv, 0.92);
    // The file's volume is the mask's voxel count times the native voxel volume.
    const auto spacing = Common::nifti::loadImage(kNativeDemo)->GetSpacing();
    // Spacing is in millimetres and 1000 cubic millimetres make one millilitre, so a voxel of 2 x
    // 2 x 2 mm holds 0.008 ml.
    const double voxelMl = spacing[0] * spacing[1] * spacing[2] / 1000.0;
    // The summary prints six decimals, so rounding alone shifts a value by at most 0.0000005 ml,
    // well inside the tolerance.
    EXPECT_NEAR(wholeBrain, double(ones(output + "/whole_brain_mask.nii.gz")) * voxelMl, 1e-5);
    const double left = volume(json, "Hippocampus", "left_volume_ml");
    EXPECT_GT(left, 0.0);
    // The tolerance is half of the measured volume, not of the reference: a measured 4 ml accepts
    // a truth from 2 to 6 ml. The check above keeps the volume, and with it the tolerance, above
    // zero.
    EXPECT_NEAR(left, MetricsTest::demoTruth("brain_truth", "native", "left_hippocampus"), 0.5 * left);

    // A lower threshold gives supersets; a rerun overwrites the twelve files.
    const auto lower = runRidizove(
        {"brain-parcellate", "--input", kNativeDemo, "--output", output, "--config", config, "--threshold", "0.3"},
        dir.path().string());
    ASSERT_EQ(lower.exitCode, 0) << lower.err;
    // Still twelve after a second run into the same directory, so files are replaced and not added
    // under new names.
    EXPECT_EQ(fileCount(output), 12u);
    const std::string lowerJson = MetricsTest::readFile(std::filesystem::path(output) / "volumes.json");
    // A voxel that passes the default threshold also passes a lower one, so the volumes may grow
    // or stay equal but not shrink.
    EXPECT_GE(volume(lowerJson, "WholeBrain", "volume_ml"), wholeBrain);
    EXPECT_GE(volume(lowerJson, "ICV", "volume_ml"), icv);
}

TEST(BrainParcellateCommand, AtlasWithoutARegionGivesAnEmptyMask)
{
    TestSupport::TemporaryDirectory dir;
    const auto atlas = Common::nifti::loadImage(kKit + "/nii/adni_regions/padded_aparc_aseg.nii.gz");
    for (std::size_t i = 0; i < atlas->GetLargestPossibleRegion().GetNumberOfPixels(); ++i) {
        // A reference into the image buffer, so the assignment below edits the loaded atlas in
        // place before it is saved as a copy.
        float& label = atlas->GetBufferPointer()[i];
        // Label 2015 becomes background and all other labels stay. The exact comparison works
        // because a float holds whole numbers of this size without rounding.
        label = label == 2015.0f ? 0.0f : label;
    }
    const std::string atlasPath = dir.file("atlas.nii.gz");
    Common::nifti::saveImage(atlas, atlasPath);
    const std::string output = dir.file("out");
    const auto result = runRidizove(
        {"brain-parcellate", "--input", kNativeDemo, "--output", output, "--atlas", atlasPath}, dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(fileCount(output), 12u);
    const std::string json = MetricsTest::readFile(std::filesystem::path(output) / "volumes.json");
    // This text does not say which region has the zero volume; the mask checks below tie it to the
    // right middle temporal region and show that the left one is not affected.
    EXPECT_NE(json.find("\"right_volume_ml\": 0.000000, \"bilateral_volume_ml\": "), std::string::npos) << json;
    EXPECT_EQ(ones(output + "/right_middle_temporal_mask.nii.gz"), 0u);
    EXPECT_GT(ones(output + "/left_middle_temporal_mask.nii.gz"), 0u);
}

// The summary cannot be written (here a directory stands in its place, which
// cannot be opened as a file): exit 1 without the completion line.
TEST(BrainParcellateCommand, UnwritableSummaryFailsTheRun)
{
    TestSupport::TemporaryDirectory dir;
    const std::string output = dir.file("out");
    // Writing the keep file creates volumes.json as a directory. The returned path is then cut to
    // the length of the directory's own path, which drops "/keep" and leaves the path that the
    // error message quotes.
    const std::string summary = dir.write("out/volumes.json/keep", "x").substr(0, dir.file("out/volumes.json").size());
    const auto result =
        runRidizove({"brain-parcellate", "--input", kNativeDemo, "--output", output}, dir.path().string());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[brain-parcellate] Processing failed: "),
              std::vector<std::string>{"[brain-parcellate] Processing failed: Unable to create volume summary: " +
                                       summary + " (Is a directory)"});
    // The completion line is printed only after the summary is written, so a caller who reads
    // standard output does not take this run for a success.
    EXPECT_TRUE(CommandRun::linesStartingWith(result.out, "[brain-parcellate] Regional masks").empty());
    EXPECT_EQ(MetricsTest::readFile(summary + "/keep"), "x");
    // The count is eleven masks plus the volumes.json directory, which fileCount takes as one
    // entry.
    EXPECT_EQ(fileCount(output), 12u) << "the masks written before stay, no temporary file is left";
}

// Debug images are named from the output path: beside the directory for
// out/parc, inside it for out/parc/.
TEST(BrainParcellateCommand, DebugImagesFollowTheOutputPrefix)
{
    const struct {
        std::string output;
        std::string rigidImage;
    } cases[] = {{"out/parc", "out/parc_rigid.nii"}, {"out/parc/", "out/parc/_rigid.nii"}};
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        const auto result =
            runRidizove({"brain-parcellate", "--input", kNativeDemo, "--output", dir.file(c.output), "--debug"},
                        dir.path().string());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(std::filesystem::exists(dir.file(c.rigidImage))) << c.output;
        // Removes the 9 characters of "rigid.nii" and keeps the underscore: out/parc_rigid.nii
        // gives out/parc_, and out/parc/_rigid.nii gives out/parc/_.
        const std::string prefix = c.rigidImage.substr(0, c.rigidImage.size() - std::string("rigid.nii").size());
        // Index 10 is the eleventh channel when counting from 0, as many as there are mask files.
        EXPECT_TRUE(std::filesystem::exists(dir.file(prefix + "inverse_warped_channel_10.nii"))) << c.output;
        // The results themselves land in out/parc with or without the trailing slash; only the
        // debug images move.
        EXPECT_TRUE(std::filesystem::exists(dir.file("out/parc/volumes.json"))) << c.output;
    }
}

// A debug image named like the input (out/parc_rigid.nii is where the aligned
// image of out/parc goes) is refused before the run starts, and the input
// keeps its content.
TEST(BrainParcellateCommand, DebugImageThatWouldReplaceTheInputFailsTheRun)
{
    TestSupport::TemporaryDirectory dir;
    // The input has to lie inside out before the run, so the folder is made here and not left to
    // the command.
    std::filesystem::create_directories(dir.path() / "out");
    const std::string input = dir.file("out/parc_rigid.nii");
    // A real scan is used as input, so the path clash is the one thing that can stop this run.
    Common::nifti::saveImage(Common::nifti::loadImage(kNativeDemo), input);
    const std::string before = MetricsTest::readFile(input);
    const std::string output = dir.file("out/parc");

    const auto result =
        runRidizove({"brain-parcellate", "--input", input, "--output", output, "--debug"}, dir.path().string());

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(
        CommandRun::linesStartingWith(result.err, "[brain-parcellate] Processing failed: "),
        std::vector<std::string>{
            "[brain-parcellate] Processing failed: The debug image path must differ from the input path: " + input});
    EXPECT_EQ(result.out.find("Starting processing"), std::string::npos) << result.out;
    // Compares inside EXPECT_TRUE so that a failure prints the short message and not the contents
    // of two whole images.
    EXPECT_TRUE(MetricsTest::readFile(input) == before) << "the input was changed";
    // Looks into out/parc only; the input lies one level higher, in out, and is not counted.
    EXPECT_EQ(fileCount(output), 0u);
}

}  // namespace
