/*
 * Runs runBatch on real directories with a fake module in place of the image processing, and
 * compares exit code, console text, log, table and output files. A run first checks its
 * directories and the --bids pattern and lists its inputs; each input then goes through a check of
 * its output path, the processing, the onResults hook, the table and the log. A failure in those
 * steps costs only that input, while one raised by debugBase ends the batch. Tests driven by a
 * case table build directory, options and module afresh for each case.
 */
#include "core/MetricRunner.h"

#include "common/PathUtils.h"

#include "ConsoleCapture.h"
#include "FileText.h"
#include "LogText.h"
#include "MetricRunnerTestSupport.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

using namespace RunnerTesting;
using Pipeline::Metrics::Shared::runBatch;
using TestSupport::TemporaryDirectory;

namespace {

const std::string kCommand = "RIDIzove centiloid --input in --output out --batch";

// Supplies paths below a temporary directory but creates neither in nor out: a test makes in by
// writing its inputs, and out is left to the runner unless the test needs files there. Options,
// module and reads may be changed until run() is called.
class BatchRunner : public ::testing::Test {
protected:
    BatchRunner()
    {
        options.inputPath = (dir.path() / "in").string();
        options.outputPath = (dir.path() / "out").string();
    }

    int run()
    {
        const auto hooks = module.batchHooks();
        return run(hooks);
    }
    // The captured texts are copied before the capture ends. When runBatch throws, that copy is
    // skipped and console and errors keep their earlier values, so such a test has to look at the
    // files.
    int run(const Pipeline::Metrics::Shared::BatchRunnerHooks<FakeOptions>& hooks)
    {
        ConsoleCapture capture;
        const int code = runBatch(options, kCommand, hooks, reads);
        console = capture.both();
        errors = capture.err();
        return code;
    }

    // Without a name the result is the output directory itself.
    std::filesystem::path out(const std::string& name = "") const { return dir.path() / "out" / name; }
    std::string in(const std::string& name) const { return (dir.path() / "in" / name).string(); }
    std::string log() const { return maskLogTimes(readFile(out("batch_info.txt"))); }
    // Built from the options as they are at the call, so a test that changes a path must compare
    // after the change.
    std::string logHead() const
    {
        return "Software Version: 4.5.1-alpha\nCommand: " + kCommand +
               "\nStart Time: <time>\nConfig Path: config.toml\nInput Directory: " + options.inputPath +
               "\nOutput Directory: " + options.outputPath + "\n";
    }
    // Comparing the whole set also catches a file that should not be there.
    std::set<std::string> outputFiles() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    TemporaryDirectory dir;
    FakeOptions options;
    FakeModule module;
    // Files that every run of the batch reads and no output may replace; tests override it with
    // pairs of a label, which the error message repeats, and a path.
    Pipeline::ReadFiles reads = batchReads();
    std::string console;
    std::string errors;
};

MetricResult centiloid(float fbb, float fbp, float fmm, float nav, float pib, double suvr)
{
    return {"Centiloid", suvr, {{"FBB", fbb}, {"FBP", fbp}, {"FMM", fmm}, {"NAV", nav}, {"PiB", pib}}};
}

}  // namespace

