#include "common/FileRemovalOnSignal.h"

#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Common::fs::FileRemovalOnSignal;

// In a child process: `prepare`, then the signal; returns the child's wait
// status (the child exits 0 when it outlives the signal).
template <typename Prepare>
int statusAfterSignal(int signalNumber, Prepare prepare)
{
    return TestSupport::waitStatusOfChild([&] {
        signal(signalNumber, SIG_DFL);
        prepare();
        raise(signalNumber);
    });
}

TEST(FileRemovalOnSignal, StopSignalsRemoveTheFileAndEndTheProcessAsUsual)
{
    for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(number);
        TestSupport::TemporaryDirectory dir;
        const std::string covered = dir.write("covered.nii.gz", "x");
        const std::string released = dir.write("released.nii.gz", "x");
        const int status = statusAfterSignal(number, [&] {
            static FileRemovalOnSignal first(covered);
            static FileRemovalOnSignal second(released);
            static FileRemovalOnSignal moved = std::move(second);
            moved = FileRemovalOnSignal();
        });
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), number);
        EXPECT_FALSE(std::filesystem::exists(covered));
        EXPECT_TRUE(std::filesystem::exists(released)) << "no longer covered";
    }
}

// A run may hold many temporary files at once (several images written side by
// side, each a header/image pair): every one is covered, and so is a file
// covered by an entry that an earlier, released object used.
TEST(FileRemovalOnSignal, EveryCoveredFileIsRemovedHoweverMany)
{
    TestSupport::TemporaryDirectory dir;
    std::vector<std::string> files;
    for (int i = 0; i < 40; ++i)
        files.push_back(dir.write("f" + std::to_string(i) + ".nii", "x"));
    const std::string kept = dir.write("kept.nii", "x");
    const int status = statusAfterSignal(SIGTERM, [&] {
        {
            const FileRemovalOnSignal released(kept);
        }
        static std::vector<FileRemovalOnSignal> guards;
        for (const std::string& file : files)
            guards.emplace_back(file);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    for (const std::string& file : files)
        EXPECT_FALSE(std::filesystem::exists(file)) << file;
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST(FileRemovalOnSignal, IgnoredSignalsStayIgnoredAndHandlersComeBack)
{
    TestSupport::TemporaryDirectory dir;
    const std::string file = dir.write("kept.nii.gz", "x");
    const int ignored = statusAfterSignal(SIGINT, [&] {
        signal(SIGINT, SIG_IGN);
        static FileRemovalOnSignal guard(file);
    });
    ASSERT_TRUE(WIFEXITED(ignored)) << ignored;
    EXPECT_TRUE(std::filesystem::exists(file));

    // The handler is in place only while an object lives.
    const int restored = statusAfterSignal(SIGTERM, [&] {
        const auto current = [] {
            struct sigaction action {};
            sigaction(SIGTERM, nullptr, &action);
            return action.sa_handler;
        };
        const bool installed = [&] {
            const FileRemovalOnSignal guard(file);
            return current() != SIG_DFL;
        }();
        _exit(installed && current() == SIG_DFL ? 3 : 4);
    });
    ASSERT_TRUE(WIFEXITED(restored)) << restored;
    EXPECT_EQ(WEXITSTATUS(restored), 3);
    EXPECT_TRUE(std::filesystem::exists(file));
}

// A stop never waits for a handler: neither two stops taken at once by two
// threads inside write sections (each counted the other as a writer, and both
// waited the full wait), nor a second stop while the first waits for a
// writer that does not finish soon (a second Ctrl-C), which ends the process
// at once. The covered file is removed either way. Both ends came after the
// three seconds a handler waits at most for writers; they now come at once.
TEST(FileRemovalOnSignal, StopsTakenTogetherAndASecondStopEndAtOnce)
{
    const struct {
        const char* what;
        bool mainThreadWrites;
    } cases[] = {{"two writing threads stopped together", true}, {"a second stop beside a busy writer", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        TestSupport::TemporaryDirectory dir;
        const std::string covered = dir.write("covered.nii", "x");
        const auto start = std::chrono::steady_clock::now();
        const int status = TestSupport::waitStatusOfChild([&] {
            signal(SIGTERM, SIG_DFL);
            static FileRemovalOnSignal guard(covered);
            std::atomic<bool> writing{false};
            std::thread writer([&writing] {
                const FileRemovalOnSignal::Writing section;
                writing = true;
                for (;;)
                    ::pause();
            });
            while (!writing)
                std::this_thread::yield();
            if (each.mainThreadWrites) {
                const FileRemovalOnSignal::Writing section;
                ::pthread_kill(writer.native_handle(), SIGTERM);
                raise(SIGTERM);
            } else {
                std::thread second([] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    raise(SIGTERM);
                });
                raise(SIGTERM);
                second.join();
            }
            writer.join();
        });
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), SIGTERM);
        EXPECT_FALSE(std::filesystem::exists(covered));
        EXPECT_LT(seconds, 2.5) << "a handler waited for another handler";
    }
}

}  // namespace
