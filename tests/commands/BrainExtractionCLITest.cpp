/*
 * Runs the brain-extract command through runRidizove, with a fresh temporary directory for each
 * run, and checks the exit code, the exact console text and the files left behind. One test
 * instead calls the default mask path function directly. Refused and failing runs must leave no
 * image at the output path, while a run on the kit's demo scan must give a mask that overlaps the
 * kit's own mask and keeps the input's geometry. The tests share no state but the two path
 * constants.
 */
#include "commands/BrainExtractionCLI.h"

#include "CommandRun.h"
#include "CommandTestImages.h"
#include "common/NiftiIO.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <itkImage.h>

#include <filesystem>

namespace {

using CommandRun::commandLineOf;
using CommandRun::fallbackConfigLine;
using TestSupport::runRidizove;

const std::string kKit = RIDIZOVE_RUNTIME_DIR;
// Built from kKit, so it must stay below it: constants in one source file are initialised in the
// order they are written.
const std::string kNativeDemo = kKit + "/demo/amyloid_positive_native.nii.gz";

// The suffix goes before the extension. A lower-case .nii.gz counts as one extension; otherwise
// only the part after the last dot is kept behind the suffix, so sub01.tar.gz becomes
// sub01.tar_mask.gz and SUB01.NII.GZ is split before .GZ. With no extension the suffix is simply
// appended.
TEST(BrainExtractCommand, DefaultMaskPathRule)
{
    const struct {
        const char* output;
        const char* mask;
    } cases[] = {
        {"out/sub01.nii.gz", "out/sub01_mask.nii.gz"}, {"out/sub01.nii", "out/sub01_mask.nii"},
        {"sub01.nii.gz", "sub01_mask.nii.gz"},         {"out/sub01", "out/sub01_mask"},
        {"out/sub01.tar.gz", "out/sub01.tar_mask.gz"}, {"out/SUB01.NII.GZ", "out/SUB01.NII_mask.GZ"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Pipeline::SpatialNormalization::Brain::defaultMaskOutputPath(c.output), c.mask) << c.output;
    }
}

TEST(BrainExtractCommand, RefusesBatchModeBeforeCreatingAnything)
{
    // The first element spells out its type because the list's element type is deduced from it;
    // the nested braces of the second one cannot take part in that deduction.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{"--batch"}, {"--bids", "x"}}) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = dir.file("pet.nii.gz");
        CommandTestImages::writeVolume(input);
        std::vector<std::string> args{"brain-extract", "--input", input, "--output", dir.file("new/out.nii.gz")};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = runRidizove(args, dir.path().string());
        EXPECT_EQ(result.exitCode, 1);
        // Empty standard output shows that the refusal comes before the starting line, and the
        // missing folder below shows that it comes before the output directory is made.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "[brain-extract] --batch and --bids are not supported.\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
    }
}

// Dice overlap of two masks: twice the shared voxels over the sum of both counts. Masks of 100 and
// 120 voxels that share 99 give 198 / 220 = 0.9. Voxels are paired by buffer index, not by
// position in space, so both images must have the same grid.
double dice(const std::string& a, const std::string& b)
{
    const auto first = Common::nifti::loadImage(a);
    const auto second = Common::nifti::loadImage(b);
    const auto voxels = first->GetLargestPossibleRegion().GetNumberOfPixels();
    EXPECT_EQ(voxels, second->GetLargestPossibleRegion().GetNumberOfPixels());
    double both = 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < voxels; ++i) {
        const bool x = first->GetBufferPointer()[i] > 0.5f;
        const bool y = second->GetBufferPointer()[i] > 0.5f;
        both += x && y;
        total += double(x) + double(y);
    }
    // Two empty masks give 0 and not 1, so a run that finds nothing cannot pass a lower bound on
    // the overlap.
    return total > 0.0 ? 2.0 * both / total : 0.0;
}

