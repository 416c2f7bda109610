#include "CommandRun.h"
#include "CommandTestImages.h"
#include "support/RunProgram.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

// An output folder that cannot be created ends the run before anything is
// written, in one labelled line naming the folder and the system's reason.
namespace {

namespace stdfs = std::filesystem;

using CommandRun::kitFile;

// One row per command that writes, with the options that name a folder for
// it: "{f}" stands for the folder that cannot be created, "{d}" for the test
// directory.
struct Row {
    std::string name;
    std::vector<std::string> options;  // besides --input
    bool dynamic = false;              // takes a 4-D series
};

const std::string kSuvrMasks[] = {"--voi-mask", kitFile("nii/voi_ctx_2mm.nii"), "--ref-mask",
                                  kitFile("nii/voi_WhlCbl_2mm.nii")};

std::vector<std::string> withSuvrMasks(std::vector<std::string> options)
{
    options.insert(options.end(), std::begin(kSuvrMasks), std::end(kSuvrMasks));
    return options;
}

std::vector<Row> rows()
{
    std::vector<Row> all = {
        {"suvr", withSuvrMasks({"--output", "{f}/out.nii.gz"})},
        {"centiloid", {"--output", "{f}/out.nii.gz"}},
        {"centaur", {"--output", "{f}/out.nii.gz"}},
        {"centaurz", {"--output", "{f}/out.nii.gz"}},
        {"fillstates", {"--tracer", "fbp", "--output", "{f}/out.nii.gz"}},
        {"adad", {"--output", "{f}/out.nii.gz"}},
        {"abetaindex", {"--output", "{f}/out.nii.gz"}},
        {"abetaload", {"--output", "{f}/out.nii.gz"}},
        {"normalize", {"--output", "{f}/out.nii.gz"}},
        {"adni-pet-core", {"--tracer", "abeta", "--level", "2", "3", "--output", "{f}/out.nii.gz"}},
        {"rigid", {"--output", "{f}/out.nii.gz"}},
        {"brain-extract", {"--output", "{f}/out.nii.gz"}},
        {"brain-extract", {"--output", "{d}/out.nii.gz", "--mask-output", "{f}/mask.nii.gz"}},
        {"brain-parcellate", {"--output", "{f}"}},
        {"pet-motion-correct", {"--output", "{f}/mean.nii.gz"}, true},
        {"pet-motion-correct", {"--output", "{d}/mean.nii.gz", "--save-corrected-dynamic", "{f}/dyn.nii.gz"}, true},
        {"pet-motion-correct", {"--output", "{d}/mean.nii.gz", "--motion-output", "{f}/motion.tsv"}, true},
    };
    // Every batch: the output folder is the one given.
    for (const char* command : {"centiloid", "centaur", "centaurz", "abetaindex", "abetaload", "rigid"}) {
        all.push_back({command, {"--batch", "--output", "{f}"}});
    }
    all.push_back({"suvr", withSuvrMasks({"--batch", "--output", "{f}"})});
    all.push_back({"adni-pet-core", {"--tracer", "abeta", "--level", "2", "--batch", "--output", "{f}"}});
    return all;
}

// Folders that cannot be created: where they are, and what is made first.
struct Way {
    std::string what;
    std::string folder;  // "{d}" stands for the test directory
    std::function<void(const stdfs::path& directory)> make;
};

const std::vector<Way> kWays = {
    {"below a regular file", "{d}/taken.txt/out",
     [](const stdfs::path& directory) { std::ofstream(directory / "taken.txt") << "a file\n"; }},
    {"in a system folder that refuses new entries", "/proc/ridizove-output/out", [](const stdfs::path&) {}},
    {"below a read-only folder", "{d}/locked/out",
     [](const stdfs::path& directory) {
         stdfs::create_directory(directory / "locked");
         stdfs::permissions(directory / "locked", stdfs::perms::owner_read | stdfs::perms::owner_exec);
     }},
};

std::string expand(std::string text, const std::string& folder, const std::string& directory)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"{f}", folder}, {"{d}", directory}}) {
        for (auto at = text.find(key); at != std::string::npos; at = text.find(key)) {
            text.replace(at, key.size(), value);
        }
    }
    return text;
}

TEST(OutputFolder, EveryCommandAndBatchTellsAFolderThatCannotBeCreatedInOneLabelledLine)
{
    for (const auto& way : kWays) {
        // Whoever may write anywhere can also write into a read-only folder.
        if (way.what == "below a read-only folder" && ::geteuid() == 0) {
            continue;
        }
        for (const auto& row : rows()) {
            TestSupport::TemporaryDirectory dir;
            const std::string folder = expand(way.folder, "", dir.path().string());
            way.make(dir.path());
            // The system's reason, as it gives it for this folder.
            std::error_code reason;
            stdfs::create_directories(folder, reason);
            ASSERT_TRUE(reason) << way.what;

            std::vector<std::string> args{row.name, "--input"};
            const bool batch = std::find(row.options.begin(), row.options.end(), "--batch") != row.options.end();
            const std::string image = dir.file(batch ? "in/scan.nii.gz" : "scan.nii.gz");
            if (row.dynamic) {
                CommandTestImages::writeDynamic(image, 3);
            } else {
                CommandTestImages::writeVolume(image);
            }
            args.push_back(batch ? dir.file("in") : image);
            for (const auto& option : row.options) {
                args.push_back(expand(option, folder, dir.path().string()));
            }
            SCOPED_TRACE(way.what + ": " + CommandRun::commandLineOf(args));
            const auto before = CommandRun::snapshot(dir.path());

            const auto result = TestSupport::runRidizove(args, dir.path().string());

            EXPECT_EQ(result.exitCode, 1);
            // (A run without a configuration file in its folder says so first.)
            EXPECT_EQ(CommandRun::linesStartingWith(result.err, "["),
                      std::vector<std::string>{"[" + row.name +
                                               "] Processing failed: Cannot create the output folder " + folder + " (" +
                                               reason.message() + ")"});
            EXPECT_EQ(result.err.find("Error: "), std::string::npos) << result.err;
            EXPECT_TRUE(CommandRun::snapshot(dir.path()) == before) << "files changed";
        }
    }
}

}  // namespace
