// Rigid chain timings: the preprocessing for the rigid model, and one single
// and one iterative alignment with the models and template beside the
// executable. Each stage's mean time, taken from the debug trace, is reported
// as a counter (milliseconds).
#include "common/DebugReporter.h"
#include "common/NiftiIO.h"
#include "config/Configuration.h"
#include "normalization/ImagePreprocessor.h"
#include "normalization/RigidAlignmentNormalizer.h"

#include <benchmark/benchmark.h>
#include <itkImage.h>
#include <itkImageDuplicator.h>
#include <itkImageRegionIteratorWithIndex.h>
#include <itkMultiThreaderBase.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

using Image = itk::Image<float, 3u>;

// A head-like PET: a bright ellipsoid with a hot cortex-like shell, low noise
// outside, placed off-centre in the field of view.
Image::Pointer syntheticPet(unsigned long nx, unsigned long ny, unsigned long nz, double sx, double sy, double sz)
{
    // Builds the image voxel by voxel from the arguments alone, so two calls with the same grid
    // give identical images. The ellipsoid has a fixed size in millimetres, so the head stays
    // equally large on both grids and only the sampling changes.
    auto image = Image::New();
    Image::SizeType size = {{nx, ny, nz}};
    image->SetRegions(Image::RegionType(size));
    const double spacing[3] = {sx, sy, sz};
    image->SetSpacing(spacing);
    const double origin[3] = {-0.5 * nx * sx, -0.5 * ny * sy, -0.5 * nz * sz};
    image->SetOrigin(origin);
    image->Allocate();
    // Measured from the first voxel, not in physical coordinates: the loop compares it with index
    // times spacing and leaves the origin out. With nx = 128 and sx = 2.0 the x centre is 133.12
    // mm, a little past the middle at 128 mm.
    const double centre[3] = {0.52 * nx * sx, 0.47 * ny * sy, 0.55 * nz * sz};
    const double radii[3] = {70.0, 85.0, 60.0};
    unsigned int noise = 12345;
    for (itk::ImageRegionIteratorWithIndex<Image> it(image, image->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
        const auto index = it.GetIndex();
        double r2 = 0.0;
        for (unsigned int i = 0; i < 3; ++i) {
            const double d = (index[i] * spacing[i] - centre[i]) / radii[i];
            r2 += d * d;
        }
        // Unsigned arithmetic wraps without undefined behaviour, and the fixed seed repeats the
        // same sequence on every run. Bits 16 to 23 are taken because the lowest bits of such a
        // generator repeat after very short periods.
        noise = noise * 1103515245u + 12345u;
        const float jitter = static_cast<float>((noise >> 16) & 0xff) / 255.0f;
        float value = jitter * 50.0f;
        // r2 is the squared relative radius, so the shell starts at sqrt(0.7), about 0.84 of each
        // radius, and fills the rest out to the surface.
        if (r2 < 1.0) {
            value += r2 > 0.7 ? 8000.0f : 5000.0f;
        }
        it.Set(value);
    }
    return image;
}

// A deep copy, so that nothing an alignment does to its input image carries over into the next
// iteration.
Image::Pointer duplicate(const Image::Pointer& image)
{
    auto duplicator = itk::ImageDuplicator<Image>::New();
    duplicator->SetInputImage(image);
    duplicator->Update();
    return duplicator->GetOutput();
}

Image::Pointer petForArgument(int which)
{
    return which == 0 ? syntheticPet(128, 128, 63, 2.0, 2.0, 2.425) : syntheticPet(256, 256, 128, 1.0, 1.0, 1.2);
}

// Sums the "<stage>.end duration_ms=<ms>" lines of a trace per stage.
void reportStages(benchmark::State& state, const std::string& trace, const std::string& prefixToDrop)
{
    std::map<std::string, double> totals;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const auto end = line.find(".end duration_ms=");
        if (end == std::string::npos) {
            continue;
        }
        // The stage name lies between the " ms] " marker, 5 characters long, and ".end
        // duration_ms=", whose 17 characters are skipped further down to reach the number.
        const auto start = line.find(" ms] ") + 5;
        std::string stage = line.substr(start, end - start);
        // With prefix "p", the stage "p" becomes empty and is reported as "total". An empty prefix
        // matches every name and removes nothing.
        if (stage.compare(0, prefixToDrop.size(), prefixToDrop) == 0) {
            stage = stage.substr(prefixToDrop.size());
        }
        totals[stage] += std::stod(line.substr(end + 17));
    }
    for (const auto& [stage, total] : totals) {
        // Divides by iterations, not by occurrences: a stage that runs three times for 4 ms in
        // each iteration is reported as 12 ms.
        state.counters[(stage.empty() ? std::string("total") : stage) + "_ms"] =
            benchmark::Counter(total / static_cast<double>(state.iterations()));
    }
}

// ITK's thread count follows ITK_GLOBAL_DEFAULT_NUMBER_OF_THREADS; run once
// with it set to 1 for the one-core figures.
void label(benchmark::State& state)
{
    state.SetLabel(std::string(state.range(0) == 0 ? "128x128x63" : "256x256x128") +
                   " itk_threads=" + std::to_string(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads()));
}

void BM_PreprocessForRigid(benchmark::State& state)
{
    label(state);
    const auto image = petForArgument(static_cast<int>(state.range(0)));
    std::ostringstream trace;
    Common::debug::DebugReporter reporter("bench", trace);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ImagePreprocessor::preprocessForRigid(image, &reporter, "p"));
    }
    reportStages(state, trace.str(), "p");
}

// Returns null after marking the benchmark as skipped, so the caller has to leave before its
// timing loop.
std::shared_ptr<IConfiguration> dataKitConfiguration(benchmark::State& state)
{
    Common::nifti::ensureNiftiFactory();
    auto config = std::make_shared<Configuration>();
    for (const auto& path : {config->getModelPath("rigid"), config->getTemplatePath("padded")}) {
        if (!std::filesystem::exists(path)) {
            state.SkipWithError(("missing data kit file " + path).c_str());
            return nullptr;
        }
    }
    return config;
}

void BM_Align(benchmark::State& state)
{
    label(state);
    const auto config = dataKitConfiguration(state);
    if (!config) {
        return;
    }
    const auto image = petForArgument(static_cast<int>(state.range(0)));
    std::ostringstream trace;
    auto reporter = std::make_shared<Common::debug::DebugReporter>("bench", trace);
    RigidAlignmentNormalizer normalizer(config, reporter);
    const auto loaded = trace.str().size();  // model and template loading are not timed
    const bool iterative = state.range(1) != 0;
    for (auto _ : state) {
        // Copying the image is kept out of the measured time.
        state.PauseTiming();
        auto copy = duplicate(image);
        state.ResumeTiming();
        benchmark::DoNotOptimize(iterative ? normalizer.alignIterative(copy, 5, 2.0f) : normalizer.align(copy));
    }
    reportStages(state, trace.str().substr(loaded), "");
}

}  // namespace

// Arguments: image (0 typical, 1 large), then for alignment iterative (0, 1).
BENCHMARK(BM_PreprocessForRigid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Align)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
