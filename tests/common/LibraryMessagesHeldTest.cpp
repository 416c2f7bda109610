#include "common/LibraryMessagesHeld.h"

#include "common/NiftiFileInfo.h"
#include "common/NiftiIO.h"
#include "support/DamagedNifti.h"
#include "support/NoisyImage.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {
using Common::nifti::LibraryMessagesHeld;

TEST(LibraryMessagesHeld, HeldLinesAreShownAfterwardsOrDropped)
{
    testing::internal::CaptureStderr();
    {
        const LibraryMessagesHeld held;
        std::fputs("shown\n", stderr);
    }
    {
        LibraryMessagesHeld held;
        std::fputs("dropped\n", stderr);
        held.drop();
    }
    std::fputs("after\n", stderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\nafter\n");
}

// Images written on several threads at once, some of them failing (an axis
// NIfTI-1 cannot hold), while another thread prints to C's stderr: every line
// printed arrives, in order (none is held by a write, or dropped with a failed
// one), and stderr is the stream it was before.
TEST(LibraryMessagesHeld, WritesOnSeveralThreadsAndPrintingMeanwhileKeepStandardError)
{
    constexpr int kWriters = 4;
    TestSupport::TemporaryDirectory dir;
    std::FILE* const original = stderr;
    testing::internal::CaptureStderr();
    std::atomic<int> writing{kWriters};
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                const std::string path =
                    dir.file(std::to_string(t) + "_" + std::to_string(i) + (i % 2 == 0 ? ".nii" : ".nii.gz"));
                try {
                    const bool refused = i % 3 == 2;
                    Common::nifti::saveImage(TestSupport::noisyImage<Common::FloatImage>(
                                                 refused ? itk::Size<3>{{40000, 1, 1}} : itk::Size<3>{{16, 16, 8}}),
                                             path);
                } catch (const std::exception&) {
                }
            }
            --writing;
        });
    }
    int printed = 0;
    std::thread printer([&] {
        while (writing > 0 && printed < 20000) {
            const auto printing = LibraryMessagesHeld::printing();
            std::fprintf(stderr, "line %d\n", printed++);
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    printer.join();
    const std::string text = testing::internal::GetCapturedStderr();

    EXPECT_EQ(stderr, original);
    std::string expected;
    for (int i = 0; i < printed; ++i)
        expected += "line " + std::to_string(i) + "\n";
    EXPECT_TRUE(text == expected) << printed << " lines printed, " << text.size() << " bytes shown of "
                                  << expected.size();
}

// The openings of `file` that `act` makes, counted by the system; `act` gets
// `settle` to wait for what it started on another thread.
template <typename Act>
int openingsDuring(const std::string& file, Act act)
{
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Closings too: the system folds an event into an unread one just like it.
    ::inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_CLOSE);
    act();
    int openings = 0;
    alignas(inotify_event) char events[4096];
    for (ssize_t size; (size = ::read(watch, events, sizeof events)) > 0;) {
        for (char* at = events; at < events + size;
             at += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(at)->len)
            ++openings;
    }
    ::close(watch);
    return openings;
}

// A NIfTI-2 header is read by the NIfTI library, which may print to C's
// stderr: while another thread holds the library's messages, a read waits
// before it opens the file with that library (it may only look at the file
// with the program's own header check meanwhile).
TEST(LibraryMessagesHeld, NiftiTwoHeaderIsReadOnlyOutsideAnotherThreadsHold)
{
    TestSupport::TemporaryDirectory dir;
    for (const DamagedNifti::File& file : DamagedNifti::soundFiles()) {
        if (file.name != "sound-nifti2.nii")
            continue;
        const std::string input = DamagedNifti::write(dir.path(), file);
        const int byTheCheck = openingsDuring(input, [&] { Common::nifti::inspectNiftiFile(input); });
        std::thread reader;
        // Held until the openings are counted: the reader opens the file again
        // as soon as the hold ends, which must not be counted as during it.
        std::optional<LibraryMessagesHeld> held(std::in_place);
        const int duringTheHold = openingsDuring(input, [&] {
            reader = std::thread([&] { Common::nifti::loadImage(input); });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        held.reset();
        reader.join();
        // At most: a thread slow to start may not have got as far as the check.
        EXPECT_LE(duringTheHold, byTheCheck);
    }
}
}  // namespace
