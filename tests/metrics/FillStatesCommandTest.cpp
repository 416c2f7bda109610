/*
 * Runs the fillstates command on the kit's demo images and checks exit codes, printed text and
 * saved files. The measure helper makes one successful run and returns the printed fraction with
 * the count of ones in the saved map, which together give the number of voxels examined. The other
 * tests cover the order of the messages, the options refused while parsing, and failures during
 * processing, where the normalized image may stay but no map may appear.
 */
#include "common/NiftiIO.h"
#include "metrics/DemoTruth.h"
#include "metrics/KitCommandTest.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const fs::path kRuntime = MetricsTest::kitDirectory();
using MetricsTest::demoFile;

// Runs in a scratch directory without config.toml: the kit's built-in
// fill-states templates and masks apply unless a test names a file.
class FillStatesCommandTest : public MetricsTest::KitCommandTest {
protected:
    FillStatesCommandTest() : KitCommandTest("fillstates") {}

    // The fraction of a run's block, and the number of voxels its map marks.
    struct Measured {
        // Stays at -1, outside the range of a share, when the output has no line for the tracer,
        // so the comparison with the truth fails.
        double fraction = -1.0;
        double marked = 0.0;
    };

    Measured measure(const std::string& demoCase, const std::string& tracer) const
    {
        const auto result = run({"--tracer", tracer, "--input", demoFile(demoCase + "_template_noiseless.nii.gz"),
                                 "--output", "o/" + demoCase + ".nii.gz", "--skip-normalization", "--suvr"});
        // This is EXPECT because gtest's ASSERT returns without a value, which a function
        // returning Measured cannot do.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        Measured measured;
        std::string key = tracer;
        for (char& c : key) {
            // toupper is undefined for most negative values, so the character goes through
            // unsigned char first.
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        const auto line = result.out.find("  " + key + ": ");
        if (line != std::string::npos) {
            // The label is two spaces, the key, a colon and a space: for FBP that is 3 + 4 = 7
            // characters before the number.
            measured.fraction = std::stod(result.out.substr(line + key.size() + 4));
        }
        // The map's name replaces the whole .nii.gz ending of the output, not just .gz, with
        // _fill_states_map.nii.gz.
        const auto map = Common::nifti::loadImage(at("o/" + demoCase + "_fill_states_map.nii.gz").string());
        for (std::size_t i = 0; i < map->GetPixelContainer()->Size(); ++i) {
            measured.marked += map->GetBufferPointer()[i];
        }
        return measured;
    }
};

// A compressed output gets its map beside it as out/p_fill_states_map.nii.gz,
// saved before the block is printed; the map is 0/1 on the image's grid.
TEST_F(FillStatesCommandTest, MapBesideACompressedOutput)
{
    const std::string input = demoFile("amyloid_positive_template_noiseless.nii.gz");
    const auto result =
        run({"--tracer", "fbp", "--input", input, "--output", "o/p.nii.gz", "--skip-normalization", "--suvr"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // One expected string spans the messages, so the test also fixes their order: map saved, image
    // saved, then the results block, with nothing in between.
    const std::string start = "[fillstates] Fill-states mask saved to o/p_fill_states_map.nii.gz\n"
                              "\n[fillstates] Spatial normalization complete. Normalized image saved to o/p.nii.gz\n"
                              "\n=== Refactor FillStates Results ===\nMetric: FillStates\n  FBP: ";
    const auto found = result.out.find(start);
    ASSERT_NE(found, std::string::npos) << result.out;
    // The search starts at the block found above, so the SUVr and completion lines must follow it.
    // SUVr is 0 here because the metric reports its result as a fraction under the tracer's key.
    EXPECT_NE(result.out.find("\n  SUVr: 0\n[fillstates] Processing completed successfully.\n", found),
              std::string::npos)
        << result.out;

    const auto map = Common::nifti::loadImage(at("o/p_fill_states_map.nii.gz").string());
    const auto saved = Common::nifti::loadImage(at("o/p.nii.gz").string());
    EXPECT_EQ(map->GetLargestPossibleRegion(), saved->GetLargestPossibleRegion());
    EXPECT_EQ(map->GetLargestPossibleRegion().GetSize()[1], 95u);
    EXPECT_EQ(map->GetOrigin(), saved->GetOrigin());
    EXPECT_EQ(map->GetDirection(), saved->GetDirection());
    for (std::size_t i = 0; i < map->GetPixelContainer()->Size(); ++i) {
        const float v = map->GetBufferPointer()[i];
        // ASSERT ends the test at the first bad value, which avoids a failure message for each
        // voxel.
        ASSERT_TRUE(v == 0.0f || v == 1.0f) << v;
    }
}

// The noiseless copies give the kit's fractions, to two voxels' worth; the
// positive amyloid copy fills more than the negative one.
TEST_F(FillStatesCommandTest, NoiselessCopiesGiveTheKitTruth)
{
    struct Case {
        const char* demoCase;
        const char* tracer;
        const char* key;
    };
    const Case cases[] = {
        {"amyloid_negative", "fbp", "FBP"}, {"amyloid_positive", "fbp", "FBP"}, {"tau_positive", "ftp", "FTP"}};
    std::map<std::string, double> fractions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.demoCase);
        const Measured measured = measure(c.demoCase, c.tracer);
        const double truth = MetricsTest::demoTruth(c.demoCase, "fill_states", c.key);
        // The examined voxels number marked / fraction; a voxel's worth is one over that.
        const double voxel = measured.marked > 0 ? measured.fraction / measured.marked : 1e-4;
        // For example, 50 marked voxels and a fraction of 0.25 mean 200 examined, so one voxel is
        // worth 0.005 and the tolerance is just over 0.01. With nothing marked there is no such
        // quotient, and 1e-4 stands in for a voxel's worth.
        EXPECT_NEAR(measured.fraction, truth, 2.0 * voxel + 1e-6);
        fractions[c.demoCase] = measured.fraction;
    }
    // Fractions are shares of 1, so the positive case must lead by more than 50 percentage points.
    EXPECT_GT(fractions["amyloid_positive"], fractions["amyloid_negative"] + 0.5);
}

// Parse errors come before the configuration is loaded.
TEST_F(FillStatesCommandTest, OptionsRefusedWhileParsing)
{
    const std::string input = demoFile("amyloid_positive_template_noiseless.nii.gz");
    // In turn: no tracer, a tracer in upper case, --batch, and --bids. The command line refuses
    // upper case although the calculator itself accepts it.
    const std::vector<std::vector<std::string>> cases = {
        {"--input", input, "--output", "o/p.nii"},
        {"--tracer", "FBP", "--input", input, "--output", "o/p.nii"},
        {"--tracer", "fbp", "--batch", "--input", input, "--output", "o/p.nii"},
        {"--tracer", "fbp", "--bids", "sub", "--input", input, "--output", "o/p.nii"},
    };
    for (const auto& arguments : cases) {
        SCOPED_TRACE(arguments[1]);
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        // rfind from position 0 can match only at the start, so the error text must begin with
        // this label.
        EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
        EXPECT_EQ(result.out.find("Loading configuration"), std::string::npos);
        EXPECT_FALSE(fs::exists(at("o")));
    }
}

// Bad configurations and inputs: the labelled failure, exit code 1, and no
// map; the normalized image stays when the failure comes after its save.
TEST_F(FillStatesCommandTest, BadInputs)
{
    const std::string input = demoFile("amyloid_positive_template_noiseless.nii.gz");
    const std::string masks = "[masks]\nwhole_cerebral = \"nii/voi_WhlCbl_2mm.nii\"\n";
    // This fragment ends inside the tracer's table and has no roi, so cases append their own roi
    // line. In TOML a key belongs to the last table opened, so no other table may come between.
    const std::string fbp = "[fillstates.tracers.fbp]\nmean = \"assets/nii/fill_states/fs_FBP_mean.nii.gz\"\n"
                            "std = \"assets/nii/fill_states/fs_FBP_std.nii.gz\"\n";
    struct Case {
        const char* name;
        std::string toml;
        std::string input;
        std::string message;
        bool imageSaved;
    };
    const std::string nanReference = at("nan.nii.gz").string();
    // The message expected for this file is the non-positive one, whereas the calculator's own
    // test expects "not a finite number" for a NaN reference voxel.
    MetricsTest::writeDemoWithRegion(nanReference, "nii/voi_WhlCbl_2mm.nii", std::numeric_limits<float>::quiet_NaN());
    // The kit's region of interest moved far beside the image: no voxel of it
    // lies on the image's grid.
    const auto roi = Common::nifti::loadImage((kRuntime / "assets/nii/fill_states/fs_FBP_meta_roi.nii").string());
    auto origin = roi->GetOrigin();
    // Only the origin moves, by 10000 mm along x; the voxel values stay, so the region differs
    // from the kit's in position alone.
    origin[0] += 10000.0;
    roi->SetOrigin(origin);
    const std::string roiBeside = at("roi-beside.nii").string();
    Common::nifti::saveImage(roi, roiBeside);
    // The messages for missing files name paths below kRuntime: relative names in the
    // configuration resolve there, not against the scratch directory. Only the 4-D input fails
    // before the normalized image is saved.
    const Case cases[] = {
        {"region of interest beside the image's grid", masks + fbp + "roi = \"" + roiBeside + "\"\n", input,
         "Fill-states region of interest has no voxel to examine on the image's grid for tracer 'fbp'.", true},
        {"no keys for the tracer", masks, input,
         "Missing fillstates configuration for tracer 'fbp'. Please set fillstates.tracers.fbp.mean/std/roi in "
         "config.",
         true},
        {"region of interest missing", masks + fbp + "roi = \"assets/nii/fill_states/none.nii\"\n", input,
         "Cannot open NIfTI file: " + (kRuntime / "assets/nii/fill_states/none.nii").string(), true},
        {"reference mask without a voxel equal to 1",
         "[masks]\nwhole_cerebral = \"assets/nii/fill_states/fs_FBP_std.nii.gz\"\n" + fbp +
             "roi = \"assets/nii/fill_states/fs_FBP_meta_roi.nii\"\n",
         input, "Reference region mean is non-positive for fill-states.", true},
        {"reference mask missing",
         "[masks]\nwhole_cerebral = \"nii/none.nii\"\n" + fbp +
             "roi = \"assets/nii/fill_states/fs_FBP_meta_roi.nii\"\n",
         input, "Cannot open NIfTI file: " + (kRuntime / "nii/none.nii").string(), true},
        {"4-D input", "", demoFile("amyloid_positive_dynamic_4d.nii.gz"), "Input image must be a 3-D volume", false},
        {"NaN voxels over the reference region", "", nanReference,
         "Reference region mean is non-positive for fill-states.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Files left by the previous case would falsify the existence checks below.
        fs::remove_all(at("o"));
        std::vector<std::string> arguments{
            "--tracer", "fbp", "--input", c.input, "--output", "o/p.nii.gz", "--skip-normalization"};
        // An empty text means no --config, so the built-in templates and masks apply.
        if (!c.toml.empty()) {
            arguments.push_back("--config");
            arguments.push_back(dir.write("c.toml", c.toml));
        }
        const auto result = run(arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("[fillstates] Processing failed: " + c.message), std::string::npos) << result.err;
        EXPECT_EQ(fs::exists(at("o/p.nii.gz")), c.imageSaved);
        EXPECT_FALSE(fs::exists(at("o/p_fill_states_map.nii.gz")));
    }
}

}  // namespace
