#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

namespace {

using TestSupport::runProgram;

// A program that hangs is killed after the timeout and the failure names it.
TEST(RunProgram, AHangFailsWithinTheTimeoutNamingTheCommand)
{
    const auto start = std::chrono::steady_clock::now();
    try {
        runProgram("/bin/sh", {"sh", "-c", "echo started; exec sleep 60"}, "", std::chrono::milliseconds(300));
        FAIL() << "no timeout";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("/bin/sh -c echo started; exec sleep 60"), std::string::npos) << message;
        EXPECT_NE(message.find("started"), std::string::npos) << message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(RunProgram, ExitStatusSignalAndStreams)
{
    const auto exited = runProgram("/bin/sh", {"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(exited.exitCode, 3);
    EXPECT_EQ(exited.signal, 0);
    EXPECT_EQ(exited.out, "out\n");
    EXPECT_EQ(exited.err, "err\n");
    const auto killed = runProgram("/bin/sh", {"sh", "-c", "kill -TERM $$"});
    EXPECT_EQ(killed.signal, 15);
    EXPECT_EQ(killed.exitCode, 128 + 15);
    // A crash is reported as its signal, and dumps no core on the way.
    const auto crashed = runProgram(
        "/bin/sh", {"sh", "-c", "awk '/^Max core file size/ {print $5, $6}' /proc/self/limits; kill -SEGV $$"});
    EXPECT_EQ(crashed.signal, 11);
    EXPECT_EQ(crashed.out, "1 1\n");
}

}  // namespace
