/*
 * Runs the "rigid" command as a user would, through runRidizove, and judges it by exit code,
 * printed lines and files. The tests go from batch refusals over a single image and its debug
 * trace to a failing run and full batches. CommandTestImages writes the inputs and reads results
 * back, while CommandRun builds the expected lines and splits the output into lines or trace
 * events. Every run works in a temporary directory of its own, so no test depends on the files of
 * another.
 */
#include "CommandRun.h"
#include "CommandTestImages.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using TestSupport::runRidizove;

// The batch road of "rigid" as the user meets it: which options select it and
// the lines of its refusals (the loop itself is tested on the batch frame).
TEST(RigidCommand, BatchRoadRefusalsAndEmptyInputs)
{
    struct Case {
        std::string what;
        // Each entry becomes a regular file, so listing "out" itself makes the output path a file
        // instead of a directory.
        std::vector<std::string> files;  // made below the temporary directory
        std::vector<std::string> extra;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"missing input", {}, {"--batch"}, 1, "", "[rigid] Input directory does not exist: <in>\n"},
        {"output is a file",
         {"in/a.nii", "out"},
         {"--batch"},
         1,
         "",
         "[rigid] Output path must be a directory: <out>\n"},
        {"output not empty",
         {"in/a.nii", "out/batch_info.txt"},
         {"--batch"},
         1,
         "",
         "[rigid] Output directory must be empty for batch rigid processing.\n"},
        {"invalid pattern", {"in/a.nii"}, {"--bids", "(["}, 1, "", "[rigid] Invalid --bids regex: "},
        {"bids alone selects batch mode",
         {"in/a.nii"},
         {"--bids", "sub-"},
         0,
         "[rigid] No PET-BIDS NIfTI files found in <in>\n",
         ""},
        {"empty input directory",
         {"in/notes.txt"},
         {"--batch", "--bids", ""},
         0,
         "[rigid] No NIfTI files found in <in>\n",
         ""},
    };
    for (const auto& c : cases) {
        // Created inside the loop, so a case starts from an empty tree and nothing has to be
        // cleaned up.
        TestSupport::TemporaryDirectory dir;
        for (const auto& file : c.files) {
            dir.write(file, "x");
        }
        const std::string in = dir.file("in");
        const std::string out = dir.file("out");
        std::vector<std::string> args{"rigid", "--input", in, "--output", out};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto result = runRidizove(args);
        // Replaces the first occurrence of each placeholder, which is enough because no expected
        // text holds the same one twice.
        const auto expand = [&](std::string text) {
            for (const auto& [key, value] :
                 {std::pair{std::string("<in>"), in}, std::pair{std::string("<out>"), out}}) {
                const auto at = text.find(key);
                if (at != std::string::npos) {
                    text.replace(at, key.size(), value);
                }
            }
            return text;
        };
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(result.out, expand(c.out)) << c.what;
        // A prefix test, because the refusal of an invalid pattern goes on with the reason after
        // the expected text.
        EXPECT_EQ(result.err.rfind(expand(c.err), 0), 0u) << c.what << ": " << result.err;
        // Needed beside the prefix test: an empty expected text is a prefix of anything, so
        // without this check an unexpected message would go unnoticed in the successful cases.
        EXPECT_EQ(result.err.empty(), c.err.empty()) << c.what << ": " << result.err;
    }
}

using CommandRun::commandLineOf;
using CommandRun::fallbackConfigLine;

TEST(RigidCommand, RewritesOnlyTheHeaderOfOneImage)
{
    for (const bool iterative : {false, true}) {
        TestSupport::TemporaryDirectory dir;
        const std::string input = dir.file("pet.nii.gz");
        CommandTestImages::writeVolume(input);
        // The "results" folder does not exist yet, so the command has to create it.
        const std::string output = dir.file("results/a.nii.gz");
        // This file is never written, which is why the fallback line is part of the expected
        // output.
        const std::string config = dir.file("absent.toml");
        std::vector<std::string> args{"rigid", "--input", input, "--output", output, "--config", config};
        if (iterative) {
            args.push_back("-i");
        }
        const auto result = runRidizove(args, dir.path().string());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<std::string> expected = {
            "[rigid] Starting processing: " + commandLineOf(args),
            fallbackConfigLine("rigid", config),
            "[rigid] Rigid alignment complete. Output saved to " + output,
        };
        // Compares the whole of stdout, so one additional or reordered line fails the test.
        EXPECT_EQ(CommandRun::lines(result.out), expected);

        const auto before = CommandTestImages::read(input);
        const auto after = CommandTestImages::read(output);
        // Equal size, spacing and voxels show that the image was not resampled. The last check
        // then requires a new origin or direction, so a run that merely copies the input fails.
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(after.spacing, before.spacing);
        EXPECT_EQ(after.voxels, before.voxels);
        EXPECT_TRUE(after.origin != before.origin || after.direction != before.direction);
    }
}

