#include "common/RunFile.h"

#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using Common::fs::overwriteRefusal;
using Common::fs::RunFile;
using Common::fs::sameImage;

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

// Writing either name of a header/image pair writes both files, and reading
// either reads both: the two names are one image, compressed or not.
TEST(RunFile, BothNamesOfAHeaderImagePairAreOneImage)
{
    const TestSupport::TemporaryDirectory dir;
    dir.write("scan.hdr", "header");
    dir.write("scan.img", "voxels");
    std::filesystem::create_symlink(dir.file("scan.hdr"), dir.path() / "link.hdr");
    const struct {
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"scan.hdr", "scan.img", true},    {"scan.img", "scan.hdr", true},
        {"scan.hdr", "scan.img.gz", true}, {"scan.hdr.gz", "scan.img", true},
        {"SCAN.IMG", "SCAN.HDR", true},    {"link.hdr", "scan.img", true},  // through a link to the pair's header
        {"scan.nii", "scan.img", false},   {"scan.nii", "scan.nii.gz", false},
        {"scan.hdr", "other.img", false},  {"scan.img", "", false},
    };
    for (const auto& c : cases) {
        const std::string a = dir.file(c.a);
        const std::string b = c.b.empty() ? std::string() : dir.file(c.b);
        EXPECT_EQ(sameImage(a, b), c.same) << c.a << " and " << c.b;
    }
}

// An image output the writer cannot take is refused before any work; a file
// that is no image (a table), or is not asked for, is not.
TEST(RunFile, ImageOutputsMustHaveANameTheWriterTakes)
{
    const std::vector<RunFile> inputs = {{"input path", "/data/in.hdr"}};
    const std::string rule = " must end in .nii or .nii.gz (or .hdr for a header/image pair): ";
    const struct {
        std::vector<RunFile> outputs;
        std::string refusal;
    } cases[] = {
        {{{"output path", "/out/a.nii", true}}, ""},
        {{{"output path", "/out/a.nii.gz", true}}, ""},
        {{{"output path", "/out/a.hdr", true}}, ""},
        {{{"output path", "/out/a.nii", true}, {"motion output path", "/out/motion.tsv"}}, ""},
        {{{"output path", "/out/a.nii", true}, {"corrected dynamic path", "", true}}, ""},
        {{{"output path", "/dev/full", true}}, "The output path" + rule + "/dev/full"},
        {{{"output path", "/out/a.img", true}}, "The output path" + rule + "/out/a.img"},
        {{{"output path", "/out/a.NII", true}}, "The output path" + rule + "/out/a.NII"},
        // A name with no stem leaves none for the names derived from it; its
        // ending is the one taken, so the stem is what the refusal names.
        {{{"output path", "/out/.nii", true}}, "The output path has no stem before .nii: /out/.nii"},
        {{{"output path", ".nii.gz", true}}, "The output path has no stem before .nii.gz: .nii.gz"},
        {{{"output path", "/out/.hdr", true}}, "The output path has no stem before .hdr: /out/.hdr"},
        {{{"output path", "/out/.NII", true}}, "The output path" + rule + "/out/.NII"},
        {{{"output path", "/out/.nii.gz/", true}}, "The output path" + rule + "/out/.nii.gz/"},
        {{{"output path", "/out/..nii", true}}, ""},
        {{{"output path", "/out/a.nii", true}, {"corrected dynamic path", "/out/b.tsv", true}},
         "The corrected dynamic path" + rule + "/out/b.tsv"},
        // The image the output would replace is the graver fault.
        {{{"output path", "/data/in.img", true}}, "The output path must differ from the input path: /data/in.img"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overwriteRefusal(inputs, c.outputs), c.refusal);
    }
}

// Replacing a link on the way to an input (a link in a chain, a linked
// folder) leaves the input's path leading elsewhere: any output that names
// one is refused, naming the input's role; a new file beside them is not.
TEST(RunFile, OutputsMayReplaceNoLinkOnTheWayToAnInput)
{
    const TestSupport::TemporaryDirectory dir;
    dir.write("real/t.nii", "scan");
    std::filesystem::create_directory_symlink("real", dir.path() / "folder");
    std::filesystem::create_symlink("folder/t.nii", dir.path() / "middle.nii");
    std::filesystem::create_symlink("middle.nii", dir.path() / "c1.nii");
    const std::vector<RunFile> inputs = {{"templates.padded path", dir.file("c1.nii")}};
    const struct {
        std::string output;
        bool refused;
    } cases[] = {
        {"middle.nii", true}, {"folder", true},      {"real/t.nii", true},
        {"c1.nii", true},     {"real/u.nii", false}, {"other.nii", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overwriteRefusal(inputs, {{"output path", dir.file(c.output)}}),
                  c.refused ? "The output path must differ from the templates.padded path: " + dir.file(c.output) : "")
            << c.output;
    }
}

}  // namespace
