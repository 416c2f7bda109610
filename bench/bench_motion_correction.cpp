// Motion correction timings on the data kit's series with known motion
// (demo/motion/pet_motion_4d.nii.gz, 120x120x76, 6 frames, and the other
// head's pet_motion_other_head_4d.nii.gz, 128x128x63, 6 frames): the whole
// correction per frame at ITK's default thread count and at one thread, with
// the worst and the mean of the frames' corner errors against the kit's truth
// (a 20 cm box about the grid's centre), and its parts: reading the series,
// one frame's resampling, and the saves of the mean and of the corrected
// series (plain and gzip). Registration is the rest of a frame's time. Needs
// the data kit beside the executables.
#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "preprocessing/MotionTruth.h"
#include "preprocessing/PetMotionCorrector.h"

#include <benchmark/benchmark.h>
#include <itkEuler3DTransform.h>
#include <itkImage.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMultiThreaderBase.h>
#include <itkResampleImageFilter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Pipeline::Preprocessing::PetMotionCorrector;
using Pipeline::Preprocessing::PetMotionParameters;
using Frame = itk::Image<float, 3>;
using Dynamic = itk::Image<float, 4>;
using MotionTruth::frameOf;
using Transform = itk::Euler3DTransform<double>;

std::string kitFile(const std::string& relative)
{
    return Common::path::executableDirectory() + "/demo/motion/" + relative;
}

const std::string& seriesPath()
{
    static const std::string path = kitFile("pet_motion_4d.nii.gz");
    return path;
}

bool haveKit(benchmark::State& state)
{
    Common::nifti::ensureNiftiFactory();
    if (!std::filesystem::exists(seriesPath())) {
        state.SkipWithError(("missing data kit file " + seriesPath()).c_str());
        return false;
    }
    return true;
}

// The threads ITK may use: 0 leaves its default.
class ThreadScope {
public:
    explicit ThreadScope(int threads) : saved_(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads())
    {
        if (threads > 0) {
            itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
        }
    }
    ~ThreadScope() { itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(saved_); }

private:
    itk::ThreadIdType saved_;
};

const char* const kSeries[] = {"pet_motion_4d", "pet_motion_other_head_4d"};

// The command's work: every frame registered and resampled, and their mean.
// Arguments: the series (0 the demo head, 1 the other head) and the threads.
void BM_CorrectSeries(benchmark::State& state)
{
    if (!haveKit(state)) {
        return;
    }
    const std::string series = kitFile(std::string(kSeries[state.range(0)]) + ".nii.gz");
    const ThreadScope threads(static_cast<int>(state.range(1)));
    std::vector<PetMotionParameters> rows;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto result = PetMotionCorrector().correct(series, false, true);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rows = result.motionParameters;
        benchmark::DoNotOptimize(result);
    }
    const double registered = rows.size() > 1 ? static_cast<double>(rows.size() - 1) : 1.0;
    state.counters["s_per_frame"] = seconds / static_cast<double>(state.iterations()) / registered;
    const auto errors = MotionTruth::frameCornerErrors(
        series, rows, MotionTruth::readTable(kitFile(std::string(kSeries[state.range(0)]) + "_truth.tsv")));
    state.counters["worst_corner_error_mm"] = *std::max_element(errors.begin(), errors.end());
    state.counters["mean_corner_error_mm"] =
        std::accumulate(errors.begin() + 1, errors.end(), 0.0) / static_cast<double>(errors.size() - 1);
    state.SetLabel(std::string(kSeries[state.range(0)]) +
                   " itk_threads=" + std::to_string(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads()));
}
BENCHMARK(BM_CorrectSeries)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

void BM_ReadSeries(benchmark::State& state)
{
    if (!haveKit(state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(Common::nifti::loadImage4D(seriesPath()));
    }
}
BENCHMARK(BM_ReadSeries)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame resampled through a small rigid motion onto frame 0's grid, with
// the corrector's interpolation.
void BM_ResampleFrame(benchmark::State& state)
{
    if (!haveKit(state)) {
        return;
    }
    const ThreadScope threads(static_cast<int>(state.range(0)));
    const auto series = Common::nifti::loadImage4D(seriesPath());
    const auto reference = frameOf(series, 0);
    const auto moving = frameOf(series, 3);
    auto transform = Transform::New();
    transform->SetRotation(0.01, -0.02, 0.03);
    for (auto _ : state) {
        auto resample = itk::ResampleImageFilter<Frame, Frame, double, double>::New();
        resample->SetInput(moving);
        resample->SetTransform(transform);
        resample->SetInterpolator(itk::LinearInterpolateImageFunction<Frame, double>::New());
        resample->SetReferenceImage(reference);
        resample->UseReferenceImageOn();
        resample->Update();
        benchmark::DoNotOptimize(resample->GetOutput());
    }
    state.SetLabel("itk_threads=" + std::to_string(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads()));
}
BENCHMARK(BM_ResampleFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The saves of the mean and of the corrected series; argument 1: gzip.
void BM_SaveOutputs(benchmark::State& state)
{
    if (!haveKit(state)) {
        return;
    }
    const auto series = Common::nifti::loadImage4D(seriesPath());
    Pipeline::Preprocessing::PetMotionCorrectionResult result;
    result.averagedImage = frameOf(series, 0);
    result.correctedDynamic = series;
    const std::string extension = state.range(0) == 1 ? ".nii.gz" : ".nii";
    const auto directory = std::filesystem::temp_directory_path() / "ridizove_bench_motion";
    std::filesystem::create_directories(directory);
    for (auto _ : state) {
        PetMotionCorrector::saveAveragedImage(result, (directory / ("mean" + extension)).string());
        PetMotionCorrector::saveCorrectedDynamicImage(result, (directory / ("corrected" + extension)).string());
    }
    std::filesystem::remove_all(directory);
    state.SetLabel(extension);
}
BENCHMARK(BM_SaveOutputs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
