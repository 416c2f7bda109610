/*
 * Runs the abetaload command on demo images and checks its output, saved images, results table and
 * batch log. Single runs pin the exact console text and the failure messages; batch runs read
 * results.csv by column and by a row key made of file name and metric. Template-space copies skip
 * the normalization and are compared with the kit's truth, while native copies go through it and
 * are held to a looser test. The failure cases also record whether the normalized image was
 * already saved when the run stopped.
 */
#include "metrics/DemoTruth.h"
#include "metrics/KitCommandTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Relative template paths in a configuration resolve against this directory, which the
// missing-template case below relies on for its message.
const fs::path kRuntime = MetricsTest::kitDirectory();
using MetricsTest::demoFile;

// Runs in a scratch directory without config.toml, so the built-in template
// and mask paths of the data kit apply unless a test names a file.
class AbetaLoadCommandTest : public MetricsTest::KitCommandTest {
protected:
    AbetaLoadCommandTest() : KitCommandTest("abetaload") {}
};

TEST_F(AbetaLoadCommandTest, SingleRunPrintsTheBlockAfterSavingTheImage)
{
    const std::string input = demoFile("amyloid_positive_template_noiseless.nii.gz");
    const auto result = run({"--input", input, "--output", "o/p.nii", "--skip-normalization"});

    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The command echoes its whole command line, executable included, so the expected text is
    // rebuilt from the same arguments; a change to the run above has to be repeated here.
    const std::string commandLine =
        std::string(RIDIZOVE_EXECUTABLE) + " abetaload --input " + input + " --output o/p.nii --skip-normalization";
    // The entire standard output is compared, so one extra line fails the test. The [FAILED] on
    // the first line is the normal result of having no config.toml and does not affect the exit
    // code.
    EXPECT_EQ(result.out, "[abetaload] Loading configuration from: config.toml [FAILED] - using default configuration\n"
                          "[abetaload] Starting processing: " +
                              commandLine +
                              "\n"
                              "\n[abetaload] Spatial normalization complete. Normalized image saved to o/p.nii\n"
                              "\n=== AbetaLoad Results ===\nMetric: AbetaLoad\n"
                              "  Abeta_load: 1\n  NS: 1\n  Abeta_load (SUVr field): 1\n"
                              "[abetaload] Processing completed successfully.\n");
    EXPECT_TRUE(fs::exists(at("o/p.nii")));
}

// The noiseless template-space copies give the kit's truth: load 0 and 1, NS 1.
TEST_F(AbetaLoadCommandTest, TemplateCopiesGiveTheTruth)
{
    for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
        linkDemo(std::string(demoCase) + "_template_noiseless.nii.gz", std::string("in/") + demoCase + ".nii.gz");
    }
    const auto result = run({"--batch", "--input", "in", "--output", "out", "--skip-normalization"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string table = MetricsTest::readFile(at("out/results.csv"));
    EXPECT_EQ(table.substr(0, table.find('\n')), "Filename,Metric,Abeta_load,NS,SUVr");
    const auto loads = MetricsTest::resultsColumn(table, "Abeta_load");
    const auto ns = MetricsTest::resultsColumn(table, "NS");
    const auto suvrField = MetricsTest::resultsColumn(table, "SUVr");
    ASSERT_EQ(loads.size(), 2u);
    for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
        SCOPED_TRACE(demoCase);
        const std::string row = std::string(demoCase) + ".nii.gz|AbetaLoad";
        // The truth for this metric holds several values, so the third argument picks the one that
        // matches the column.
        EXPECT_NEAR(std::stod(loads.at(row)), MetricsTest::demoTruth(demoCase, "abeta_load", "Abeta_load"), 1e-4);
        EXPECT_NEAR(std::stod(ns.at(row)), MetricsTest::demoTruth(demoCase, "abeta_load", "NS"), 1e-4);
        // SUVr repeats the load for this metric, so it is compared with the load column of the
        // same row, not with a truth value.
        EXPECT_NEAR(std::stod(suvrField.at(row)), std::stod(loads.at(row)), 1e-6);
        EXPECT_TRUE(fs::exists(at("out/" + std::string(demoCase) + "_abetaload.nii")));
    }
}

