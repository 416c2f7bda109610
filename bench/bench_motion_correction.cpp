// Motion correction timings on the data kit's series with known motion
// (demo/motion/pet_motion_4d.nii.gz, 120x120x76, 6 frames): the whole
// correction per frame at ITK's default thread count and at one thread, with
// the mean corner error against the kit's truth, and its parts: reading the
// series, one frame's resampling, and the saves of the mean and of the
// corrected series (plain and gzip). Registration is the rest of a frame's
// time. Needs the data kit beside the executables.
#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "preprocessing/PetMotionCorrector.h"

#include <benchmark/benchmark.h>
#include <itkEuler3DTransform.h>
#include <itkExtractImageFilter.h>
#include <itkImage.h>
#include <itkImageMomentsCalculator.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMultiThreaderBase.h>
#include <itkResampleImageFilter.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Pipeline::Preprocessing::PetMotionCorrector;
using Pipeline::Preprocessing::PetMotionParameters;
using Frame = itk::Image<float, 3>;
using Dynamic = itk::Image<float, 4>;
using Transform = itk::Euler3DTransform<double>;

// Half sizes (mm) of the box around the head whose corners measure the error,
// as the kit's truth gives them.
constexpr double kCornerHalfSize[3] = {60.0, 75.0, 55.0};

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

Frame::Pointer frameOf(const Dynamic* image, unsigned int t)
{
    auto extract = itk::ExtractImageFilter<Dynamic, Frame>::New();
    auto region = image->GetLargestPossibleRegion();
    region.SetIndex(3, t);
    region.SetSize(3, 0);
    extract->SetInput(image);
    extract->SetExtractionRegion(region);
    extract->SetDirectionCollapseToSubmatrix();
    extract->Update();
    return extract->GetOutput();
}

std::vector<PetMotionParameters> truthRows()
{
    std::vector<PetMotionParameters> rows;
    std::ifstream in(kitFile("pet_motion_4d_truth.tsv"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        PetMotionParameters row;
        fields >> row.frame >> row.tx >> row.ty >> row.tz >> row.rx >> row.ry >> row.rz;
        rows.push_back(row);
    }
    return rows;
}

Transform::Pointer transformOf(const PetMotionParameters& row, const Transform::InputPointType& centre)
{
    auto transform = Transform::New();
    transform->SetCenter(centre);
    Transform::ParametersType p(6);
    p[0] = row.rx;
    p[1] = row.ry;
    p[2] = row.rz;
    p[3] = row.tx;
    p[4] = row.ty;
    p[5] = row.tz;
    transform->SetParameters(p);
    return transform;
}

// Mean distance (mm) between where the found and the true motions take the
// corners of a box around the head, over the frames after frame 0; both turn
// about frame 0's centre of mass.
double meanCornerError(const std::vector<PetMotionParameters>& found)
{
    const auto series = Common::nifti::loadImage4D(seriesPath());
    auto moments = itk::ImageMomentsCalculator<Frame>::New();
    moments->SetImage(frameOf(series, 0));
    moments->Compute();
    Transform::InputPointType centre;
    for (unsigned int i = 0; i < 3; ++i) {
        centre[i] = moments->GetCenterOfGravity()[i];
    }
    const auto truth = truthRows();
    double sum = 0.0;
    unsigned int count = 0;
    for (std::size_t t = 1; t < truth.size() && t < found.size(); ++t) {
        const auto estimated = transformOf(found[t], centre);
        const auto expected = transformOf(truth[t], centre);
        for (int corner = 0; corner < 8; ++corner) {
            Transform::InputPointType p;
            for (unsigned int i = 0; i < 3; ++i) {
                p[i] = centre[i] + ((corner >> i) & 1 ? 1.0 : -1.0) * kCornerHalfSize[i];
            }
            sum += estimated->TransformPoint(p).EuclideanDistanceTo(expected->TransformPoint(p));
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// The command's work: every frame registered and resampled, and their mean.
void BM_CorrectSeries(benchmark::State& state)
{
    if (!haveKit(state)) {
        return;
    }
    const ThreadScope threads(static_cast<int>(state.range(0)));
    std::vector<PetMotionParameters> rows;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto result = PetMotionCorrector().correct(seriesPath(), false, true);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rows = result.motionParameters;
        benchmark::DoNotOptimize(result);
    }
    const double registered = rows.size() > 1 ? static_cast<double>(rows.size() - 1) : 1.0;
    state.counters["s_per_frame"] = seconds / static_cast<double>(state.iterations()) / registered;
    state.counters["corner_error_mm"] = meanCornerError(rows);
    state.SetLabel("itk_threads=" + std::to_string(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads()));
}
BENCHMARK(BM_CorrectSeries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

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
