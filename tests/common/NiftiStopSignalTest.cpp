// A stop signal (SIGTERM, SIGINT, SIGHUP) that ends a run while an image is
// written or read leaves no temporary file behind: an image written is either
// the earlier one, whole, or not there; nothing else is left.

#include "common/NiftiIO.h"
#include "common/UserMessage.h"
#include "support/ChildProcess.h"
#include "support/DamagedNifti.h"
#include "support/NoisyImage.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <itkImage.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// A failure the stop caused is not told: a stop taken by another thread the
// moment the geometry file of a compressed or NIfTI-2 read appears removes
// that file under the reading thread, whose read then fails; a run that
// reported that failure would print "Processing failed" (and write it into
// batch_info.txt) for work the user stopped. The reading thread reports as
// the commands do (Common::errors::userMessage) and the child exits 3 when it
// gets to; it must die by the signal every round.
TEST(NiftiStopSignal, StopTakenByAnotherThreadMidReadTellsNoFailure)
{
    constexpr int kRounds = 40;
    for (const DamagedNifti::File& file : DamagedNifti::soundFiles()) {
        if (file.shape != DamagedNifti::Shape::Volume || file.name == "sound.nii")
            continue;
        SCOPED_TRACE(file.name);
        TestSupport::TemporaryDirectory dir;
        const std::string input = DamagedNifti::write(dir.path(), file);
        const stdfs::path temporaryFolder = dir.path() / "tmp";
        stdfs::create_directory(temporaryFolder);
        int told = 0;
        for (int round = 0; round < kRounds; ++round) {
            const int status = TestSupport::waitStatusOfChild([&] {
                ::setenv("TMPDIR", temporaryFolder.c_str(), 1);
                ::signal(SIGTERM, SIG_DFL);
                const int watch = ::inotify_init1(IN_CLOEXEC);
                ::inotify_add_watch(watch, temporaryFolder.c_str(), IN_CREATE);
                // The stop, on a thread of its own, as soon as a file appears.
                std::thread([watch] {
                    char events[4096];
                    if (::read(watch, events, sizeof events) > 0)
                        ::raise(SIGTERM);
                }).detach();
                for (;;) {
                    try {
                        Common::nifti::loadImage(input);
                    } catch (const std::exception& error) {
                        const std::string line = "Processing failed: " + Common::errors::userMessage(error) + "\n";
                        [[maybe_unused]] const auto written = ::write(2, line.data(), line.size());
                        ::_exit(3);
                    }
                }
            });
            ASSERT_TRUE(WIFSIGNALED(status) || WIFEXITED(status)) << status;
            if (WIFEXITED(status))
                ++told;
            else
                EXPECT_EQ(WTERMSIG(status), SIGTERM);
        }
        EXPECT_EQ(told, 0) << "rounds that reported a failure the stop caused, of " << kRounds;
        EXPECT_TRUE(stdfs::is_empty(temporaryFolder));
    }
}

// Temporary files made by other threads than the one that takes the stop,
// whenever they are made, are removed too: four threads write images without
// pause and the stop comes at a random moment. Each round leaves the images
// whole or absent, and no temporary file.
TEST(NiftiStopSignal, StopWhileSeveralThreadsWriteLeavesNoTemporary)
{
    constexpr int kRounds = 30;
    constexpr int kThreads = 4;
    std::mt19937 random(7);
    for (int round = 0; round < kRounds; ++round) {
        TestSupport::TemporaryDirectory dir;
        const int delayMicroseconds = std::uniform_int_distribution<int>(2000, 40000)(random);
        const int status = TestSupport::waitStatusOfChild([&] {
            ::signal(SIGTERM, SIG_DFL);
            for (int t = 0; t < kThreads; ++t) {
                const std::string path = dir.file("out" + std::to_string(t) + (t % 2 ? ".nii.gz" : ".hdr"));
                std::thread([path] {
                    const auto image = noisyImage(24);
                    for (;;)
                        Common::nifti::saveImage(image, path);
                }).detach();
            }
            ::usleep(static_cast<useconds_t>(delayMicroseconds));
            ::kill(::getpid(), SIGTERM);
            ::pause();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        for (const auto& [name, bytes] : contentsOf(dir.path()))
            EXPECT_EQ(name.find(".partial"), std::string::npos) << "round " << round << " left " << name;
    }
}
}  // namespace
