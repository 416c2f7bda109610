#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace TestSupport {

// When a test has run almost as long as ctest allows, says on standard error
// what the test process and the programs it started are doing (each thread's
// state and where it waits, CPU time, the machine's load): ctest's own kill of
// a held test shows nothing but the test's name. Every test of the suite is
// watched; the watchdog only reads /proc and never stops anything.
class TestWatchdog : public ::testing::EmptyTestEventListener {
public:
    explicit TestWatchdog(std::chrono::seconds patience);
    ~TestWatchdog() override;
    TestWatchdog(const TestWatchdog&) = delete;
    TestWatchdog& operator=(const TestWatchdog&) = delete;

    void OnTestStart(const ::testing::TestInfo& test) override;
    void OnTestEnd(const ::testing::TestInfo& test) override;

private:
    void watch();

    const std::chrono::seconds patience_;
    std::condition_variable changed_;
    std::string current_;  // the running test; empty between tests
    std::chrono::steady_clock::time_point started_;
    bool stopping_ = false;
    bool watching_ = false;  // the thread has started and waits under the lock
    std::thread thread_;
};

}  // namespace TestSupport
