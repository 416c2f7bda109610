/*
 * Calls loadConfigurationWithLogging on files made for each test and checks the settings it
 * returns together with what it prints. These calls go through load(), which captures stdout and
 * stderr around a single call. The last test runs a copied executable instead, because the search
 * it checks depends on where the executable lies. Throughout, a file that loads replaces the
 * built-in settings altogether, while one that cannot be read or parsed leaves them in force.
 */
#include "config/ConfigLoader.h"
#include "config/Configuration.h"

#include "support/KitCopy.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Set by the build. It has to equal the directory the configuration reports as the executable's,
// since the expected paths are built from it.
const std::string kDir = RIDIZOVE_RUNTIME_DIR;

// The report is compared character by character, so a changed built-in value, order or heading
// must be changed here too. Paths are plain joins, which is why temp_dir shows "/./tmp". The
// tracer parameters appear in key order as their stored text, such as -154.9.
std::string builtInReport()
{
    const std::string d = kDir;
    // One printed line per source line.
    // clang-format off
    return "\n=== Configuration Settings ===\n"
           "Executable Directory: " + d + "\n"
           "\n--- Model Paths ---\n"
           "rigid: " + d + "/models/registration/rigid.onnx\n"
           "affine_voxelmorph: " + d + "/models/registration/affine_voxelmorph.onnx\n"
           "affine_voxelmorph_inverse: " + d + "/models/registration/affine_voxelmorph.onnx\n"
           "abeta_decoupler: " + d + "/models/decouple/abeta.onnx\n"
           "tau_decoupler: " + d + "/models/decouple/tau.onnx\n"
           "\n--- Template Paths ---\n"
           "adni_pet_core: " + d + "/nii/ADNI_empty.nii\n"
           "padded: " + d + "/nii/paddedTemplate.nii\n"
           "\n--- Mask Paths ---\n"
           "cerebral_gray: " + d + "/nii/voi_CerebGry_2mm.nii\n"
           "centiloid_voi: " + d + "/nii/voi_ctx_2mm.nii\n"
           "whole_cerebral: " + d + "/nii/voi_WhlCbl_2mm.nii\n"
           "centaur_voi: " + d + "/nii/CenTauR.nii\n"
           "centaur_ref: " + d + "/nii/voi_CerebGry_tau_2mm.nii\n"
           "padded_brain: " + d + "/nii/padded_brain_mask.nii.gz\n"
           "padded_aparc_aseg: " + d + "/nii/adni_regions/padded_aparc_aseg.nii.gz\n"
           "\n--- Processing Parameters ---\n"
           "max_iter: 5\n"
           "ac_diff_threshold: 2\n"
           "temp_dir: " + d + "/./tmp\n"
           "\n--- Centiloid Parameters ---\n"
           "fbb.intercept: -154.9\n"
           "fbb.slope: 153.4\n"
           "fbp.intercept: -182.3\n"
           "fbp.slope: 175.4\n"
           "fmm.intercept: -121.2\n"
           "fmm.slope: 121.4\n"
           "nav.intercept: -87.6\n"
           "nav.slope: 85.2\n"
           "pib.intercept: -94.6\n"
           "pib.slope: 93.7\n"
           "=========================\n";
    // clang-format on
}

// What one load gives: the settings and the text of each stream, kept apart because status lines
// and error reasons go to different streams.
struct LoadOutput {
    std::shared_ptr<IConfiguration> config;
    std::string out;
    std::string err;
};

// With debug on, the settings report follows the status line. The label becomes the bracketed
// prefix of that line.
LoadOutput load(const std::string& path, bool debug = false, const std::string& label = "centiloid")
{
    // GoogleTest allows one capture per stream at a time, so both must be fetched again before
    // load() can be called anew; a test must not hold its own capture around it.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LoadOutput result;
    result.config = Pipeline::loadConfigurationWithLogging({path, debug, label});
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    return result;
}

