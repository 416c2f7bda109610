/*
 * Runs adni-pet-core as a whole program on small generated images and checks exit code, console
 * lines, files written and what stays in the temporary folder. The fixture gives each test a fresh
 * scratch directory; run() sets TMPDIR to a folder inside it and keeps the arguments in lastArgs,
 * from which the tests build the expected echo of the command line. That has to happen after the
 * run it belongs to and before the next one. The cases cover success, failures during processing,
 * refusals by the parser and batches.
 */
#include "CommandRun.h"
#include "CommandTestImages.h"
#include "common/NiftiFileInfo.h"
#include "support/RunProgram.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace stdfs = std::filesystem;
using CommandRun::commandLineOf;
using CommandRun::fallbackConfigLine;

const std::string kLabel = "[adni-pet-core]";

// Lists the direct entries, folders included. A missing folder gives the same empty list as an
// empty one, so tests that need the difference ask the file system as well.
std::vector<std::string> filesIn(const stdfs::path& directory)
{
    std::vector<std::string> names;
    if (stdfs::exists(directory)) {
        for (const auto& entry : stdfs::directory_iterator(directory)) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty string, so a check for text in it then fails.
std::string readText(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint64_t volumesOf(const stdfs::path& path)
{
    return Common::nifti::volumeCount(Common::nifti::inspectNiftiFile(path.string()));
}

// A NIfTI-1 header declaring `dimensions` axes of 4 voxels, with float data.
std::string headerOnlyFile(const TestSupport::TemporaryDirectory& dir, const std::string& name, short dimensions)
{
    // The 348-byte header plus the four extension bytes that precede the data in a single-file
    // NIfTI-1; the zeros leave every field not set below at 0.
    std::string bytes(352, '\0');
    const int size = 348;
    std::copy_n(reinterpret_cast<const char*>(&size), 4, bytes.begin());
    // dim[0] holds the number of axes. The seven lengths are all 4, and those past dim[0] do not
    // count.
    short dim[8] = {dimensions, 4, 4, 4, 4, 4, 4, 4};
    std::copy_n(reinterpret_cast<const char*>(dim), sizeof(dim), bytes.begin() + 40);
    const short datatype[2] = {16, 32};
    std::copy_n(reinterpret_cast<const char*>(datatype), sizeof(datatype), bytes.begin() + 70);
    const float voxOffset = 352.0f;
    std::copy_n(reinterpret_cast<const char*>(&voxOffset), 4, bytes.begin() + 108);
    // The length is given because the magic text includes its closing zero byte, which a plain C
    // string would drop.
    bytes.replace(344, 4, std::string("n+1\0", 4));
    // Room for 4096 floats, enough for up to six axes of 4 voxels (4^6 = 4096); the 5-D file needs
    // 1024 of them.
    bytes += std::string(4096 * 4, '\0');
    return dir.write(name, bytes);
}

// One run of "adni-pet-core" in a scratch directory whose TMPDIR is an empty
// folder of its own; the scratch holds a 2-frame dynamic PET and a 3-D PET.
class AdniPetCoreRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        stdfs::create_directories(tmp);
        CommandTestImages::writeVolume(volumeInput);  // makes the folder
        CommandTestImages::writeDynamic(dynamicInput, 2);
    }

    TestSupport::ProgramOutput run(std::vector<std::string> args)
    {
        // The subcommand goes in before lastArgs is set, so that commandLineOf later sees the same
        // arguments the program was given.
        args.insert(args.begin(), "adni-pet-core");
        lastArgs = args;
        const TestSupport::ScopedEnvironmentVariable tmpdir("TMPDIR", tmp.string());
        return TestSupport::runRidizove(args, dir.path().string());
    }

    // Declared first because the paths below are initialised from it, in declaration order.
    TestSupport::TemporaryDirectory dir;
    const stdfs::path tmp = dir.path() / "tmp";
    const std::string dynamicInput = dir.file("in/dynamic.nii.gz");
    const std::string volumeInput = dir.file("in/volume.nii.gz");
    // No test creates this file: runs that need a configuration are expected to report the
    // fallback line for it.
    const std::string config = dir.file("absent.toml");
    std::vector<std::string> lastArgs;
};

// The main combinations of levels and input: files written, console lines,
// configuration read only when level 3 needs it, no temporary file left.
TEST_F(AdniPetCoreRun, BehaviourTable)
{
    const std::string l1 = kLabel + " Level 1 Coreg saved to ";
    const std::string l2 = kLabel + " Level 2 Coreg, Avg saved to ";
    const std::string l3 = kLabel + " Level 3 Coreg, Avg, Std Img and Vox Siz saved to ";
    const std::string fourD =
        kLabel + " 4D PET detected; motion-correcting each frame to frame 0 before ADNI processing.";
    const std::string stopped =
        kLabel + " Requested export level(s) complete; stopped before Level 3 spatial standardization.";
    const std::string configLine = fallbackConfigLine("adni-pet-core", config);
    struct Case {
        std::string what;
        bool dynamic;
        std::vector<std::string> levels;
        std::vector<std::string> files;  // in out/, with their volume counts below
        std::vector<std::uint64_t> volumes;
        std::vector<std::string> lines;  // after the starting line; <out> is the out/ folder
    };
    // The highest requested level takes the --output name, and lower ones add a suffix to it:
    // levels 1 and 3 give scan_Coreg.nii.gz with two volumes and scan.nii.gz with one, while level
    // 1 alone puts its two volumes in scan.nii.gz. Order and repeats on the command line do not
    // matter, as `3 1 3` shows, and the lines come in rising level order.
    const Case cases[] = {
        {"4-D, levels {3} by default",
         true,
         {},
         {"scan.nii.gz"},
         {1},
         {fourD, configLine, "", l3 + "<out>/scan.nii.gz"}},
        {"4-D, --level 3 1 3",
         true,
         {"--level", "3", "1", "3"},
         {"scan.nii.gz", "scan_Coreg.nii.gz"},
         {1, 2},
         {fourD, l1 + "<out>/scan_Coreg.nii.gz", configLine, "", l3 + "<out>/scan.nii.gz"}},
        {"4-D, {2, 3}: the level 2 file feeds level 3",
         true,
         {"--level", "2", "3"},
         {"scan.nii.gz", "scan_Coreg_Avg.nii.gz"},
         {1, 1},
         {fourD, l2 + "<out>/scan_Coreg_Avg.nii.gz", configLine, "", l3 + "<out>/scan.nii.gz"}},
        {"4-D, {1}: no average, no configuration",
         true,
         {"--level", "1"},
         {"scan.nii.gz"},
         {2},
         {fourD, l1 + "<out>/scan.nii.gz", "", stopped}},
        {"4-D, --level 2 --level 1",
         true,
         {"--level", "2", "--level", "1"},
         {"scan.nii.gz", "scan_Coreg.nii.gz"},
         {1, 2},
         {fourD, l1 + "<out>/scan_Coreg.nii.gz", l2 + "<out>/scan.nii.gz", "", stopped}},
        {"3-D, {3}: the input feeds level 3",
         false,
         {"--level", "3"},
         {"scan.nii.gz"},
         {1},
         {configLine, "", l3 + "<out>/scan.nii.gz"}},
        {"3-D, {2}: written unchanged",
         false,
         {"--level", "2"},
         {"scan.nii.gz"},
         {1},
         {kLabel + " 3D PET treated as an already averaged input; Level 2 saved to <out>/scan.nii.gz", "", stopped}},
    };
    // A link planted in the temporary directory is neither followed nor removed.
    const std::string victim = dir.write("victim.txt", "precious");
    stdfs::create_symlink(victim, tmp / "qorv_adni_pet_motion_0_0.nii.gz");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The row number names the folder, so row 0 writes to out-0 and row 6 to out-6; the checks
        // after the loop rely on these two positions in the table.
        const stdfs::path out = dir.path() / ("out-" + std::to_string(&c - cases));
        std::vector<std::string> args{"--input",  c.dynamic ? dynamicInput : volumeInput,
                                      "--output", (out / "scan.nii.gz").string(),
                                      "--tracer", "abeta",
                                      "--config", config};
        args.insert(args.end(), c.levels.begin(), c.levels.end());
        const auto result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        std::vector<std::string> expected{kLabel + " Starting processing: " + commandLineOf(lastArgs)};
        for (std::string line : c.lines) {
            // The folder is known only inside the loop, so the rows carry a placeholder; one
            // replacement per line is enough, as no row line holds it twice.
            const auto at = line.find("<out>");
            if (at != std::string::npos) {
                line.replace(at, 5, out.string());
            }
            expected.push_back(line);
        }
        expected.push_back(kLabel + " Processing completed successfully.");
        // The whole output has to match line for line, blank lines included, so an extra or
        // missing message fails as well.
        EXPECT_EQ(CommandRun::lines(result.out), expected);
        // Stops the test on a mismatch, as the loop below pairs names with volume counts by
        // position. The names are in sorted order, and '.' sorts before '_', so scan.nii.gz comes
        // ahead of scan_Coreg.nii.gz.
        ASSERT_EQ(filesIn(out), c.files);
        for (std::size_t i = 0; i < c.files.size(); ++i) {
            EXPECT_EQ(volumesOf(out / c.files[i]), c.volumes[i]) << c.files[i];
        }
        // The planted link is the one entry allowed to remain; a temporary file left by the run
        // would show as a second name.
        EXPECT_EQ(filesIn(tmp), std::vector<std::string>{"qorv_adni_pet_motion_0_0.nii.gz"});
    }
    EXPECT_EQ(readText(victim), "precious");
    // Level 3 lies on the ADNI PET Core grid; a 3-D level 2 is the input itself.
    EXPECT_EQ(CommandTestImages::read((dir.path() / "out-0/scan.nii.gz").string()).size,
              (std::array<unsigned long, 3>{160, 160, 96}));
    EXPECT_EQ(CommandTestImages::read((dir.path() / "out-6/scan.nii.gz").string()).voxels,
              CommandTestImages::read(volumeInput).voxels);
}

