#include "preprocessing/PetMotionCorrector.h"

#include "common/NiftiHeaderPrefix.h"
#include "common/NiftiIO.h"
#include "common/PathUtils.h"
#include "core/AtomicFile.h"
#include "core/FileReplaceError.h"
#include "preprocessing/MotionAnswerCheck.h"
#include "preprocessing/MotionMetric.h"
#include "preprocessing/MotionRegistrationPlan.h"

#include <itkCenteredTransformInitializer.h>
#include <itkEuler3DTransform.h>
#include <itkExtractImageFilter.h>
#include <itkImage.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkResampleImageFilter.h>

#include <algorithm>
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

using Metric = MotionMetric::Metric;
using MotionAnswerCheck::HeadPoints;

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

// Rigid registration of one frame to frame 0 from the moments transform,
// which it refines in place: Mattes mutual information (50 bins), regular
// step gradient descent with scales from the physical shift of the head's
// points, the three levels above shrunk and sampled as the plan says. The
// transform maps frame 0's points onto the moving frame.
void registerFrame(const Frame* fixed, const Frame* moving, const HeadPoints* head, const MotionRegistrationPlan& plan,
                   Transform* transform)
{
    const Metric::Pointer metric = MotionMetric::make();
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

    const HeadPoints::Pointer head = MotionAnswerCheck::headPointsOf(reference);
    const double edge = *std::max_element(reference->GetSpacing().Begin(), reference->GetSpacing().End());
    for (std::uint32_t t = 1; t < frames; ++t) {
        const Frame::Pointer moving = frameStep(t, "the frame could not be taken out of the series", path,
                                                [&] { return extractFrame(input, t); });
        const Transform::Pointer start =
            frameStep(t, "the centres of mass of the frame and of frame 0 could not be found", path,
                      [&] { return momentsTransform(reference, moving); });
        const Transform::Pointer first = start->Clone();
        frameStep(t, "the registration could not proceed", path,
                  [&] { registerFrame(reference, moving, head, plan, first); });
        const auto failure = frameStep(t, "the registered position could not be checked", path, [&] {
            return MotionAnswerCheck::failure(reference, moving, head, first, start);
        });
        if (failure) {
            throw std::invalid_argument(frameFailure(t, *failure, path));
        }
        const Transform* transform = first;
        Transform::Pointer second;
        if (plan.secondStart) {
            second = frameStep(t, "the registration could not proceed", path, [&] {
                const Transform::Pointer other = stillTransform(reference, moving);
                registerFrame(reference, moving, head, plan, other);
                return other;
            });
            transform = frameStep(t, "the registered position could not be checked", path, [&] {
                return MotionAnswerCheck::agreedAnswer(reference, moving, head, first, second, start, edge);
            });
            if (transform == nullptr) {
                std::ostringstream found;
                found.precision(2);
                found << std::fixed << "registered from two starts, the frame came out "
                      << MotionAnswerCheck::meanDistanceOverHead(head, first, second)
                      << " mm apart, more than a voxel edge (" << edge << " mm), which leaves its motion undetermined";
                throw std::invalid_argument(frameFailure(t, found.str(), path));
            }
        }
        // Frame 0 registered onto the frame from where the answer puts it: a
        // frame whose motion the frames show comes back to the same place.
        if (plan.reverseCheck) {
            const auto reverseFailure = frameStep(t, "the registered position could not be checked", path, [&] {
                const Transform::Pointer reverse = Transform::New();
                if (!transform->GetInverse(reverse)) {
                    return std::optional<std::string>("the registered position could not be undone");
                }
                const HeadPoints::Pointer movingHead = MotionAnswerCheck::headPointsOf(moving);
                registerFrame(moving, reference, movingHead, plan, reverse);
                return MotionAnswerCheck::reverseFailure(reference, moving, head, transform, reverse, edge);
            });
            if (reverseFailure) {
                throw std::invalid_argument(frameFailure(t, *reverseFailure, path));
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