TEST(BrainExtractCommand, NativeDemoMaskMatchesTheKitTruth)
{
    TestSupport::TemporaryDirectory dir;
    // Neither out nor out/b exists yet, so the command has to create nested parents itself.
    const std::string output = dir.file("out/b/brain.nii.gz");
    // This file is never written, which makes the first console line the fallback message with a
    // known path.
    const std::string config = dir.file("absent.toml");
    const std::vector<std::string> args{"brain-extract", "--input",  kNativeDemo, "--output",
                                        output,          "--config", config};
    const auto result = runRidizove(args, dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto lines = CommandRun::lines(result.out);
    ASSERT_EQ(lines.size(), 5u) << result.out;
    EXPECT_EQ(lines[0], fallbackConfigLine("brain-extract", config));
    EXPECT_EQ(lines[1], "[brain-extract] Starting processing: " + commandLineOf(args));
    EXPECT_EQ(lines[2].rfind("[brain-extract] Whole-brain extraction complete (", 0), 0u);
    EXPECT_EQ(lines[3], "[brain-extract] Extracted image saved to " + output);
    const std::string mask = dir.file("out/b/brain_mask.nii.gz");
    EXPECT_EQ(lines[4], "[brain-extract] Brain mask saved to " + mask);

    // Takes the text after the opening bracket; stoul reads the leading digits and stops at the
    // space before "voxels".
    const std::string count = lines[2].substr(lines[2].find('(') + 1);
    EXPECT_GT(std::stoul(count), 100000u);
    EXPECT_GE(dice(mask, kKit + "/demo/native_brain_mask.nii.gz"), 0.85);

    // The overlap above compares buffers alone, so a mask with the right voxels but a wrong
    // origin, spacing or direction would pass it. These checks cover that.
    const auto input = CommandTestImages::read(kNativeDemo);
    const auto written = CommandTestImages::read(mask);
    EXPECT_EQ(written.size, input.size);
    EXPECT_EQ(written.origin, input.origin);
    EXPECT_EQ(written.direction, input.direction);
    EXPECT_EQ(written.spacing, input.spacing);
}

// Runs that fail, before or after the starting line: the labelled failure,
// exit 1 and neither output file.
TEST(BrainExtractCommand, FailuresLeaveNoOutputFile)
{
    struct Case {
        std::string what;
        // A function and not a fixed list, since the arguments may hold paths inside a temporary
        // directory that exists only once the loop has reached the case.
        std::function<std::vector<std::string>(const TestSupport::TemporaryDirectory&, const std::string& input)> extra;
        // An empty string accepts any message, so such a case checks just the label and the exit
        // code.
        std::string message;  // start of the text after "Processing failed: "
        std::string inputName = "pet.nii.gz";
    };
    // The last case relies on the naming of debug images: output out/x.nii.gz loses its .gz, and
    // _rigid_preprocessed.nii is added to out/x.nii. The input is given exactly that name so that
    // the two paths meet.
    const Case cases[] = {
        {"missing input", [](const auto&, const auto&) { return std::vector<std::string>{}; }, "", "absent.nii"},
        {"4-D input", [](const auto&, const auto&) { return std::vector<std::string>{}; }, "Input image is 4-D",
         "dynamic.nii.gz"},
        {"missing template mask",
         [](const auto& dir, const auto&) {
             return std::vector<std::string>{"--template-mask", dir.file("none.nii")};
         },
         ""},
        {"configured template mask missing",
         [](const auto& dir, const auto&) {
             return std::vector<std::string>{
                 "--config", dir.write("c.toml", "[masks]\npadded_brain = \"nii/absent_mask.nii.gz\"\n")};
         },
         ""},
        {"mask path is the output path",
         [](const auto& dir, const auto&) {
             // Must equal the output path built in the loop below, or the two paths would no
             // longer collide.
             return std::vector<std::string>{"--mask-output", dir.file("out/x.nii.gz")};
         },
         "The brain mask path must differ from the output path"},
        {"a debug image would replace the input",
         [](const auto&, const auto&) { return std::vector<std::string>{"--debug"}; },
         "The debug image path must differ from the input path", "out/x.nii_rigid_preprocessed.nii"},
    };
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = dir.file(c.inputName);
        // The input name also selects what is written: a dynamic image for the 4-D case, nothing
        // for absent.nii and an ordinary volume for the rest.
        if (c.inputName == "dynamic.nii.gz") {
            CommandTestImages::writeDynamic(input, 3);
        } else if (c.inputName != "absent.nii") {
            CommandTestImages::writeVolume(input);
        }
        const std::string output = dir.file("out/x.nii.gz");
        std::vector<std::string> args{"brain-extract", "--input", input, "--output", output};
        const auto extra = c.extra(dir, input);
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = runRidizove(args, dir.path().string());
        EXPECT_EQ(result.exitCode, 1) << c.what;
        const auto failures = CommandRun::linesStartingWith(result.err, "[brain-extract] Processing failed: ");
        ASSERT_EQ(failures.size(), 1u) << c.what << ": " << result.err;
        EXPECT_EQ(failures[0].rfind("[brain-extract] Processing failed: " + c.message, 0), 0u) << failures[0];
        EXPECT_FALSE(std::filesystem::exists(output)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out/x_mask.nii.gz"))) << c.what;
        // Matters most for the debug case, where going on would have overwritten the input.
        EXPECT_TRUE(std::filesystem::exists(input) || c.inputName == "absent.nii") << c.what;
    }
}

TEST(BrainExtractCommand, OutputParentThatIsAFileStopsBeforeTheConfiguration)
{
    // One flag at a time points below a regular file, where no directory can be made. In the
    // --mask-output round the output's own parent is usable, so the failure can come only from the
    // mask's parent.
    for (const std::string flag : {"--output", "--mask-output"}) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = dir.file("pet.nii.gz");
        CommandTestImages::writeVolume(input);
        dir.write("file", "x");
        const bool outputInFile = flag == "--output";
        std::vector<std::string> args{"brain-extract", "--input", input, "--output",
                                      dir.file(outputInFile ? "file/x.nii.gz" : "out/x.nii.gz")};
        if (!outputInFile) {
            args.push_back(flag);
            args.push_back(dir.file("file/x.nii.gz"));
        }
        const auto result = runRidizove(args, dir.path().string());
        EXPECT_EQ(result.exitCode, 1) << flag;
        EXPECT_EQ(result.out, "") << flag;
        EXPECT_EQ(result.err, "[brain-extract] Failed to prepare output directory.\n") << flag;
    }
}

