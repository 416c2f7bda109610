#include "CommandRun.h"
#include "core/FileText.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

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
}

}  // namespace