TEST(RigidCommand, DebugTraceOfOneImage)
{
    TestSupport::TemporaryDirectory dir;
    const std::string input = dir.file("pet.nii");
    CommandTestImages::writeVolume(input);
    const std::string output = dir.file("results/a.nii.gz");
    const std::string config = dir.file("absent.toml");
    const std::vector<std::string> args{"rigid",    "--input", input,     "--output", output,
                                        "--config", config,    "--debug", "-i"};
    const auto result = runRidizove(args, dir.path().string());
    ASSERT_EQ(result.exitCode, 0) << result.err;

    // The command's own events, in order, with the service's lines among them.
    const std::vector<std::string> commandEvents = {
        "debug_start",     "command_start", "command_line",      "bootstrap.begin", "bootstrap.end",
        "normalize.begin", "normalize.end", "save_output.begin", "save_output.end",
    };
    const auto events = CommandRun::traceEvents(result.out, "rigid");
    // The search for an event starts where the previous one was found. This enforces the order and
    // still lets service lines stand in between. It relies on the names in the list being
    // distinct, since the element already found is looked at again.
    auto next = events.begin();
    for (const auto& event : commandEvents) {
        next = std::find(next, events.end(), event);
        ASSERT_NE(next, events.end()) << event << " missing or out of order";
    }
    EXPECT_EQ(events.front(), "debug_start");
    // The difference is 1 when the two events are neighbours, so a value above 1 means at least
    // one event was traced between them.
    EXPECT_GT(std::find(events.begin(), events.end(), "normalize.end") -
                  std::find(events.begin(), events.end(), "normalize.begin"),
              1)
        << "the service traces inside the stage";

    const auto all = CommandRun::lines(result.out);
    // Gives the index of the first line containing the fragment, or the number of lines when there
    // is none. Using it as an index further down relies on the events having been asserted above.
    const auto at = [&](const std::string& fragment) {
        return std::find_if(all.begin(), all.end(),
                            [&](const std::string& line) { return line.find(fragment) != std::string::npos; }) -
               all.begin();
    };
    EXPECT_LT(at("[rigid] Starting processing: "), at("debug_start"));
    // Together with the next check this places the fallback line inside the bootstrap stage, where
    // the configuration is read.
    EXPECT_LT(at("bootstrap.begin"), at(fallbackConfigLine("rigid", config)));
    EXPECT_LT(at(fallbackConfigLine("rigid", config)), at("bootstrap.end"));
    EXPECT_LT(at("save_output.end"), at("[rigid] Rigid alignment complete. Output saved to " + output));
    EXPECT_NE(all[at("command_start")].find("command_start input=" + input + " output=" + output + " iterative=true"),
              std::string::npos);
    EXPECT_NE(all[at("command_line")].find("command_line " + commandLineOf(args)), std::string::npos);
    EXPECT_NE(all[at("save_output.begin")].find("save_output.begin " + output), std::string::npos);
    // Debug images are named from the output without its last extension.
    bool debugImage = false;
    // For "a.nii.gz" the remaining name is "a.nii", so a debug image starts with "a.nii_rigid".
    // The result itself does not match, as its name goes on with a dot.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "results")) {
        debugImage = debugImage || entry.path().filename().string().rfind("a.nii_rigid", 0) == 0;
    }
    EXPECT_TRUE(debugImage);
}

TEST(RigidCommand, FailingRunClosesItsStageBeforeTheFailureLine)
{
    TestSupport::TemporaryDirectory dir;
    const auto result = runRidizove(
        {"rigid", "--input", dir.file("absent.nii"), "--output", dir.file("o.nii"), "--debug"}, dir.path().string());
    EXPECT_EQ(result.exitCode, 1);
    const auto events = CommandRun::traceEvents(result.out, "rigid");
    // The end event has to appear although the stage failed, and the next check shows that saving
    // was never started.
    EXPECT_NE(std::find(events.begin(), events.end(), "normalize.end"), events.end());
    EXPECT_EQ(std::find(events.begin(), events.end(), "save_output.begin"), events.end());
    EXPECT_EQ(CommandRun::linesStartingWith(result.err, "[rigid] Processing failed: ").size(), 1u);
}

