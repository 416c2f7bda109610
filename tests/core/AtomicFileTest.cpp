/*
 * Drives replaceFileContents against a real file system and checks that a target is swapped whole
 * or stays as it was. Failures are provoked for real: a file size cap, a stop signal part way
 * through a write, a directory in the target's place, a full or read-only disk. The sorted
 * directory listing is compared too, because a leftover temporary file shows up only there. Writes
 * that end the process or need a mount run in a child, which answers by its wait status.
 */
#include "core/AtomicFile.h"

#include "core/FileReplaceError.h"

#include "FileText.h"
#include "support/ChildProcess.h"
#include "support/FileSizeCap.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <ios>
#include <string>
#include <vector>

using RunnerTesting::readFile;
using TestSupport::TemporaryDirectory;

using TestSupport::FileSizeCap;

namespace {

// The names in the directory, sorted.
std::vector<std::string> entries(const std::filesystem::path& directory)
{
    // Directory iteration has no fixed order, so sorting is what lets callers compare with a
    // literal list. Hidden names are listed too, but nothing below the first level.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(AtomicFile, ReplacesTheContentAndLeavesNoTemporaryFile)
{
    TemporaryDirectory dir;
    const auto target = dir.write("results.csv", "old\n");
    Pipeline::replaceFileContents(target, "new,content\n");
    EXPECT_EQ(readFile(target), "new,content\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"results.csv"});

    Pipeline::replaceFileContents(dir.path() / "fresh.csv", "");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "fresh.csv"));
}

// Another writer's temporary file (here one under the name a fixed scheme
// would pick) is neither used nor disturbed.
TEST(AtomicFile, TemporaryNamesAreOwnedByOneWriter)
{
    TemporaryDirectory dir;
    const auto target = dir.path() / "results.csv";
    // A non-empty directory holds the name, so a writer insisting on it could neither open it as a
    // file nor rename over it, and the call would fail visibly.
    std::filesystem::create_directories(dir.path() / "results.csv.tmp" / "busy");
    dir.write("results.csv.tmp/busy/rows", "theirs");
    Pipeline::replaceFileContents(target, "ours\n");
    EXPECT_EQ(readFile(target), "ours\n");
    EXPECT_EQ(readFile(dir.path() / "results.csv.tmp/busy/rows"), "theirs");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"results.csv", "results.csv.tmp"}));
}

TEST(AtomicFile, WriteFailingPartWayLeavesThePreviousFileWhole)
{
    TemporaryDirectory dir;
    const std::string previous = "Filename,Metric,SUVr\na.nii,X,1.5\n";
    const auto target = dir.write("results.csv", previous);
    // At 65536 bytes the content is sixteen times the cap, so the write cannot finish; the 33
    // bytes of the earlier file are far below it.
    const std::string larger(64 * 1024, 'r');
    {
        FileSizeCap cap(4096);
        EXPECT_THROW(Pipeline::replaceFileContents(target, larger), std::ios_base::failure);
    }
    EXPECT_EQ(readFile(target), previous);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"results.csv"});
}

// A stop signal while the temporary file is written (the batch's table or
// log) ends the run leaving the earlier file whole and no temporary file.
TEST(AtomicFile, StopSignalWhileWritingLeavesThePreviousFileAndNoTemporary)
{
    for (const int stop : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(stop);
        TemporaryDirectory dir;
        const std::string previous = "Filename,Metric,SUVr\na.nii,X,1.5\n";
        const auto target = dir.write("results.csv", previous);
        // The signal is meant to end the process that writes, so the writing happens in a child.
        // The 65536 bytes pass the 4096 mark long before they are all written.
        const int status = TestSupport::waitStatusOfChild([&] {
            TestSupport::stopSignalOnWritePast(4096, stop);
            Pipeline::replaceFileContents(target, std::string(64 * 1024, 'r'));
        });
        // Death by the signal itself is required; a child that caught it and exited would fail
        // here. WTERMSIG means something only after this check, hence ASSERT.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), stop);
        EXPECT_EQ(readFile(target), previous);
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"results.csv"});
    }
}

