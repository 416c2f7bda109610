// The brain extractor's and parcellator's own passes, apart from the models:
// the nearest-neighbour transfer of masks warped onto the padded template grid
// back onto a native PET grid, the threshold, the closing, the hole filling
// and the largest connected part; and for the parcellator the ten atlas
// passes and eleven transfers that share one source map (against one map per
// channel, which gives the same masks). Native grids: the demo PET's
// 120x120x76 (2.2 x 2.2 x 2.5 mm) and 256x256x128 (1.2 mm), both rotated
// against the template as a rigid alignment leaves them. One core.

#include "preprocessing/BrainExtractor.h"
#include "preprocessing/BrainParcellator.h"
#include "preprocessing/MaskMorphology.h"
#include "preprocessing/WarpedMaskTransfer.h"

#include <benchmark/benchmark.h>
#include <itkImage.h>
#include <itkMultiThreaderBase.h>

#include <cmath>
#include <random>

namespace {

using Common::FloatImage;
using Common::FloatImagePointer;
namespace Morphology = Pipeline::Preprocessing::MaskMorphology;

FloatImagePointer makeGrid(const itk::Size<3>& size, const itk::Vector<double, 3>& spacing, double angleDeg)
{
    auto image = FloatImage::New();
    image->SetRegions(size);
    image->SetSpacing(spacing);
    FloatImage::DirectionType direction;
    direction.SetIdentity();
    const double a = angleDeg * M_PI / 180.0;
    direction(0, 0) = std::cos(a);
    direction(0, 1) = -std::sin(a);
    direction(1, 0) = std::sin(a);
    direction(1, 1) = std::cos(a);
    image->SetDirection(direction);
    // Centred on the physical origin.
    itk::ContinuousIndex<double, 3> centre;
    for (unsigned d = 0; d < 3; ++d) {
        centre[d] = 0.5 * (double(size[d]) - 1.0);
    }
    image->SetOrigin(itk::Point<double, 3>(0.0));
    itk::Point<double, 3> middle;
    image->TransformContinuousIndexToPhysicalPoint(centre, middle);
    itk::Point<double, 3> origin;
    for (unsigned d = 0; d < 3; ++d) {
        origin[d] = -middle[d];
    }
    image->SetOrigin(origin);
    image->Allocate(true);
    return image;
}

// The padded template grid holding a warped brain-like mask: an ellipsoid
// with a soft, noisy edge and a few holes and specks.
FloatImagePointer warpedBrain(double scale = 1.0, unsigned seed = 1)
{
    auto image = makeGrid(itk::Size<3>{{96, 128, 96}}, itk::Vector<double, 3>(2.0), 0.0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.15f, 0.15f);
    const auto region = image->GetLargestPossibleRegion();
    float* v = image->GetBufferPointer();
    std::size_t at = 0;
    for (long k = 0; k < 96; ++k) {
        for (long j = 0; j < 128; ++j) {
            for (long i = 0; i < 96; ++i, ++at) {
                itk::Point<double, 3> p;
                image->TransformIndexToPhysicalPoint(itk::Index<3>{{i, j, k}}, p);
                const double r = std::sqrt(std::pow(p[0] / (65 * scale), 2) + std::pow(p[1] / (85 * scale), 2) +
                                           std::pow(p[2] / (60 * scale), 2));
                v[at] = std::clamp(float(4.0 * (1.0 - r)) + 0.5f + noise(random), 0.0f, 1.0f);
            }
        }
    }
    (void)region;
    return image;
}

itk::Size<3> nativeSize(benchmark::State& state)
{
    return state.range(0) == 0 ? itk::Size<3>{{120, 120, 76}} : itk::Size<3>{{256, 256, 128}};
}

itk::Vector<double, 3> nativeSpacing(benchmark::State& state)
{
    itk::Vector<double, 3> spacing;
    if (state.range(0) == 0) {
        spacing[0] = 2.2;
        spacing[1] = 2.2;
        spacing[2] = 2.5;
    } else {
        spacing.Fill(1.2);
    }
    return spacing;
}

void singleCore()
{
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
}

// Steps 4 to 10 of the extraction: transfer, threshold, closing, hole
// filling, largest part, native header and the masked copy of the image.
void BM_ExtractorOwnSteps(benchmark::State& state)
{
    singleCore();
    const auto image = makeGrid(nativeSize(state), nativeSpacing(state), 0.0);
    const auto rigid = makeGrid(nativeSize(state), nativeSpacing(state), 8.0);
    const auto warped = warpedBrain();
    std::size_t voxels = 0;
    for (auto _ : state) {
        const auto result = BrainExtractor::maskFromWarped(image, rigid, warped, 0.5f);
        voxels = result.voxelCount;
        benchmark::DoNotOptimize(result.mask);
    }
    state.counters["mask_voxels"] = double(voxels);
    state.counters["native_voxels"] = double(image->GetLargestPossibleRegion().GetNumberOfPixels());
}

// The passes one at a time.
void BM_ExtractorStep(benchmark::State& state)
{
    singleCore();
    const auto rigid = makeGrid(nativeSize(state), nativeSpacing(state), 8.0);
    const auto warped = warpedBrain();
    const auto map = Pipeline::Preprocessing::nearestSourceOffsets(rigid, warped);
    std::size_t count = 0;
    const auto thresholded = Pipeline::Preprocessing::thresholdTransferred(map, warped, 0.5f, rigid, count);
    const auto size = rigid->GetLargestPossibleRegion().GetSize();
    const Morphology::Grid grid{long(size[0]), long(size[1]), long(size[2])};
    const std::vector<unsigned char> bytes(thresholded->GetBufferPointer(),
                                           thresholded->GetBufferPointer() + map.size());
    const auto closed = Morphology::close(bytes, grid);
    const auto filled = Morphology::fillHoles(closed, grid);
    for (auto _ : state) {
        switch (state.range(1)) {
        case 0: benchmark::DoNotOptimize(Pipeline::Preprocessing::nearestSourceOffsets(rigid, warped)); break;
        case 1:
            benchmark::DoNotOptimize(Pipeline::Preprocessing::thresholdTransferred(map, warped, 0.5f, rigid, count));
            break;
        case 2: benchmark::DoNotOptimize(Morphology::close(bytes, grid)); break;
        case 3: benchmark::DoNotOptimize(Morphology::fillHoles(closed, grid)); break;
        default: benchmark::DoNotOptimize(Morphology::largestComponent(filled, grid)); break;
        }
    }
    static const char* names[] = {"source map", "threshold", "closing", "hole filling", "largest part"};
    state.SetLabel(names[state.range(1)]);
}

// A native image, its aligned copy and eleven warped channels of growing size.
struct ParcellationScene {
    explicit ParcellationScene(benchmark::State& state)
        : image(makeGrid(nativeSize(state), nativeSpacing(state), 0.0)),
          rigid(makeGrid(nativeSize(state), nativeSpacing(state), 8.0))
    {
        singleCore();
        for (unsigned c = 0; c < 11; ++c) {
            warped.push_back(warpedBrain(0.3 + 0.06 * c, c + 1));
        }
    }
    FloatImagePointer image;
    FloatImagePointer rigid;
    std::vector<FloatImagePointer> warped;
};

// The parcellator's passes after the warp: eleven transfers and thresholds
// sharing one source map.
void BM_ParcellatorOwnSteps(benchmark::State& state)
{
    const ParcellationScene scene(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(BrainParcellator::regionsFromWarped(scene.image, scene.rigid, scene.warped, 0.5f));
    }
}

// The same masks with one source map per channel, the form without sharing.
void BM_ParcellatorMapPerChannel(benchmark::State& state)
{
    const ParcellationScene scene(state);
    for (auto _ : state) {
        for (const auto& channel : scene.warped) {
            const auto map = Pipeline::Preprocessing::nearestSourceOffsets(scene.rigid, channel);
            std::size_t count = 0;
            benchmark::DoNotOptimize(
                Pipeline::Preprocessing::thresholdTransferred(map, channel, 0.5f, scene.image, count));
        }
    }
}

// The ten template masks built from a padded atlas (labels as floats).
void BM_ParcellatorTemplateChannels(benchmark::State& state)
{
    singleCore();
    auto atlas = makeGrid(itk::Size<3>{{96, 128, 96}}, itk::Vector<double, 3>(2.0), 0.0);
    const int labels[] = {0, 2, 41, 4, 17, 53, 1006, 2007, 1015, 2015, 24, 8, 47, 1030, 2030};
    std::mt19937 random(3);
    std::uniform_int_distribution<int> pick(0, int(std::size(labels)) - 1);
    for (std::size_t i = 0; i < atlas->GetLargestPossibleRegion().GetNumberOfPixels(); ++i) {
        atlas->GetBufferPointer()[i] = float(labels[pick(random)]);
    }
    const auto icv = warpedBrain();
    for (auto _ : state) {
        benchmark::DoNotOptimize(BrainParcellator::templateChannels(atlas, icv));
    }
}

}  // namespace

BENCHMARK(BM_ExtractorOwnSteps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractorStep)->ArgsProduct({{0}, {0, 1, 2, 3, 4}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParcellatorOwnSteps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParcellatorMapPerChannel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParcellatorTemplateChannels)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
