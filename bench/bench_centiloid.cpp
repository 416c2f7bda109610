// "centiloid" end to end on the data kit's demo PET (native scanner space):
// one image staged (normalization request, saving the normalized image, the
// Centiloid calculation with its mask reads) and a batch of 20 through the
// shared batch runner, each with the stand-in VoxelMorph model and with the
// benchmark-size one.
//
// Peak memory is the process's maximum resident set: run one benchmark per
// process (--benchmark_filter) for a clean figure.

#include "common/NiftiIO.h"
#include "config/Configuration.h"
#include "core/FileService.h"
#include "metrics/centiloid/CentiloidCalculator.h"
#include "metrics/centiloid/CentiloidService.h"
#include "metrics/centiloid/CentiloidTracerCoefficients.h"
#include "normalization/SpatialNormalizationService.h"

#include <benchmark/benchmark.h>

#include <itkImage.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Pipeline::Metrics::Centiloid::CentiloidCLIOptions;
using Pipeline::Metrics::Centiloid::CentiloidService;

const char* const kModels[] = {"models/registration/affine_voxelmorph.onnx",
                               "models/registration/affine_voxelmorph_benchmark.onnx"};
const char* const kModelNames[] = {"stand-in", "benchmark-size"};
const char* const kDemoPet = "demo/amyloid_positive_native.nii.gz";
constexpr int kBatchSize = 20;

double peakResidentMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::shared_ptr<Configuration> kitConfiguration(int model)
{
    auto config = std::make_shared<Configuration>();
    config->setString("models.affine_voxelmorph", kModels[model]);
    return config;
}

fs::path scratch(const std::string& name)
{
    const fs::path dir = fs::temp_directory_path() / ("ridizove-bench-centiloid-" + std::to_string(::getpid())) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The console lines of the runner and the result blocks would drown the
// benchmark's table.
class SilencedOutput {
public:
    SilencedOutput() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~SilencedOutput() { std::cout.rdbuf(saved); }

private:
    std::ostringstream sink;
    std::streambuf* saved;
};

void BM_CentiloidSingleImage(benchmark::State& state)
{
    const int model = static_cast<int>(state.range(0));
    const auto config = kitConfiguration(model);
    const std::string input = config->getExecutablePath() + "/" + kDemoPet;
    const std::string output = (scratch("single") / "pet_centiloid.nii").string();
    Pipeline::SpatialNormalizationService normalization(config);
    Pipeline::FileService files;

    double normalizeMs = 0.0;
    double saveMs = 0.0;
    double calculateMs = 0.0;
    double centiloid = 0.0;
    for (auto _ : state) {
        Pipeline::SpatialNormalizationRequest request;
        request.inputPath = input;
        auto start = Clock::now();
        const auto images = normalization.normalize(request);
        normalizeMs += millisecondsSince(start);

        start = Clock::now();
        files.saveNormalizedImage({images.normalizedImage, output});
        saveMs += millisecondsSince(start);

        start = Clock::now();
        CentiloidCalculator::Input calculation{images.normalizedImage, config->getMaskPath("centiloid_voi"),
                                               config->getMaskPath("whole_cerebral"), {}};
        for (const auto& tracer : Pipeline::Metrics::Centiloid::kCentiloidTracerCoefficients) {
            calculation.tracerParams[tracer.name] = {tracer.defaultSlope, tracer.defaultIntercept};
        }
        const auto result = CentiloidCalculator().calculate(calculation);
        calculateMs += millisecondsSince(start);
        centiloid = result.values.at("PiB");
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["normalize_ms"] = normalizeMs / n;
    state.counters["save_ms"] = saveMs / n;
    state.counters["calculate_ms"] = calculateMs / n;
    state.counters["PiB_CL"] = centiloid;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.SetLabel(kModelNames[model]);
}

void BM_CentiloidBatch20(benchmark::State& state)
{
    const int model = static_cast<int>(state.range(0));
    const auto config = kitConfiguration(model);
    const fs::path inputs = scratch("batch_in");
    for (int i = 1; i <= kBatchSize; ++i) {
        const std::string name = "sub-" + std::to_string(100 + i).substr(1) + "_pet.nii.gz";
        fs::create_symlink(config->getExecutablePath() + "/" + kDemoPet, inputs / name);
    }
    CentiloidService service(config, std::make_shared<Pipeline::SpatialNormalizationService>(config),
                             std::make_shared<Pipeline::FileService>());
    CentiloidCLIOptions options;
    options.inputPath = inputs.string();
    options.batch = true;

    int exitCode = 0;
    for (auto _ : state) {
        options.outputPath = scratch("batch_out").string();
        SilencedOutput silenced;
        exitCode |= service.runBatch(options, "bench_centiloid");
    }
    if (exitCode != 0) {
        state.SkipWithError("a batch input failed");
    }
    state.counters["per_image_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kBatchSize), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.SetLabel(kModelNames[model]);
}

}  // namespace

BENCHMARK(BM_CentiloidSingleImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CentiloidBatch20)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv)
{
    Common::nifti::ensureNiftiFactory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
