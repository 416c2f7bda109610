#pragma once

// What the end-to-end benchmarks share: the peak memory figure, a stopwatch,
// a fresh scratch folder and a switch that keeps console lines out of the
// benchmark's table.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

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