TEST_F(BatchRunner, TwoInputsOneFailingGivesTheDocumentedOutputs)
{
    dir.write("in/sub-01_pet.nii.gz", "x");
    dir.write("in/sub-02_pet.nii.gz", "x");
    module.failing = {"sub-02_pet.nii.gz"};
    // Results are keyed by file name; an input without an entry yields one Centiloid result of 1
    // with no further keys, the row the other tests expect.
    module.results["sub-01_pet.nii.gz"] = {
        centiloid(13.8399992f, 10.6399899f, 12.3400049f, 6.11999798f, 8.46999836f, 1.1)};
    auto hooks = module.batchHooks();
    // The hook writes to std::cout inside the capture, which fixes its place: after the Processed
    // line and before the next input.
    hooks.onResults = [](const FakeOptions&, const MetricRunResult& run) {
        std::cout << "\n=== Centiloid Results ===\nMetric: " << run.results.at(0).name << "\n";
    };

    // One failed input is enough for exit code 1, although the batch runs to its end.
    EXPECT_EQ(run(hooks), 1);

    EXPECT_EQ(console, "[centiloid] Starting batch processing of 2 files: " + kCommand +
                           "\n[centiloid][batch] Processed sub-01_pet.nii.gz\n"
                           "\n=== Centiloid Results ===\nMetric: Centiloid\n"
                           "[centiloid][batch] Failed sub-02_pet.nii.gz: Could not read image: sub-02_pet.nii.gz\n"
                           "[centiloid] Batch complete. Success: 1, Failed: 1\n");
    EXPECT_EQ(errors, "[centiloid][batch] Failed sub-02_pet.nii.gz: Could not read image: sub-02_pet.nii.gz\n");
    EXPECT_EQ(outputFiles(), (std::set<std::string>{"batch_info.txt", "results.csv", "sub-01_pet_centiloid.nii"}));
    // The fake writes its input's path as the output's content, so the file tells which input
    // produced it.
    EXPECT_EQ(readFile(out("sub-01_pet_centiloid.nii")), in("sub-01_pet.nii.gz"));
    EXPECT_EQ(log(), logHead() + "Succeeded: sub-01_pet.nii.gz\n"
                                 "Failed: sub-02_pet.nii.gz - Could not read image: sub-02_pet.nii.gz\n"
                                 "End Time: <time>\nProcessed: 2, Succeeded: 1, Failed: 1\n");
    EXPECT_EQ(readFile(out("results.csv")),
              "Filename,Metric,FBB,FBP,FMM,NAV,PiB,SUVr\n"
              "sub-01_pet.nii.gz,Centiloid,13.8399992,10.6399899,12.3400049,6.11999798,8.46999836,"
              "1.1000000000000001\n");
}

TEST_F(BatchRunner, BadInputGetsItsMessageAndExitCode)
{
    struct Case {
        std::string what;
        std::function<void(TemporaryDirectory&, FakeOptions&)> arrange;
        int code;
        std::string out;  // "{in}", "{out}" and "{regex}" stand for their texts
        std::string err;
    };
    const std::string anImage = "in/a.nii";
    // A case that breaks two rules, a full output directory and a bad pattern, expects only the
    // message of the first check. Refusals go to stderr with code 1, while finding nothing to do
    // is a success reported on stdout. Without a pattern only files directly in the input
    // directory count, so in/sub/a.nii is not found.
    const std::vector<Case> cases = {
        {"missing input directory", [](auto&, auto&) {}, 1, "", "[centiloid] Input directory does not exist: {in}\n"},
        {"input path is a file", [](auto& d, auto&) { d.write("in", "x"); }, 1, "",
         "[centiloid] Input directory does not exist: {in}\n"},
        {"output path is a file", [&](auto& d, auto&) { d.write(anImage, "x"), d.write("out", "x"); }, 1, "",
         "[centiloid] Output path must be a directory: {out}\n"},
        {"non-empty output directory", [&](auto& d, auto&) { d.write(anImage, "x"), d.write("out/old.txt", "x"); }, 1,
         "", "[centiloid] Output directory must be empty unless --skip-normalization is set.\n"},
        {"non-empty output refused before the pattern is checked",
         [&](auto& d, auto& o) { d.write(anImage, "x"), d.write("out/old.txt", "x"), o.bidsPattern = "("; }, 1, "",
         "[centiloid] Output directory must be empty unless --skip-normalization is set.\n"},
        {"invalid --bids expression",
         [](auto& d, auto& o) { d.write("in/sub-01/pet/sub-01_pet.nii", "x"), o.bidsPattern = "("; }, 1, "",
         "[centiloid] Invalid --bids regex: {regex}\n"},
        {"empty input directory", [](auto& d, auto&) { std::filesystem::create_directory(d.path() / "in"); }, 0,
         "[centiloid] No NIfTI files found in {in}\n", ""},
        {"no NIfTI file, only subdirectories and other files",
         [](auto& d, auto&) { d.write("in/notes.txt", "x"), d.write("in/sub/a.nii", "x"); }, 0,
         "[centiloid] No NIfTI files found in {in}\n", ""},
        {"no PET-BIDS file matches",
         [](auto& d, auto& o) { d.write("in/sub-01/pet/sub-01_pet.nii", "x"), o.bidsPattern = "sub-02"; }, 0,
         "[centiloid] No PET-BIDS NIfTI files found in {in}\n", ""},
        {"unreadable image inside a batch", [](auto& d, auto&) { d.write("in/unreadable.nii", "x"); }, 1,
         "[centiloid] Starting batch processing of 1 files: " + kCommand +
             "\n[centiloid] Batch complete. Success: 0, Failed: 1\n",
         "[centiloid][batch] Failed unreadable.nii: Could not read image: unreadable.nii\n"},
    };
    // The wording of a regex error belongs to the standard library, so it is taken from the same
    // bad expression at run time.
    const std::string regexMessage = messageOf([] { std::regex("("); });
    for (const auto& c : cases) {
        TemporaryDirectory scratch;
        FakeOptions caseOptions;
        caseOptions.inputPath = (scratch.path() / "in").string();
        caseOptions.outputPath = (scratch.path() / "out").string();
        c.arrange(scratch, caseOptions);
        // Scratch paths are known only inside the loop, hence the placeholders. Only the first
        // occurrence of each is replaced, which is enough because no expected text repeats one.
        const auto expand = [&](std::string text) {
            for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                     {"{in}", caseOptions.inputPath}, {"{out}", caseOptions.outputPath}, {"{regex}", regexMessage}}) {
                const auto at = text.find(key);
                if (at != std::string::npos) {
                    text.replace(at, key.size(), value);
                }
            }
            return text;
        };

        FakeModule caseModule;
        caseModule.failing = {"unreadable.nii"};
        ConsoleCapture caseConsole;
        const int code = runBatch(caseOptions, kCommand, caseModule.batchHooks(), batchReads());
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(caseConsole.out(), expand(c.out)) << c.what;
        EXPECT_EQ(caseConsole.err(), expand(c.err)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(scratch.path() / "out" / "results.csv")) << c.what;
        // The log is opened only once inputs are to be processed: a refused or empty batch leaves
        // no batch_info.txt, while the unreadable image leaves one.
        const bool started = !caseModule.calls.empty();
        EXPECT_EQ(std::filesystem::exists(scratch.path() / "out" / "batch_info.txt"), started) << c.what;
    }
}

