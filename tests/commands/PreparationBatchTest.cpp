/*
 * Runs a batch of inputs in process over a temporary tree and checks the exit code, both output
 * streams, the files left behind and the lines of the log. The fixture replaces the real
 * processing step with one that writes the input's path into the output file, so the content shows
 * which input produced it. A test first lays out files below "in" and "out" and fills the pattern
 * and failure sets, then calls run(), which turns that state into settings and captures what is
 * printed. The checks work on the returned record and on the tree.
 */
#include "commands/PreparationBatch.h"

#include "common/Filesystem.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

namespace {

using Pipeline::SpatialNormalization::Shared::PreparationBatchItem;
using Pipeline::SpatialNormalization::Shared::PreparationBatchSettings;
using Pipeline::SpatialNormalization::Shared::runPreparationBatch;

// A file that cannot be opened gives an empty vector, so callers assert the line count before they
// index into it.
std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

struct BatchRun {
    // Starts at a value no test here expects, so a result that was never filled in cannot pass for
    // 0 or 1.
    int exitCode = -1;
    std::string out;
    std::string err;
    std::vector<std::string> processed;  // input paths handed to the step
};

// A batch over a temporary tree whose step writes a small file at each output
// path; inputs named in `failing` return 1, those in `throwing` raise.
class PreparationBatch : public ::testing::Test {
public:
    // Must stay the first member: the two paths below are initialised from it, and members are
    // built in order of declaration.
    TestSupport::TemporaryDirectory dir;
    std::string input = dir.file("in");
    std::string output = dir.file("out");
    // Left empty, the batch looks for plain NIfTI files; any other text is used as a regex and
    // switches the search to PET-BIDS files.
    std::string bids;
    // Both sets hold file names with their extensions, such as "b.nii.gz", because the step
    // compares them with item.name and not with the full path.
    std::set<std::string> failing;
    std::set<std::string> throwing;

    BatchRun run()
    {
        BatchRun result;
        PreparationBatchSettings settings;
        settings.label = "rigid";
        settings.inputPath = input;
        settings.outputPath = output;
        settings.configPath = "config.toml";
        settings.bidsPattern = bids;
        // The text starts with the closing bracket because the label is put in front of it:
        // "[rigid" and "] Output directory must be empty..." join to the line the refusal test
        // expects.
        settings.outputNotEmptyText = "] Output directory must be empty for batch rigid processing.";
        settings.itemFailureMessage = "Rigid alignment failed.";
        // The name is built from the input's base name, so a.nii and a.nii.gz both lead to
        // a_rigid_aligned.nii. The test on equal base names depends on this.
        settings.outputPaths = [](const std::filesystem::path& file, const std::filesystem::path& outputDirectory) {
            return std::vector<std::string>{Common::fs::buildOutputPath(file, outputDirectory, "_rigid_aligned.nii")};
        };
        // Holds references to the local result and to the fixture, so the settings must not be
        // used after run() returns. The input is recorded before the failure checks, which means
        // failing and throwing inputs appear in the list as well.
        settings.process = [&](const PreparationBatchItem& item) {
            result.processed.push_back(item.inputPath);
            if (throwing.count(item.name)) {
                throw std::runtime_error("Service not registered");
            }
            if (failing.count(item.name)) {
                return 1;
            }
            // The unnamed stream is closed at the end of the statement, so the content is on disk
            // before success is returned. Opening it does not create folders; the batch has to
            // have made the output directory by then.
            std::ofstream(item.outputPaths.front()) << item.inputPath;
            return 0;
        };
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        result.exitCode = runPreparationBatch(settings, "RIDIzove rigid --batch");
        result.out = ::testing::internal::GetCapturedStdout();
        result.err = ::testing::internal::GetCapturedStderr();
        return result;
    }

