// "centiloid" end to end on the data kit's demo PET (native scanner space):
// one image staged (normalization request, saving the normalized image, the
// Centiloid calculation with its mask reads) and a batch of 20 through the
// shared batch runner, each with the stand-in VoxelMorph model and with the
// benchmark-size one. "abetaload" the same way for one image, and its
// calculation alone on the template-space demo PET (79x95x79) on one ITK
// thread and on all, staged: template reads, template resampling, reference
// mean, and the whole calculation (which adds the sums).
//
// Peak memory is the process's maximum resident set: run one benchmark per
// process (--benchmark_filter) for a clean figure.

#include "BenchSupport.h"
#include "common/DebugReporter.h"
#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "common/ProcessMemory.h"
#include "config/Configuration.h"
#include "core/FileService.h"
#include "metrics/abetaload/AbetaLoadCalculator.h"
#include "metrics/centiloid/CentiloidCalculator.h"
#include "metrics/centiloid/CentiloidService.h"
#include "metrics/centiloid/CentiloidTracerCoefficients.h"
#include "metrics/shared/ReferenceMean.h"
#include "normalization/NonlinearRegistrationEngine.h"
#include "normalization/SpatialNormalizationService.h"

#include <benchmark/benchmark.h>

#include <itkImage.h>
#include <itkMultiThreaderBase.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using BenchSupport::Clock;
using BenchSupport::millisecondsSince;
using BenchSupport::peakResidentMegabytes;
using BenchSupport::SilencedOutput;
using BenchSupport::stageMilliseconds;
using Pipeline::Metrics::Centiloid::CentiloidCLIOptions;
using Pipeline::Metrics::Centiloid::CentiloidService;

// Times the Centiloid and Abeta load work from scanner image to reported value. A benchmark's
// integer argument picks the model, which goes into a fresh Configuration and labels the result,
// except in the calculation-only benchmark, where it sets the thread count. The single-image
// benchmarks share one staged loop and differ only in the output name and the calculation passed
// in. Stage times are summed over the iterations and divided by their count after the loop. The
// batch benchmark instead goes through CentiloidService and reports seconds per image. main
// prepares memory reuse and the NIfTI factory before any benchmark runs.
const char* const kModels[] = {"models/registration/affine_voxelmorph.onnx",
                               "models/registration/affine_voxelmorph_benchmark.onnx"};
// Runs parallel to kModels: the same index must name the same model in both arrays, or figures get
// the wrong label.
const char* const kModelNames[] = {"stand-in", "benchmark-size"};
const char* const kDemoPet = "demo/amyloid_positive_native.nii.gz";
const char* const kTemplateSpacePet = "demo/amyloid_positive_template.nii.gz";
constexpr int kBatchSize = 20;

// Builds a new Configuration per call, so the model chosen for one benchmark does not carry over
// to the next.
std::shared_ptr<Configuration> kitConfiguration(int model)
{
    auto config = std::make_shared<Configuration>();
    config->setString("models.affine_voxelmorph", kModels[model]);
    return config;
}

fs::path scratch(const std::string& name)
{
    return BenchSupport::scratch("centiloid", name);
}

// One image of a metric, staged: the normalization request, the saving of
// the normalized image and the metric's calculation, which returns the value
// reported under `valueName`.
using Calculation = std::function<double(const std::shared_ptr<Configuration>&, const Common::FloatImagePointer&)>;

// The services are built once, outside the timed loop, while the request is new in each iteration.
// The calculation receives the normalized image from memory, not the file just saved, so reading
// that file back is not in any stage.
void stageSingleImage(benchmark::State& state, const std::string& outputName, const char* valueName,
                      const Calculation& calculate)
{
    // Indexes kModels and kModelNames without a range check, so registrations may pass only 0 or
    // 1.
    const int model = static_cast<int>(state.range(0));
    const auto config = kitConfiguration(model);
    const std::string input = config->getExecutablePath() + "/" + kDemoPet;
    const std::string output = (scratch("single") / outputName).string();
    Pipeline::SpatialNormalizationService normalization(config);
    Pipeline::FileService files;

    double normalizeMs = 0.0;
    double saveMs = 0.0;
    double calculateMs = 0.0;
    double value = 0.0;
    for (auto _ : state) {
        Pipeline::SpatialNormalizationRequest request;
        request.inputPath = input;
        // `start` is reset before each stage, so a stage's time excludes the ones before it.
        auto start = Clock::now();
        const auto images = normalization.normalize(request);
        normalizeMs += millisecondsSince(start);

        start = Clock::now();
        files.saveNormalizedImage({images.normalizedImage, output});
        saveMs += millisecondsSince(start);

        start = Clock::now();
        value = calculate(config, images.normalizedImage);
        calculateMs += millisecondsSince(start);
    }
    // Turns sums into means: three normalizations of 900, 600 and 600 ms are reported as 700 ms.
    // The metric's value is not averaged; it is the last iteration's.
    const double n = static_cast<double>(state.iterations());
    state.counters["normalize_ms"] = normalizeMs / n;
    state.counters["save_ms"] = saveMs / n;
    state.counters["calculate_ms"] = calculateMs / n;
    state.counters[valueName] = value;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.SetLabel(kModelNames[model]);
}