TEST_F(BatchRunner, CreatesTheOutputDirectoryBeforeLookingForInputs)
{
    std::filesystem::create_directory(dir.path() / "in");
    // Two levels are missing, and both must be made although no input is found; the directory then
    // stays empty, without log or table.
    options.outputPath = (dir.path() / "out" / "deeper").string();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(options.outputPath));
    EXPECT_TRUE(std::filesystem::is_empty(options.outputPath));
}

TEST_F(BatchRunner, AnOutputDirectoryThatCannotBeCreatedEndsTheRunInOneLabelledLine)
{
    dir.write("in/a.nii", "x");
    dir.write("file", "x");
    // A regular file stands where a parent folder is needed, so creation fails with "not a
    // directory". The reason is looked up at run time because its wording depends on the platform.
    options.outputPath = (dir.path() / "file" / "out").string();
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(errors, "[centiloid] Processing failed: Cannot create the output folder " + options.outputPath + " (" +
                          std::make_error_code(std::errc::not_a_directory).message() + ")\n");
    EXPECT_TRUE(module.calls.empty());
}

TEST_F(BatchRunner, InputsSharingAnOutputPathFailAfterTheFirst)
{
    struct Case {
        std::string what;
        std::vector<std::string> files;
        std::string pattern;
        std::string first;
        std::string later;
        std::string outputName;
    };
    // Outputs lie flat in one directory and are named by file name without .nii or .nii.gz. So
    // a.nii and a.nii.gz both lead to a_centiloid.nii, and two sessions clash because their
    // folders are not part of the name. The pattern "." matches both session paths.
    const std::vector<Case> cases = {
        {"same base name in one directory", {"a.nii", "a.nii.gz"}, "", "a.nii", "a.nii.gz", "a_centiloid.nii"},
        {"same file name in two sessions",
         {"sub-01/ses-1/pet/sub-01_pet.nii", "sub-01/ses-2/pet/sub-01_pet.nii"},
         ".",
         "sub-01/ses-1/pet/sub-01_pet.nii",
         "sub-01/ses-2/pet/sub-01_pet.nii",
         "sub-01_pet_centiloid.nii"},
    };
    for (const auto& c : cases) {
        TemporaryDirectory scratch;
        for (const auto& file : c.files) {
            scratch.write("in/" + file, "x");
        }
        FakeOptions caseOptions;
        caseOptions.inputPath = (scratch.path() / "in").string();
        caseOptions.outputPath = (scratch.path() / "out").string();
        caseOptions.bidsPattern = c.pattern;
        FakeModule caseModule;
        ConsoleCapture caseConsole;

        EXPECT_EQ(runBatch(caseOptions, kCommand, caseModule.batchHooks(), batchReads()), 1) << c.what;

        const std::string first = (scratch.path() / "in" / c.first).string();
        const std::string later = (scratch.path() / "in" / c.later).string();
        const std::string output = (scratch.path() / "out" / c.outputName).string();
        const std::string laterName = std::filesystem::path(c.later).filename().string();
        const std::string message = "Output path " + output + " of " + later + " is already used by " + first;
        EXPECT_EQ(caseConsole.err(), "[centiloid][batch] Failed " + laterName + ": " + message + "\n") << c.what;
        // The second input is turned away before the module sees it, and the output still holds
        // the first one's path.
        EXPECT_EQ(caseModule.calls.size(), 1u) << c.what;
        EXPECT_EQ(readFile(output), first) << c.what;
        const std::string log = readFile(scratch.path() / "out" / "batch_info.txt");
        EXPECT_NE(log.find("\nFailed: " + laterName + " - " + message + "\n"), std::string::npos) << c.what;
        EXPECT_NE(log.find("\nProcessed: 2, Succeeded: 1, Failed: 1\n"), std::string::npos) << c.what;
        EXPECT_EQ(readFile(scratch.path() / "out" / "results.csv"),
                  "Filename,Metric,SUVr\n" + std::filesystem::path(c.first).filename().string() + ",Centiloid,1\n")
            << c.what;
    }
}

