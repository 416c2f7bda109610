// "adad" end to end on the data kit's demo PET (native scanner space:
// normalization, the ADNI PET Core form, the stand-in decoupling model, the
// normalized image and the three maps written), and one Decoupler::predict
// with the kit's models, its model runs apart from the buffer work around
// them (voxel extraction, ensemble sums, map images).
//
// Peak memory is the process's maximum resident set: run one benchmark per
// process (--benchmark_filter) for a clean figure.

#include "BenchSupport.h"
#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "config/Configuration.h"
#include "core/FileService.h"
#include "metrics/adad/ADADService.h"
#include "metrics/adad/Decoupler.h"
#include "normalization/SpatialNormalizationService.h"

#include <benchmark/benchmark.h>

#include <itkImage.h>
#include <onnxruntime_cxx_api.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using BenchSupport::Clock;
using BenchSupport::millisecondsSince;
using BenchSupport::peakResidentMegabytes;
using Pipeline::Metrics::ADAD::ADADCLIOptions;
using Pipeline::Metrics::ADAD::ADADService;

const char* const kDemoPet = "demo/amyloid_positive_native.nii.gz";
const char* const kModels[] = {"models/decouple/abeta.onnx", "models/testing/decouple_position.onnx"};
const char* const kModelNames[] = {"stand-in abeta", "position-coded"};

void BM_AdadEndToEnd(benchmark::State& state)
{
    const auto config = std::make_shared<Configuration>();
    ADADService service(config, std::make_shared<Pipeline::SpatialNormalizationService>(config),
                        std::make_shared<Pipeline::FileService>());
    ADADCLIOptions options;
    options.inputPath = config->getExecutablePath() + "/" + kDemoPet;
    options.outputPath = (BenchSupport::scratch("adad", "single") / "pet_adad.nii").string();

    int exitCode = 0;
    for (auto _ : state) {
        BenchSupport::SilencedOutput silenced;
        exitCode |= service.run(options, "bench_adad", *config);
    }
    if (exitCode != 0) {
        state.SkipWithError("the run failed");
    }
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
}

void BM_DecouplerPredict(benchmark::State& state)
{
    const int model = static_cast<int>(state.range(0));
    const auto config = std::make_shared<Configuration>();
    Pipeline::SpatialNormalizationService normalization(config);
    Pipeline::SpatialNormalizationRequest request;
    request.inputPath = config->getExecutablePath() + "/" + kDemoPet;
    request.adniPetCore = true;
    request.tracer = "abeta";
    const Common::FloatImagePointer image = normalization.normalize(request).normalizedImage;

    auto start = Clock::now();
    const Decoupler decoupler(config->getExecutablePath() + "/" + kModels[model]);
    const double loadMs = millisecondsSince(start);

    double predictMs = 0.0;
    double score = 0.0;
    for (auto _ : state) {
        start = Clock::now();
        const DecoupledResult result = decoupler.predict(image);
        predictMs += millisecondsSince(start);
        score = result.score;
    }
    // The model run alone (tensor over the buffer, inference, output copies)
    // on a session of the same settings.
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "Decouple");
    Ort::SessionOptions sessionOptions;
    sessionOptions.SetIntraOpNumThreads(1);
    Ort::Session session(env, (config->getExecutablePath() + "/" + kModels[model]).c_str(), sessionOptions);
    std::vector<float> buffer;
    Common::image::extractImageData(image, buffer);
    constexpr int kRuns = 5;
    start = Clock::now();
    for (int i = 0; i < kRuns; ++i) {
        benchmark::DoNotOptimize(decoupler._predict_one(&session, buffer));
    }
    const double runMs = millisecondsSince(start) / kRuns;
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = loadMs;
    state.counters["predict_ms"] = predictMs / n;
    state.counters["run_ms"] = runMs;
    state.counters["buffer_ms"] = predictMs / n - runMs;
    state.counters["score"] = score;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.SetLabel(kModelNames[model]);
}

}  // namespace

BENCHMARK(BM_AdadEndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecouplerPredict)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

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
