// "adni-pet-core" on the kit's 4-D demo (120x120x76, 4 frames): end to end as
// users start it, for levels {3}, {1,2,3} and {1,2,3} with --deface, and on
// the 3-D demo for {3}, with the program's peak resident memory; then each
// stage on its own in this process (motion correction, native keep mask,
// level-3 normalization, the writes), with this process's peak so far. Needs
// the data kit beside the executables.

#include "BenchSupport.h"
#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "config/IConfiguration.h"
#include "core/Bootstrap.h"
#include "core/FileService.h"
#include "normalization/ISpatialNormalizationService.h"
#include "preprocessing/ImageDefacer.h"
#include "preprocessing/PetMotionCorrector.h"

#include <benchmark/benchmark.h>
#include <itkImage.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Pipeline::Preprocessing::ImageDefacer;
using Pipeline::Preprocessing::PetMotionCorrector;

// Joins a relative path onto the executable's folder, so the kit is found whatever directory the
// benchmark is started from.
std::string kit(const std::string& relative)
{
    return Common::path::executableDirectory() + "/" + relative;
}

const std::string kDynamic = "demo/amyloid_positive_dynamic_4d.nii.gz";
const std::string kStatic = "demo/amyloid_positive_native.nii.gz";

// Times whole runs of the program as a child process. The scratch folder and argument list are
// built before the loop and so stay outside the timing; `extra` is appended last, which lets a
// multi-value option such as --level 1 2 3 run to the end of the line or to the next option.
void runCommand(benchmark::State& state, const std::string& input, const std::vector<std::string>& extra)
{
    const fs::path scratch = BenchSupport::scratch("adni", "run");
    // The scratch folder was just emptied, so absent.toml names a file that does not exist there,
    // and a config.toml in the working directory is not the one asked for.
    std::vector<std::string> args{kit("RIDIzove"), "adni-pet-core",
                                  "--input",       kit(input),
                                  "--output",      (scratch / "scan.nii.gz").string(),
                                  "--tracer",      "abeta",
                                  "--config",      (scratch / "absent.toml").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    double peak = 0.0;
    for (auto _ : state) {
        // Each run yields the child's own peak, so the maximum covers the runs of this benchmark
        // alone. A nonzero exit throws, so a failed run never counts as a fast one.
        peak = std::max(peak, BenchSupport::runProgramPeakMegabytes(args));
    }
    state.counters["peak_rss_MB"] = peak;
    // scratch is the "run" folder inside a per-process folder; removing the parent clears both.
    fs::remove_all(scratch.parent_path());
}

void BM_AdniLevel3(benchmark::State& state)
{
    runCommand(state, kDynamic, {"--level", "3"});
}
void BM_AdniLevels123(benchmark::State& state)
{
    runCommand(state, kDynamic, {"--level", "1", "2", "3"});
}
void BM_AdniLevels123Deface(benchmark::State& state)
{
    runCommand(state, kDynamic, {"--level", "1", "2", "3", "--deface"});
}
void BM_AdniStaticLevel3(benchmark::State& state)
{
    runCommand(state, kStatic, {"--level", "3"});
}

// The services a run builds, with the built-in settings (the kit).
struct Services {
    // Resolves everything once so that a stage benchmark can build this before its loop and keep
    // setup out of the timing. The container is built first, because the services come from it.
    Services()
    {
        // Mutes std::cout until the constructor ends; the stage loops themselves are not muted.
        const BenchSupport::SilencedOutput quiet;
        container = Pipeline::buildCoreContainer({"absent.toml", false, "bench"});
        config = container->resolve<IConfiguration>();
        normalizer = container->resolve<Pipeline::ISpatialNormalizationService>();
        files = container->resolve<Pipeline::IFileService>();
        brainMask = Common::nifti::loadImage(config->getMaskPath("padded_brain"));
    }
    std::shared_ptr<Pipeline::ServiceContainer> container;
    std::shared_ptr<IConfiguration> config;
    std::shared_ptr<Pipeline::ISpatialNormalizationService> normalizer;
    std::shared_ptr<Pipeline::IFileService> files;
    Common::FloatImagePointer brainMask;
};

void BM_StageMotionCorrection(benchmark::State& state)
{
    for (auto _ : state) {
        // correct takes a path rather than an image, so reading the 4-D file belongs to the
        // measured work.
        benchmark::DoNotOptimize(PetMotionCorrector().correct(kit(kDynamic), true, true));
    }
    state.counters["peak_rss_MB"] = BenchSupport::peakResidentMegabytes();
}

void BM_StageNativeKeepMask(benchmark::State& state)
{
    Services services;
    // Only the averaged image is used here, and the first flag is false; the benchmark that saves
    // the corrected series passes true.
    const auto average = PetMotionCorrector().correct(kit(kDynamic), false, true).averagedImage;
    const ImageDefacer defacer(services.config);
    for (auto _ : state) {
        benchmark::DoNotOptimize(defacer.createNativeKeepMask(average, services.brainMask, 0.5f, false, false, 10.0f));
    }
    state.counters["peak_rss_MB"] = BenchSupport::peakResidentMegabytes();
}

void BM_StageLevel3Normalization(benchmark::State& state)
{
    Services services;
    const fs::path scratch = BenchSupport::scratch("adni", "level3");
    const std::string average = (scratch / "average.nii.gz").string();
    // The request names its input by path, so the average is written to disk first, outside the
    // timed loop.
    PetMotionCorrector::saveAveragedImage(PetMotionCorrector().correct(kit(kDynamic), false, true), average);
    Pipeline::SpatialNormalizationRequest request;
    request.inputPath = average;
    request.adniPetCore = true;
    request.tracer = "abeta";
    for (auto _ : state) {
        benchmark::DoNotOptimize(services.normalizer->normalize(request));
    }
    state.counters["peak_rss_MB"] = BenchSupport::peakResidentMegabytes();
    fs::remove_all(scratch.parent_path());
}

void BM_StageWrites(benchmark::State& state)
{
    Services services;
    const auto motion = PetMotionCorrector().correct(kit(kDynamic), true, true);
    const fs::path scratch = BenchSupport::scratch("adni", "writes");
    Pipeline::SpatialNormalizationRequest request;
    request.inputPath = kit(kStatic);
    request.adniPetCore = true;
    request.tracer = "abeta";
    // Normalized once, from the 3-D demo, to have an image for the third write; the motion result
    // comes from the 4-D demo.
    const auto level3 = services.normalizer->normalize(request).normalizedImage;
    for (auto _ : state) {
        // Each iteration writes to the same three paths, so the set of output names does not grow
        // with the iteration count.
        PetMotionCorrector::saveCorrectedDynamicImage(motion, (scratch / "scan_Coreg.nii.gz").string());
        PetMotionCorrector::saveAveragedImage(motion, (scratch / "scan_Coreg_Avg.nii.gz").string());
        services.files->saveNormalizedImage({level3, (scratch / "scan.nii.gz").string()});
    }
    state.counters["peak_rss_MB"] = BenchSupport::peakResidentMegabytes();
    fs::remove_all(scratch.parent_path());
}

}  // namespace

// Real time is used because the work of the command benchmarks happens in a child process, whose
// CPU time the benchmark's own clock leaves out. Three fixed iterations replace the library's
// search for a run length.
BENCHMARK(BM_AdniLevel3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AdniLevels123)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AdniLevels123Deface)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AdniStaticLevel3)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StageMotionCorrection)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StageNativeKeepMask)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StageLevel3Normalization)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_StageWrites)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