TEST(ConfigLoader, BuiltInSettingsReportIsExact)
{
    // The name exists nowhere, so the search keeps it unchanged and it appears as given in both
    // messages.
    const auto result = load("no-such-config-file.toml", true);
    EXPECT_EQ(result.out, "[centiloid] Loading configuration from: no-such-config-file.toml"
                          " [FAILED] - using default configuration\n" +
                              builtInReport());
    EXPECT_EQ(result.err, "Error loading config file no-such-config-file.toml: Unable to open config file.\n");
}

TEST(ConfigLoader, LoadedFileReplacesEveryBuiltInValue)
{
    TestSupport::TemporaryDirectory dir;
    // Names just three settings, so whatever else the report shows comes from absent keys.
    const std::string path = dir.write("c.toml", "temp_dir = \"/nonexistent/tmp\"\n"
                                                 "[processing]\nac_diff_threshold = 2.5\n"
                                                 "[centiloid.tracers.pib]\nslope = 90.0\n");
    // An empty label is printed as [config].
    const auto result = load(path, true, "");
    const std::string d = kDir;
    // Model, template and mask keys the file leaves out join the directory with empty text and
    // print as the directory plus "/". max_iter falls to 0, not to the built-in 5, and a single
    // tracer line remains. The slope prints as stored text, 90.000000, while the threshold prints
    // as a number, 2.5. The absolute temp_dir is not joined to the directory.
    EXPECT_EQ(result.out, "[config] Loading configuration from: " + path +
                              " [SUCCESS]\n"
                              "\n=== Configuration Settings ===\n"
                              "Executable Directory: " +
                              d +
                              "\n"
                              "\n--- Model Paths ---\n"
                              "rigid: " +
                              d + "/\naffine_voxelmorph: " + d + "/\naffine_voxelmorph_inverse: " + d +
                              "/\n"
                              "abeta_decoupler: " +
                              d + "/\ntau_decoupler: " + d +
                              "/\n"
                              "\n--- Template Paths ---\n"
                              "adni_pet_core: " +
                              d + "/\npadded: " + d +
                              "/\n"
                              "\n--- Mask Paths ---\n"
                              "cerebral_gray: " +
                              d + "/\ncentiloid_voi: " + d + "/\nwhole_cerebral: " + d +
                              "/\n"
                              "centaur_voi: " +
                              d + "/\ncentaur_ref: " + d + "/\npadded_brain: " + d +
                              "/\n"
                              "padded_aparc_aseg: " +
                              d +
                              "/\n"
                              "\n--- Processing Parameters ---\n"
                              "max_iter: 0\n"
                              "ac_diff_threshold: 2.5\n"
                              "temp_dir: /nonexistent/tmp\n"
                              "\n--- Centiloid Parameters ---\n"
                              "pib.slope: 90.000000\n"
                              "=========================\n");
    EXPECT_EQ(result.err, "");
}

TEST(ConfigLoader, TomlValuesBecomeText)
{
    TestSupport::TemporaryDirectory dir;
    // One key for each kind of TOML value. The quoted key "a.b" is a single name that contains a
    // dot, not a table a with a key b.
    const std::string path =
        dir.write("c.toml", "x = 2.0\nn = -3\nflag = true\nwhen = 1979-05-27\ntiny = 0.0000001\n"
                            "\"a.b\" = \"quoted\"\n"
                            "mixed = [1, \"a\"]\nnumbers = [1, 2]\ntables = [{a = 1}]\nempty = []\n"
                            "[models]\nabeta_decoupler = [\"m1.onnx\", \"m2.onnx\"]\n");
    const auto config = load(path).config;
    // Floats are stored with six decimals: 2.0 becomes "2.000000", and 0.0000001 below loses its
    // value and becomes "0.000000".
    EXPECT_EQ(config->getString("x", "?"), "2.000000");
    EXPECT_EQ(config->getString("n", "?"), "-3");
    EXPECT_EQ(config->getString("flag", "?"), "true");
    EXPECT_EQ(config->getString("tiny", "?"), "0.000000");
    EXPECT_EQ(config->getString("a.b", "?"), "quoted");
    // Dates, arrays and arrays of tables leave no text behind, so getString returns the caller's
    // "?". The model list is absent here as well, because it can be reached only through
    // getModelPaths.
    for (const char* dropped : {"when", "mixed", "numbers", "tables", "empty", "models.abeta_decoupler"}) {
        EXPECT_EQ(config->getString(dropped, "?"), "?") << dropped;
    }
    const auto paths = config->getModelPaths("abeta_decoupler");
    // Stops the test before paths[1] is read from a shorter list.
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1], kDir + "/m2.onnx");
    // The single-path getter finds no text under a list key, so only the directory and the
    // separator remain.
    EXPECT_EQ(config->getModelPath("abeta_decoupler"), kDir + "/");
    EXPECT_TRUE(config->getModelPaths("mixed").empty());
}

