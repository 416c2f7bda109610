#include "preprocessing/PetMotionCorrector.h"

#include "common/NiftiIO.h"
#include "common/PathUtils.h"

#include <itkCenteredTransformInitializer.h>
#include <itkEuler3DTransform.h>
#include <itkExtractImageFilter.h>
#include <itkImage.h>
#include <itkImageRegistrationMethodv4.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetricv4.h>
#include <itkRegistrationParameterScalesFromPhysicalShift.h>
#include <itkRegularStepGradientDescentOptimizerv4.h>
#include <itkResampleImageFilter.h>

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace Pipeline::Preprocessing {
namespace {

using Frame = itk::Image<float, 3u>;
using Dynamic = itk::Image<float, 4u>;
using Transform = itk::Euler3DTransform<double>;

constexpr std::size_t kHeaderBytes = 540;
constexpr int kMinimumHeaderBytes = 48;

// The first bytes of a NIfTI header as far as the corrector needs them.
struct DeclaredHeader {
    int dimension = 0;
    bool framesKnown = false;  // dim[4] lies within the bytes read
    std::int64_t frames = 0;
};

std::uint64_t readUnsigned(const unsigned char* bytes, std::size_t count, bool bigEndian)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t position = bigEndian ? i : count - 1 - i;
        value = (value << 8) | bytes[position];
    }
    return value;
}

std::int64_t readSigned(const unsigned char* bytes, std::size_t count, bool bigEndian)
{
    const std::uint64_t value = readUnsigned(bytes, count, bigEndian);
    if (count == 2) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    }
    return static_cast<std::int64_t>(value);
}

// Only regular files are opened: reading a named pipe would wait forever for
// a writer, and a directory gives no header.
DeclaredHeader readDeclaredHeader(const std::string& path)
{
    std::error_code ignored;
    const auto nativePath = Common::path::fromUtf8(path);
    const bool regular = std::filesystem::is_regular_file(nativePath, ignored);
    gzFile file = regular ? gzopen(Common::path::legacyFileName(nativePath).c_str(), "rb") : nullptr;
    if (file == nullptr) {
        throw std::runtime_error("Unable to open input image: " + path);
    }
    std::array<unsigned char, kHeaderBytes> buffer{};
    const int read = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()));
    gzclose(file);
    if (read < kMinimumHeaderBytes) {
        throw std::runtime_error("Input is too short to contain a valid NIfTI header: " + path);
    }

    const auto sizeofHeader = static_cast<std::uint32_t>(readUnsigned(buffer.data(), 4, false));
    const auto swapped = static_cast<std::uint32_t>(readUnsigned(buffer.data(), 4, true));
    bool bigEndian = false;
    std::size_t dimOffset = 0;
    std::size_t dimWidth = 0;
    if (sizeofHeader == 348 || swapped == 348) {
        bigEndian = sizeofHeader != 348;
        dimOffset = 40;
        dimWidth = 2;
    } else if (sizeofHeader == 540 || swapped == 540) {
        bigEndian = sizeofHeader != 540;
        dimOffset = 16;
        dimWidth = 8;
    } else {
        throw std::runtime_error("Input does not contain a valid NIfTI-1 or NIfTI-2 header: " + path);
    }

    const std::int64_t dimension = readSigned(buffer.data() + dimOffset, dimWidth, bigEndian);
    if (dimension < 1 || dimension > 7) {
        throw std::runtime_error("Input NIfTI declares an invalid image dimension: " + path);
    }
    DeclaredHeader header;
    header.dimension = static_cast<int>(dimension);
    const std::size_t framesOffset = dimOffset + 4 * dimWidth;
    if (static_cast<std::size_t>(read) >= framesOffset + dimWidth) {
        header.framesKnown = true;
        header.frames = readSigned(buffer.data() + framesOffset, dimWidth, bigEndian);
    }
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

