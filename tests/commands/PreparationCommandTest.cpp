/*
 * Checks the helpers that preparation commands share, calling them directly in process. They turn
 * parsed arguments into options, decide between single and batch mode, prepare the folder of an
 * output, turn exceptions into an exit code with a labelled line, and refuse images with several
 * volumes. Where wording matters, the tests capture the streams or catch the exception and compare
 * the text.
 */
#include "commands/PreparationCommand.h"

#include "CommandTestImages.h"
#include "app/CLIOptions.h"
#include "support/TemporaryDirectory.h"

#include <argparse/argparse.hpp>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

namespace Shared = Pipeline::SpatialNormalization::Shared;

TEST(PreparationCommand, BaseOptionsAndBatchMode)
{
    struct Case {
        std::vector<std::string> args;
        bool batch;
    };
    // Either --batch or a pattern that is not empty selects batch mode; an empty --bids counts as
    // not given.
    const Case cases[] = {
        {{}, false},
        {{"--bids", ""}, false},
        {{"--batch"}, true},
        {{"--bids", "sub-0[12]"}, true},
    };
    for (const auto& c : cases) {
        // A new parser for each case keeps the arguments parsed for one out of the next.
        argparse::ArgumentParser parser("rigid");
        addBaseArguments(parser);
        // The first word takes the place of the program name, as argv[0] would, and is not parsed
        // as an argument.
        std::vector<std::string> words{"rigid", "--input", "in.nii", "--output", "out/o.nii.gz", "--debug"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        parser.parse_args(words);

        NormalizeCommandOptions options;
        Shared::readBaseOptions(parser, options);
        EXPECT_EQ(options.inputPath, "in.nii");
        EXPECT_EQ(options.outputPath, "out/o.nii.gz");
        // No --config is passed, so this is the default value.
        EXPECT_EQ(options.configPath, "config.toml");
        EXPECT_TRUE(options.debug);
        EXPECT_EQ(options.debugBasePath, "");
        EXPECT_EQ(Shared::isBatchMode(options), c.batch) << words.back();
    }
}

TEST(PreparationCommand, OutputParentIsCreatedUnlessItIsAFile)
{
    TestSupport::TemporaryDirectory dir;
    dir.write("taken", "x");
    struct Case {
        std::string output;
        bool ok;
    };
    // A bare "o.nii" has no parent folder, which must count as success with nothing to create. In
    // the last case "taken" is a regular file, so no folder can be made at that path.
    const Case cases[] = {
        {"o.nii", true},
        {dir.file("new/deeper/o.nii"), true},
        {dir.file("taken/o.nii"), false},
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Shared::prepareOutputParent("normalize", c.output), c.ok) << c.output;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, c.ok ? "" : "[normalize] Failed to prepare output directory: " + c.output + "\n");
    }
    // Neither "new" nor "deeper" existed before, so missing folders are created at every level of
    // the path.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "new" / "deeper"));
}

TEST(PreparationCommand, GuardReportsFailuresWithTheLabel)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The printed text brings its own closing bracket: "rigid" and "] done" come out as "[rigid]
    // done".
    const int ok = Shared::runGuarded("rigid", [] { Shared::printLine("rigid", "] done"); });
    // The exception must not leave the guard. Its message goes to stderr after the label, and the
    // return value becomes 1.
    const int failed = Shared::runGuarded("rigid", [] { throw std::runtime_error("Failed to load input image: x"); });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[rigid] done\n");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[rigid] Processing failed: Failed to load input image: x\n");
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(failed, 1);
}

TEST(PreparationCommand, OnlySingleVolumeInputsAreAccepted)
{
    TestSupport::TemporaryDirectory dir;
    CommandTestImages::writeVolume(dir.file("volume.nii.gz"));
    // A series of one frame is accepted like a plain volume; the same helper with three frames is
    // refused.
    CommandTestImages::writeDynamic(dir.file("one_frame.nii"), 1);
    CommandTestImages::writeDynamic(dir.file("dynamic.nii.gz"), 3);
    dir.write("text.nii", "not an image\n");
    struct Case {
        std::string file;
        bool accepted;
        std::string message;  // the whole refusal before the path, when this command words it
    };
    const Case cases[] = {
        {"volume.nii.gz", true, ""},
        {"one_frame.nii", true, ""},
        {"dynamic.nii.gz", false, "Input image is 4-D with 3 volumes; a 3-D PET image is required: "},
        {"text.nii", false, ""},
        {"absent.nii", false, ""},
    };
    for (const auto& c : cases) {
        const std::string path = dir.file(c.file);
        if (c.accepted) {
            EXPECT_NO_THROW(Shared::requireSingleVolume(path)) << c.file;
            continue;
        }
        try {
            Shared::requireSingleVolume(path);
            // Records a failure without throwing or returning, so the remaining cases still run.
            ADD_FAILURE() << c.file << " accepted";
        } catch (const std::runtime_error& error) {
            const std::string message = error.what();
            // Whatever the cause, the message has to contain the path, so that a user can tell
            // which file was refused.
            EXPECT_NE(message.find(path), std::string::npos) << message;
            if (!c.message.empty()) {
                EXPECT_EQ(message, c.message + path);
            }
        }
    }
}

}  // namespace
