/*
 * Runs the program on the data kit's demo images in a scratch directory and compares what it
 * prints or writes to results.csv with the kit's truth file. Template-space copies go in with
 * --skip-normalization and must match closely, to 1e-4 in SUVr, while native-space copies are
 * normalized first and may differ by 5 Centiloid. Expected values come through trueSuvr and
 * demoTruth, and the fixture skips the tests when the images are absent.
 */
#include "metrics/DemoTruth.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRuntime(RIDIZOVE_RUNTIME_DIR);

double pibCentiloid(double suvr)
{
    // An SUVr of 2.0 gives about 92.8 Centiloid. The coefficients are float constants widened to
    // double, so they keep single-precision rounding.
    return static_cast<double>(93.7f) * suvr + static_cast<double>(-94.6f);
}

double trueSuvr(const std::string& demoCase)
{
    return MetricsTest::demoTruth(demoCase, "suvr_ctx_whole_cerebellum");
}

class DemoDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        // One image is looked for on behalf of the whole set; a skip in SetUp keeps the test body
        // from running.
        if (!fs::exists(kRuntime / "demo/tau_positive_template_noiseless.nii.gz")) {
            GTEST_SKIP() << "the data kit's demo images are not built";
        }
    }
    TestSupport::TemporaryDirectory dir;
};

// On the template-space copies the built-in masks give the true SUVr: the
// metric road itself adds nothing.
TEST_F(DemoDataTest, TemplateCopiesGiveTheTrueSuvr)
{
    fs::create_directories(dir.path() / "in");
    for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
        // The link's name becomes the file name in the results table, so the lookup below asks for
        // amyloid_negative.nii.gz and not for the longer source name.
        fs::create_symlink(kRuntime / "demo" / (std::string(demoCase) + "_template_noiseless.nii.gz"),
                           dir.path() / "in" / (std::string(demoCase) + ".nii.gz"));
    }
    const auto result = TestSupport::runRidizove(
        {"centiloid", "--input", "in", "--output", "out", "--batch", "--skip-normalization"}, dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto measured = MetricsTest::resultsColumn(MetricsTest::readFile(dir.path() / "out/results.csv"), "SUVr");
    ASSERT_EQ(measured.size(), 2u);
    for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
        SCOPED_TRACE(demoCase);
        const double suvr = std::stod(measured.at(std::string(demoCase) + ".nii.gz|Centiloid"));
        EXPECT_NEAR(suvr, trueSuvr(demoCase), 1e-4);
    }
}