TEST(BrainExtractCommand, EmptyTemplateMaskGivesZeroVoxelsAndDebugImagesBesideTheOutput)
{
    TestSupport::TemporaryDirectory dir;
    const std::string input = dir.file("pet.nii.gz");
    CommandTestImages::writeVolume(input);
    const auto empty = Common::FloatImage::New();
    empty->SetRegions(itk::Size<3>{{8, 8, 8}});
    // The true argument zero-fills the buffer; without it the voxels would hold arbitrary values
    // and the mask might not be empty.
    empty->Allocate(true);
    const std::string templateMask = dir.file("empty.nii");
    Common::nifti::saveImage(empty, templateMask);
    const std::string output = dir.file("out/sub01.nii.gz");
    const std::string mask = dir.file("masks/m.nii");
    const auto result = runRidizove({"brain-extract", "--input", input, "--output", output, "--template-mask",
                                     templateMask, "--mask-output", mask, "--debug"},
                                    dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // An empty result counts as success, not as an error. The at(0) call throws if the line is
    // absent, which fails the test instead of reading past the end.
    EXPECT_EQ(CommandRun::linesStartingWith(result.out, "[brain-extract] Whole-brain").at(0),
              "[brain-extract] Whole-brain extraction complete (0 voxels).");
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_TRUE(std::filesystem::exists(mask));
    // The names follow the output path, not the mask path, even though the mask goes to another
    // folder here.
    for (const char* name :
         {"_rigid_preprocessed.nii", "_rigid.nii", "_elastic_preprocessed.nii", "_inverse_warped_channel_0.nii"}) {
        EXPECT_TRUE(std::filesystem::exists(dir.file(std::string("out/sub01.nii") + name))) << name;
    }
}

}  // namespace