// The Centiloid calculation of the command, with the built-in coefficients.
double pibCentiloid(const std::shared_ptr<Configuration>& config, const Common::FloatImagePointer& image)
{
    // The map of tracer parameters starts empty and is filled from the built-in table below.
    CentiloidCalculator::Input calculation{
        image, config->getMaskPath("centiloid_voi"), config->getMaskPath("whole_cerebral"), {}};
    for (const auto& tracer : Pipeline::Metrics::Centiloid::kCentiloidTracerCoefficients) {
        calculation.tracerParams[tracer.name] = {tracer.defaultSlope, tracer.defaultIntercept};
    }
    // All the tracers are calculated but only PiB is returned. Using at() makes a missing PiB
    // entry an exception instead of a reported zero.
    return static_cast<double>(CentiloidCalculator().calculate(calculation).values.at("PiB"));
}

void BM_CentiloidSingleImage(benchmark::State& state)
{
    stageSingleImage(state, "pet_centiloid.nii", "PiB_CL", pibCentiloid);
}

// One "centiloid" image as the program runs it, split into the two model runs
// and everything else (load, sessions, template and mask reads, resampling,
// preprocessing, crop, save, SUVr). The rigid model's run comes from the
// request's trace; the VoxelMorph model's run is timed on its own on buffers
// of the same size. Run with ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS=1 for the
// one-core figures.
void BM_CentiloidStages(benchmark::State& state)
{
    // The same argument convention as the single-image benchmark: 0 or 1, an index into the model
    // arrays.
    const int model = static_cast<int>(state.range(0));
    const auto config = kitConfiguration(model);
    const std::string input = config->getExecutablePath() + "/" + kDemoPet;
    const std::string output = (scratch("stages") / "pet_centiloid.nii").string();
    Pipeline::SpatialNormalizationService normalization(config);
    Pipeline::FileService files;
    // A second engine on the same model path, built before the loop so that creating it is not
    // counted as inference time.
    NonlinearRegistrationEngine engine(config->getModelPath("affine_voxelmorph"));
    const std::vector<float> buffer(NonlinearRegistrationEngine::kChannelVoxels, 0.5f);

    std::map<std::string, double> totals;
    // Stage names looked up in the trace text, so they must match what the normalization code
    // writes. They are parts of the normalize time and must not be added to it.
    const char* const traced[] = {"load_input", "create_rigid_normalizer", "rigid.align", "onnx.run_inference"};
    for (auto _ : state) {
        // A new stream per iteration keeps earlier entries from being counted again. Declared
        // before the request, it also outlives the reporter the request holds.
        std::ostringstream trace;
        Pipeline::SpatialNormalizationRequest request;
        request.inputPath = input;
        request.debugReporter = std::make_shared<Common::debug::DebugReporter>("bench", trace);
        auto start = Clock::now();
        const auto images = normalization.normalize(request);
        totals["normalize"] += millisecondsSince(start);
        for (const char* name : traced)
            totals[name] += stageMilliseconds(trace.str(), name);

        start = Clock::now();
        files.saveNormalizedImage({images.normalizedImage, output});
        totals["save"] += millisecondsSince(start);

        start = Clock::now();
        benchmark::DoNotOptimize(pibCentiloid(config, images.normalizedImage));
        totals["calculate"] += millisecondsSince(start);

        start = Clock::now();
        // This run comes on top of the normalization request, so the iteration time the library
        // prints is longer than normalize, save and calculate together.
        benchmark::DoNotOptimize(engine.predict(buffer, buffer, buffer, nullptr, 1).size());
        totals["voxelmorph_inference"] += millisecondsSince(start);
    }
    // An example for one iteration: normalize 1000, save 50 and calculate 150 ms, less 200 for the
    // rigid run and 600 for the VoxelMorph run, leave 400 ms outside the models. The VoxelMorph
    // part is an estimate, because it was timed in a separate run.
    const double n = static_cast<double>(state.iterations());
    for (const auto& [name, total] : totals) {
        state.counters[name + "_ms"] = total / n;
    }
    // The trace names the rigid model's run "onnx.run_inference".
    state.counters["outside_models_ms"] = (totals["normalize"] + totals["save"] + totals["calculate"] -
                                           totals["onnx.run_inference"] - totals["voxelmorph_inference"]) /
                                          n;
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.SetLabel(kModelNames[model]);
}