// The native copies go through the whole normalization.
TEST_F(AbetaLoadCommandTest, BatchOverTheNativeCopies)
{
    for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
        linkDemo(std::string(demoCase) + "_native.nii.gz", std::string("in/") + demoCase + "_native.nii.gz");
    }
    // Without --skip-normalization, unlike the other batches here, so the images are really
    // registered before the fit.
    const auto result = run({"--batch", "--input", "in", "--output", "out"});
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string table = MetricsTest::readFile(at("out/results.csv"));
    EXPECT_EQ(table.substr(0, table.find('\n')), "Filename,Metric,Abeta_load,NS,SUVr");
    const auto loads = MetricsTest::resultsColumn(table, "Abeta_load");
    ASSERT_EQ(loads.size(), 2u);
    // Only the separation is tested, since normalization shifts the values away from the truth of
    // 0 and 1. Loads of 0.2 and 0.8 would pass; 0.2 and 0.6 would not.
    EXPECT_GT(std::stod(loads.at("amyloid_positive_native.nii.gz|AbetaLoad")),
              std::stod(loads.at("amyloid_negative_native.nii.gz|AbetaLoad")) + 0.5);
    EXPECT_NE(MetricsTest::readFile(at("out/batch_info.txt")).find("Processed: 2, Succeeded: 2, Failed: 0"),
              std::string::npos);
    // The per-image save message belongs to single runs; a batch keeps it off standard output.
    EXPECT_EQ(result.out.find("Spatial normalization complete"), std::string::npos);
}

