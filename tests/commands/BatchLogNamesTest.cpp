#include "CommandRun.h"
#include "common/NiftiIO.h"
#include "core/FileText.h"
#include "metrics/RegionScene.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A batch over a folder whose name and files' names hold control characters:
// its log keeps one line per entry and shows each name with its escapes,
// in the entries, in the header and in the failure messages that quote them.
TEST(BatchLogNames, ControlCharactersInFolderAndFileNamesKeepEachEntryOnOneLine)
{
    TestSupport::TemporaryDirectory dir;
    const auto in = dir.path() / "in\ndir";
    const auto out = dir.path() / "out";
    // Neither is a NIfTI file: each fails fast, and is still logged.
    dir.write("in\ndir/bad\nname.nii", "not an image\n");
    dir.write("in\ndir/tab\tname.nii.gz", "x");

    const auto result = TestSupport::runRidizove(
        {"centiloid", "--input", in.string(), "--output", out.string(), "--batch", "--config", dir.file("absent.toml")},
        dir.path().string());
    EXPECT_EQ(result.exitCode, 1) << result.err;

    const std::string escapedIn = (dir.path() / "in\\ndir").string();
    const std::vector<std::string> lines = CommandRun::lines(RunnerTesting::readFile(out / "batch_info.txt"));
    ASSERT_EQ(lines.size(), 10u) << RunnerTesting::readFile(out / "batch_info.txt");
    EXPECT_EQ(lines[4], "Input Directory: " + escapedIn);
    const struct {
        std::string logged;
        const std::string& entry;
    } entries[] = {{"bad\\nname.nii", lines[6]}, {"tab\\tname.nii.gz", lines[7]}};
    for (const auto& e : entries) {
        SCOPED_TRACE(e.logged);
        const std::string start = "Failed: " + e.logged + " - ";
        EXPECT_EQ(e.entry.rfind(start, 0), 0u) << e.entry;
        // The message names the file by its path, escaped the same way.
        EXPECT_NE(e.entry.find(escapedIn + "/" + e.logged, start.size()), std::string::npos) << e.entry;
        EXPECT_TRUE(std::none_of(e.entry.begin(), e.entry.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20;
        })) << e.entry;
    }
    EXPECT_EQ(lines[9], "Processed: 2, Succeeded: 0, Failed: 2");

    // The console's lines show the names and messages as the log does.
    const std::vector<std::string> failed = CommandRun::linesStartingWith(result.err, "[centiloid][batch] Failed ");
    ASSERT_EQ(failed.size(), 2u) << result.err;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(entries[i].logged);
        const std::string start = "Failed: " + entries[i].logged + " - ";
        EXPECT_EQ(failed[i], "[centiloid][batch] Failed " + entries[i].logged + ": " +
                                 entries[i].entry.substr(std::min(start.size(), entries[i].entry.size())));
    }
}

// A batch whose input succeeds under a name with a line break: its console
// line is one line, the name escaped.
TEST(BatchLogNames, ConsoleLinesOfAControlCharacterNameStayOneLine)
{
    TestSupport::TemporaryDirectory dir;
    const MetricsTest::RegionScene scene(dir.path().string(), 3.0f, 2.0f);
    dir.write("in/bad\nname.nii", "not an image\n");
    Common::nifti::saveImage(scene.image, dir.file("in/good\nname.nii"));

    const auto result = TestSupport::runRidizove({"suvr", "--input", dir.file("in"), "--output", dir.file("out"),
                                                  "--batch", "--voi-mask", scene.voiMaskPath, "--ref-mask",
                                                  scene.refMaskPath, "--skip-normalization"},
                                                 dir.path().string());

    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(CommandRun::linesStartingWith(result.out, "[suvr][batch] "),
              std::vector<std::string>{"[suvr][batch] Processed good\\nname.nii"})
        << result.out;
    const std::vector<std::string> failed = CommandRun::linesStartingWith(result.err, "[suvr][batch] ");
    ASSERT_EQ(failed.size(), 1u) << result.err;
    EXPECT_EQ(failed[0].rfind("[suvr][batch] Failed bad\\nname.nii: ", 0), 0u) << failed[0];
    EXPECT_NE(failed[0].find(dir.file("in/bad\\nname.nii")), std::string::npos) << failed[0];
    for (const auto& text : {result.out, result.err}) {
        for (const auto& line : CommandRun::lines(text)) {
            EXPECT_EQ(line.rfind("name.nii", 0), std::string::npos) << text;
        }
    }
}

}  // namespace