// With --skip-normalization the output directory may hold files: an output
// that is an input of the batch (the input directory itself, a link to an
// input) fails its input unprocessed and the input keeps its content.
TEST_F(BatchRunner, AnOutputThatIsAnInputFailsItsInputAndLeavesTheInput)
{
    struct Case {
        std::string what;
        std::string outputDirectory;  // below the test directory
        std::function<void(const TemporaryDirectory&)> link;
        std::string replaced;  // the input the output of a.nii would replace
    };
    // In the first case the output of a.nii is the batch's own second input. The links lead from
    // out/a_centiloid.nii to in/a.nii, so writing there would destroy the scan being read; for the
    // hard link no resolved path gives this away, only the identity of the file.
    const std::vector<Case> cases = {
        {"output directory is the input directory", "in", [](const auto&) {}, "a_centiloid.nii"},
        {"symbolic link to the input", "out",
         [](const auto& d) { std::filesystem::create_symlink(d.file("in/a.nii"), d.file("out/a_centiloid.nii")); },
         "a.nii"},
        {"hard link to the input", "out",
         [](const auto& d) { std::filesystem::create_hard_link(d.file("in/a.nii"), d.file("out/a_centiloid.nii")); },
         "a.nii"},
    };
    for (const auto& c : cases) {
        TemporaryDirectory scratch;
        scratch.write("in/a.nii", "scan a");
        scratch.write("in/a_centiloid.nii", "scan b");
        std::filesystem::create_directories(scratch.path() / "out");
        c.link(scratch);
        FakeOptions caseOptions;
        caseOptions.inputPath = scratch.file("in");
        caseOptions.outputPath = scratch.file(c.outputDirectory);
        // The output directory holds files in all three cases, and without this the batch would be
        // refused before it got to the path check.
        caseOptions.skipNormalization = true;
        FakeModule caseModule;
        ConsoleCapture caseConsole;

        EXPECT_EQ(runBatch(caseOptions, kCommand, caseModule.batchHooks(), batchReads()), 1) << c.what;

        const std::string message = "Output path " + scratch.file(c.outputDirectory + "/a_centiloid.nii") + " of " +
                                    scratch.file("in/a.nii") + " would overwrite the input file " +
                                    scratch.file("in/" + c.replaced);
        EXPECT_EQ(caseConsole.err(), "[centiloid][batch] Failed a.nii: " + message + "\n") << c.what;
        // The one call is for a_centiloid.nii, whose output a_centiloid_centiloid.nii clashes with
        // nothing.
        EXPECT_EQ(caseModule.calls.size(), 1u) << c.what;
        EXPECT_EQ(readFile(scratch.path() / "in" / "a.nii"), "scan a") << c.what;
        EXPECT_EQ(readFile(scratch.path() / "in" / "a_centiloid.nii"), "scan b") << c.what;
        const std::string log = readFile(scratch.path() / c.outputDirectory / "batch_info.txt");
        EXPECT_NE(log.find("\nFailed: a.nii - " + message + "\n"), std::string::npos) << c.what;
    }
}

