// "brain-extract" and "brain-parcellate" end to end on the kit's native demo
// PET (120x120x76): the program started as users start it, models loaded,
// images read, both inferences, the masks and volumes.json written. Reports
// the wall time per run and the peak resident memory of the program itself
// (the child process's maximum resident set). Needs the data kit beside the
// executables.

#include "common/PathUtils.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Runs the program with its output discarded; returns its peak RSS in MB.
double runProgram(const std::vector<std::string>& arguments)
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
        throw std::runtime_error(arguments[1] + " failed");
    }
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void runCommand(benchmark::State& state, const std::string& command, const std::string& output)
{
    const std::string bin = Common::path::executableDirectory();
    const fs::path scratch = fs::temp_directory_path() / ("bench_" + command);
    fs::remove_all(scratch);
    const std::vector<std::string> args{bin + "/RIDIzove", command,
                                        "--input",         bin + "/demo/amyloid_positive_native.nii.gz",
                                        "--output",        (scratch / output).string(),
                                        "--config",        (scratch / "absent.toml").string()};
    double peak = 0.0;
    for (auto _ : state) {
        peak = std::max(peak, runProgram(args));
    }
    state.counters["peak_rss_MB"] = peak;
    fs::remove_all(scratch);
}

void BM_BrainExtractCommand(benchmark::State& state)
{
    runCommand(state, "brain-extract", "brain.nii.gz");
}

void BM_BrainParcellateCommand(benchmark::State& state)
{
    runCommand(state, "brain-parcellate", "regions");
}

}  // namespace

BENCHMARK(BM_BrainExtractCommand)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_BrainParcellateCommand)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

BENCHMARK_MAIN();