// --bids alone selects batch mode over the PET-BIDS files matching it.
TEST_F(AbetaLoadCommandTest, BidsPatternWithoutBatchFlag)
{
    linkDemo("amyloid_positive_template_noiseless.nii.gz", "in/sub-01/pet/sub-01_pet.nii.gz");
    linkDemo("amyloid_negative_template_noiseless.nii.gz", "in/sub-02/pet/sub-02_pet.nii.gz");
    const auto result = run({"--bids", "sub-01", "--input", "in", "--output", "out", "--skip-normalization"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The output name comes from the file name alone: in/sub-01/pet/sub-01_pet.nii.gz ends
    // directly in out, without its subfolders.
    EXPECT_TRUE(fs::exists(at("out/sub-01_pet_abetaload.nii")));
    EXPECT_FALSE(fs::exists(at("out/sub-02_pet_abetaload.nii")));
    EXPECT_EQ(MetricsTest::resultsColumn(MetricsTest::readFile(at("out/results.csv")), "NS").size(), 1u);
}

// Each bad input ends in a labelled failure and exit code 1.
TEST_F(AbetaLoadCommandTest, BadInputs)
{
    const std::string good = demoFile("amyloid_positive_template_noiseless.nii.gz");
    // Ends inside the [templates] table on purpose: the abeta_ns line that a case appends then
    // belongs to that table. Adding another table at the end would move the key out of it.
    const std::string kitKeys = "[masks]\nwhole_cerebral = \"nii/voi_WhlCbl_2mm.nii\"\n[templates]\n"
                                "abeta_k = \"assets/nii/abeta_load/K_AV45.nii.gz\"\n";
    struct Case {
        const char* name;
        std::function<std::string()> arrange;  // returns the input path
        // Added after the common arguments of the loop.
        std::vector<std::string> extra;
        std::string message;
        // Tells on which side of the save the failure falls: false for inputs refused before it,
        // true for errors in the calculation after it.
        bool imageSaved;
    };
    // Where the message is only "Processing failed: ", the reason is left open and just the label
    // is checked.
    const Case cases[] = {
        {"4-D input",
         [] { return demoFile("amyloid_positive_dynamic_4d.nii.gz"); },
         {},
         "Processing failed: Input image must be a 3-D volume, found 4 dimensions",
         false},
        {"missing input", [this] { return at("none.nii.gz").string(); }, {}, "Processing failed: ", false},
        {"not a NIfTI file", [this] { return dir.write("text.nii", "plain text"); }, {}, "Processing failed: ", false},
        {"NS template missing",
         [&] {
             // The expected path lies under the kit directory although c.toml is in the scratch
             // directory, so the file's own location plays no part in resolving it.
             dir.write("c.toml", kitKeys + "abeta_ns = \"nowhere/ns.nii.gz\"\n");
             return good;
         },
         {"--config", "c.toml"},
         "Processing failed: Cannot open NIfTI file: " + (kRuntime / "nowhere/ns.nii.gz").string(),
         true},
        {"NS template a directory",
         [&] {
             dir.write("c.toml", kitKeys + "abeta_ns = \"assets\"\n");
             return good;
         },
         {"--config", "c.toml"},
         "Processing failed: ",
         true},
        {"configuration without the keys",
         [&] {
             // This file loads but names no mask or template, and the run must fail: the built-in
             // paths that serve a run without a configuration do not fill the gap.
             dir.write("c.toml", "[processing]\nmax_iter = 5\n");
             return good;
         },
         {"--config", "c.toml"},
         "Processing failed: ",
         true},
        {"NaN reference region",
         [this] {
             // The NaN voxels pass through a file here, and the NIfTI reader turns them into 0, so
             // the reference mean is 0 and counts as non-positive. A NaN set in memory, as in the
             // calculator's tests, gives a different message.
             MetricsTest::writeDemoWithRegion(at("nan.nii.gz").string(), "nii/voi_WhlCbl_2mm.nii",
                                              std::numeric_limits<float>::quiet_NaN());
             return at("nan.nii.gz").string();
         },
         {},
         "Processing failed: Reference mean is non-positive for AbetaLoad normalization.",
         true},
        {"infinite reference region",
         [this] {
             // Infinite voxels are also read back as 0, hence the same message as for NaN.
             MetricsTest::writeDemoWithRegion(at("inf.nii.gz").string(), "nii/voi_WhlCbl_2mm.nii",
                                              std::numeric_limits<float>::infinity());
             return at("inf.nii.gz").string();
         },
         {},
         "Processing failed: Reference mean is non-positive for AbetaLoad normalization.",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the image of the case before; otherwise a leftover o/x.nii would make the
        // imageSaved check meaningless.
        fs::remove_all(at("o"));
        // arrange() writes the case's files as a side effect, so it has to be called before run.
        // Each c.toml overwrites the one before it.
        std::vector<std::string> arguments{"--input", c.arrange(), "--output", "o/x.nii", "--skip-normalization"};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("[abetaload] " + c.message), std::string::npos) << result.err;
        EXPECT_EQ(fs::exists(at("o/x.nii")), c.imageSaved);
    }

    // A plain file takes the place of the output's parent directory, so file/x.nii can have no
    // directory created for it.
    dir.write("file", "x");
    const auto blocked = run({"--input", good, "--output", "file/x.nii", "--skip-normalization"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_NE(blocked.err.find("\n[abetaload] Failed to prepare output directory: file/x.nii\n"), std::string::npos);
}

// In a batch a failing input has no row and the others go on.
TEST_F(AbetaLoadCommandTest, BatchGoesOnPastBadInputs)
{
    // The prefixes a to d put a good image on each side of the two bad ones, so the row for d_good
    // shows that work continued after a failure.
    linkDemo("amyloid_positive_template_noiseless.nii.gz", "in/a_good.nii.gz");
    linkDemo("amyloid_positive_dynamic_4d.nii.gz", "in/b_series.nii.gz");
    dir.write("in/c_text.nii", "plain text");
    linkDemo("amyloid_negative_template_noiseless.nii.gz", "in/d_good.nii.gz");
    const auto result = run({"--batch", "--input", "in", "--output", "out", "--skip-normalization"});

    // One failing image is enough for exit code 1, even though the table is written with the rows
    // of those that succeeded.
    EXPECT_EQ(result.exitCode, 1);
    const auto rows = MetricsTest::resultsColumn(MetricsTest::readFile(at("out/results.csv")), "Abeta_load");
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.count("a_good.nii.gz|AbetaLoad"), 1u);
    EXPECT_EQ(rows.count("d_good.nii.gz|AbetaLoad"), 1u);
    // Failed images count as processed: two good plus two bad make four.
    EXPECT_NE(MetricsTest::readFile(at("out/batch_info.txt")).find("Processed: 4, Succeeded: 2, Failed: 2"),
              std::string::npos);
}

}  // namespace
