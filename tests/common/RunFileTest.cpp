#include "common/RunFile.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Common::fs::overwriteRefusal;
using Common::fs::RunFile;

// The first output that names an input or an earlier output is refused in
// the words of both roles; missing (empty) files are no files of the run.
TEST(RunFile, OverwriteRefusalNamesTheFirstOutputThatReplacesAFileOfTheRun)
{
    const TestSupport::TemporaryDirectory dir;
    const std::string input = dir.write("in.nii", "scan");
    std::filesystem::create_symlink(input, dir.path() / "link.nii");
    const std::string out = dir.file("out.nii");
    const std::string mask = dir.file("mask.nii");
    const std::vector<RunFile> inputs = {{"input path", input}, {"configuration path", ""}};

    const struct {
        std::vector<RunFile> outputs;
        std::string refusal;
    } cases[] = {
        {{{"output path", out}, {"brain mask path", mask}}, ""},
        {{{"output path", out}, {"brain mask path", ""}}, ""},
        {{{"output path", input}}, "The output path must differ from the input path: " + input},
        {{{"output path", dir.file("link.nii")}},
         "The output path must differ from the input path: " + dir.file("link.nii")},
        {{{"output path", out}, {"brain mask path", out}},
         "The brain mask path must differ from the output path: " + out},
        {{{"output path", out}, {"brain mask path", dir.file("./out.nii")}, {"map path", input}},
         "The brain mask path must differ from the output path: " + dir.file("./out.nii")},
        {{{"output path", out}, {"map path", input}, {"brain mask path", out}},
         "The map path must differ from the input path: " + input},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overwriteRefusal(inputs, c.outputs), c.refusal);
    }
}

}  // namespace