// The native-space copy goes through the whole normalization; in debug mode
// its intermediate images are named from the output path.
// The tau demo's template copy: the CenTauRz regions give their true SUVr
// and FTP values.
TEST_F(DemoDataTest, TauTemplateCopyGivesTheTrueRegionalValues)
{
    fs::create_directories(dir.path() / "in");
    fs::create_symlink(kRuntime / "demo/tau_positive_template_noiseless.nii.gz", dir.path() / "in/tau.nii.gz");
    const auto result = TestSupport::runRidizove({"centaurz", "--input", "in", "--output", "out", "--batch",
                                                  "--skip-normalization", "--report-detailed-regions"},
                                                 dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const std::string table = MetricsTest::readFile(dir.path() / "out/results.csv");
    const auto suvr = MetricsTest::resultsColumn(table, "SUVr");
    // Both columns come from one table and share the same "file|metric" keys, so a row key built
    // once serves both lookups.
    const auto ftp = MetricsTest::resultsColumn(table, "FTP");
    EXPECT_NEAR(std::stod(suvr.at("tau.nii.gz|CenTauRz")), MetricsTest::demoTruth("tau_positive", "suvr_centaur"),
                1e-4);
    // Each pair holds the metric name in the results table and the matching key in the truth file.
    const std::pair<const char*, const char*> regions[] = {{"CenTauRz.MesialTemporal", "mesial_temporal"},
                                                           {"CenTauRz.MetaTemporal", "meta_temporal"},
                                                           {"CenTauRz.TemporoParietal", "temporo_parietal"},
                                                           {"CenTauRz.Frontal", "frontal"}};
    for (const auto& [metric, key] : regions) {
        SCOPED_TRACE(metric);
        const std::string row = std::string("tau.nii.gz|") + metric;
        EXPECT_NEAR(std::stod(suvr.at(row)), MetricsTest::demoTruth("tau_positive", "suvr_regions", key), 1e-4);
        // The FTP values are held to 1e-3, ten times the SUVr tolerance.
        EXPECT_NEAR(std::stod(ftp.at(row)), MetricsTest::demoTruth("tau_positive", "centaurz_ftp_regions", key), 1e-3);
    }
}

// The main road, single and batch: a scanner-space PET in, its Centiloid out,
// within 5 Centiloid of the truth for both demo cases.
TEST_F(DemoDataTest, NativeCopiesWithinFiveCentiloidSingleAndBatch)
{
    fs::create_directories(dir.path() / "in");
    for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
        const fs::path input = kRuntime / "demo" / (std::string(demoCase) + "_native.nii.gz");
        // The link keeps the _native name, from which the batch part below recovers the demo case.
        // Both links are in place before the batch runs.
        fs::create_symlink(input, dir.path() / "in" / input.filename());
        const auto result = TestSupport::runRidizove(
            {"centiloid", "--input", input.string(), "--output", std::string("single/") + demoCase + ".nii"},
            dir.path().string());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto at = result.out.find("  PiB: ");
        ASSERT_NE(at, std::string::npos) << result.out;
        // The offset 7 is the length of the label searched for, and stod stops after the number,
        // so the output that follows is ignored.
        EXPECT_NEAR(std::stod(result.out.substr(at + 7)), pibCentiloid(trueSuvr(demoCase)), 5.0) << demoCase;
    }

    const auto batch =
        TestSupport::runRidizove({"centiloid", "--batch", "--input", "in", "--output", "batch"}, dir.path().string());
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    std::ifstream table(dir.path() / "batch/results.csv");
    std::string line;
    std::getline(table, line);
    // The exact header fixes the column order that the loop relies on: cells[6] is PiB.
    ASSERT_EQ(line, "Filename,Metric,FBB,FBP,FMM,NAV,PiB,SUVr");
    int rows = 0;
    while (std::getline(table, line)) {
        std::vector<std::string> cells;
        std::stringstream fields(line);
        for (std::string cell; std::getline(fields, cell, ',');) {
            cells.push_back(cell);
        }
        // getline yields no cell after a trailing comma, so a row with an empty last column has 7
        // cells and fails here.
        ASSERT_EQ(cells.size(), 8u) << line;
        // For example, amyloid_negative_native.nii.gz is cut to amyloid_negative, the name used in
        // the truth file.
        const std::string demoCase = cells[0].substr(0, cells[0].find("_native"));
        EXPECT_NEAR(std::stod(cells[6]), pibCentiloid(trueSuvr(demoCase)), 5.0) << line;
        ++rows;
    }
    // Without this count a table holding only its header would pass, as the loop would check
    // nothing.
    EXPECT_EQ(rows, 2);
}

TEST_F(DemoDataTest, NativeNegativeWithinFiveCentiloid)
{
    const auto result =
        TestSupport::runRidizove({"centiloid", "--input", (kRuntime / "demo/amyloid_negative_native.nii.gz").string(),
                                  "--output", "out/n.nii", "--suvr", "--debug"},
                                 dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto at = result.out.find("  SUVr: ");
    ASSERT_NE(at, std::string::npos) << result.out;
    const double suvr = std::stod(result.out.substr(at + 8));
    // Both sides go through the same linear formula, so its constant cancels and 5 Centiloid
    // allows an SUVr difference of about 0.053.
    EXPECT_NEAR(pibCentiloid(suvr), pibCentiloid(trueSuvr("amyloid_negative")), 5.0);
    EXPECT_TRUE(fs::exists(dir.path() / "out/n.nii"));
    EXPECT_TRUE(fs::exists(dir.path() / "out/n_rigid.nii"));
}

}  // namespace
