// A save the NIfTI writer cannot make ends in one line of the program's own
// words naming the file, never in ITK's text, and leaves nothing behind.

#include "common/NiftiIO.h"
#include "support/ChildProcess.h"
#include "support/FileSizeCap.h"
#include "support/NoisyImage.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {
using TestSupport::noisyImage;

// Both writers, the 3-D one and the 4-D one (dynamic PET), on images of the
// given sizes (the last one the size of the extra axis).
struct Writer {
    std::string name;
    std::function<void(const std::string&, itk::SizeValueType, itk::SizeValueType)> save;
};

const std::vector<Writer>& writers()
{
    static const std::vector<Writer> all = {
        {"3-D",
         [](const std::string& path, itk::SizeValueType first, itk::SizeValueType) {
             Common::nifti::saveImage(noisyImage<Common::FloatImage>({{first, 4, 4}}), path);
         }},
        {"4-D",
         [](const std::string& path, itk::SizeValueType first, itk::SizeValueType frames) {
             Common::nifti::saveImage4D(noisyImage<Common::FloatImage4D>({{first, 4, 4, frames}}), path);
         }},
    };
    return all;
}

std::string failure(const std::function<void()>& save)
{
    try {
        save();
    } catch (const std::exception& error) {
        return error.what();
    }
    ADD_FAILURE() << "saved";
    return {};
}

std::size_t entriesIn(const std::filesystem::path& directory)
{
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
        ++entries;
    return entries;
}

