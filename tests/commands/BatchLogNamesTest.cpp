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

// The console lines that echo a file name or the command line show their
// control characters as the batch log does: the failure line of a
// preparation batch input's own run, and the starting line of every run,
// single or batch. An ordinary name reads as it is.
TEST(BatchLogNames, FailureAndStartingLinesShowControlCharactersAsTheLogDoes)
{
    const struct {
        const char* what;
        std::string name;
        std::string shown;
    } names[] = {
        {"tab", "a\tb.nii", "a\\tb.nii"},
        {"escape",
         "a\x1b"
         "b.nii",
         "a\\x1bb.nii"},
        {"delete",
         "a\x7f"
         "b.nii",
         "a\\x7fb.nii"},
        {"line break", "a\nb.nii", "a\\nb.nii"},
        {"ordinary", "a b.nii", "a b.nii"},
    };
    const struct {
        std::vector<std::string> words;
        std::string failure;  // the text before the input's path on its own failure line
    } batches[] = {
        {{"rigid"}, "Not a NIfTI file (too short for a header): "},
        {{"adni-pet-core", "--tracer", "abeta", "--level", "2"},
         "Input is too short to contain a valid NIfTI header: "},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.what);
        // The arguments with the name as the console shows it.
        const auto shown = [&n](std::vector<std::string> args) {
            for (auto& word : args) {
                for (auto at = word.find(n.name); at != std::string::npos;
                     at = word.find(n.name, at + n.shown.size())) {
                    word.replace(at, n.name.size(), n.shown);
                }
            }
            return CommandRun::commandLineOf(args);
        };
        for (const auto& batch : batches) {
            const std::string& command = batch.words.front();
            SCOPED_TRACE(command);
            TestSupport::TemporaryDirectory dir;
            dir.write("in/" + n.name, "not an image\n");
            std::vector<std::string> args = batch.words;
            for (const std::string& word : {std::string("--batch"), std::string("--input"), dir.file("in"),
                                            std::string("--output"), dir.file("out " + n.name)}) {
                args.push_back(word);
            }
            const auto result = TestSupport::runRidizove(args, dir.path().string());
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_EQ(
                CommandRun::linesStartingWith(result.out, "[" + command + "] Starting batch processing of "),
                std::vector<std::string>{"[" + command + "] Starting batch processing of 1 files: " + shown(args)});
            EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[" + command + "] Processing failed: "),
                      std::vector<std::string>{"[" + command + "] Processing failed: " + batch.failure +
                                               dir.file("in/" + n.shown)});
        }
        for (const std::string command : {"centiloid", "rigid"}) {
            SCOPED_TRACE(command);
            TestSupport::TemporaryDirectory dir;
            const std::vector<std::string> args{command, "--input", dir.file(n.name), "--output", dir.file("out.nii")};
            const auto result = TestSupport::runRidizove(args, dir.path().string());
            EXPECT_EQ(CommandRun::linesStartingWith(result.out, "[" + command + "] Starting processing: "),
                      std::vector<std::string>{"[" + command + "] Starting processing: " + shown(args)});
        }
    }
}

}  // namespace