// A file every run of the batch reads (a configured mask, here one kept in
// the output directory, which --skip-normalization allows to hold files) is
// never replaced: the input whose output names it fails unprocessed, and the
// batch goes on with the others.
TEST_F(BatchRunner, AnOutputThatIsAConfiguredFileFailsItsInputAlone)
{
    dir.write("in/a.nii", "scan a");
    dir.write("in/b.nii", "scan b");
    const std::string mask = dir.write("out/a_centiloid.nii", "mask");
    options.skipNormalization = true;
    auto hooks = module.batchHooks();
    // c.toml is never written: a listed path that does not exist must not stop the batch. Only the
    // mask collides with an output.
    reads = batchReads({{"configuration path", dir.file("c.toml")}, {"masks.centiloid_voi path", mask}});

    EXPECT_EQ(run(hooks), 1);

    const std::string message = "Output path " + out("a_centiloid.nii").string() + " of " + in("a.nii") +
                                " must differ from the masks.centiloid_voi path: " + mask;
    EXPECT_EQ(errors, "[centiloid][batch] Failed a.nii: " + message + "\n");
    ASSERT_EQ(module.calls.size(), 1u);
    // rfind with position 0 can match only at the start, so this asks whether the call begins with
    // b.nii's path.
    EXPECT_EQ(module.calls[0].rfind(in("b.nii") + " -> ", 0), 0u) << module.calls[0];
    EXPECT_EQ(readFile(out("a_centiloid.nii")), "mask");
    EXPECT_NE(log().find("\nFailed: a.nii - " + message + "\nSucceeded: b.nii\n"), std::string::npos) << log();
}

// A debug image of an input's run that would replace a file every run reads
// fails that input alone, before it is processed.
TEST_F(BatchRunner, ADebugImageOverAConfiguredFileFailsItsInputAlone)
{
    dir.write("in/a.nii", "scan a");
    dir.write("in/b.nii", "scan b");
    // The mask has the name of a debug image, not of the output: a.nii writes to a_centiloid.nii,
    // and _rigid is added for the debug image. A check of the output path alone would let it
    // through.
    const std::string mask = dir.write("out/a_centiloid_rigid.nii", "mask");
    options.skipNormalization = true;
    auto hooks = module.batchHooks();
    // By this hook the runner learns the base path of an input's debug images before it processes
    // the input.
    hooks.debugImages = [](const FakeOptions&, const std::string& output) {
        return Common::path::deriveDebugBasePath(output);
    };
    reads = batchReads({{"masks.centiloid_voi path", mask}});

    EXPECT_EQ(run(hooks), 1);

    EXPECT_EQ(errors, "[centiloid][batch] Failed a.nii: Debug image path " + out("a_centiloid_rigid.nii").string() +
                          " of " + in("a.nii") + " must differ from the masks.centiloid_voi path: " + mask + "\n");
    ASSERT_EQ(module.calls.size(), 1u);
    EXPECT_EQ(module.calls[0].rfind(in("b.nii") + " -> ", 0), 0u) << module.calls[0];
    EXPECT_EQ(readFile(out("a_centiloid_rigid.nii")), "mask");
}

