/*
 * Starts the command in the background, waits until its temporary average shows up in a private
 * TMPDIR, sends a signal and checks what remains. The order matters: the signal must arrive while
 * the file exists, and the directory is listed only after the run has ended.
 */
#include "CommandTestImages.h"
#include "support/RunProgram.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

std::vector<std::string> filesIn(const stdfs::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// rfind with position 0 can match only at the start of the name, so this is a prefix test.
bool holdsAverage(const stdfs::path& directory)
{
    const auto names = filesIn(directory);
    return std::any_of(names.begin(), names.end(),
                       [](const std::string& name) { return name.rfind("qorv_adni_pet_motion_", 0) == 0; });
}

// A run of a 4-D image stopped by SIGTERM or SIGINT while its temporary
// average exists: the file goes, and the run ends by that signal.
TEST(AdniPetCoreSignals, StoppedRunLeavesNoTemporaryAverage)
{
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(number);
        TestSupport::TemporaryDirectory dir;
        const stdfs::path tmp = dir.path() / "tmp";
        stdfs::create_directories(tmp);
        const std::string input = dir.file("dynamic.nii.gz");
        CommandTestImages::writeDynamic(input, 2);
        // Set before the start so that the new process inherits it.
        const TestSupport::ScopedEnvironmentVariable tmpdir("TMPDIR", tmp.string());
        auto run =
            TestSupport::startRidizove({"adni-pet-core", "--input", input, "--output", dir.file("out/scan.nii.gz"),
                                        "--tracer", "abeta", "--config", dir.file("absent.toml")},
                                       dir.path().string());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 2 ms because the file exists only during part of the run; the deadline keeps
        // a run that never writes it from hanging the test.
        while (!holdsAverage(tmp) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(holdsAverage(tmp)) << "no temporary average within 60 s";
        kill(run.id(), number);
        const auto result = run.finish();
        // Expects death by the signal itself, not an ordinary exit with an error code.
        EXPECT_EQ(result.signal, number) << result.out << result.err;
        EXPECT_EQ(filesIn(tmp), std::vector<std::string>{});
    }
}

}  // namespace