struct FailureCase {
    std::string name;
    std::string content;  // empty: the file is not created
    bool succeeds;
    std::string errStart;
};

TEST(ConfigLoader, FileProblemsFallBackToBuiltIns)
{
    // A file holding nothing but a comment counts as loaded, and so does one with a single
    // setting; neither gets the built-ins back.
    const FailureCase cases[] = {
        {"missing.toml", "", false, "Error loading config file "},
        {"directory", "", false, "Error loading config file "},
        {"syntax.toml", "[processing\nmax_iter = 5\n", false, "Error parsing TOML config file "},
        {"badvalue.toml", "x = \n", false, "Error parsing TOML config file "},
        {"comments.toml", "# only a comment\n", true, ""},
        {"onlymax.toml", "[processing]\nmax_iter = 5\n", true, ""},
    };
    for (const auto& c : cases) {
        TestSupport::TemporaryDirectory dir;
        const std::string path = c.content.empty() ? dir.file(c.name) : dir.write(c.name, c.content);
        // Its content is empty, so nothing was written at this path and the name is free for a
        // directory, which exists but cannot be read as a file.
        if (c.name == "directory") {
            std::filesystem::create_directory(path);
        }
        const auto result = load(path);
        const std::string status = c.succeeds ? " [SUCCESS]\n" : " [FAILED] - using default configuration\n";
        EXPECT_EQ(result.out, "[centiloid] Loading configuration from: " + path + status) << c.name;
        // Only the start is compared, since the rest depends on the path and the parser. An empty
        // errStart matches any text.
        EXPECT_EQ(result.err.rfind(c.errStart, 0), 0u) << c.name << ": " << result.err;
        // One built-in path tells which settings are in force: after a successful load it is gone
        // and gives the directory plus "/", after a failure it is back in full.
        const std::string rigid = result.config->getModelPath("rigid");
        EXPECT_EQ(rigid, c.succeeds ? kDir + "/" : kDir + "/models/registration/rigid.onnx") << c.name;
    }
}

// A --config name that is no file of the working directory is found in
// assets/configs beside the executable, and loaded. The run is of a copy of
// the executable, so the file made for it never enters the build's own kit.
TEST(ConfigLoader, FindsTheFileBesideTheExecutable)
{
    const TestSupport::KitCopy kit({});
    const std::string name = "loader-test-only.toml";
    const std::string found = kit.file("assets/configs/" + name);
    // Opening an output stream does not create missing folders, so the parent has to exist first.
    std::filesystem::create_directories(std::filesystem::path(found).parent_path());
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the executable starts.
    std::ofstream(found) << "[processing]\nmax_iter = 7\n";
    // An empty working directory, so the name cannot be found there and the search has to go on to
    // the kit.
    const TestSupport::TemporaryDirectory work;

    // The input image is never created. The test looks only at what is printed about the
    // configuration, not at how the run ends.
    const auto result = kit.run(
        {"centiloid", "--debug", "--config", name, "--input", work.file("pet.nii"), "--output", work.file("out.nii")},
        work.path().string());

    EXPECT_EQ(result.out.rfind("[centiloid] Loading configuration from: " + found + " [SUCCESS]\n", 0), 0u)
        << result.out;
    // The leading line break ties the match to a whole line; 7 comes from the file, where the
    // built-in value is 5.
    EXPECT_NE(result.out.find("\nmax_iter: 7\n"), std::string::npos) << result.out;
    // A name that is found nowhere is kept as it is.
    EXPECT_EQ(Configuration::findConfigFile("/absent/abs.toml"), "/absent/abs.toml");
}

}  // namespace