TEST(RigidCommand, BatchAlignsEveryInputAndLogsEachOutcome)
{
    TestSupport::TemporaryDirectory dir;
    // Both valid images come from the same helper with the same content, which is why both results
    // can be compared with in/a.nii below. In name order broken.nii falls between them, so the
    // batch has to go on after a failure.
    CommandTestImages::writeVolume(dir.file("in/a.nii"));
    CommandTestImages::writeVolume(dir.file("in/sub-01_pet.nii.gz"));
    dir.write("in/broken.nii", "not an image\n");
    const std::string in = dir.file("in");
    const std::string out = dir.file("out");
    const std::string config = dir.file("absent.toml");
    const std::vector<std::string> args{"rigid", "--batch", "--input", in, "--output", out, "--config", config};
    const auto result = runRidizove(args, dir.path().string());

    EXPECT_EQ(result.exitCode, 1);
    // The fallback line appears once per input. The second belongs to broken.nii, whose failure
    // goes to stderr, so it stands directly before the one for sub-01_pet.nii.gz.
    const std::vector<std::string> expectedOut = {
        "[rigid] Starting batch processing of 3 files: " + commandLineOf(args),
        fallbackConfigLine("rigid", config),
        "[rigid][batch] Processed a.nii",
        fallbackConfigLine("rigid", config),
        fallbackConfigLine("rigid", config),
        "[rigid][batch] Processed sub-01_pet.nii.gz",
        "[rigid] Batch complete. Success: 2, Failed: 1",
    };
    EXPECT_EQ(CommandRun::lines(result.out), expectedOut);
    // Filtering by the label leaves out other text on stderr. The two lines left both concern
    // broken.nii: first the cause, then the batch's general failure text.
    const auto labelled = CommandRun::linesStartingWith(result.err, "[rigid]");
    ASSERT_EQ(labelled.size(), 2u) << result.err;
    EXPECT_EQ(labelled[0].rfind("[rigid] Processing failed: ", 0), 0u);
    EXPECT_EQ(labelled[1], "[rigid][batch] Failed broken.nii: Rigid alignment failed.");

    for (const std::string name : {"a", "sub-01_pet"}) {
        const auto aligned = CommandTestImages::read(dir.file("out/" + name + "_rigid_aligned.nii"));
        EXPECT_EQ(aligned.voxels, CommandTestImages::read(dir.file("in/a.nii")).voxels);
    }
    // A failed input leaves no result file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "out" / "broken_rigid_aligned.nii"));

    const auto log = CommandRun::lines([&] {
        std::ifstream file(dir.path() / "out" / "batch_info.txt");
        return std::string(std::istreambuf_iterator<char>(file), {});
    }());
    // Six header lines, three outcomes, the end time and the totals. The outcomes stand at 6 to 8
    // in the order of processing, successes and failures mixed.
    ASSERT_EQ(log.size(), 11u);
    EXPECT_EQ(log[1], "Command: " + commandLineOf(args));
    EXPECT_EQ(log[3], "Config Path: " + config);
    EXPECT_EQ(log[4], "Input Directory: " + in);
    EXPECT_EQ(log[5], "Output Directory: " + out);
    EXPECT_EQ(log[6], "Succeeded: a.nii");
    EXPECT_EQ(log[7], "Failed: broken.nii - Rigid alignment failed.");
    EXPECT_EQ(log[8], "Succeeded: sub-01_pet.nii.gz");
    EXPECT_EQ(log[10], "Processed: 3, Succeeded: 2, Failed: 1");
}

TEST(RigidCommand, BatchDebugImagesAreNamedAfterEachOutput)
{
    TestSupport::TemporaryDirectory bids;
    CommandTestImages::writeVolume(bids.file("ds/sub-01/pet/sub-01_pet.nii.gz"));
    const auto run = runRidizove({"rigid", "--input", bids.file("ds"), "--output", bids.file("out"), "--bids", "sub-01",
                                  "--debug", "--config", bids.file("absent.toml")},
                                 bids.path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(bids.path() / "out" / "sub-01_pet_rigid_aligned.nii"));
    // The name is the output without ".nii" plus "_rigid_preprocessed.nii", which is why "rigid"
    // appears twice.
    EXPECT_TRUE(std::filesystem::exists(bids.path() / "out" / "sub-01_pet_rigid_aligned_rigid_preprocessed.nii"));
    EXPECT_FALSE(CommandRun::traceEvents(run.out, "rigid").empty());
    // Batch mode still prints the debug trace but not the opening line of a single run.
    EXPECT_EQ(run.out.find("Starting processing"), std::string::npos);
}

}  // namespace
