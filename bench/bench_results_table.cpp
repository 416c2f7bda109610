// Cost of keeping "results.csv" current during a batch: the table is
// rewritten whole (to a temporary file, then renamed) after every input, so
// the n-th input pays for n rows.

#include "core/BatchLogging.h"
#include "core/Version.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Pipeline::Metrics::MetricResult;
using namespace Pipeline::Metrics::Shared;

std::filesystem::path makeDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "ridizove_bench_XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

const std::vector<MetricResult> kCentiloidResults = {
    {"Centiloid", 1.1, {{"FBB", 13.84f}, {"FBP", 10.64f}, {"FMM", 12.34f}, {"NAV", 6.12f}, {"PiB", 8.47f}}}};

// A whole batch of n inputs: n table rewrites with 1..n rows.
void BM_ResultsTableWholeBatch(benchmark::State& state)
{
    const auto inputs = static_cast<int>(state.range(0));
    const auto directory = makeDirectory();
    for (auto _ : state) {
        CsvContext table = openCsv(directory);
        for (int i = 0; i < inputs; ++i) {
            appendCsvRows(table, "sub-" + std::to_string(i) + "_pet.nii.gz", kCentiloidResults);
        }
    }
    state.counters["rewrites/s"] =
        benchmark::Counter(static_cast<double>(inputs) * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_ResultsTableWholeBatch)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The batch log of a batch of n inputs: header, one flushed line each, end.
void BM_BatchLogWholeBatch(benchmark::State& state)
{
    const auto inputs = static_cast<int>(state.range(0));
    const auto directory = makeDirectory();
    for (auto _ : state) {
        BatchInfoContext log =
            openBatchInfo(directory, "RIDIzove centiloid --batch", SOFTWARE_VERSION, "config.toml", directory);
        for (int i = 0; i < inputs; ++i) {
            appendSuccessEntry(log, "sub-" + std::to_string(i) + "_pet.nii.gz");
        }
        finalizeBatchInfo(log, BatchSummary{static_cast<std::size_t>(inputs), static_cast<std::size_t>(inputs), 0});
    }
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_BatchLogWholeBatch)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
