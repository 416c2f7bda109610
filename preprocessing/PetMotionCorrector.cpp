#include "preprocessing/PetMotionCorrector.h"

#include "common/ImageOps.h"
#include "common/NiftiHeaderPrefix.h"
#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "core/AtomicFile.h"
#include "core/FileReplaceError.h"
#include "preprocessing/MotionRegistrationPlan.h"

#include <itkCenteredTransformInitializer.h>
#include <itkEuler3DTransform.h>
#include <itkExtractImageFilter.h>
#include <itkImage.h>
#include <itkImageMaskSpatialObject.h>
#include <itkImageRegionConstIteratorWithIndex.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkMultiThreaderBase.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkResampleImageFilter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace Pipeline::Preprocessing {
namespace {

using Frame = itk::Image<float, 3u>;
using Dynamic = itk::Image<float, 4u>;
using Transform = itk::Euler3DTransform<double>;

constexpr int kMinimumHeaderBytes = 48;

// The dimension and frame count a NIfTI header declares, from its first bytes
// alone, in the corrector's own words. Only regular files are opened: reading
// a named pipe would wait forever for a writer, and a directory gives no
// header.
struct DeclaredHeader {
    int dimension = 0;
    bool framesKnown = false;  // dim[4] lies within the bytes read
    std::int64_t frames = 0;
};

DeclaredHeader readDeclaredHeader(const std::string& path)
{
    std::error_code ignored;
    const auto nativePath = Common::path::fromUtf8(path);
    std::optional<Common::nifti::NiftiHeaderPrefix> prefix;
    if (std::filesystem::is_regular_file(nativePath, ignored)) {
        prefix = Common::nifti::NiftiHeaderPrefix::read(Common::path::legacyFileName(nativePath));
    }
    if (!prefix) {
        throw std::runtime_error("Unable to open input image: " + path);
    }
    if (prefix->count() < kMinimumHeaderBytes) {
        throw std::runtime_error("Input is too short to contain a valid NIfTI header: " + path);
    }
    if (prefix->version() == 0) {
        throw std::runtime_error("Input does not contain a valid NIfTI-1 or NIfTI-2 header: " + path);
    }
    const std::int64_t dimension = prefix->dim(0);
    if (dimension < 1 || dimension > 7) {
        throw std::runtime_error("Input NIfTI declares an invalid image dimension: " + path);
    }
    DeclaredHeader header;
    header.dimension = static_cast<int>(dimension);
    header.framesKnown = prefix->holdsDim(4);
    header.frames = header.framesKnown ? prefix->dim(4) : 0;
    return header;
}

int declaredNiftiDimension(const std::string& path)
{
    return readDeclaredHeader(path).dimension;
}

Frame::Pointer extractFrame(const Dynamic* image, unsigned int t)
{
    const auto largest = image->GetLargestPossibleRegion();
    Dynamic::IndexType index = largest.GetIndex();
    index[3] += static_cast<Dynamic::IndexValueType>(t);
    Dynamic::SizeType size = largest.GetSize();
    size[3] = 0;

    auto extract = itk::ExtractImageFilter<Dynamic, Frame>::New();
    extract->SetInput(image);
    extract->SetExtractionRegion(Dynamic::RegionType(index, size));
    extract->SetDirectionCollapseToSubmatrix();
    extract->Update();
    Frame::Pointer frame = extract->GetOutput();
    frame->DisconnectPipeline();
    return frame;
}

using Metric = itk::MattesMutualInformationImageToImageMetricv4<Frame, Frame, Frame, double>;
using HeadPoints = Metric::VirtualPointSetType;

// The levels of the registration (their shrink factors are the plan's):
// smoothing sigma (mm) and the optimiser's first step. A level starts from
// the one before it, so its first step is no longer than its voxels call for:
// a step of 2 mm at full resolution threw the previous level's answer away,
// and the rotation took many more steps to come back than the translation.
constexpr unsigned int kLevels = MotionRegistrationPlan::kLevels;
constexpr double kSmoothingSigmas[kLevels] = {2.0, 1.0, 0.0};
constexpr double kLearningRates[kLevels] = {2.0, 1.0, 0.5};

// Each level ends when the step has shrunk below the minimum (by the
// relaxation factor whenever the gradient turns back), and the position it
// ends on is its answer. The library's "best parameters" bookkeeping pairs the
// best metric value with the position one step after it, so that a frame that
// did not move came out one first step (2 mm) off: it is not used. The gradient
// tolerance only guards against a vanishing gradient: at the library's 1e-4,
// levels stopped while the rotation was still degrees off. A relaxation of 0.6
// (not 0.5) leaves the rotation enough steps to settle after the translation.
constexpr double kMinimumStepLength = 0.0005;
constexpr unsigned int kIterations = 250;
constexpr double kRelaxationFactor = 0.6;
constexpr double kGradientMagnitudeTolerance = 1e-8;

// The metric samples a regular grid of points (as dense as the plan says),
// each jittered by a random amount; one fixed seed makes one series always
// give one answer.
constexpr int kSamplingSeed = 20261217;

// The library's Mattes metric adds the derivative sums of its work units in
// whatever order they finish, so that the last digits of the answer changed
// from run to run on more than one thread. It splits its work into as many
// units as the library's default thread count when it is made: made while that
// count is one, it adds alike in every run, and gives the same answer as a run
// on one thread. The filters of the registration keep the default.
Metric::Pointer singleUnitMetric()
{
    const itk::ThreadIdType threads = itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads();
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
    Metric::Pointer metric;
    try {
        metric = Metric::New();
    } catch (...) {
        itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
        throw;
    }
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
    return metric;
}

// Voxel centres of frame 0 brighter than its mean: the head. The optimiser's
// scales measure how far each parameter moves these points, not the corners
// of the field of view: with the corners, a head filling part of the field
// of view turned up to ten times too slowly to be found within the steps.
HeadPoints::Pointer headPointsOf(const Frame* reference)
{
    const auto region = reference->GetLargestPossibleRegion();
    const double mean = Common::image::wholeImageMean(reference);
    auto points = HeadPoints::New();
    HeadPoints::PointIdentifier id = 0;
    for (itk::ImageRegionConstIteratorWithIndex<Frame> it(reference, region); !it.IsAtEnd(); ++it) {
        if (it.Get() > mean) {
            Frame::PointType p;
            reference->TransformIndexToPhysicalPoint(it.GetIndex(), p);
            points->SetPoint(id++, p);
        }
    }
    return points;
}

// The registration's starting point: the transform that takes frame 0's
// centre of mass onto the moving frame's.
Transform::Pointer momentsTransform(const Frame* fixed, const Frame* moving)
{
    auto transform = Transform::New();
    using Initializer = itk::CenteredTransformInitializer<Transform, Frame, Frame>;
    auto initializer = Initializer::New();
    initializer->SetTransform(transform);
    initializer->SetFixedImage(fixed);
    initializer->SetMovingImage(moving);
    initializer->MomentsOn();
    initializer->InitializeTransform();
    return transform;
}

// The same start with no translation: the frame taken where it lies.
Transform::Pointer stillTransform(const Frame* fixed, const Frame* moving)
{
    Transform::Pointer transform = momentsTransform(fixed, moving);
    transform->SetTranslation(Transform::OutputVectorType(0.0));
    return transform;
}

// How far apart (mm, the mean over the head's points of frame 0) two
// transforms take the head.
double meanDistanceOverHead(const HeadPoints* head, const Transform* a, const Transform* b)
{
    const auto count = head->GetNumberOfPoints();
    double sum = 0.0;
    for (HeadPoints::PointIdentifier i = 0; i < count; ++i) {
        sum += a->TransformPoint(head->GetPoint(i)).EuclideanDistanceTo(b->TransformPoint(head->GetPoint(i)));
    }
    return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// How many of the head's points of frame 0 a transform keeps inside the
// moving frame.
std::uint64_t headPointsInField(const HeadPoints* head, const Transform* transform, const Frame* moving)
{
    const auto count = head->GetNumberOfPoints();
    std::uint64_t inside = 0;
    for (HeadPoints::PointIdentifier i = 0; i < count; ++i) {
        itk::ContinuousIndex<double, 3> index;
        inside += moving->TransformPhysicalPointToContinuousIndex(transform->TransformPoint(head->GetPoint(i)), index);
    }
    return inside;
}

// How well the frames agree (mutual information, every voxel of frame 0 that
// both transforms keep inside the moving frame; higher is better) at each of
// two transforms: over the same voxels, so that neither gains by leaving part
// of the head out.
std::array<double, 2> agreementOverSharedOverlap(const Frame* fixed, const Frame* moving, const Transform* answer,
                                                 const Transform* start)
{
    using Mask = itk::Image<unsigned char, 3u>;
    auto shared = Mask::New();
    shared->SetRegions(fixed->GetLargestPossibleRegion());
    shared->CopyInformation(fixed);
    shared->Allocate(true);
    for (itk::ImageRegionIteratorWithIndex<Mask> it(shared, shared->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
        Frame::PointType p;
        fixed->TransformIndexToPhysicalPoint(it.GetIndex(), p);
        itk::ContinuousIndex<double, 3> index;
        const bool inAnswer = moving->TransformPhysicalPointToContinuousIndex(answer->TransformPoint(p), index);
        it.Set(inAnswer && moving->TransformPhysicalPointToContinuousIndex(start->TransformPoint(p), index) ? 1 : 0);
    }
    auto region = itk::ImageMaskSpatialObject<3u>::New();
    region->SetImage(shared);
    region->Update();
    std::array<double, 2> agreement{};
    const Transform* transforms[2] = {answer, start};
    for (unsigned int i = 0; i < 2; ++i) {
        auto transform = Transform::New();
        transform->SetFixedParameters(transforms[i]->GetFixedParameters());
        transform->SetParameters(transforms[i]->GetParameters());
        const Metric::Pointer metric = singleUnitMetric();
        metric->SetNumberOfHistogramBins(50);
        metric->SetFixedImage(fixed);
        metric->SetMovingImage(moving);
        metric->SetMovingTransform(transform);
        metric->SetFixedImageMask(region);
        metric->Initialize();
        agreement[i] = -metric->GetValue();
    }
    return agreement;
}

// Checks of an answer, measured on series with known motion
// (bench/motion_registrable_series.py) where right and wrong answers differ.
// Mutual information can rise as the frames' overlap shrinks: on small fields,
// and where a bent slope led the search, it slid frames 28 to 72 mm off,
// keeping 27 to 46 percent of frame 0's head inside the moving frame; right
// answers kept 69 percent and more, except true moves of more than half the
// field (a 32 mm slab moved 17 mm keeps 47 percent). An answer that keeps
// under half the head must show it is such a move:
// - the head it keeps must be as large as the smallest frame the plan
//   registers (a crop moved 20 mm of its 32 mm kept 10 percent, 200 voxels,
//   and came out with a turn of 9 degrees that was not there);
// - over the voxels it shares with the start, the frames must agree at least
//   this many times as well as at the start: answers that slid agreed there
//   at most 1.06 times as well, true large moves 3.5 times and more.
constexpr double kLeastHeadShareInField = 0.5;
constexpr double kLeastAgreementGainOfALargeMove = 2.0;

std::optional<std::string> answerFailure(const Frame* fixed, const Frame* moving, const HeadPoints* head,
                                         const Transform* answer)
{
    const auto count = head->GetNumberOfPoints();
    const std::uint64_t kept = headPointsInField(head, answer, moving);
    if (static_cast<double>(kept) >= kLeastHeadShareInField * static_cast<double>(count)) {
        return std::nullopt;
    }
    const std::string found = "the registration kept " + std::to_string(kept) + " of frame 0's " +
                              std::to_string(count) + " head voxels in the field of view";
    if (kept < MotionRegistrationPlan::kLeastFrameVoxels) {
        return found + ", and at least " + std::to_string(MotionRegistrationPlan::kLeastFrameVoxels) +
               " are needed to register";
    }
    const Transform::Pointer start = momentsTransform(fixed, moving);
    const auto [atAnswer, atStart] = agreementOverSharedOverlap(fixed, moving, answer, start);
    if (atAnswer < kLeastAgreementGainOfALargeMove * atStart) {
        return found + ", and where the frames still overlap they agree no better there than at the start";
    }
    return std::nullopt;
}

// Rigid registration of one frame to frame 0 from the moments transform,
// which it refines in place: Mattes mutual information (50 bins), regular
// step gradient descent with scales from the physical shift of the head's
// points, the three levels above shrunk and sampled as the plan says. The
// transform maps frame 0's points onto the moving frame.
void registerFrame(const Frame* fixed, const Frame* moving, const HeadPoints* head, const MotionRegistrationPlan& plan,
                   Transform* transform)
{
    const Metric::Pointer metric = singleUnitMetric();
    metric->SetNumberOfHistogramBins(50);
    metric->SetUseMovingImageGradientFilter(plan.smoothedSlopes);

    using Optimizer = itk::RegularStepGradientDescentOptimizerv4<double>;
    auto optimizer = Optimizer::New();
    optimizer->SetLearningRate(kLearningRates[0]);
    optimizer->SetMinimumStepLength(kMinimumStepLength);
    optimizer->SetNumberOfIterations(kIterations);
    optimizer->SetRelaxationFactor(kRelaxationFactor);
    optimizer->SetGradientMagnitudeTolerance(kGradientMagnitudeTolerance);
    optimizer->ReturnBestParametersAndValueOff();

    using Scales = itk::RegistrationParameterScalesFromPhysicalShift<Metric>;
    auto scales = Scales::New();
    scales->SetMetric(metric);
    scales->SetTransformForward(true);
    if (head->GetNumberOfPoints() > 0) {
        scales->SetVirtualDomainPointSet(head);
    }
    optimizer->SetScalesEstimator(scales);

    using Registration = itk::ImageRegistrationMethodv4<Frame, Frame, Transform>;
    auto registration = Registration::New();
    registration->SetFixedImage(fixed);
    registration->SetMovingImage(moving);
    registration->SetMetric(metric);
    registration->SetOptimizer(optimizer);
    registration->SetInitialTransform(transform);
    registration->InPlaceOn();
    registration->SetMetricSamplingStrategy(Registration::MetricSamplingStrategyEnum::REGULAR);
    registration->SetMetricSamplingPercentage(plan.samplingPercentage);
    registration->MetricSamplingReinitializeSeed(kSamplingSeed);
    registration->SetNumberOfLevels(kLevels);
    Registration::SmoothingSigmasArrayType sigmas(kLevels);
    for (unsigned int level = 0; level < kLevels; ++level) {
        Registration::ShrinkFactorsPerDimensionContainerType factors;
        for (unsigned int axis = 0; axis < 3; ++axis) {
            factors[axis] = plan.shrinkFactors[level][axis];
        }
        registration->SetShrinkFactorsPerDimension(level, factors);
        sigmas[level] = kSmoothingSigmas[level];
    }
    registration->SetSmoothingSigmasPerLevel(sigmas);
    registration->SmoothingSigmasAreSpecifiedInPhysicalUnitsOn();
    // Announced as each level starts, before the optimiser does.
    registration->AddObserver(itk::MultiResolutionIterationEvent(), [&](const itk::EventObject&) {
        optimizer->SetLearningRate(kLearningRates[registration->GetCurrentLevel()]);
    });
    registration->Update();
}

Frame::Pointer resampleOntoFrame(const Frame* moving, const Transform* transform, const Frame* reference)
{
    auto resample = itk::ResampleImageFilter<Frame, Frame, double, double>::New();
    resample->SetInput(moving);
    resample->SetTransform(transform);
    resample->SetInterpolator(itk::LinearInterpolateImageFunction<Frame, double>::New());
    resample->SetReferenceImage(reference);
    resample->UseReferenceImageOn();
    resample->SetDefaultPixelValue(0.0f);
    resample->Update();
    Frame::Pointer output = resample->GetOutput();
    output->DisconnectPipeline();
    return output;
}

// Both images hold frame 0's grid wholly in memory, so their buffers match
// voxel for voxel.
void addFrameToAverage(const Frame* frame, Frame* sum)
{
    const float* source = frame->GetBufferPointer();
    float* target = sum->GetBufferPointer();
    const std::size_t count = sum->GetPixelContainer()->Size();
    for (std::size_t i = 0; i < count; ++i) {
        target[i] += source[i];
    }
}

void copyFrameIntoDynamic(const Frame* frame, Dynamic* dynamic, unsigned int t)
{
    const auto largest = dynamic->GetLargestPossibleRegion();
    Dynamic::IndexType first = largest.GetIndex();
    first[3] += static_cast<Dynamic::IndexValueType>(t);
    const std::size_t count = frame->GetPixelContainer()->Size();
    std::memcpy(dynamic->GetBufferPointer() + dynamic->ComputeOffset(first), frame->GetBufferPointer(),
                count * sizeof(float));
}

// Every frame takes part in the registration, frame 0 as its target. A frame
// with no signal has no centre of mass to start from, and one that holds a
// single value gives the mutual information nothing to bin: either would end
// the run deep inside it, so the first such frame is named before any of it
// starts. NaN and infinite voxels count as no signal; the image reader has
// already made them 0, and a frame with some of them among finite ones is
// registered on those.
void requireImageInEveryFrame(const Dynamic* series, const std::string& path)
{
    const auto size = series->GetLargestPossibleRegion().GetSize();
    const std::size_t perFrame = static_cast<std::size_t>(size[0]) * size[1] * size[2];
    const auto finiteOrZero = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    for (std::size_t t = 0; t < size[3]; ++t) {
        const float* frame = series->GetBufferPointer() + t * perFrame;
        const float first = finiteOrZero(frame[0]);
        const bool varies = std::any_of(frame + 1, frame + perFrame, [&](float v) { return finiteOrZero(v) != first; });
        if (varies) {
            continue;
        }
        const std::string name = "Frame " + std::to_string(t) + " of the series ";
        if (first == 0.0f) {
            throw std::invalid_argument(name + "has no signal (every voxel zero or not finite): " + path);
        }
        throw std::invalid_argument(name + "holds one value in every voxel, which leaves nothing to register: " + path);
    }
}

// One step of the correction of frame t that calls on the image library: a
// failure inside it reaches users as one line in the program's words that
// names the frame, the step and the file, never as the library's own text.
std::string frameFailure(std::uint32_t t, const std::string& what, const std::string& path)
{
    return "Motion correction of frame " + std::to_string(t) + " failed: " + what + ": " + path;
}

template <typename Step>
auto frameStep(std::uint32_t t, const char* failedStep, const std::string& path, Step&& step) -> decltype(step())
{
    try {
        return step();
    } catch (const itk::ExceptionObject&) {
        throw std::runtime_error(frameFailure(t, failedStep, path));
    }
}

std::string dimensionMessage(int dimension)
{
    return "pet-motion-correct requires a multi-frame/4D PET input; received a " + std::to_string(dimension) +
           "D image.";
}

}  // namespace

int PetMotionCorrector::inspectImageDimension(const std::string& path)
{
    return declaredNiftiDimension(path);
}

PetMotionCorrectionResult PetMotionCorrector::correct(const std::string& path, bool keepCorrectedFrames,
                                                      bool computeAverage) const
{
    const DeclaredHeader header = readDeclaredHeader(path);
    if (header.dimension != 4) {
        throw std::invalid_argument(dimensionMessage(header.dimension));
    }
    // The loader refuses an empty fourth axis with a message of its own; users
    // are told plainly that the series has no frames.
    if (header.framesKnown && header.frames == 0) {
        throw std::invalid_argument("The 4D PET input contains no frames.");
    }
    const Common::FloatImage4DPointer input = Common::nifti::loadImage4D(path);
    const auto frames = input->GetLargestPossibleRegion().GetSize()[3];
    if (frames == 0) {
        throw std::invalid_argument("The 4D PET input contains no frames.");
    }
    // A series of one frame is not registered: its frame is passed through as
    // it is, whatever its size or content.
    const auto size = input->GetLargestPossibleRegion().GetSize();
    MotionRegistrationPlan plan;
    if (frames > 1) {
        const auto spacing = input->GetSpacing();
        plan =
            MotionRegistrationPlan::forFrames({size[0], size[1], size[2]}, {spacing[0], spacing[1], spacing[2]}, path);
        requireImageInEveryFrame(input, path);
    }

    PetMotionCorrectionResult result;
    if (keepCorrectedFrames) {
        result.correctedDynamic = Dynamic::New();
        result.correctedDynamic->SetRegions(input->GetLargestPossibleRegion());
        result.correctedDynamic->CopyInformation(input);
        result.correctedDynamic->Allocate(true);
    }

    const Frame::Pointer reference =
        frameStep(0, "the frame could not be taken out of the series", path, [&] { return extractFrame(input, 0); });
    Frame::Pointer sum;
    if (computeAverage) {
        sum = Frame::New();
        sum->SetRegions(reference->GetLargestPossibleRegion());
        sum->CopyInformation(reference);
        sum->Allocate(true);
    }

    const auto accept = [&](const Frame* frame, unsigned int t) {
        if (result.correctedDynamic) {
            copyFrameIntoDynamic(frame, result.correctedDynamic, t);
        }
        if (sum) {
            addFrameToAverage(frame, sum);
        }
    };
    accept(reference, 0);
    result.motionParameters.push_back(PetMotionParameters{});

    const HeadPoints::Pointer head = headPointsOf(reference);
    for (std::uint32_t t = 1; t < frames; ++t) {
        const Frame::Pointer moving = frameStep(t, "the frame could not be taken out of the series", path,
                                                [&] { return extractFrame(input, t); });
        const Transform::Pointer transform =
            frameStep(t, "the centres of mass of the frame and of frame 0 could not be found", path,
                      [&] { return momentsTransform(reference, moving); });
        frameStep(t, "the registration could not proceed", path,
                  [&] { registerFrame(reference, moving, head, plan, transform); });
        const auto failure = frameStep(t, "the registered position could not be checked", path,
                                       [&] { return answerFailure(reference, moving, head, transform); });
        if (failure) {
            throw std::invalid_argument(frameFailure(t, *failure, path));
        }
        if (plan.secondStart) {
            const Transform::Pointer again = frameStep(t, "the registration could not proceed", path, [&] {
                const Transform::Pointer other = stillTransform(reference, moving);
                registerFrame(reference, moving, head, plan, other);
                return other;
            });
            const double apart = meanDistanceOverHead(head, transform, again);
            const double edge = *std::max_element(reference->GetSpacing().Begin(), reference->GetSpacing().End());
            if (apart > edge) {
                std::ostringstream found;
                found.precision(2);
                found << std::fixed << "registered from two starts, the frame came out " << apart
                      << " mm apart, more than a voxel edge (" << edge << " mm), which leaves its motion undetermined";
                throw std::invalid_argument(frameFailure(t, found.str(), path));
            }
        }
        accept(frameStep(t, "the registered frame could not be resampled onto frame 0", path,
                         [&] { return resampleOntoFrame(moving, transform, reference); }),
               t);
        const auto p = transform->GetParameters();
        result.motionParameters.push_back(PetMotionParameters{t, p[3], p[4], p[5], p[0], p[1], p[2]});
    }

    if (sum) {
        const float reciprocal = 1.0f / static_cast<float>(frames);
        float* voxels = sum->GetBufferPointer();
        const std::size_t count = sum->GetPixelContainer()->Size();
        for (std::size_t i = 0; i < count; ++i) {
            voxels[i] *= reciprocal;
        }
        result.averagedImage = sum;
    }
    return result;
}

void PetMotionCorrector::saveAveragedImage(const PetMotionCorrectionResult& result, const std::string& path)
{
    if (!result.averagedImage) {
        throw std::invalid_argument("An averaged PET image was not calculated for this motion-correction run.");
    }
    Common::nifti::saveImage(result.averagedImage, path);
}

void PetMotionCorrector::saveCorrectedDynamicImage(const PetMotionCorrectionResult& result, const std::string& path)
{
    if (!result.correctedDynamic) {
        throw std::invalid_argument("Corrected dynamic frames were not retained for this motion-correction run.");
    }
    Common::nifti::saveImage4D(result.correctedDynamic, path);
}

// Replaced whole, so that a failed write (a full disk) leaves an earlier table
// as it was; a device such as /dev/stdout is written into. A failure is told
// under the path given, with the system's reason.
void PetMotionCorrector::saveMotionParameters(const PetMotionCorrectionResult& result, const std::string& path)
{
    std::ostringstream out;
    out.precision(12);
    out << "frame\ttx\tty\ttz\trx\try\trz\n";
    for (const auto& row : result.motionParameters) {
        out << row.frame << '\t' << row.tx << '\t' << row.ty << '\t' << row.tz << '\t' << row.rx << '\t' << row.ry
            << '\t' << row.rz << '\n';
    }
    try {
        Pipeline::replaceFileContents(Common::path::fromUtf8(path), out.str());
    } catch (const Pipeline::FileReplaceError& error) {
        throw std::runtime_error(
            (error.madeFile() ? "Unable to write motion output: " : "Unable to open motion output: ") + path +
            error.reasonInParentheses());
    }
}

}  // namespace Pipeline::Preprocessing
