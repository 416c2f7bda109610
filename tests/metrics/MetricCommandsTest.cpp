/*
 * Runs the built executable on small synthetic images and checks its exit code, console text,
 * result tables and output images. The fixture first makes a mask scene and a configuration
 * pointing at it; a test then writes inputs with a chosen target to reference ratio and starts a
 * command in the same scratch directory. Spatial normalization is skipped throughout, so the
 * expected scores follow directly from that ratio. Both single and batch runs are covered,
 * including runs in which one input fails and the others must still be measured.
 */
#include "commands/CommandRun.h"
#include "common/NiftiIO.h"
#include "metrics/DemoTruth.h"
#include "metrics/RegionScene.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>
#include <itkImageFileWriter.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs with --skip-normalization on images made here: the masks of the
// scene stand in for the configured ones, named relative to the executable's
// directory as the configuration resolves them.
class MetricCommandsTest : public testing::Test {
protected:
    // Initialization follows the declaration order of the members: dir must exist before root is
    // read from it, and scene is built from root. The configuration text is put together last
    // because it needs the scene's mask paths.
    MetricCommandsTest() : root(dir.path().string()), scene(root, 3.0f, 2.0f)
    {
        const std::string voi = fs::relative(scene.voiMaskPath, RIDIZOVE_RUNTIME_DIR).string();
        const std::string ref = fs::relative(scene.refMaskPath, RIDIZOVE_RUNTIME_DIR).string();
        std::string toml = "[masks]\n";
        // One target mask serves all six keys, so the same configuration works for centiloid,
        // centaur and centaurz, and the CenTauRz regions are all measured over the same voxels.
        for (const char* key :
             {"centiloid_voi", "centaur_voi", "centaurz_mesial_temporal_voi", "centaurz_meta_temporal_voi",
              "centaurz_temporo_parietal_voi", "centaurz_frontal_voi"}) {
            toml += std::string(key) + " = \"" + voi + "\"\n";
        }
        // The two reference keys also share one mask, which gives the commands that use this file
        // the same SUVr for the same input.
        toml += "whole_cerebral = \"" + ref + "\"\ncentaur_ref = \"" + ref + "\"\n";
        config = dir.write("config.toml", toml);
    }

    // An input whose SUVr in the scene's masks is target / reference.
    std::string writeInput(const std::string& relative, float target, float reference) const
    {
        const fs::path path = dir.path() / relative;
        fs::create_directories(path.parent_path());
        // The value depends on x alone: voxels with x of 0 or 1 get the target value and the rest
        // the reference value. For example, 3 and 2 give an SUVr of 1.5.
        Common::nifti::saveImage(MetricsTest::makeImage([=](int x, int, int) { return x < 2 ? target : reference; }),
                                 path.string());
        return path.string();
    }

    TestSupport::ProgramOutput run(const std::vector<std::string>& arguments) const
    {
        // The scratch directory is handed over with the arguments, so relative paths such as
        // out/pet_cl.nii end up under dir, where the tests look for them.
        return TestSupport::runRidizove(arguments, root);
    }

    // Keep dir first: it is built before the members that depend on its path and destroyed after
    // them.
    TestSupport::TemporaryDirectory dir;
    std::string root;
    MetricsTest::RegionScene scene;
    std::string config;
};

