// A stop signal (SIGTERM, SIGINT, SIGHUP) that ends a run while an image is
// written or read leaves no temporary file behind: an image written is either
// the earlier one, whole, or not there; nothing else is left.

#include "common/NiftiIO.h"
#include "support/ChildProcess.h"
#include "support/DamagedNifti.h"
#include "support/NoisyImage.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {
namespace stdfs = std::filesystem;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Every file in the directory with its bytes.
std::map<std::string, std::string> contentsOf(const stdfs::path& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : stdfs::directory_iterator(directory)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Noisy, so that even compressed it takes far more than the few kilobytes
// after which the signal comes.
Common::FloatImagePointer noisyImage(itk::SizeValueType side)
{
    return TestSupport::noisyImage<Common::FloatImage>({{side, side, 8}});
}

TEST(NiftiStopSignal, StopWhileAnImageIsWrittenLeavesTheEarlierFilesWholeAndNoTemporary)
{
    for (const int stop : kStopSignals) {
        for (const std::string name : {"out.nii", "out.nii.gz", "out.hdr"}) {
            SCOPED_TRACE(std::to_string(stop) + " " + name);
            TestSupport::TemporaryDirectory dir;
            const std::string path = dir.file(name);
            Common::nifti::saveImage(noisyImage(4), path);
            const auto earlier = contentsOf(dir.path());

            const int status = TestSupport::waitStatusOfChild([&] {
                TestSupport::stopSignalOnWritePast(4096, stop);
                Common::nifti::saveImage(noisyImage(64), path);
            });
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), stop);
            EXPECT_TRUE(contentsOf(dir.path()) == earlier) << "files left: " << contentsOf(dir.path()).size();
        }
    }
}

// A compressed or NIfTI-2 input is read with the help of a small file in the
// temporary folder.
TEST(NiftiStopSignal, StopWhileAnImageIsReadLeavesNoTemporary)
{
    for (const int stop : kStopSignals) {
        for (const DamagedNifti::File& file : DamagedNifti::soundFiles()) {
            SCOPED_TRACE(std::to_string(stop) + " " + file.name);
            TestSupport::TemporaryDirectory dir;
            const std::string input = DamagedNifti::write(dir.path(), file);
            const stdfs::path temporaryFolder = dir.path() / "tmp";
            stdfs::create_directory(temporaryFolder);

            const int status = TestSupport::waitStatusOfChild([&] {
                ::setenv("TMPDIR", temporaryFolder.c_str(), 1);
                TestSupport::stopSignalOnWritePast(64, stop);
                Common::nifti::loadImage4D(input);
            });
            const bool helped = file.name.find("nifti2") != std::string::npos ||
                                (file.name.size() > 3 && file.name.compare(file.name.size() - 3, 3, ".gz") == 0);
            if (helped) {
                ASSERT_TRUE(WIFSIGNALED(status)) << status;
                EXPECT_EQ(WTERMSIG(status), stop);
            } else {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    << "read without a temporary file: " << status;
            }
            EXPECT_TRUE(stdfs::is_empty(temporaryFolder)) << contentsOf(temporaryFolder).begin()->first;
        }
    }
}
}  // namespace