    std::string contentOf(const std::string& name) const
    {
        // A missing file reads as an empty string, so the callers compare with text that is not
        // empty.
        std::ifstream in(dir.path() / "out" / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(PreparationBatch, RefusalsComeBeforeAnyInputIsRead)
{
    struct Case {
        std::string what;
        std::function<void(PreparationBatch&)> arrange;
        std::string err;
    };
    // IN and OUT stand for the temporary paths, which are not known until the fixture exists, and
    // are replaced in the loop.
    const Case cases[] = {
        {"missing input", [](PreparationBatch&) {}, "[rigid] Input directory does not exist: IN\n"},
        {"input is a file", [](PreparationBatch& t) { t.dir.write("in", "x"); },
         "[rigid] Input directory does not exist: IN\n"},
        {"output is a file",
         [](PreparationBatch& t) {
             t.dir.write("in/a.nii", "x");
             t.dir.write("out", "x");
         },
         "[rigid] Output path must be a directory: OUT\n"},
        {"output not empty",
         [](PreparationBatch& t) {
             t.dir.write("in/a.nii", "x");
             t.dir.write("out/batch_info.txt", "old");
         },
         "[rigid] Output directory must be empty for batch rigid processing.\n"},
        {"invalid pattern",
         [](PreparationBatch& t) {
             t.dir.write("in/sub-01/pet/sub-01_pet.nii", "x");
             t.bids = "(unclosed";
         },
         "[rigid] Invalid --bids regex: "},
    };
    for (const auto& c : cases) {
        // All cases share one fixture, so both trees and the pattern are reset; otherwise the
        // input of one case would hide the missing input of another.
        std::filesystem::remove_all(dir.path() / "in");
        std::filesystem::remove_all(dir.path() / "out");
        bids.clear();
        c.arrange(*this);
        const auto result = run();
        // Matching is case-sensitive: the "In" of "Input directory" stays and the placeholder
        // alone is replaced.
        std::string expected = std::regex_replace(c.err, std::regex("IN"), input);
        expected = std::regex_replace(expected, std::regex("OUT"), output);
        EXPECT_EQ(result.exitCode, 1) << c.what;
        // rfind with position 0 can match only at the start, which makes this a prefix test. The
        // invalid pattern case needs it, since the reason follows the expected text.
        EXPECT_EQ(result.err.rfind(expected, 0), 0u) << c.what << ": " << result.err;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_TRUE(result.processed.empty()) << c.what;
        // Only the earlier log of the non-empty case may be there, untouched.
        if (std::filesystem::exists(dir.path() / "out" / "batch_info.txt")) {
            EXPECT_EQ(contentOf("batch_info.txt"), "old") << c.what;
        }
    }
}

TEST_F(PreparationBatch, NoInputsFoundIsNoFailureAndWritesNoLog)
{
    // The one image lies in a subfolder. Without a pattern the search does not reach it, and with
    // "sub-02" it is reached but does not match, so both cases end with nothing to do.
    const std::pair<std::string, std::string> cases[] = {
        {"", "NIfTI"},
        {"sub-02", "PET-BIDS NIfTI"},
    };
    for (const auto& [pattern, kind] : cases) {
        std::filesystem::remove_all(dir.path() / "out");
        dir.write("in/sub-01/pet/sub-01_pet.nii", "x");
        dir.write("in/notes.txt", "x");
        bids = pattern;
        const auto result = run();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, "[rigid] No " + kind + " files found in " + input + "\n");
        EXPECT_EQ(result.err, "");
        // The output directory was removed above, so the batch itself creates it even when there
        // is nothing to process.
        EXPECT_TRUE(std::filesystem::is_directory(output));
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "batch_info.txt"));
    }
}

TEST_F(PreparationBatch, FailingInputsAreLoggedAndTheOthersGoOn)
{
    // One input for each outcome: a.nii succeeds, b.nii.gz returns 1 and c.NII throws. The last
    // also shows that an upper-case extension is accepted.
    dir.write("in/a.nii", "x");
    dir.write("in/b.nii.gz", "x");
    dir.write("in/c.NII", "x");
    failing = {"b.nii.gz"};
    throwing = {"c.NII"};
    const auto result = run();

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "[rigid] Starting batch processing of 3 files: RIDIzove rigid --batch\n"
                          "[rigid][batch] Processed a.nii\n"
                          "[rigid] Batch complete. Success: 1, Failed: 2\n");
    // A non-zero return is reported with the general failure text from the settings, an exception
    // with its own message.
    EXPECT_EQ(result.err, "[rigid][batch] Failed b.nii.gz: Rigid alignment failed.\n"
                          "[rigid][batch] Failed c.NII: Service not registered\n");
    EXPECT_EQ(contentOf("a_rigid_aligned.nii"), input + "/a.nii");

