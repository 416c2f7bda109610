/*
 * Turns one image's rigid pose into a header change: the image is optionally resampled onto the
 * template, preprocessed, flattened into a float vector and passed to the engine, whose answers
 * become a new origin and direction. The constructor loads the model and the template once, and
 * later passes share them. Single and iterative alignment go through the same estimate-then-apply
 * step, so each pass starts from the header the previous one wrote. Debug mode and protected paths
 * must be set before aligning to affect the images saved on the way.
 */
#include "normalization/RigidAlignmentNormalizer.h"

#include "common/DebugReporter.h"
#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "config/IConfiguration.h"
#include "normalization/DebugImagePath.h"
#include "normalization/ImagePreprocessor.h"
#include "normalization/RigidRegistrationEngine.h"

#include <itkImage.h>

#include <cmath>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace {

using ImagePointer = RigidAlignmentNormalizer::ImagePointer;
using ImageConstPointer = RigidAlignmentNormalizer::ImageConstPointer;
using Common::debug::DebugReporter;
using Common::debug::ScopedStage;

// The product is 1 * 1 * 64 * 64 * 64 = 262144, the number of values the preprocessed image has to
// supply.
const std::vector<int64_t> kModelInputShape = {1, 1, 64, 64, 64};

// A null image yields a marker text instead of a dereference, because stage details are built
// before the null test in apply is reached.
std::string describeImage(const ImageConstPointer& image)
{
    if (!image) {
        return "image=null";
    }
    const auto size = image->GetLargestPossibleRegion().GetSize();
    const auto spacing = image->GetSpacing();
    std::ostringstream text;
    text << "size=" << size[0] << 'x' << size[1] << 'x' << size[2] << " spacing=" << spacing[0] << 'x' << spacing[1]
         << 'x' << spacing[2];
    return text.str();
}

// Fixed notation keeps traced numbers uniform, so 0.5 is written as 0.500000.
std::string fixedSix(double value)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(6) << value;
    return text.str();
}

// Opens a stage only when tracing, so that details are built only then.
template <typename DetailFunction>
ScopedStage openStage(DebugReporter* reporter, const std::string& name, DetailFunction detail)
{
    // Returning here leaves detail() uncalled, so a run without a reporter never formats image
    // descriptions.
    if (reporter == nullptr) {
        return ScopedStage();
    }
    return reporter->scope(name, detail());
}

std::string noDetail()
{
    return std::string();
}

// Distance between two origins, the running sum kept in single precision.
float originShift(const itk::Point<double, 3u>& current, const itk::Point<double, 3u>& previous)
{
    // Each step squares in double and then narrows to float: differences of 3, 4 and 0 give sums
    // 9, 25 and 25, and a result of 5.
    float sum = 0.0f;
    for (unsigned int i = 0; i < 3; ++i) {
        const double delta = current[i] - previous[i];
        sum = static_cast<float>(sum + delta * delta);
    }
    return std::sqrt(sum);
}

}  // namespace

// A null configuration is refused before any file is read. An exception while loading the model or
// the template leaves no object behind.
RigidAlignmentNormalizer::RigidAlignmentNormalizer(std::shared_ptr<IConfiguration> configuration,
                                                   std::shared_ptr<DebugReporter> reporter)
    : config(std::move(configuration)), debugReporter(std::move(reporter))
{
    if (!config) {
        throw std::invalid_argument("RigidAlignmentNormalizer requires configuration");
    }
    DebugReporter* const trace = debugReporter.get();

    const std::string modelPath = config->getModelPath("rigid");
    {
        // The inner block ends this stage before the template stage opens, so the two are traced
        // side by side and not nested.
        ScopedStage stage = openStage(trace, "load_rigid_model", [&] { return modelPath; });
        engine = std::make_unique<RigidRegistrationEngine>(modelPath, debugReporter);
    }

    const std::string templatePath = config->getTemplatePath("padded");
    ScopedStage stage = openStage(trace, "load_padded_template", [&] { return templatePath; });
    paddedTemplate = Common::nifti::loadImage(templatePath);
    if (trace != nullptr) {
        trace->event("padded_template", describeImage(paddedTemplate));
    }
}

RigidAlignmentNormalizer::RigidAlignmentNormalizer(std::shared_ptr<IConfiguration> configuration)
    : RigidAlignmentNormalizer(std::move(configuration), nullptr)
{}

// Defined here, where RigidRegistrationEngine is a complete type. The header only forward-declares
// it, and unique_ptr cannot delete an incomplete type.
RigidAlignmentNormalizer::~RigidAlignmentNormalizer() = default;

void RigidAlignmentNormalizer::setDebugMode(bool enabled, const std::string& prefix)
{
    debug = enabled;
    debugPrefix = prefix;
}

void RigidAlignmentNormalizer::setProtectedPaths(std::vector<std::string> paths)
{
    protectedPaths = std::move(paths);
}

void RigidAlignmentNormalizer::saveDebugImage(ImageConstPointer image, DebugImagePath::Image kind, std::size_t number)
{
    // Both the flag and a non-empty prefix are needed; enabling debug mode with an empty prefix
    // saves nothing.
    if (!debug || debugPrefix.empty()) {
        return;
    }
    const std::string path = DebugImagePath::make(debugPrefix, kind, number, protectedPaths);
    ScopedStage stage = openStage(debugReporter.get(), "save_debug_image", [&] { return path; });
    Common::nifti::saveImage(image, path);
}