TEST_F(BatchRunner, InputFailingAfterItsProcessingIsCountedOnceAndLeavesNoRow)
{
    struct Case {
        std::string what;
        // What goes wrong for b.nii once its image has been processed.
        std::function<void(const std::filesystem::path& outputDirectory)> breakB;
        std::string message;  // "{out}" stands for the output directory
    };
    // Both failures come after the image has been processed, so b.nii is announced as Processed
    // and still counts as failed. Neither may leave a row or a Succeeded entry.
    const std::vector<Case> cases = {
        {"result hook raises", [](const auto&) { throw std::runtime_error("Unknown tracer"); }, "Unknown tracer"},
        {"table cannot be written",
         [](const auto& outputDirectory) {
             // A directory in the table's place cannot be opened as the table.
             std::filesystem::remove(outputDirectory / "results.csv");
             // The inner folder keeps results.csv from being an empty directory, so only
             // remove_all can clear it again.
             std::filesystem::create_directories(outputDirectory / "results.csv" / "x");
         },
         "Cannot open for writing: {out}/results.csv: Is a directory"},
    };
    for (const auto& c : cases) {
        TemporaryDirectory scratch;
        for (const auto* name : {"a.nii", "b.nii", "c.nii"}) {
            scratch.write(std::string("in/") + name, "x");
        }
        FakeOptions caseOptions;
        caseOptions.inputPath = (scratch.path() / "in").string();
        caseOptions.outputPath = (scratch.path() / "out").string();
        FakeModule caseModule;
        auto hooks = caseModule.batchHooks();
        hooks.onResults = [&](const FakeOptions&, const MetricRunResult&) {
            // The fake records each call before the hook runs, so the last entry names the current
            // input.
            const auto& last = caseModule.calls.back();
            if (last.find("b.nii ->") != std::string::npos) {
                c.breakB(scratch.path() / "out");
            } else {
                // For c.nii the way is cleared again, so the next save can succeed; at a.nii there
                // is no table yet.
                if (std::filesystem::is_directory(scratch.path() / "out" / "results.csv")) {
                    std::filesystem::remove_all(scratch.path() / "out" / "results.csv");
                }
            }
        };
        ConsoleCapture caseConsole;

        EXPECT_EQ(runBatch(caseOptions, kCommand, hooks, batchReads()), 1) << c.what;

        std::string message = c.message;
        if (const auto at = message.find("{out}"); at != std::string::npos) {
            message.replace(at, 5, caseOptions.outputPath);
        }
        EXPECT_EQ(caseConsole.err(), "[centiloid][batch] Failed b.nii: " + message + "\n") << c.what;
        EXPECT_EQ(caseConsole.out(), "[centiloid] Starting batch processing of 3 files: " + kCommand +
                                         "\n[centiloid][batch] Processed a.nii\n[centiloid][batch] Processed b.nii\n"
                                         "[centiloid][batch] Processed c.nii\n"
                                         "[centiloid] Batch complete. Success: 2, Failed: 1\n")
            << c.what;
        const std::string log = maskLogTimes(readFile(scratch.path() / "out" / "batch_info.txt"));
        EXPECT_EQ(log.substr(log.find("Succeeded: ")),
                  "Succeeded: a.nii\nFailed: b.nii - " + message +
                      "\nSucceeded: c.nii\nEnd Time: <time>\nProcessed: 3, Succeeded: 2, Failed: 1\n")
            << c.what;
        // In the table case the file with a.nii's row was deleted, yet the row is back: each save
        // writes all rows kept in memory, not just the new one.
        EXPECT_EQ(readFile(scratch.path() / "out" / "results.csv"),
                  "Filename,Metric,SUVr\na.nii,Centiloid,1\nc.nii,Centiloid,1\n")
            << c.what;
    }
}

TEST_F(BatchRunner, EveryInputFailingLeavesAnEarlierTableUntouched)
{
    dir.write("in/a.nii", "x");
    dir.write("in/b.nii", "x");
    dir.write("out/results.csv", "earlier table\n");
    dir.write("out/batch_info.txt", "earlier log\n");
    options.skipNormalization = true;
    auto hooks = module.batchHooks();
    // Calling an empty std::function throws std::bad_function_call, which makes every input fail.
    // Its text differs between libraries, so the line below obtains it the same way.
    hooks.process = nullptr;
    const std::string message = messageOf([] { std::function<void()>()(); });

    EXPECT_EQ(run(hooks), 1);

    EXPECT_EQ(errors,
              "[centiloid][batch] Failed a.nii: " + message + "\n[centiloid][batch] Failed b.nii: " + message + "\n");
    // The table is written only with the first row, so a batch without a success leaves the
    // earlier one alone; the log is replaced all the same.
    EXPECT_EQ(readFile(out("results.csv")), "earlier table\n");
    EXPECT_EQ(log(), logHead() + "Failed: a.nii - " + message + "\nFailed: b.nii - " + message +
                         "\nEnd Time: <time>\nProcessed: 2, Succeeded: 0, Failed: 2\n");
}