// Rigid registration of one frame to frame 0 with fixed settings: moments
// initialisation, Mattes mutual information (50 bins), regular step gradient
// descent, three levels (shrink 4, 2, 1; sigmas 2, 1, 0 mm), regular sampling
// of a quarter of the voxels. The transform maps frame 0's points onto the
// moving frame.
Transform::Pointer registerFrame(const Frame* fixed, const Frame* moving)
{
    auto transform = Transform::New();

    using Initializer = itk::CenteredTransformInitializer<Transform, Frame, Frame>;
    auto initializer = Initializer::New();
    initializer->SetTransform(transform);
    initializer->SetFixedImage(fixed);
    initializer->SetMovingImage(moving);
    initializer->MomentsOn();
    initializer->InitializeTransform();

    using Metric = itk::MattesMutualInformationImageToImageMetricv4<Frame, Frame, Frame, double>;
    auto metric = Metric::New();
    metric->SetNumberOfHistogramBins(50);

    using Optimizer = itk::RegularStepGradientDescentOptimizerv4<double>;
    auto optimizer = Optimizer::New();
    optimizer->SetLearningRate(2.0);
    optimizer->SetMinimumStepLength(0.0005);
    optimizer->SetNumberOfIterations(250);
    optimizer->SetRelaxationFactor(0.5);
    optimizer->ReturnBestParametersAndValueOn();

    using Scales = itk::RegistrationParameterScalesFromPhysicalShift<Metric>;
    auto scales = Scales::New();
    scales->SetMetric(metric);
    scales->SetTransformForward(true);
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
    registration->SetMetricSamplingPercentage(0.25);
    constexpr unsigned int levels = 3;
    registration->SetNumberOfLevels(levels);
    Registration::ShrinkFactorsArrayType shrinkFactors(levels);
    Registration::SmoothingSigmasArrayType sigmas(levels);
    const unsigned int shrink[levels] = {4, 2, 1};
    const double sigma[levels] = {2.0, 1.0, 0.0};
    for (unsigned int level = 0; level < levels; ++level) {
        shrinkFactors[level] = shrink[level];
        sigmas[level] = sigma[level];
    }
    registration->SetShrinkFactorsPerLevel(shrinkFactors);
    registration->SetSmoothingSigmasPerLevel(sigmas);
    registration->SmoothingSigmasAreSpecifiedInPhysicalUnitsOn();
    registration->Update();
    return transform;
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

    PetMotionCorrectionResult result;
    if (keepCorrectedFrames) {
        result.correctedDynamic = Dynamic::New();
        result.correctedDynamic->SetRegions(input->GetLargestPossibleRegion());
        result.correctedDynamic->CopyInformation(input);
        result.correctedDynamic->Allocate(true);
    }

    const Frame::Pointer reference = extractFrame(input, 0);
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

    for (std::uint32_t t = 1; t < frames; ++t) {
        const Frame::Pointer moving = extractFrame(input, t);
        const Transform::Pointer transform = registerFrame(reference, moving);
        accept(resampleOntoFrame(moving, transform, reference), t);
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

// Written in place (a device such as /dev/full must stay usable as a target);
// the stream is checked after closing, so a full disk is reported.
void PetMotionCorrector::saveMotionParameters(const PetMotionCorrectionResult& result, const std::string& path)
{
    std::ofstream out(Common::path::fromUtf8(path), std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        throw std::runtime_error("Unable to open motion output: " + path);
    }
    out.precision(12);
    out << "frame\ttx\tty\ttz\trx\try\trz\n";
    for (const auto& row : result.motionParameters) {
        out << row.frame << '\t' << row.tx << '\t' << row.ty << '\t' << row.tz << '\t' << row.rx << '\t' << row.ry
            << '\t' << row.rz << '\n';
    }
    out.flush();
    out.close();
    if (out.fail()) {
        throw std::runtime_error("Unable to write motion output: " + path);
    }
}

}  // namespace Pipeline::Preprocessing