// Failures inside the image work: the labelled failure line, exit code 1, no
// level file and no temporary file left, whatever step failed.
TEST_F(AdniPetCoreRun, FailuresLeaveNoFiles)
{
    const std::string missingRigid = dir.write("no-rigid.toml", "[models]\nrigid = \"models/absent.onnx\"\n");
    // Only the inverse model points to a file that does not exist; the run at the end of this test
    // succeeds with the same configuration, which shows that the rest of it works.
    const std::string missingInverse =
        dir.write("no-inverse.toml", "[models]\nrigid = \"models/registration/rigid.onnx\"\n"
                                     "affine_voxelmorph = \"models/registration/affine_voxelmorph.onnx\"\n"
                                     "affine_voxelmorph_inverse = \"models/absent.onnx\"\n"
                                     "[templates]\npadded = \"nii/paddedTemplate.nii\"\n"
                                     "adni_pet_core = \"nii/ADNI_empty.nii\"\n"
                                     "[masks]\ncerebral_gray = \"nii/voi_CerebGry_2mm.nii\"\n"
                                     "padded_brain = \"nii/padded_brain_mask.nii.gz\"\n");
    const std::string missingBrainMask =
        dir.write("no-brain.toml", "[masks]\npadded_brain = \"nii/absent_brain.nii.gz\"\n");
    // As a regular file it blocks in two ways: as the direct parent of the output, and as a folder
    // above a parent that would have to be made.
    dir.write("blocked", "a file where a folder is needed");
    struct Case {
        std::string what;
        std::string input;
        std::vector<std::string> extra;
        std::string message;  // start of the text after "Processing failed: "
        std::string output = "out/scan.nii.gz";
    };
    // Each message is matched as a prefix, so the empty one in the brain mask row asks only for
    // the labelled failure line. Rows without an output of their own use out/scan.nii.gz.
    const Case cases[] = {
        {"3-D with level 1",
         volumeInput,
         {"--level", "1", "3"},
         "ADNI PET Core level 1 (Coreg) requires a 4D dynamic PET input."},
        {"2-D input",
         headerOnlyFile(dir, "plane.nii", 2),
         {},
         "adni-pet-core requires a 3D or 4D PET input; received a 2D image."},
        {"5-D input",
         headerOnlyFile(dir, "five.nii", 5),
         {},
         "adni-pet-core requires a 3D or 4D PET input; received a 5D image."},
        {"missing input", dir.file("absent.nii.gz"), {}, "Unable to open input image: " + dir.file("absent.nii.gz")},
        {"level 3 fails after the temporary average",
         dynamicInput,
         {"--config", missingRigid},
         "Failed to load rigid registration model."},
        {"native defacing needs the inverse model",
         dynamicInput,
         {"--level", "2", "3", "--deface", "--config", missingInverse},
         "Failed to load nonlinear registration model."},
        {"defacing needs the brain mask", volumeInput, {"--deface", "--config", missingBrainMask}, ""},
        {"output folder is a file",
         volumeInput,
         {"--level", "2"},
         "Failed to prepare output directory: " + dir.file("blocked/scan.nii.gz"),
         "blocked/scan.nii.gz"},
        {"output folder cannot be made",
         volumeInput,
         {"--level", "2"},
         "Cannot create the output folder " + dir.file("blocked/x") + " (Not a directory)",
         "blocked/x/scan.nii.gz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--input", c.input, "--output", dir.file(c.output), "--tracer", "abeta"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto result = run(args);
        EXPECT_EQ(result.exitCode, 1);
        const auto failures = CommandRun::linesStartingWith(result.err, kLabel + " Processing failed: ");
        ASSERT_EQ(failures.size(), 1u) << result.err;
        EXPECT_EQ(failures[0].rfind(kLabel + " Processing failed: " + c.message, 0), 0u) << failures[0];
        // The failure comes after the starting line, so these runs got past the parser and the
        // output-path check that the next test covers.
        EXPECT_EQ(CommandRun::linesStartingWith(result.out, kLabel + " Starting processing: ").size(), 1u);
        EXPECT_EQ(result.out.find("completed successfully"), std::string::npos);
        EXPECT_EQ(filesIn(dir.path() / "out"), std::vector<std::string>{});
        EXPECT_EQ(filesIn(tmp), std::vector<std::string>{});
    }
    // The output directory is prepared before the image is read.
    EXPECT_TRUE(stdfs::is_directory(dir.path() / "out"));

    // Without native defacing the inverse model is never loaded.
    const auto templateOnly = run({"--input", dynamicInput, "--output", dir.file("ok/scan.nii.gz"), "--tracer", "abeta",
                                   "--deface", "--config", missingInverse});
    EXPECT_EQ(templateOnly.exitCode, 0) << templateOnly.err;
    EXPECT_EQ(CommandRun::linesStartingWith(templateOnly.out,
                                            kLabel + " Level 3 face voxels set to zero after spatial transform "
                                                     "estimation.")
                  .size(),
              1u);
    EXPECT_EQ(filesIn(tmp), std::vector<std::string>{});
}

// An empty --output is refused as by every other command, whatever the
// levels (a lower level would otherwise be named "_Coreg" in the working
// directory), and nothing is written.
TEST_F(AdniPetCoreRun, EmptyOutputIsRefused)
{
    const std::vector<std::string> levelChoices[] = {{}, {"--level", "2"}, {"--level", "1", "2"}};
    for (const auto& levels : levelChoices) {
        std::vector<std::string> args{"--input", dynamicInput, "--output", "", "--tracer", "abeta"};
        args.insert(args.end(), levels.begin(), levels.end());
        const auto result = run(args);
        EXPECT_EQ(result.exitCode, 1) << commandLineOf(lastArgs);
        EXPECT_EQ(result.err, kLabel + " Processing failed: FileService requires a valid output path\n");
        EXPECT_EQ(result.out, "");
        // The scratch directory holds in and tmp from SetUp; a third name would be a file or
        // folder made by the run.
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"in", "tmp"})) << commandLineOf(lastArgs);
        EXPECT_EQ(filesIn(tmp), std::vector<std::string>{});
    }
}