// Leaves the given image unchanged and returns the preprocessed image with the answers, because
// apply needs that image's geometry to interpret them.
RigidAlignmentNormalizer::AlignmentEstimate RigidAlignmentNormalizer::estimate(ImageConstPointer image,
                                                                               bool resampleFirst,
                                                                               const std::string& prefix)
{
    DebugReporter* const trace = debugReporter.get();
    ScopedStage whole = openStage(trace, prefix + ".estimate", noDetail);

    // The caller's image keeps its voxels: only the model's input is resampled.
    ImageConstPointer working = image;
    // Without resampling the preprocessing works on the image's own grid. With it, a new header
    // from an earlier pass takes effect in the voxels the model sees.
    if (resampleFirst) {
        ScopedStage stage =
            openStage(trace, prefix + ".resample_to_padded_template", [&] { return describeImage(image); });
        working = Common::image::resampleToMatch(paddedTemplate, image);
        if (trace != nullptr) {
            trace->event(prefix + ".resampled_image", describeImage(working));
        }
    }

    ImagePointer preprocessed = ImagePreprocessor::preprocessForRigid(working, trace, prefix + ".preprocess");
    saveDebugImage(preprocessed, DebugImagePath::Image::RigidPreprocessed);

    std::vector<float> values;
    {
        ScopedStage stage =
            openStage(trace, prefix + ".extract_tensor_data", [&] { return describeImage(preprocessed); });
        Common::image::extractImageData(preprocessed, values);
    }
    auto answers = engine->predict(values, kModelInputShape);
    return {preprocessed, std::move(answers)};
}

// A null image is ignored. An answer lacking "ac", "pa" or "is" makes at() throw before either
// setter runs.
void RigidAlignmentNormalizer::apply(ImagePointer image, const AlignmentEstimate& estimate, const std::string& prefix)
{
    if (!image) {
        return;
    }
    ScopedStage stage = openStage(debugReporter.get(), prefix + ".apply_transform", noDetail);
    const auto& outputs = estimate.outputs;
    // Computed in full before the header is touched, so a refused answer
    // leaves the image as it was.
    const auto header = RigidRegistrationEngine::getNewOriginAndDirection(
        estimate.preprocessedImage, image, outputs.at("ac"), outputs.at("pa"), outputs.at("is"));
    // The pair holds the direction first and the origin second, so the members are read in the
    // opposite order to these two calls.
    image->SetOrigin(header.second);
    image->SetDirection(header.first);
}

// The estimate is complete before the header changes, and the returned pointer is the one passed
// in, not a copy.
ImagePointer RigidAlignmentNormalizer::performAlignment(ImagePointer image, bool resampleFirst,
                                                        const std::string& prefix)
{
    ScopedStage stage = openStage(debugReporter.get(), prefix + ".perform_alignment",
                                  [&] { return std::string("resample_first=") + (resampleFirst ? "true" : "false"); });
    const AlignmentEstimate answer = estimate(image, resampleFirst, prefix);
    apply(image, answer, prefix);
    return image;
}

ImagePointer RigidAlignmentNormalizer::align(ImagePointer image)
{
    ScopedStage stage = openStage(debugReporter.get(), "rigid.align", [&] { return describeImage(image); });
    ImagePointer result = performAlignment(image, false, "rigid.single");
    saveDebugImage(result, DebugImagePath::Image::Rigid);
    return result;
}

// Runs the model at most maxIterations + 1 times: a value of 3 allows four passes, while 0 or a
// negative value leaves just pass 0.
ImagePointer RigidAlignmentNormalizer::alignIterative(ImagePointer image, int maxIterations, float threshold)
{
    DebugReporter* const trace = debugReporter.get();
    ScopedStage stage = openStage(trace, "rigid.align_iterative", [&] {
        return describeImage(image) + " max_iter=" + std::to_string(maxIterations) +
               " threshold=" + fixedSix(threshold);
    });

    // Pass 0 sees the image as given; it is never compared with the threshold.
    ImagePointer result = performAlignment(image, false, "rigid.iteration0");
    saveDebugImage(result, DebugImagePath::Image::RigidPass, 0);
    // This must be a copy of the origin. The next pass overwrites the origin of this same image,
    // so a reference would always show a shift of zero.
    auto previous = result->GetOrigin();

    for (int i = 1; i <= maxIterations; ++i) {
        const std::string prefix = "rigid.iteration" + std::to_string(i);
        result = performAlignment(result, true, prefix);
        saveDebugImage(result, DebugImagePath::Image::RigidPass, static_cast<std::size_t>(i));

        const float shift = originShift(result->GetOrigin(), previous);
        if (trace != nullptr) {
            trace->event(prefix + ".origin_shift", "mm=" + fixedSix(shift));
        }
        // The comparison is strict: with a threshold of 0.5, a shift of 0.5 continues and 0.4
        // stops. A threshold of 0 or less never stops early. Only the origin is measured, so a
        // change of direction alone counts as no shift. The pass that meets the threshold has
        // already been applied and is kept.
        if (threshold > shift) {
            if (trace != nullptr) {
                trace->event(prefix + ".converged", "threshold=" + fixedSix(threshold));
            }
            break;
        }
        // The next shift is measured from this pass, not from the starting position.
        previous = result->GetOrigin();
    }
    return result;
}
