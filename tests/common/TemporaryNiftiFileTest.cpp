/*
 * Runs the temporary NIfTI file class against real directories: creation, writing in place,
 * removal when the holder leaves scope, and names that are taken or replaced. The tests work
 * inside a TemporaryDirectory of their own, so what remains after a holder is gone can be
 * inspected. The first test steers create() through TMPDIR; the next two give createIn a directory
 * and a name generator, which makes the names known beforehand. The last calls loadImage in a
 * child process for each kind of unusable folder and compares the text the child leaves in a file.
 */
#include "common/TemporaryNiftiFile.h"

#include "common/NiftiIO.h"
#include "support/ChildProcess.h"
#include "support/DamagedNifti.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <itkImage.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

using Common::fs::TemporaryNiftiFile;
namespace stdfs = std::filesystem;

// A file that cannot be opened gives an empty string, so a comparison with non-empty text fails
// instead of throwing.
std::string readText(const stdfs::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// All 60 voxels of the 3 x 4 x 5 image get the same value; the last valid index is {2, 3, 4},
// which the read-back check uses.
Common::FloatImagePointer smallImage(float value)
{
    auto image = Common::FloatImage::New();
    image->SetRegions(Common::FloatImage::RegionType(itk::Size<3>{{3, 4, 5}}));
    image->Allocate();
    image->FillBuffer(value);
    return image;
}

TEST(TemporaryNiftiFile, MadePrivateInTheTemporaryDirectoryAndRemovedAtTheEnd)
{
    TestSupport::TemporaryDirectory dir;
    const TestSupport::ScopedEnvironmentVariable tmpdir("TMPDIR", dir.path().string());
    // Kept outside the block because the path is needed after its holder has been destroyed.
    std::string first;
    {
        const auto file = TemporaryNiftiFile::create();
        const auto second = TemporaryNiftiFile::create();
        first = file.path();
        // Only the last number is captured. The one before it may carry a minus sign and is not
        // compared.
        const std::regex name("qorv_adni_pet_motion_-?[0-9]+_([0-9]+)\\.nii\\.gz");
        std::smatch a;
        std::smatch b;
        const std::string nameA = stdfs::path(file.path()).filename().string();
        const std::string nameB = stdfs::path(second.path()).filename().string();
        ASSERT_TRUE(std::regex_match(nameA, a, name)) << nameA;
        ASSERT_TRUE(std::regex_match(nameB, b, name)) << nameB;
        // If the first name ends in _7.nii.gz, the second must end in _8.nii.gz; nothing else may
        // call create() between the two.
        EXPECT_EQ(std::stoull(b[1]), std::stoull(a[1]) + 1) << "one process-wide counter";
        EXPECT_EQ(stdfs::path(file.path()).parent_path(), dir.path());

        struct stat status {};
        // lstat reports a link as a link, where stat would describe its target, so the
        // regular-file check below would fail for a symbolic link.
        ASSERT_EQ(::lstat(file.path().c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        // The mask drops the file-type bits; 0600 leaves reading and writing to the owner alone.
        EXPECT_EQ(status.st_mode & 0777, 0600u);

        file.write(smallImage(4.5f));
        ASSERT_EQ(::lstat(file.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u) << "written in place, still private";
        // 4.5 has an exact binary representation, so the voxel can be compared without a
        // tolerance.
        EXPECT_EQ(Common::nifti::loadImage(file.path())->GetPixel({{2, 3, 4}}), 4.5f);
    }
    EXPECT_FALSE(stdfs::exists(first));
    EXPECT_TRUE(stdfs::is_empty(dir.path())) << "no partial file beside it either";

    // An empty holder stands for no file, and a moved-from one removes nothing.
    TemporaryNiftiFile none;
    EXPECT_TRUE(none.path().empty());
    auto made = TemporaryNiftiFile::create();
    const std::string path = made.path();
    TemporaryNiftiFile taken = std::move(made);
    // Reading the moved-from holder is intended here: an empty path is what keeps its destructor
    // from removing the file that now belongs to taken.
    EXPECT_TRUE(made.path().empty());
    EXPECT_TRUE(stdfs::exists(path));
}

// A symbolic link (or any file) planted at the name about to be used is
// skipped for the next name: its target is never written, and it stays.
TEST(TemporaryNiftiFile, PlantedNamesAreSkippedNotFollowed)
{
    TestSupport::TemporaryDirectory dir;
    const std::string victim = dir.write("victim.txt", "precious");
    stdfs::create_symlink(victim, dir.path() / "n0.nii.gz");
    // A check that follows links would call this name free, because the target does not exist.
    stdfs::create_symlink(dir.path() / "missing-target", dir.path() / "n1.nii.gz");
    dir.write("n2.nii.gz", "someone else's");
    int counter = 0;
    {
        // The generator is asked again after each refused name: n0, n1 and n2 are taken, so the
        // fourth call supplies n3.
        const auto file =
            TemporaryNiftiFile::createIn(dir.path(), [&] { return "n" + std::to_string(counter++) + ".nii.gz"; });
        EXPECT_EQ(file.path(), (dir.path() / "n3.nii.gz").string());
        file.write(smallImage(1.0f));
    }
    EXPECT_EQ(readText(victim), "precious");
    EXPECT_TRUE(stdfs::is_symlink(dir.path() / "n0.nii.gz"));
    EXPECT_FALSE(stdfs::exists(dir.path() / "missing-target")) << "a dangling link is not followed either";
    EXPECT_EQ(readText(dir.path() / "n2.nii.gz"), "someone else's");
    EXPECT_FALSE(stdfs::exists(dir.path() / "n3.nii.gz"));

    // This generator repeats a taken name, so createIn has to give up at some point rather than
    // try forever.
    EXPECT_THROW(TemporaryNiftiFile::createIn(dir.path(), [] { return std::string("n2.nii.gz"); }), std::runtime_error);
    EXPECT_THROW(TemporaryNiftiFile::createIn(dir.path() / "absent", [] { return std::string("x.nii.gz"); }),
                 std::runtime_error);
}

// Should the name be swapped for a link after creation (a directory others
// may write to), the write refuses instead of writing through it.
TEST(TemporaryNiftiFile, WriteRefusesAReplacedFile)
{
    TestSupport::TemporaryDirectory dir;
    const std::string victim = dir.write("victim.txt", "precious");
    const auto file = TemporaryNiftiFile::createIn(dir.path(), [] { return std::string("avg.nii.gz"); });
    stdfs::remove(file.path());
    stdfs::create_symlink(victim, file.path());
    EXPECT_THROW(file.write(smallImage(1.0f)), std::runtime_error);
    EXPECT_EQ(readText(victim), "precious");
}

// A compressed or NIfTI-2 input is read with the help of a file in the
// temporary folder. A folder that cannot be used fails the read in one line
// that names the variable, its value and the system's reason; a plain input
// needs no such file and is read whatever TMPDIR says.
TEST(TemporaryNiftiFile, UnusableTemporaryFolderIsToldByItsVariableValueAndReason)
{
    // How the folder behind TMPDIR is prepared; ReadOnly and Full need a mounted disk of their
    // own.
    enum class Make { Nothing, File, ReadOnly, Full };
    const struct {
        const char* name;
        std::string value;  // TMPDIR, under the test's folder where it starts with "@/"
        Make make;
        // Two parts split at '|': the words that come before the variable, and the system's reason
        // that follows its value.
        std::string told;  // after "TMPDIR=\"<value>\": "
    } cases[] = {
        {"missing folder", "@/absent", Make::Nothing, "Cannot use the temporary folder|No such file or directory"},
        {"a file", "@/file", Make::File, "Cannot use the temporary folder|Not a directory"},
        {"empty value", "", Make::Nothing, "Cannot use the temporary folder|No such file or directory"},
        {"missing relative folder", "no-such-relative-folder", Make::Nothing,
         "Cannot use the temporary folder|No such file or directory"},
        {"read-only folder", "@/disk", Make::ReadOnly,
         "Cannot create a temporary file in the temporary folder|Read-only file system"},
        {"full folder", "@/disk", Make::Full,
         "Cannot write a temporary file in the temporary folder|No space left on device"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        TestSupport::TemporaryDirectory dir;
        std::vector<std::string> inputs;
        for (const DamagedNifti::File& file : DamagedNifti::soundFiles())
            if (file.shape == DamagedNifti::Shape::Volume)
                inputs.push_back(DamagedNifti::write(dir.path(), file));
        // "@/disk" becomes the folder disk inside dir; a value without that prefix, the empty one
        // included, is used unchanged.
        const std::string value =
            each.value.rfind("@/", 0) == 0 ? (dir.path() / each.value.substr(2)).string() : each.value;
        if (each.make == Make::File)
            dir.write("file", "x");
        // The report lies outside the mounted folder, so the child can still write it when that
        // folder is full or read-only.
        const std::string told = dir.file("told");
        // TMPDIR is changed in the child alone, so the parent and the following cases keep their
        // own environment.
        const int status = TestSupport::waitStatusOfChild([&] {
            if (each.make == Make::ReadOnly || each.make == Make::Full) {
                stdfs::create_directory(value);
                // Exit status 3 is reserved for a refused mount; the parent turns it into a skip
                // instead of a failure.
                if (!TestSupport::mountSmallDisk(value, 16 * 1024))
                    _exit(3);
                // The disk is made read-only by a second mount call; the full case skips this
                // because it still has to write its filler.
                if (each.make == Make::ReadOnly &&
                    ::mount(nullptr, value.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                    _exit(3);
                if (each.make == Make::Full) {
                    std::ofstream filler(stdfs::path(value) / "filler", std::ios::binary);
                    const std::string block(1024, 'f');
                    // Writes blocks until the stream fails, which ends only because the mounted
                    // disk is small.
                    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
                        ;
                }
            }
            ::setenv("TMPDIR", value.c_str(), 1);
            std::ofstream out(told);
            for (const std::string& input : inputs) {
                // Each input has its own try, so one failed read still lets the others add their
                // line.
                try {
                    Common::nifti::loadImage(input);
                    out << stdfs::path(input).filename().string() << ": read\n";
                } catch (const std::exception& error) {
                    out << stdfs::path(input).filename().string() << ": " << error.what() << "\n";
                }
            }
        });
        // A skip leaves the whole test, not just this case. The cases that need a mount stand
        // last, so the other four have been checked by then.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            GTEST_SKIP() << "this system lets the test mount no small disk";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string lead = each.told.substr(0, each.told.find('|'));
        const std::string reason = each.told.substr(each.told.find('|') + 1);
        // For a missing folder this gives: Cannot use the temporary folder TMPDIR="<value>": No
        // such file or directory.
        const std::string failure = lead + " TMPDIR=\"" + value + "\": " + reason;
        std::string expected;
        // Goes through the inputs in the child's order, since the two texts are compared whole.
        // Only sound.nii is expected to be read.
        for (const std::string& input : inputs) {
            const std::string name = stdfs::path(input).filename().string();
            expected += name + ": " + (name == "sound.nii" ? "read" : failure) + "\n";
        }
        EXPECT_EQ(readText(told), expected);
    }
}
}  // namespace
