#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const fs::path kRuntime(RIDIZOVE_RUNTIME_DIR);

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The true SUVr (cortex over whole cerebellum) of a demo case, from the kit's
// truth file.
double trueSuvr(const std::string& demoCase)
{
    const std::string truth = readFile(kRuntime / "demo/truth.json");
    const auto at = truth.find("\"suvr_ctx_whole_cerebellum\"", truth.find("\"" + demoCase + "\""));
    return std::stod(truth.substr(truth.find(':', at) + 1));
}

double pibCentiloid(double suvr)
{
    return static_cast<double>(93.7f) * suvr + static_cast<double>(-94.6f);
}

// SUVr column of each row of a results table, by file name.
std::map<std::string, double> suvrByFile(const std::string& table)
{
    std::map<std::string, double> values;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // header
    while (std::getline(lines, line)) {
        values[line.substr(0, line.find(','))] = std::stod(line.substr(line.rfind(',') + 1));
    }
    return values;
}

class DemoCentiloidTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::exists(kRuntime / "demo/truth.json")) {
            GTEST_SKIP() << "the data kit's demo images are not built";
        }
    }
    TestSupport::TemporaryDirectory dir;
};

// On the template-space copies the built-in masks give the true SUVr: the
// metric road itself adds nothing.
TEST_F(DemoCentiloidTest, TemplateCopiesGiveTheTrueSuvr)
{
    fs::create_directories(dir.path() / "in");
    for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
        fs::create_symlink(kRuntime / "demo" / (std::string(demoCase) + "_template_noiseless.nii.gz"),
                           dir.path() / "in" / (std::string(demoCase) + ".nii.gz"));
    }
    const auto result = TestSupport::runRidizove(
        {"centiloid", "--input", "in", "--output", "out", "--batch", "--skip-normalization"}, dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;

    const auto measured = suvrByFile(readFile(dir.path() / "out/results.csv"));
    ASSERT_EQ(measured.size(), 2u);
    for (const char* demoCase : {"amyloid_negative", "amyloid_positive"}) {
        SCOPED_TRACE(demoCase);
        const double suvr = measured.at(std::string(demoCase) + ".nii.gz");
        EXPECT_NEAR(suvr, trueSuvr(demoCase), 1e-4);
    }
}

// The native-space copy goes through the whole normalization; in debug mode
// its intermediate images are named from the output path.
TEST_F(DemoCentiloidTest, NativeNegativeWithinFiveCentiloid)
{
    const auto result = TestSupport::runRidizove(
        {"centiloid", "--input", (kRuntime / "demo/amyloid_negative_native.nii.gz").string(), "--output", "out/n.nii",
         "--suvr", "--debug"},
        dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto at = result.out.find("  SUVr: ");
    ASSERT_NE(at, std::string::npos) << result.out;
    const double suvr = std::stod(result.out.substr(at + 8));
    EXPECT_NEAR(pibCentiloid(suvr), pibCentiloid(trueSuvr("amyloid_negative")), 5.0);
    EXPECT_TRUE(fs::exists(dir.path() / "out/n.nii"));
    EXPECT_TRUE(fs::exists(dir.path() / "out/n_rigid.nii"));
}

}  // namespace
