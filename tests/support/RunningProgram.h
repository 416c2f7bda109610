#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

struct ProgramOutput {
    int exitCode = -1;  // the exit status, or 128 + the signal that ended the program
    int signal = 0;     // the signal that ended the program; 0 when it exited
    std::string out;
    std::string err;
};

// How long a program started by a test may run: a minute less than ctest's
// limit for the test, so that a hang fails its test naming the command.
std::chrono::seconds defaultProgramTimeout();

// A program started by a test, its streams captured in files; standard input
// is /dev/null. A program still running when the object ends is killed.
class RunningProgram {
public:
    // arguments[0] is the program word as it will be seen.
    RunningProgram(const std::string& executable, const std::vector<std::string>& arguments,
                   const std::string& workingDirectory = "");
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t id() const { return pid; }
    // Waits for the program to end and returns what it wrote. When it runs
    // longer than the timeout it is killed and std::runtime_error names the
    // command line and what it wrote so far.
    ProgramOutput finish(std::chrono::milliseconds timeout = defaultProgramTimeout());

private:
    void killAndReap() noexcept;

    std::string commandLine;
    std::filesystem::path captureDir;
    pid_t pid = -1;
};

}  // namespace TestSupport
