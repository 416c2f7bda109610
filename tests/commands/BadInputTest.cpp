#include "CommandRun.h"
#include "CommandTestImages.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Inputs a preparation command cannot use: each run ends with the command's
// labelled failure line and exit code 1, and leaves no output file.
TEST(PreparationCommandBadInput, EndsWithTheLabelledFailureLineAndNoOutput)
{
    struct Case {
        std::string what;
        std::function<std::string(const TestSupport::TemporaryDirectory&)> makeInput; // returns the input path
        std::string config; // TOML text; empty: the built-in settings
        std::string message; // start of the text after "Processing failed: "
    };
    const auto volume = [](const TestSupport::TemporaryDirectory& dir) {
        const std::string path = dir.file("pet.nii.gz");
        CommandTestImages::writeVolume(path);
        return path;
    };
    const Case cases[] = {
        {"missing input", [](const auto& dir) { return dir.file("absent.nii"); }, "", ""},
        {"not NIfTI", [](const auto& dir) { return dir.write("text.nii", "not an image\n"); }, "", ""},
        {"4-D image",
         [](const auto& dir) {
             const std::string path = dir.file("dynamic.nii.gz");
             CommandTestImages::writeDynamic(path, 3);
             return path;
         },
         "", "Input image is 4-D"},
        {"model missing", volume, "[models]\nrigid = \"models/registration/absent.onnx\"\n",
         "Failed to load rigid registration model."},
        {"template missing", volume,
         "[models]\nrigid = \"models/registration/rigid.onnx\"\n"
         "affine_voxelmorph = \"models/registration/affine_voxelmorph.onnx\"\n"
         "[templates]\npadded = \"nii/absent.nii\"\n",
         ""},
    };
    for (const std::string command : {"normalize", "rigid"}) {
        for (const auto& c : cases) {
            TestSupport::TemporaryDirectory dir;
            const std::string input = c.makeInput(dir);
            const std::string output = dir.file("results/out.nii.gz");
            std::vector<std::string> args{command, "--input", input, "--output", output};
            if (!c.config.empty()) {
                args.push_back("--config");
                args.push_back(dir.write("settings.toml", c.config));
            }
            const auto result = TestSupport::runRidizove(args, dir.path().string());
            const std::string what = command + ", " + c.what;
            EXPECT_EQ(result.exitCode, 1) << what;
            const std::string failed = "[" + command + "] Processing failed: ";
            const auto failures = CommandRun::linesStartingWith(result.err, failed);
            ASSERT_EQ(failures.size(), 1u) << what << ": " << result.err;
            EXPECT_EQ(failures[0].rfind(failed + c.message, 0), 0u) << what << ": " << failures[0];
            EXPECT_TRUE(CommandRun::linesStartingWith(result.err, "Error: ").empty()) << what;
            EXPECT_EQ(CommandRun::linesStartingWith(result.out, "[" + command + "] Starting processing: ").size(), 1u)
                << what;
            EXPECT_EQ(result.out.find("complete"), std::string::npos) << what;
            EXPECT_FALSE(std::filesystem::exists(output)) << what;
        }
    }
}

} // namespace