TEST_F(BatchRunner, SkipNormalizationAcceptsAFullDirectoryAndReplacesItsFiles)
{
    dir.write("in/a.nii", "x");
    // Neither file is an input or a configured file, so both may be replaced, and the old table's
    // text must not survive in the new one.
    dir.write("out/a_centiloid.nii", "earlier output");
    dir.write("out/results.csv", "earlier table\n");
    options.skipNormalization = true;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(readFile(out("a_centiloid.nii")), in("a.nii"));
    EXPECT_EQ(readFile(out("results.csv")), "Filename,Metric,SUVr\na.nii,Centiloid,1\n");
    EXPECT_EQ(console, "[centiloid] Starting batch processing of 1 files: " + kCommand +
                           "\n[centiloid][batch] Processed a.nii\n[centiloid] Batch complete. Success: 1, Failed: 0\n");
}

TEST_F(BatchRunner, PetBidsInputsAreNamedByFileAndWrittenFlat)
{
    dir.write("in/sub-01/pet/sub-01_pet.nii.gz", "x");
    dir.write("in/sub-02/ses-1/pet/sub-02_ses-1_pet.nii", "x");
    dir.write("in/sub-03/pet/sub-03_pet.nii", "x");
    // Matches the pattern but lies in anat instead of pet, so it is passed over; sub-03 lies in
    // pet and is ruled out by the pattern.
    dir.write("in/sub-01/anat/sub-01_pet.nii", "x");
    options.bidsPattern = "sub-0[12]";
    auto hooks = module.batchHooks();
    // The fake's call text reads input, output, debug base in brackets, then the module setting.
    // Joining the output and the setting here shows that the hook gets both and that its result
    // reaches the processing.
    hooks.debugBase = [](const FakeOptions& record, const std::string& output) {
        return output + "|" + record.moduleSetting;
    };

    EXPECT_EQ(run(hooks), 0);

    const std::string first = out("sub-01_pet_centiloid.nii").string();
    const std::string second = out("sub-02_ses-1_pet_centiloid.nii").string();
    EXPECT_EQ(module.calls, (std::vector<std::string>{in("sub-01/pet/sub-01_pet.nii.gz") + " -> " + first + " [" +
                                                          first + "|from the record] from the record",
                                                      in("sub-02/ses-1/pet/sub-02_ses-1_pet.nii") + " -> " + second +
                                                          " [" + second + "|from the record] from the record"}));
    EXPECT_EQ(readFile(out("results.csv")),
              "Filename,Metric,SUVr\nsub-01_pet.nii.gz,Centiloid,1\nsub-02_ses-1_pet.nii,Centiloid,1\n");
    EXPECT_NE(console.find("Starting batch processing of 2 files"), std::string::npos);
}

TEST_F(BatchRunner, DebugBaseFailureEndsTheBatchWithTheLogCut)
{
    dir.write("in/a.nii", "x");
    dir.write("in/b.nii", "x");
    auto hooks = module.batchHooks();
    // The return type is spelled out because a lambda cannot deduce one from "return {}".
    hooks.debugBase = [](const FakeOptions&, const std::string& output) -> std::string {
        if (output.find("b_centiloid") != std::string::npos) {
            throw std::runtime_error("no base");
        }
        return {};
    };
    // This exception is not turned into a failed input but leaves runBatch. What a.nii had written
    // by then stays, its log entry and its row, while the End Time and summary lines are missing.
    EXPECT_THROW(run(hooks), std::runtime_error);
    EXPECT_EQ(log(), logHead() + "Succeeded: a.nii\n");
    EXPECT_EQ(readFile(out("results.csv")), "Filename,Metric,SUVr\na.nii,Centiloid,1\n");
}
