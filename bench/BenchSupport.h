#pragma once

// What the end-to-end benchmarks share: the peak memory figure, a stopwatch,
// a fresh scratch folder and a switch that keeps console lines out of the
// benchmark's table.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace BenchSupport {

using Clock = std::chrono::steady_clock;

// The process's maximum resident set so far, in MB.
inline double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

inline double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An empty folder <temp>/ridizove-bench-<tag>-<pid>/<name>.
inline std::filesystem::path scratch(const std::string& tag, const std::string& name)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("ridizove-bench-" + tag + "-" + std::to_string(::getpid())) / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Sum of the durations of every stage of that name in a debug trace.
inline double stageMilliseconds(const std::string& trace, const std::string& stage)
{
    const std::string marker = " " + stage + ".end duration_ms=";
    double total = 0.0;
    for (auto at = trace.find(marker); at != std::string::npos; at = trace.find(marker, at + 1)) {
        total += std::stod(trace.substr(at + marker.size()));
    }
    return total;
}

// Runs a program (arguments[0] is its path) with its output discarded, as users
// start it; returns its own peak resident memory in MB. Throws when it fails.
inline double runProgramPeakMegabytes(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& word : arguments) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments.size() > 1 ? arguments[1] + " failed" : arguments[0] + " failed");
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Standard output goes nowhere while this lives.
class SilencedOutput {
public:
    SilencedOutput() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~SilencedOutput() { std::cout.rdbuf(saved); }
    SilencedOutput(const SilencedOutput&) = delete;
    SilencedOutput& operator=(const SilencedOutput&) = delete;

private:
    std::ostringstream sink;
    std::streambuf* saved;
};

}  // namespace BenchSupport