// Times whole passes over the batch, with the inputs linked and the service built beforehand.
void BM_CentiloidBatch20(benchmark::State& state)
{
    const int model = static_cast<int>(state.range(0));
    const auto config = kitConfiguration(model);
    const fs::path inputs = scratch("batch_in");
    for (int i = 1; i <= kBatchSize; ++i) {
        // Adding 100 and dropping the first digit pads the number to two places: 1 becomes 101 and
        // then "01", 20 becomes 120 and then "20".
        const std::string name = "sub-" + std::to_string(100 + i).substr(1) + "_pet.nii.gz";
        // The links give one demo file twenty distinct names without copying it. create_symlink
        // throws if a name exists, and this function runs once per model, so the folder must come
        // back without the earlier links.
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
        // Lives until the end of the iteration, so output is silenced only around the batch and
        // not while the library prints results.
        SilencedOutput silenced;
        // OR-ing keeps a non-zero code from any iteration; the result is zero only if every run
        // returned zero.
        exitCode |= service.run(options, "bench_centiloid", *config);
    }
    if (exitCode != 0) {
        // Marks the benchmark as failed, so the library reports this message in place of timings.
        state.SkipWithError("a batch input failed");
    }
    // kIsRate divides the image count by the elapsed time and kInvert flips the result: 20 images
    // in 50 s are 0.4 per second, shown as 2.5 s per image.
    state.counters["per_image_s"] = benchmark::Counter(static_cast<double>(state.iterations() * kBatchSize),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.SetLabel(kModelNames[model]);
}

// The calculator is constructed inside the timed calculation stage here, whereas
// BM_AbetaLoadCalculation builds it once before its loop.
void BM_AbetaLoadSingleImage(benchmark::State& state)
{
    stageSingleImage(state, "pet_abetaload.nii", "Abeta_load",
                     [](const std::shared_ptr<Configuration>& config, const Common::FloatImagePointer& image) {
                         return AbetaLoadCalculator(config).calculate(image).value;
                     });
}

// Argument: ITK threads (0: ITK's default).
void BM_AbetaLoadCalculation(benchmark::State& state)
{
    const auto threads = static_cast<itk::ThreadIdType>(state.range(0));
    // Saved before the change, both to serve argument 0 and to be put back at the end.
    const itk::ThreadIdType defaultThreads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    // Set before any image is loaded or filter created, since ITK objects take their thread count
    // from this global when they are constructed.
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads == 0 ? defaultThreads : threads);
    const auto config = std::make_shared<Configuration>();
    const auto image = Common::nifti::loadImage(config->getExecutablePath() + "/" + kTemplateSpacePet);
    AbetaLoadCalculator calculator(config);
    const auto paths = calculator.getTemplatePaths();
    const std::string maskPath = config->getMaskPath("whole_cerebral");

    double readMs = 0.0;
    double resampleMs = 0.0;
    double referenceMs = 0.0;
    double calculateMs = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        const auto ns = Common::nifti::loadImage(paths.ns);
        const auto k = Common::nifti::loadImage(paths.k);
        readMs += millisecondsSince(start);
        start = Clock::now();
        // The first argument gives the grid: the templates are resampled onto the PET image, not
        // the PET onto them.
        benchmark::DoNotOptimize(Common::image::resampleToMatch(image, ns));
        benchmark::DoNotOptimize(Common::image::resampleToMatch(image, k));
        resampleMs += millisecondsSince(start);
        start = Clock::now();
        benchmark::DoNotOptimize(Pipeline::Metrics::Shared::meanInReferenceMask(image, maskPath, ""));
        referenceMs += millisecondsSince(start);
        start = Clock::now();
        // Does the whole job again, so this time overlaps the stages above. With 300 ms here and
        // 100, 120 and 30 ms for the stages, about 50 ms are left for the sums.
        benchmark::DoNotOptimize(calculator.calculate(image));
        calculateMs += millisecondsSince(start);
    }
    // The setting is global to the process. Argument 1 runs before argument 0, so without this the
    // second run would read 1 as ITK's default and also use one thread.
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(defaultThreads);
    const double n = static_cast<double>(state.iterations());
    state.counters["template_read_ms"] = readMs / n;
    state.counters["template_resample_ms"] = resampleMs / n;
    state.counters["reference_mean_ms"] = referenceMs / n;
    state.counters["calculate_ms"] = calculateMs / n;
    state.SetLabel(threads == 1 ? "one thread" : "ITK's threads");
}

}  // namespace

BENCHMARK(BM_AbetaLoadSingleImage)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_AbetaLoadCalculation)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CentiloidSingleImage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CentiloidStages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
// One iteration is already twenty images, so the count is fixed instead of being grown to fill a
// minimum time.
BENCHMARK(BM_CentiloidBatch20)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Written out in place of BENCHMARK_MAIN so that the set-up calls come before any benchmark.
int main(int argc, char** argv)
{
    // As the program does (app/EntryPoint.cpp).
    Common::memory::keepFreedBuffersForReuse();
    // Needed before the benchmarks, as BM_AbetaLoadCalculation loads its image directly.
    Common::nifti::ensureNiftiFactory();
    // Initialize takes the flags it knows out of argv. Whatever remains is reported below and ends
    // the program with 1 before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
