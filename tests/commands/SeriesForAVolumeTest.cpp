#include "CommandRun.h"
#include "CommandTestImages.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kKit = RIDIZOVE_RUNTIME_DIR;

// A dynamic series given where a 3-D mask, template or atlas is expected,
// on the command line or in the configuration, is refused naming the file,
// as the commands refuse a series given as their input image, instead of
// being read as its first frame.
TEST(SeriesForAVolume, MasksTemplatesAndAtlasesAreRefusedNamingTheFile)
{
    TestSupport::TemporaryDirectory dir;
    const std::string input = dir.file("pet.nii.gz");
    CommandTestImages::writeVolume(input);
    const std::string series = dir.file("series.nii.gz");
    CommandTestImages::writeDynamic(series, 3);
    const std::string relativeSeries = fs::relative(series, kKit).string();
    const std::string ref = kKit + "/nii/voi_WhlCbl_2mm.nii";
    const std::string fillStates = kKit + "/assets/nii/fill_states/fs_FBP_";

    struct Case {
        std::vector<std::string> arguments;  // besides --input and --output
        std::string config;                  // TOML text; empty: the built-in settings
    };
    const Case cases[] = {
        {{"suvr", "--voi-mask", series, "--ref-mask", ref, "--skip-normalization"}, ""},
        {{"suvr", "--voi-mask", kKit + "/nii/voi_ctx_2mm.nii", "--ref-mask", series, "--skip-normalization"}, ""},
        {{"centiloid", "--skip-normalization"}, "[masks]\ncentiloid_voi = \"" + relativeSeries + "\"\n"},
        {{"fillstates", "--tracer", "fbp", "--skip-normalization"},
         "[masks]\nwhole_cerebral = \"nii/voi_WhlCbl_2mm.nii\"\n[fillstates.tracers.fbp]\nmean = \"" + series +
             "\"\nstd = \"" + fillStates + "std.nii.gz\"\nroi = \"" + fillStates + "meta_roi.nii\"\n"},
        {{"brain-extract", "--template-mask", series}, ""},
        {{"brain-parcellate", "--atlas", series}, ""},
        {{"brain-parcellate", "--intracranial-template", series}, ""},
    };
    for (const Case& c : cases) {
        const std::string what = c.arguments[0] + " " + c.arguments[1];
        SCOPED_TRACE(what);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin() + 1, {"--input", input, "--output", dir.file("out/result.nii.gz")});
        if (!c.config.empty()) {
            arguments.push_back("--config");
            arguments.push_back(dir.write("settings.toml", c.config));
        }
        const auto result = TestSupport::runRidizove(arguments, dir.path().string());
        EXPECT_EQ(result.exitCode, 1);
        const auto failures = CommandRun::linesStartingWith(
            result.err,
            "[" + c.arguments[0] + "] Processing failed: NIfTI file is 4-D with 3 volumes; a 3-D image is required: ");
        ASSERT_EQ(failures.size(), 1u) << result.err;
        EXPECT_EQ(failures[0].substr(failures[0].size() - 13), "series.nii.gz") << failures[0];
        fs::remove_all(dir.path() / "out");
    }
}

}  // namespace