    const auto log = readLines(dir.path() / "out" / "batch_info.txt");
    // Six header lines, three outcomes, the end time and the totals make 11. The assertion stops
    // the test before an index could run past the end.
    ASSERT_EQ(log.size(), 11u);
    EXPECT_EQ(log[0], "Software Version: 4.5.1-alpha");
    EXPECT_EQ(log[1], "Command: RIDIzove rigid --batch");
    // The clock differs between runs, so the shape of the line is checked instead of its value.
    EXPECT_TRUE(std::regex_match(log[2], std::regex(R"(Start Time: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << log[2];
    EXPECT_EQ(log[3], "Config Path: config.toml");
    EXPECT_EQ(log[4], "Input Directory: " + input);
    EXPECT_EQ(log[5], "Output Directory: " + output);
    EXPECT_EQ(log[6], "Succeeded: a.nii");
    EXPECT_EQ(log[7], "Failed: b.nii.gz - Rigid alignment failed.");
    EXPECT_EQ(log[8], "Failed: c.NII - Service not registered");
    EXPECT_TRUE(std::regex_match(log[9], std::regex(R"(End Time: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << log[9];
    EXPECT_EQ(log[10], "Processed: 3, Succeeded: 1, Failed: 2");
}

TEST_F(PreparationBatch, EqualBaseNamesFailTheLaterInputAndOverwriteNothing)
{
    // a.nii and a.nii.gz in one folder; one file name in two PET-BIDS sessions.
    struct Case {
        // Listed in the order the batch is expected to take them: the first keeps the output path
        // and the second is refused.
        std::vector<std::string> files;
        std::string pattern;
        // The name shown in the failure line. In the second case both inputs have this name, so
        // only the full paths in the message tell them apart.
        std::string later;
        std::string output;
    };
    const Case cases[] = {
        {{"in/a.nii", "in/a.nii.gz"}, "", "a.nii.gz", "a_rigid_aligned.nii"},
        {{"in/sub-01/ses-1/pet/sub-01_pet.nii", "in/sub-01/ses-2/pet/sub-01_pet.nii"},
         "sub-01",
         "sub-01_pet.nii",
         "sub-01_pet_rigid_aligned.nii"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(dir.path() / "in");
        std::filesystem::remove_all(dir.path() / "out");
        for (const auto& file : c.files) {
            dir.write(file, "x");
        }
        bids = c.pattern;
        const auto result = run();
        const std::string first = (dir.path() / c.files[0]).string();
        const std::string second = (dir.path() / c.files[1]).string();
        const std::string outputPath = (dir.path() / "out" / c.output).string();

        EXPECT_EQ(result.exitCode, 1);
        // The second input never reaches the step, so the clash is found before anything could
        // overwrite the first result.
        ASSERT_EQ(result.processed, std::vector<std::string>{first});
        EXPECT_EQ(contentOf(c.output), first);
        EXPECT_EQ(result.err, "[rigid][batch] Failed " + c.later + ": Output path " + outputPath + " of " + second +
                                  " is already used by " + first + "\n");
        const auto log = readLines(dir.path() / "out" / "batch_info.txt");
        // Six header lines, two outcomes, the end time and the totals: the refused input is at
        // index 7 and the totals are at index 9.
        ASSERT_EQ(log.size(), 10u);
        EXPECT_EQ(log[7], "Failed: " + c.later + " - Output path " + outputPath + " of " + second +
                              " is already used by " + first);
        EXPECT_EQ(log[9], "Processed: 2, Succeeded: 1, Failed: 1");
    }
}

}  // namespace
