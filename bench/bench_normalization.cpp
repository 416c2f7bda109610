// One normalization request end to end (load, rigid, VoxelMorph, crop) and
// the ADNI PET Core step, on a typical 128x128x63 PET and a 256x256x128 one,
// with the data kit's stand-in models and with its benchmark-size VoxelMorph
// model. Per-stage times come from the request's trace; the VoxelMorph
// inference alone is measured separately so that the engine's own overhead
// (everything but inference) can be told apart.
//
// Peak memory is the process's maximum resident set: run one benchmark per
// process (--benchmark_filter) for a clean figure. ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS=1
// gives the one-core figures.

#include "BenchSupport.h"
#include "common/DebugReporter.h"
#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "config/Configuration.h"
#include "normalization/ImagePreprocessor.h"
#include "normalization/NonlinearRegistrationEngine.h"
#include "normalization/SpatialNormalizationService.h"
#include "normalization/VoxelMorphNormalizer.h"

#include <benchmark/benchmark.h>

#include <itkImage.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using BenchSupport::peakResidentMegabytes;

const char* const kModels[] = {"models/registration/affine_voxelmorph.onnx",
                               "models/registration/affine_voxelmorph_benchmark.onnx"};
const char* const kModelNames[] = {"stand-in", "benchmark-size"};
const char* const kDemoPet = "demo/amyloid_positive_native.nii.gz";

struct Grid {
    const char* name;
    itk::Size<3> size;
    double spacing[3];
};
const Grid kGrids[] = {{"128x128x63", {{128, 128, 63}}, {2.0, 2.0, 2.425}},
                       {"256x256x128", {{256, 256, 128}}, {1.0, 1.0, 1.2}}};