// An image is written under the names every command accepts (see
// writableImageName) and under no other: not a name of another format or a
// device, nor one ITK would take but the commands refuse (a pair's image
// file, a compressed header, upper case), nor a name with no stem, which is
// told as such.
TEST(NiftiWriteFailure, NameNoNiftiWriterTakesIsRefusedInOneLine)
{
    for (const Writer& writer : writers()) {
        const std::string endings = "it must end in .nii or .nii.gz, or .hdr for a header/image pair";
        const struct {
            std::string name;
            std::string reason;
        } cases[] = {
            {"out.mha", endings},
            {"out", endings},
            {"out.nii.bz2", endings},
            {"/dev/full", endings},
            {"out.img", endings},
            {"out.hdr.gz", endings},
            {"out.NII", endings},
            {"out.Nii.Gz", endings},
            {".NII", endings},
            // The ending is one the writer takes; what is missing is a stem.
            {".nii", "it has no stem before .nii"},
            {".nii.gz", "it has no stem before .nii.gz"},
            {".hdr", "it has no stem before .hdr"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(writer.name + " " + c.name);
            TestSupport::TemporaryDirectory dir;
            const std::string path = c.name[0] == '/' ? c.name : dir.file(c.name);
            EXPECT_EQ(failure([&] { writer.save(path, 4, 2); }),
                      "Failed to write NIfTI file: " + path + " (not a NIfTI file name: " + c.reason + ")");
            EXPECT_EQ(entriesIn(dir.path()), 0u);
        }
    }
}

// An image NIfTI-1 cannot hold (an axis of more than 32767 voxels) makes ITK's
// writer fail midway; a write cut short (here by the limit on the size of a
// file) fails when the file is checked, told by the system's reason. Either
// way one line names the file, nothing else is printed (the NIfTI library's
// own report of the short write neither), and no file is left: neither file
// of a header/image pair.
TEST(NiftiWriteFailure, FailedWritesAreOneLineNamingTheFileAndLeaveNothing)
{
    for (const Writer& writer : writers()) {
        for (const std::string name : {"out.nii", "out.nii.gz", "out.hdr"}) {
            SCOPED_TRACE(writer.name + " " + name);
            TestSupport::TemporaryDirectory dir;
            const std::string path = dir.file(name);
            const bool series = writer.name == "4-D";
            EXPECT_EQ(failure([&] { writer.save(path, series ? 4 : 40000, series ? 40000 : 1); }),
                      "Failed to write NIfTI file: " + path +
                          " (an axis of 40000 voxels; a NIfTI-1 file holds at most 32767)");
            EXPECT_EQ(entriesIn(dir.path()), 0u);

            std::string cut;
            testing::internal::CaptureStderr();
            {
                TestSupport::FileSizeCap cap(4096);
                cut = failure([&] { writer.save(path, 512, 8); });
            }
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(cut, "Failed to write NIfTI file: " + path + " (File too large)");
            EXPECT_EQ(entriesIn(dir.path()), 0u);
        }
    }
}

// A write cut short by a full disk names the image the user asked for and
// the system's reason, never the hidden temporary file it was written to,
// and leaves no file on the disk; so also where the file system cannot
// reserve room itself and the C library does it (it must be let read the
// file).
TEST(NiftiWriteFailure, FullDiskIsToldByTheSystemsReasonUnderTheNameGiven)
{
    for (const bool reservedByTheLibrary : {false, true}) {
        for (const Writer& writer : writers()) {
            for (const std::string name : {"out.nii", "out.nii.gz", "out.hdr"}) {
                SCOPED_TRACE(writer.name + " " + name +
                             (reservedByTheLibrary ? ", room reserved by the C library" : ""));
                TestSupport::TemporaryDirectory dir;
                const std::filesystem::path disk = dir.path() / "disk";
                std::filesystem::create_directory(disk);
                const std::string path = (disk / name).string();
                const std::string told = dir.file("told");
                const int status = TestSupport::waitStatusOfChild([&] {
                    if (!TestSupport::mountSmallDisk(disk, 16 * 1024))
                        _exit(3);
                    if (reservedByTheLibrary && !TestSupport::withoutRoomReservationCall())
                        _exit(3);
                    std::ofstream(told) << failure([&] { writer.save(path, 512, 8); });
                    _exit(entriesIn(disk) == 0 ? 0 : 4);
                });
                if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
                    GTEST_SKIP() << "this system lets the test mount no small disk";
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "files left on the disk: " << status;
                std::ifstream in(told);
                std::string line;
                std::getline(in, line);
                EXPECT_EQ(line, "Failed to write NIfTI file: " + path + " (No space left on device)");
            }
        }
    }
}

std::string contentOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> namesIn(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A header/image pair is replaced whole or not at all: a write that fails,
// cut short by a full disk or unable to move the header into place, leaves
// the earlier pair byte for byte as it was and no other file; one that
// succeeds replaces both files.
TEST(NiftiWriteFailure, PairIsReplacedWholeOrNotAtAll)
{
    const std::vector<std::string> pair = {"r.hdr", "r.img"};
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        TestSupport::TemporaryDirectory dir;
        const std::string path = dir.file("r.hdr");
        writer.save(path, 4, 2);
        const std::string header = contentOf(dir.file("r.hdr"));
        const std::string image = contentOf(dir.file("r.img"));
        ASSERT_EQ(namesIn(dir.path()), pair);

        {
            TestSupport::FileSizeCap cap(4096);
            EXPECT_EQ(failure([&] { writer.save(path, 512, 8); }).rfind("Failed to write NIfTI file: " + path, 0), 0u);
        }
        EXPECT_EQ(namesIn(dir.path()), pair);
        EXPECT_TRUE(contentOf(dir.file("r.hdr")) == header);
        EXPECT_TRUE(contentOf(dir.file("r.img")) == image);

        writer.save(path, 6, 3);
        EXPECT_EQ(namesIn(dir.path()), pair);
        EXPECT_FALSE(contentOf(dir.file("r.hdr")) == header);
        EXPECT_EQ(contentOf(dir.file("r.img")).size(), 6u * 4 * 4 * (writer.name == "4-D" ? 3 : 1) * sizeof(float));
    }
}

// The pair's image file is moved into place before its header: when the
// header then cannot be (a folder stands in its place), the earlier image
// file is put back as it was.
TEST(NiftiWriteFailure, PairWhoseHeaderCannotBeReplacedKeepsTheEarlierImageFile)
{
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        TestSupport::TemporaryDirectory dir;
        writer.save(dir.file("earlier.hdr"), 4, 2);
        std::filesystem::rename(dir.file("earlier.img"), dir.file("r.img"));
        std::filesystem::remove(dir.file("earlier.hdr"));
        std::filesystem::create_directory(dir.file("r.hdr"));
        const std::string image = contentOf(dir.file("r.img"));

        const std::string path = dir.file("r.hdr");
        EXPECT_EQ(failure([&] { writer.save(path, 6, 3); }).rfind("Failed to write NIfTI file: " + path, 0), 0u);
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"r.hdr", "r.img"}));
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("r.hdr")));
        EXPECT_TRUE(contentOf(dir.file("r.img")) == image);
    }
}

// A written file whose check fails for a fault of its own, with a message
// that names the hidden temporary file it was written to (here a voxel size
// beyond what the reader takes, which the writer stores as given), is told
// under the name the user gave, and nothing is left.
TEST(NiftiWriteFailure, FaultOfTheWrittenFileIsToldUnderTheNameGiven)
{
    for (const std::string name : {"out.nii", "out.nii.gz", "out.hdr"}) {
        SCOPED_TRACE(name);
        TestSupport::TemporaryDirectory dir;
        const std::string path = dir.file(name);
        auto image = noisyImage<Common::FloatImage>({{4, 4, 4}});
        image->SetSpacing(2e9);
        EXPECT_EQ(failure([&] { Common::nifti::saveImage(image, path); }),
                  "Failed to write NIfTI file: " + path +
                      " (NIfTI file declares a non-finite or absurd voxel size (pixdim[1]): " + path + ")");
        EXPECT_EQ(entriesIn(dir.path()), 0u);
    }
}
}  // namespace