TEST_F(MetricCommandsTest, CentiloidSingleImage)
{
    const std::string input = writeInput("pet.nii.gz", 3.0f, 2.0f);
    const auto result =
        run({"centiloid", "--input", input, "--output", "out/pet_cl.nii", "--config", config, "--skip-normalization"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The program echoes its whole command line, executable path included, so the expected text
    // repeats the arguments in the order they are passed above.
    const std::string commandLine = std::string(RIDIZOVE_EXECUTABLE) + " centiloid --input " + input +
                                    " --output out/pet_cl.nii --config " + config + " --skip-normalization";
    // The whole of standard output is compared, so an extra or reordered line fails the test. The
    // scores are slope * SUVr + intercept at SUVr 3 / 2 = 1.5; for FBP that is 175.4 * 1.5 - 182.3
    // = 80.8.
    EXPECT_EQ(result.out, "[centiloid] Loading configuration from: " + config + " [SUCCESS]\n" +
                              "[centiloid] Starting processing: " + commandLine + "\n" +
                              "\n[centiloid] Spatial normalization complete. Normalized image saved to out/pet_cl.nii\n"
                              "\n=== Centiloid Results ===\nMetric: Centiloid\n"
                              "  FBB: 75.2\n  FBP: 80.8\n  FMM: 60.9\n  NAV: 40.2\n  PiB: 45.95\n"
                              "[centiloid] Processing completed successfully.\n");
    EXPECT_TRUE(fs::exists(dir.path() / "out/pet_cl.nii"));
}

TEST_F(MetricCommandsTest, CentiloidBatchWritesTheResultsTable)
{
    const std::string input = writeInput("in/sub-01_pet.nii.gz", 11.0f, 10.0f);
    writeInput("in/sub-02_pet.nii.gz", 3.0f, 2.0f);
    writeInput("in/sub-03_pet.nii.gz", 3.0f, 0.0f);  // no reference uptake: this input fails

    const auto result = run({"centiloid", "--input", "in", "--output", "out", "--config", config, "--batch", "--suvr",
                             "--skip-normalization"});

    // One failed input is enough for exit code 1, even though the other two are measured and
    // listed in the table.
    EXPECT_EQ(result.exitCode, 1);
    // The failed input gets no row. Tracer scores are written with nine significant digits and the
    // SUVr with seventeen, so rounding shows: at SUVr 11 / 10, FBP is 175.4 * 1.1 - 182.3 = 10.64,
    // written as 10.6399899. Changing the number type or the precision changes this text.
    EXPECT_EQ(MetricsTest::readFile(dir.path() / "out/results.csv"),
              "Filename,Metric,FBB,FBP,FMM,NAV,PiB,SUVr\n"
              "sub-01_pet.nii.gz,Centiloid,13.8399992,10.6399899,12.3400049,6.11999798,8.46999836,1.1000000000000001\n"
              "sub-02_pet.nii.gz,Centiloid,75.1999969,80.7999878,60.9000053,40.1999969,45.9499969,1.5\n");
    EXPECT_NE(result.err.find("[centiloid][batch] Failed sub-03_pet.nii.gz: Mean uptake in the reference mask is zero"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.out.find("[centiloid][batch] Processed sub-02_pet.nii.gz\n\n=== Centiloid Results ===\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("  SUVr: 1.5\n"), std::string::npos);
    // The message about the saved normalized image belongs to single runs; a batch reports its
    // progress with the Processed lines instead.
    EXPECT_EQ(result.out.find("Spatial normalization complete"), std::string::npos);
    // The image of sub-03 is expected too: its output is saved before the measurement that fails
    // on the zero reference.
    for (const char* name : {"sub-01_pet_centiloid.nii", "sub-02_pet_centiloid.nii", "sub-03_pet_centiloid.nii"}) {
        EXPECT_TRUE(fs::exists(dir.path() / "out" / name)) << name;
    }
}

// A batch output that would replace a file its configuration names (here the
// Centiloid VOI mask, kept in the output folder under the name of one input's
// output) fails that input alone: the mask is left as it was and the other
// input is measured with it.
TEST_F(MetricCommandsTest, BatchOutputMayNotReplaceAConfiguredMask)
{
    writeInput("in/sub-01_pet.nii.gz", 3.0f, 2.0f);
    writeInput("in/sub-02_pet.nii.gz", 3.0f, 2.0f);
    // This is the name the batch derives for the output of sub-01_pet.nii.gz, so the mask sits
    // exactly where that image would be written.
    const fs::path mask = dir.path() / "out/sub-01_pet_centiloid.nii";
    fs::create_directories(mask.parent_path());
    fs::copy_file(scene.voiMaskPath, mask);
    // Taken before the run, so the comparison at the end can show that the mask was not rewritten.
    const std::string maskBytes = MetricsTest::readFile(mask);
    const std::string voi = fs::relative(mask, RIDIZOVE_RUNTIME_DIR).string();
    const std::string ref = fs::relative(scene.refMaskPath, RIDIZOVE_RUNTIME_DIR).string();
    const std::string settings = dir.write("mask-in-output.toml", "[masks]\ncentiloid_voi = \"" + voi +
                                                                      "\"\nwhole_cerebral = \"" + ref + "\"\n");

    const auto result =
        run({"centiloid", "--input", "in", "--output", "out", "--config", settings, "--batch", "--skip-normalization"});

    EXPECT_EQ(result.exitCode, 1);
    // Comparing the full list of labelled lines also proves that sub-02 reported no failure. The
    // mask path is expected as the runtime directory joined with the configured relative path,
    // with its parent steps left in.
    EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[centiloid]"),
              std::vector<std::string>{"[centiloid][batch] Failed sub-01_pet.nii.gz: Output path "
                                       "out/sub-01_pet_centiloid.nii of in/sub-01_pet.nii.gz must differ from the "
                                       "masks.centiloid_voi path: " +
                                       std::string(RIDIZOVE_RUNTIME_DIR) + "/" + voi})
        << result.err;
    EXPECT_NE(result.out.find("[centiloid][batch] Processed sub-02_pet.nii.gz\n\n=== Centiloid Results ===\n"),
              std::string::npos)
        << result.out;
    // Comparing inside EXPECT_TRUE keeps the binary contents of the mask out of the failure
    // message.
    EXPECT_TRUE(MetricsTest::readFile(mask) == maskBytes) << "the mask changed";
    EXPECT_TRUE(fs::exists(dir.path() / "out/sub-02_pet_centiloid.nii"));
}

TEST_F(MetricCommandsTest, CentaurzDetailedRegionsGiveFiveRowsPerImage)
{
    writeInput("in/sub-01_pet.nii", 4.0f, 2.0f);
    const auto result = run({"centaurz", "--input", "in", "--output", "out", "--config", config, "--batch",
                             "--report-detailed-regions", "--skip-normalization"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string table = MetricsTest::readFile(dir.path() / "out/results.csv");
    // Only the header line is compared. It has an SUVr column although this run does not pass
    // --suvr, unlike the Centiloid batch above.
    EXPECT_EQ(table.substr(0, table.find('\n')), "Filename,Metric,FTP,GTP1,MK6240,PI2620,PM-PBB3,RO948,SUVr");
    // The overall score and four regions make the five rows. The newline before the file name and
    // the comma after the metric tie each match to a whole row start, so "CenTauRz," cannot be
    // satisfied by "CenTauRz.Frontal,".
    for (const char* name : {"CenTauRz,", "CenTauRz.MesialTemporal,", "CenTauRz.MetaTemporal,",
                             "CenTauRz.TemporoParietal,", "CenTauRz.Frontal,"}) {
        EXPECT_NE(table.find(std::string("\nsub-01_pet.nii,") + name), std::string::npos) << name;
    }
    EXPECT_TRUE(fs::exists(dir.path() / "out/sub-01_pet_centaurz_refactor.nii"));
}

// A --bids pattern alone selects batch mode over a PET-BIDS dataset.
TEST_F(MetricCommandsTest, BidsPatternRunsABatch)
{
    writeInput("bids/sub-01/pet/sub-01_pet.nii", 3.0f, 2.0f);
    // The pattern sub-.* fits this subject as well, so the count of 1 below shows that the image
    // in the anat folder is passed over because of where or what it is, not because of its
    // subject.
    writeInput("bids/sub-02/anat/sub-02_T1w.nii", 3.0f, 2.0f);
    const auto result = run({"suvr", "--input", "bids", "--output", "out", "--bids", "sub-.*", "--voi-mask",
                             scene.voiMaskPath, "--ref-mask", scene.refMaskPath, "--skip-normalization"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("[suvr] Starting batch processing of 1 files: "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("[suvr][batch] Processed sub-01_pet.nii\n\n=== SUVr Results ===\nSUVr: 1.5\n"),
              std::string::npos)
        << result.out;
    EXPECT_TRUE(fs::exists(dir.path() / "out/sub-01_pet_suvr.nii"));
}

TEST_F(MetricCommandsTest, CentaurAndSuvrSingleImage)
{
    // 213 / 100 gives an SUVr of 2.13, the point at which the FTP scale reads 100. Both commands
    // below measure this same image.
    const std::string input = writeInput("pet.nii", 213.0f, 100.0f);
    const auto centaur =
        run({"centaur", "--input", input, "--output", "c.nii", "--config", config, "--suvr", "--skip-normalization"});
    ASSERT_EQ(centaur.exitCode, 0) << centaur.err;
    EXPECT_NE(centaur.out.find("\n=== Refactor CenTauR Results ===\nMetric: CenTauR\n  FTP: 100\n  GTP1: 172.131\n"
                               "  MK6240: 50.6329\n  PI2620: 101.053\n  RO948: 80.292\n  SUVr: 2.13\n"),
              std::string::npos)
        << centaur.out;

    // This command takes its two masks straight from the command line, so no configuration is
    // passed. It must find the same 2.13 as the centaur run.
    const auto suvr = run({"suvr", "--input", input, "--output", "s.nii", "--voi-mask", scene.voiMaskPath, "--ref-mask",
                           scene.refMaskPath, "--skip-normalization"});
    ASSERT_EQ(suvr.exitCode, 0) << suvr.err;
    EXPECT_NE(suvr.out.find("\n=== SUVr Results ===\nSUVr: 2.13\n[suvr] Processing completed successfully.\n"),
              std::string::npos)
        << suvr.out;
}

// A single run's result block is its only result: when standard output
// cannot take it (a full disk), the run fails with the labelled line on
// standard error and exit code 1. The output image is written all the same.
TEST_F(MetricCommandsTest, SingleRunFailsWhenStandardOutputCannotBeWritten)
{
    const std::string input = writeInput("pet.nii", 3.0f, 2.0f);
    const auto result = TestSupport::runRidizoveWithFullStandardOutput(
        {"centiloid", "--input", input, "--output", "o.nii", "--config", config, "--skip-normalization"}, root);
    EXPECT_EQ(result.exitCode, 1);
    // Standard error is compared whole, so the failure must be reported once and with nothing else
    // beside it.
    EXPECT_EQ(result.err, "[centiloid] Processing failed: Cannot write to standard output\n");
    EXPECT_TRUE(fs::exists(dir.path() / "o.nii"));
}

// Bad input ends the run with the labelled failure line and exit code 1.
TEST_F(MetricCommandsTest, BadInputFailsWithTheLabelledLine)
{
    const std::string input = writeInput("pet.nii", 3.0f, 2.0f);
    const std::string fourD = (dir.path() / "pet4d.nii").string();
    {
        // The writer is typed for four dimensions, so the file really has a fourth axis of length
        // 2. The block releases the image and the writer before the program reads the file.
        auto series = itk::Image<float, 4>::New();
        itk::Image<float, 4>::SizeType size{{4, 4, 4, 2}};
        series->SetRegions(size);
        series->Allocate();
        series->FillBuffer(1.0f);
        auto writer = itk::ImageFileWriter<itk::Image<float, 4>>::New();
        writer->SetFileName(fourD);
        writer->SetInput(series);
        writer->Update();
    }
    // The same refusal must hold for a 4-D file from the kit, here a compressed one.
    const std::string nifti2FourD = std::string(RIDIZOVE_RUNTIME_DIR) + "/demo/small_nifti2_4d.nii.gz";
    // The target mask is valid here and only the reference mask names an absent file, so the
    // failure comes from loading the reference.
    const std::string otherGrid = dir.write(
        "other.toml", "[masks]\ncentiloid_voi = \"" + fs::relative(scene.voiMaskPath, RIDIZOVE_RUNTIME_DIR).string() +
                          "\"\nwhole_cerebral = \"nii/missing_mask.nii\"\n");
    // A regular file with this name makes it impossible to create the folder for the output
    // taken.txt/e.nii.
    dir.write("taken.txt", "a file where a directory would go");
    struct Case {
        std::vector<std::string> arguments;
        // Some entries stop right after "Processing failed: ", which leaves the rest of the
        // message free to change.
        std::string expected;  // start of the standard-error line
    };
    const Case cases[] = {
        {{"centiloid", "--input", fourD, "--output", "a.nii", "--config", config, "--skip-normalization"},
         "[centiloid] Processing failed: Input image must be a 3-D volume, found 4 dimensions: " + fourD},
        {{"centiloid", "--input", nifti2FourD, "--output", "f.nii", "--config", config, "--skip-normalization"},
         "[centiloid] Processing failed: Input image must be a 3-D volume, found 4 dimensions: " + nifti2FourD},
        {{"centiloid", "--input", input, "--output", "b.nii", "--config", otherGrid, "--skip-normalization"},
         "[centiloid] Processing failed: "},
        {{"suvr", "--input", input, "--output", "c.nii", "--voi-mask", "", "--ref-mask", scene.refMaskPath,
          "--skip-normalization"},
         "[suvr] Both --voi-mask and --ref-mask must be provided."},
        {{"centiloid", "--input", input, "--output", "taken.txt/e.nii", "--config", config, "--skip-normalization"},
         "[centiloid] Failed to prepare output directory: taken.txt/e.nii"},
        {{"centaur", "--input", (dir.path() / "absent.nii").string(), "--output", "d.nii", "--config", config,
          "--skip-normalization"},
         "[centaur] Processing failed: "},
    };
    for (const Case& c : cases) {
        // Names the failing entry in the test log, as all entries share the checks below.
        SCOPED_TRACE(c.expected);
        const auto result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        // The expected text must begin a line: either the first one, where rfind from position 0
        // matches only at the start, or a later one, found by its preceding newline. Other lines
        // may therefore come before it.
        EXPECT_TRUE(result.err.rfind(c.expected, 0) == 0 || result.err.find("\n" + c.expected) != std::string::npos)
            << result.err;
    }
}

}  // namespace