// Holds the benchmark's input images; removed when the program ends.
struct ScratchFolder {
    ScratchFolder() : path(fs::temp_directory_path() / ("ridizove-bench-" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// The kit's demo PET resampled onto a scanner grid of the given size, centred
// where the demo's field of view is centred.
std::string makePet(const std::shared_ptr<Configuration>& config, const Grid& grid)
{
    static const ScratchFolder folder;
    const fs::path path = folder.path / (std::string(grid.name) + ".nii");
    if (fs::exists(path)) {
        return path.string();
    }
    const auto demo = Common::nifti::loadImage(config->getExecutablePath() + "/" + kDemoPet);
    const auto demoSize = demo->GetLargestPossibleRegion().GetSize();
    itk::ContinuousIndex<double, 3> middle;
    for (unsigned i = 0; i < 3; ++i)
        middle[i] = (static_cast<double>(demoSize[i]) - 1.0) / 2.0;
    itk::Point<double, 3> centre;
    demo->TransformContinuousIndexToPhysicalPoint(middle, centre);

    auto reference = Common::FloatImage::New();
    reference->SetRegions(Common::FloatImage::RegionType(grid.size));
    Common::FloatImage::SpacingType spacing;
    itk::Point<double, 3> origin;
    for (unsigned i = 0; i < 3; ++i) {
        spacing[i] = grid.spacing[i];
        origin[i] =
            centre[i] - demo->GetDirection()(i, i) * spacing[i] * (static_cast<double>(grid.size[i]) - 1.0) / 2.0;
    }
    reference->SetSpacing(spacing);
    reference->SetDirection(demo->GetDirection());
    reference->SetOrigin(origin);
    reference->Allocate();
    Common::nifti::saveImage(Common::image::resampleToMatch(reference, demo), path.string());
    return path.string();
}

std::shared_ptr<Configuration> kitConfiguration(int model)
{
    Common::nifti::ensureNiftiFactory();
    auto config = std::make_shared<Configuration>();
    config->setString("models.affine_voxelmorph", kModels[model]);
    return config;
}

void BM_NormalizationRequest(benchmark::State& state)
{
    const Grid& grid = kGrids[state.range(0)];
    const auto config = kitConfiguration(static_cast<int>(state.range(1)));
    Pipeline::SpatialNormalizationService service(config);
    Pipeline::SpatialNormalizationRequest request;
    request.inputPath = makePet(config, grid);

    std::map<std::string, double> stages;
    const char* const names[] = {"load_input", "create_rigid_normalizer", "rigid.align", "onnx.run_inference",
                                 "rigid.single.preprocess"};
    for (auto _ : state) {
        std::ostringstream trace;
        request.debugReporter = std::make_shared<Common::debug::DebugReporter>("bench", trace);
        auto result = service.normalize(request);
        benchmark::DoNotOptimize(result.normalizedImage.GetPointer());
        for (const char* name : names)
            stages[name] += BenchSupport::stageMilliseconds(trace.str(), name);
    }
    for (const auto& [name, total] : stages) {
        state.counters[name + std::string("_ms")] = total / static_cast<double>(state.iterations());
    }
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.SetLabel(std::string(grid.name) + " " + kModelNames[state.range(1)]);
}

void BM_AdniPetCoreStep(benchmark::State& state)
{
    const Grid& grid = kGrids[state.range(0)];
    const auto config = kitConfiguration(0);
    Pipeline::SpatialNormalizationService service(config);
    Pipeline::SpatialNormalizationRequest request;
    request.inputPath = makePet(config, grid);
    const auto images = service.normalize(request);
    for (auto _ : state) {
        auto out = service.prepareAdniPetCoreImage(images.rigidImage, images.normalizedImage, "abeta");
        benchmark::DoNotOptimize(out.GetPointer());
    }
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.SetLabel(grid.name);
}

// The VoxelMorph step's own work around the model, part by part, on the
// request's image as the rigid step leaves it (the header only changes): the
// padded template loaded, the image resampled onto its grid, the three model
// buffers made (raw, preprocessed, template) and the model's output laid back
// into an image and cropped.
void BM_VoxelMorphStepParts(benchmark::State& state)
{
    const Grid& grid = kGrids[state.range(0)];
    const auto config = kitConfiguration(0);
    const auto image = Common::nifti::loadImage(makePet(config, grid));
    VoxelMorphNormalizer normalizer(config, "affine_voxelmorph");
    const std::string templatePath = config->getTemplatePath("padded");
    std::map<std::string, double> parts;
    const auto timed = [&parts](const char* name, auto&& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        parts[name] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        Common::FloatImagePointer padded, resampled;
        std::vector<float> raw, input, templ;
        timed("load_template", [&] { padded = Common::nifti::loadImage(templatePath); });
        timed("resample", [&] { resampled = Common::image::resampleToMatch(padded, image); });
        timed("buffers", [&] {
            Common::image::extractImageData(resampled, raw);
            Common::image::extractImageData(padded, templ);
        });
        timed("preprocess",
              [&] { Common::image::extractImageData(ImagePreprocessor::preprocessForVoxelMorph(resampled), input); });
        timed("output_crop", [&] {
            auto warped = Common::image::createImageFromVector(input, padded->GetLargestPossibleRegion().GetSize());
            warped->SetDirection(padded->GetDirection());
            warped->SetOrigin(padded->GetOrigin());
            warped->SetSpacing(padded->GetSpacing());
            benchmark::DoNotOptimize(normalizer.cropMNI(warped).GetPointer());
        });
    }
    for (const auto& [name, total] : parts) {
        state.counters[name + "_ms"] = total / static_cast<double>(state.iterations());
    }
    state.SetLabel(grid.name);
}

// The VoxelMorph model alone, on buffers of the padded grid.
void BM_VoxelMorphInference(benchmark::State& state)
{
    const auto config = kitConfiguration(static_cast<int>(state.range(0)));
    NonlinearRegistrationEngine engine(config->getModelPath("affine_voxelmorph"));
    std::vector<float> raw(NonlinearRegistrationEngine::kChannelVoxels);
    for (std::size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<float>(i % 97) / 97.0f;
    const std::vector<float> input = raw;
    const std::vector<float> templ(raw.rbegin(), raw.rend());
    for (auto _ : state) {
        auto out = engine.predict(raw, input, templ, nullptr, 1);
        benchmark::DoNotOptimize(out.size());
    }
    state.counters["peak_rss_MB"] = peakResidentMegabytes();
    state.SetLabel(kModelNames[state.range(0)]);
}

}  // namespace

BENCHMARK(BM_NormalizationRequest)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_AdniPetCoreStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VoxelMorphStepParts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VoxelMorphInference)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
