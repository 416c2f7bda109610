#include "core/AtomicFile.h"

#include "FileText.h"
#include "support/FileSizeCap.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <ios>
#include <string>

using RunnerTesting::readFile;
using TestSupport::TemporaryDirectory;

using TestSupport::FileSizeCap;

TEST(AtomicFile, ReplacesTheContentAndLeavesNoTemporaryFile)
{
    TemporaryDirectory dir;
    const auto target = dir.write("results.csv", "old\n");
    Pipeline::replaceFileContents(target, "new,content\n");
    EXPECT_EQ(readFile(target), "new,content\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.csv.tmp"));

    Pipeline::replaceFileContents(dir.path() / "fresh.csv", "");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "fresh.csv"));
}

TEST(AtomicFile, WriteFailingPartWayLeavesThePreviousFileWhole)
{
    TemporaryDirectory dir;
    const std::string previous = "Filename,Metric,SUVr\na.nii,X,1.5\n";
    const auto target = dir.write("results.csv", previous);
    const std::string larger(64 * 1024, 'r');
    {
        FileSizeCap cap(4096);
        EXPECT_THROW(Pipeline::replaceFileContents(target, larger), std::ios_base::failure);
    }
    EXPECT_EQ(readFile(target), previous);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.csv.tmp"));
}

TEST(AtomicFile, TargetThatCannotBeReplacedFailsAndIsKept)
{
    TemporaryDirectory dir;
    const auto target = dir.path() / "results.csv";
    std::filesystem::create_directory(target);
    dir.write("results.csv/inside.txt", "kept");
    EXPECT_THROW(Pipeline::replaceFileContents(target, "x\n"), std::ios_base::failure);
    EXPECT_EQ(readFile(target / "inside.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "results.csv.tmp"));

    EXPECT_THROW(Pipeline::replaceFileContents(dir.path() / "missing" / "results.csv", "x\n"),
                 std::ios_base::failure);
}