// Values the parser refuses: "Error: " and exit code 1 before anything runs.
TEST_F(AdniPetCoreRun, ParserRefusesLevelsAndTracers)
{
    // Each row has one reason to be refused: a level out of range, a level that is no number, a
    // tracer in the wrong case, no tracer at all, and a tracer this command does not offer.
    const std::vector<std::vector<std::string>> cases = {
        {"--tracer", "abeta", "--level", "4"},
        {"--tracer", "abeta", "--level", "x"},
        {"--tracer", "ABETA"},
        {"--level", "3"},
        {"--tracer", "pib"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> args{"--input", volumeInput, "--output", dir.file("out/scan.nii.gz")};
        args.insert(args.end(), extra.begin(), extra.end());
        const auto result = run(args);
        EXPECT_EQ(result.exitCode, 1) << ::testing::PrintToString(extra);
        EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
        // A refusal by the parser leaves even the output folder unmade, unlike the failures during
        // processing above.
        EXPECT_FALSE(stdfs::exists(dir.path() / "out"));
    }
}

// A batch over a mixed directory asking for levels 1 and 3: the dynamic PET
// goes through, the 3-D one fails with its reason, the batch goes on.
TEST_F(AdniPetCoreRun, BatchOverAMixedDirectory)
{
    const stdfs::path out = dir.path() / "batch";
    const auto result = run({"--input", dir.file("in"), "--output", out.string(), "--tracer", "abeta", "--level", "1",
                             "3", "--config", config, "--batch"});
    EXPECT_EQ(result.exitCode, 1);
    // Built after the run, since lastArgs is filled by it. In a batch, the level 3 line and the
    // closing line of a single run do not appear.
    const std::vector<std::string> expectedOut{
        kLabel + " Starting batch processing of 2 files: " + commandLineOf(lastArgs),
        kLabel + " 4D PET detected; motion-correcting each frame to frame 0 before ADNI processing.",
        kLabel + " Level 1 Coreg saved to " + (out / "dynamic_Coreg.nii").string(),
        fallbackConfigLine("adni-pet-core", config),
        "[adni-pet-core][batch] Processed dynamic.nii.gz",
        kLabel + " Batch complete. Success: 1, Failed: 1",
    };
    EXPECT_EQ(CommandRun::lines(result.out), expectedOut);
    // Standard error gets two lines for the failed input, the reason and then the batch's general
    // line; the log check below looks for the general one.
    EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[adni-pet-core]"),
              (std::vector<std::string>{
                  kLabel + " Processing failed: ADNI PET Core level 1 (Coreg) requires a 4D dynamic PET input.",
                  "[adni-pet-core][batch] Failed volume.nii.gz: ADNI PET Core normalization failed."}));
    // Batch names carry the level suffix for the highest level too and end in .nii, though the
    // inputs are .nii.gz.
    EXPECT_EQ(filesIn(out),
              (std::vector<std::string>{"batch_info.txt", "dynamic_ADNI_style.nii", "dynamic_Coreg.nii"}));
    EXPECT_EQ(volumesOf(out / "dynamic_Coreg.nii"), 2u);
    const std::string log = readText(out / "batch_info.txt");
    EXPECT_NE(log.find("Succeeded: dynamic.nii.gz\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed: volume.nii.gz - ADNI PET Core normalization failed.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Processed: 2, Succeeded: 1, Failed: 1"), std::string::npos) << log;
    EXPECT_EQ(filesIn(tmp), std::vector<std::string>{});

    // Inputs of one base name: every level of the first is claimed, the
    // second fails without touching them.
    TestSupport::TemporaryDirectory twins;
    CommandTestImages::writeVolume(twins.file("in/scan.nii"));
    CommandTestImages::writeVolume(twins.file("in/scan.nii.gz"));
    // Both inputs would give scan_Coreg_Avg.nii. The first one keeps it and scan.nii.gz is
    // reported as failed, so one image and the log remain.
    const auto clash = run(
        {"--input", twins.file("in"), "--output", twins.file("out"), "--tracer", "abeta", "--level", "2", "--batch"});
    EXPECT_EQ(clash.exitCode, 1);
    EXPECT_EQ(CommandRun::linesStartingWith(clash.out, "[adni-pet-core][batch] Processed ").size(), 1u) << clash.out;
    EXPECT_EQ(CommandRun::linesStartingWith(clash.err, "[adni-pet-core][batch] Failed scan.nii.gz: ").size(), 1u)
        << clash.err;
    EXPECT_EQ(filesIn(twins.path() / "out"), (std::vector<std::string>{"batch_info.txt", "scan_Coreg_Avg.nii"}));

    // A used output directory is refused before anything is read.
    const auto busy = run({"--input", dir.file("in"), "--output", out.string(), "--tracer", "abeta", "--batch"});
    EXPECT_EQ(busy.exitCode, 1);
    EXPECT_EQ(busy.err, kLabel + " Output directory must be empty for batch ADNI PET Core processing.\n");
}

}  // namespace
