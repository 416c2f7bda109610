#include "support/TestWatchdog.h"
#include "support/RunningProgram.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A test held past the watchdog's patience is described on standard error:
// its name, the test process's threads and the program it started, with the
// program's command line; a test that ends in time is not.
TEST(TestWatchdog, DescribesAHeldTestAndTheProgramItStarted)
{
    const auto& test = *::testing::UnitTest::GetInstance()->current_test_info();
    const TestSupport::RunningProgram sleeper("/bin/sleep", {"sleep", "30"});

    testing::internal::CaptureStderr();
    {
        TestSupport::TestWatchdog watchdog(std::chrono::seconds(1));
        watchdog.OnTestStart(test);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        watchdog.OnTestEnd(test);
        watchdog.OnTestStart(test);
        watchdog.OnTestEnd(test);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[ watchdog ] TestWatchdog.DescribesAHeldTestAndTheProgramItStarted still running after 1."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("[ watchdog ] process " + std::to_string(sleeper.id()) + ": sleep"), std::string::npos) << said;
    EXPECT_NE(said.find(" state S waits in "), std::string::npos) << said;
    EXPECT_EQ(said.find("still running", said.find("still running") + 1), std::string::npos)
        << "said once, and not for the test that ended in time:\n"
        << said;
}

}  // namespace