TEST(AtomicFile, TargetThatCannotBeReplacedFailsAndIsKept)
{
    TemporaryDirectory dir;
    const auto target = dir.path() / "results.csv";
    // A file cannot be renamed over a directory, and the file inside shows whether anything
    // cleared it away.
    std::filesystem::create_directory(target);
    dir.write("results.csv/inside.txt", "kept");
    EXPECT_THROW(Pipeline::replaceFileContents(target, "x\n"), std::ios_base::failure);
    EXPECT_EQ(readFile(target / "inside.txt"), "kept");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"results.csv"});

    EXPECT_THROW(Pipeline::replaceFileContents(dir.path() / "missing" / "results.csv", "x\n"), std::ios_base::failure);
}

// A full disk and a read-only file system: the earlier file stays byte for
// byte, nothing else is left, and the failure names the file the caller gave
// (never the hidden temporary one) with the system's reason.
TEST(AtomicFile, FailureNamesTheTargetWithTheSystemsReason)
{
    const struct {
        const char* name;
        bool readOnly;
        std::string expected;  // after the target's path
        bool madeFile;
    } cases[] = {
        {"full disk", false, ": No space left on device", true},
        {"read-only file system", true, ": Read-only file system", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TemporaryDirectory dir;
        const std::filesystem::path disk = dir.path() / "disk";
        std::filesystem::create_directory(disk);
        const std::filesystem::path target = disk / "results.csv";
        const std::string earlier = "Filename,Metric,SUVr\na.nii,X,1.5\n";
        // The report lies outside the small disk, so the child can still write it when that disk
        // is full or read-only.
        const std::string told = dir.file("told");
        // Exit codes carry the outcome: 3 when the mount is refused, 4 when the earlier file
        // changed or the listing is off, 0 when both are as expected.
        const int status = TestSupport::waitStatusOfChild([&] {
            if (!TestSupport::mountSmallDisk(disk, 64 * 1024))
                _exit(3);
            std::ofstream(target) << earlier;
            if (each.readOnly) {
                if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                    _exit(3);
            } else {
                std::ofstream filler(disk / "filler", std::ios::binary);
                const std::string block(4096, 'f');
                // Runs until a write fails, which happens once the disk has no room. The filler
                // stays in place, so the listing below has to include it.
                while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                    ;
            }
            try {
                Pipeline::replaceFileContents(target, std::string(32 * 1024, 'r'));
                std::ofstream(told) << "written";
            } catch (const Pipeline::FileReplaceError& error) {
                // madeFile() prints as 1 or 0, so the report's last character holds it for the
                // parent to check.
                std::ofstream(told) << error.what() << '\n' << error.madeFile();
            }
            std::vector<std::string> expected{"results.csv"};
            if (!each.readOnly)
                expected.insert(expected.begin(), "filler");
            _exit(entries(disk) == expected && readFile(target) == earlier ? 0 : 4);
        });
        // GTEST_SKIP returns from the test, so a mount refused in the first case leaves the second
        // unrun as well.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "this system lets the test mount no small disk";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "earlier file changed or files left: " << status;
        const std::string text = readFile(told);
        EXPECT_NE(text.find(target.string() + each.expected + "\n"), std::string::npos) << text;
        EXPECT_EQ(text.find(".tmp"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 1), each.madeFile ? "1" : "0");
    }
}

// A replaced file keeps the permission bits its owner gave it (a group that
// shares an output folder keeps its write access); a new file takes the
// usual ones.
TEST(AtomicFile, ReplacedFileKeepsItsPermissionBits)
{
    // The mask is process-wide state and is restored at the end. With 022 fixed, a new file's 0666
    // becomes 0644 whatever the caller's mask was.
    const mode_t mask = ::umask(022);
    TemporaryDirectory dir;
    // 0664 would lose its group write bit under mask 022 unless the mode is set explicitly, and
    // 0444 shows that a read-only target is replaced too.
    for (const mode_t mode : {0664, 0640, 0600, 0444}) {
        SCOPED_TRACE(mode);
        const auto target = dir.write("results.csv", "old\n");
        std::filesystem::permissions(target, static_cast<std::filesystem::perms>(mode));
        Pipeline::replaceFileContents(target, "new\n");
        EXPECT_EQ(readFile(target), "new\n");
        EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(target).permissions()), mode);
        std::filesystem::remove(target);
    }
    Pipeline::replaceFileContents(dir.path() / "fresh.csv", "x\n");
    EXPECT_EQ(static_cast<mode_t>(std::filesystem::status(dir.path() / "fresh.csv").permissions()), mode_t{0644});
    ::umask(mask);
}
