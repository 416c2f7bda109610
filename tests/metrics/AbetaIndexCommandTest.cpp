/*
 * Runs the abetaindex command on the kit's demo images and checks its exit code, console text and
 * written files. The fixture links noiseless demo images into an input folder, runs the command in
 * single or batch mode, then compares results.csv with the kit's truth values or looks for the
 * expected failure text. Together the tests fix the order of a run: the enabling check, then
 * saving the normalized image, then the tracer check, so an early failure leaves no image and a
 * late one does.
 */
#include "metrics/DemoTruth.h"
#include "metrics/KitCommandTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRuntime = MetricsTest::kitDirectory();
using MetricsTest::demoFile;
const std::string kNotEnabled =
    "AbetaIndex is not enabled for the current config. Use the standard config.toml with abetaindex settings; "
    "fast_and_acc is not supported.";

// Runs in a scratch directory without config.toml; "--config
// abetaindex.toml" finds the kit's file under assets/configs.
class AbetaIndexCommandTest : public MetricsTest::KitCommandTest {
protected:
    AbetaIndexCommandTest() : KitCommandTest("abetaindex") {}

    void SetUp() override
    {
        // A skip in the base SetUp returns only from that function, so control still arrives here;
        // IsSkipped() keeps this check from adding a second skip.
        KitCommandTest::SetUp();
        if (!IsSkipped() && !fs::exists(kRuntime / "assets/configs/abetaindex.toml")) {
            GTEST_SKIP() << "the data kit is not built";
        }
    }

    void linkNoiselessCopies() const
    {
        // The short link names decide the later ones: in/amyloid_negative.nii.gz gives the table
        // row amyloid_negative.nii.gz and the output amyloid_negative_abetaindex.nii.
        for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
            linkDemo(std::string(demoCase) + "_template_noiseless.nii.gz", std::string("in/") + demoCase + ".nii.gz");
        }
    }
};

// The kit's configuration gives -0.5 and +0.5 on the noiseless copies.
TEST_F(AbetaIndexCommandTest, KitConfigurationGivesTheTruth)
{
    const auto single =
        run({"--config", "abetaindex.toml", "--input", demoFile("amyloid_positive_template_noiseless.nii.gz"),
             "--output", "o/p.nii", "--skip-normalization"});
    ASSERT_EQ(single.exitCode, 0) << single.err;
    // One unbroken string, so the match also proves the order: the save message, the result block,
    // then the success line, with nothing in between.
    EXPECT_NE(single.out.find("\n[abetaindex] Spatial normalization complete. Normalized image saved to o/p.nii\n"
                              "\n=== AbetaIndex Results ===\nMetric: AbetaIndex\n  AV45: 0.5\n  AbetaIndex: 0.5\n"
                              "[abetaindex] Processing completed successfully.\n"),
              std::string::npos)
        << single.out;

    linkNoiselessCopies();
    const auto batch =
        run({"--config", "abetaindex.toml", "--batch", "--input", "in", "--output", "out", "--skip-normalization"});
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    const std::string table = MetricsTest::readFile(at("out/results.csv"));
    EXPECT_EQ(table.substr(0, table.find('\n')), "Filename,Metric,AV45,SUVr");
    const auto index = MetricsTest::resultsColumn(table, "AV45");
    ASSERT_EQ(index.size(), 2u);
    for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
        SCOPED_TRACE(demoCase);
        // Row keys join the file name and the metric with a bar, such as
        // amyloid_positive.nii.gz|AbetaIndex; at() throws if the row is absent.
        EXPECT_NEAR(std::stod(index.at(std::string(demoCase) + ".nii.gz|AbetaIndex")),
                    MetricsTest::demoTruth(demoCase, "abeta_index_AV45"), 1e-4);
        EXPECT_TRUE(fs::exists(at(std::string("out/") + demoCase + "_abetaindex.nii")));
    }
}

// Without a configuration that enables it nothing is normalized or written;
// the check comes before the 3-D check of the input as well.
TEST_F(AbetaIndexCommandTest, NotEnabledWritesNothing)
{
    // The second input is 4-D, yet it must give the same message as the 3-D one, which shows which
    // check runs first.
    for (const char* input : {"amyloid_positive_template_noiseless.nii.gz", "amyloid_positive_dynamic_4d.nii.gz"}) {
        SCOPED_TRACE(input);
        const auto result = run({"--input", demoFile(input), "--output", "o/p.nii"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("[abetaindex] Processing failed: " + kNotEnabled + "\n"), std::string::npos)
            << result.err;
        EXPECT_FALSE(fs::exists(at("o/p.nii")));
    }

    // In a batch each image fails by itself: the log counts both, while no results table appears
    // because no image succeeded.
    linkNoiselessCopies();
    const auto batch = run({"--batch", "--input", "in", "--output", "out"});
    EXPECT_EQ(batch.exitCode, 1);
    EXPECT_FALSE(fs::exists(at("out/results.csv")));
    EXPECT_FALSE(fs::exists(at("out/amyloid_negative_abetaindex.nii")));
    const std::string log = MetricsTest::readFile(at("out/batch_info.txt"));
    EXPECT_NE(log.find("Failed: amyloid_negative.nii.gz - " + kNotEnabled), std::string::npos) << log;
    EXPECT_NE(log.find("Processed: 2, Succeeded: 0, Failed: 2"), std::string::npos) << log;
}

// A tracer other than AV45 fails after the normalized image is saved.
TEST_F(AbetaIndexCommandTest, OtherTracerFailsAfterTheSave)
{
    std::string toml = MetricsTest::readFile(kRuntime / "assets/configs/abetaindex.toml");
    // 15 is the length of the text tracer = "AV45", quotes included. If the kit's file no longer
    // held that text, find would give npos and replace would throw, so the test could not run on
    // with AV45 unnoticed.
    toml.replace(toml.find("tracer = \"AV45\""), 15, "tracer = \"FBP\"");
    const std::string config = (at("fbp.toml")).string();
    // An ofstream does not create missing directories, so the scratch directory has to exist
    // before the write.
    fs::create_directories(dir.path());
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the command reads it.
        std::ofstream(config) << toml;
    }
    const auto result = run({"--config", config, "--input", demoFile("amyloid_positive_template_noiseless.nii.gz"),
                             "--output", "o/p.nii", "--skip-normalization"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("[abetaindex] Processing failed: AbetaIndex currently supports only the AV45 tracer."),
              std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::exists(at("o/p.nii")));
}

}  // namespace
