// "brain-extract" and "brain-parcellate" end to end on the kit's native demo
// PET (120x120x76): the program started as users start it, models loaded,
// images read, both inferences, the masks and volumes.json written. Reports
// the wall time per run and the peak resident memory of the program itself
// (the child process's maximum resident set). Needs the data kit beside the
// executables.

#include "BenchSupport.h"
#include "common/PathUtils.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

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
        peak = std::max(peak, BenchSupport::runProgramPeakMegabytes(args));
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
