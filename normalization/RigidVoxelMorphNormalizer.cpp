/*
 * Chains a rigid alignment and a VoxelMorph warp, and also offers each step alone. Both parts are
 * created on demand by private accessors, which hand them the stored debug settings and protected
 * paths; the setters store new values and forward them to parts that already exist, so setters may
 * be called before or after the first run. In the combined runs the crop check comes first, then
 * the rigid step, whose output feeds the warp.
 */
#include "normalization/RigidVoxelMorphNormalizer.h"

#include "common/DebugReporter.h"
#include "config/IConfiguration.h"
#include "normalization/RigidAlignmentNormalizer.h"
#include "normalization/VoxelMorphNormalizer.h"

#include <itkImage.h>

#include <stdexcept>

RigidVoxelMorphNormalizer::RigidVoxelMorphNormalizer(std::shared_ptr<IConfiguration> configuration,
                                                     std::shared_ptr<Common::debug::DebugReporter> reporter)
    : config(std::move(configuration)), debugReporter(std::move(reporter))
{
    // Tests the member, because the parameter has already been moved from.
    if (!config) {
        throw std::invalid_argument("RigidVoxelMorphNormalizer requires configuration");
    }
}

RigidVoxelMorphNormalizer::RigidVoxelMorphNormalizer(std::shared_ptr<IConfiguration> configuration)
    : RigidVoxelMorphNormalizer(std::move(configuration), nullptr)
{}

// Defaulted here, where both part classes are complete; the header only forward-declares them.
RigidVoxelMorphNormalizer::~RigidVoxelMorphNormalizer() = default;

void RigidVoxelMorphNormalizer::setDebugMode(bool enabled, const std::string& prefix)
{
    debug = enabled;
    debugPrefix = prefix;
    // Parts built from now on trace to it; existing parts keep theirs.
    if (debug && !debugReporter) {
        // The reporter is kept when debug is switched off later, and a part created after that
        // still receives it.
        debugReporter = std::make_shared<Common::debug::DebugReporter>("rigid");
    }
    if (rigidPart) {
        rigidPart->setDebugMode(debug, debugPrefix);
    }
    if (voxelMorphPart) {
        voxelMorphPart->setDebugMode(debug, debugPrefix);
    }
}

void RigidVoxelMorphNormalizer::setProtectedPaths(std::vector<std::string> paths)
{
    protectedPaths = std::move(paths);
    if (rigidPart) {
        // Passes the member, since `paths` is empty-handed after the move above.
        rigidPart->setProtectedPaths(protectedPaths);
    }
    if (voxelMorphPart) {
        voxelMorphPart->setProtectedPaths(protectedPaths);
    }
}

RigidAlignmentNormalizer& RigidVoxelMorphNormalizer::rigidNormalizer()
{
    if (rigidPart) {
        return *rigidPart;
    }
    {
        // Stays inactive unless a reporter assigns a real scope; the enclosing block ends the
        // stage once the part is configured.
        Common::debug::ScopedStage stage;
        if (debugReporter) {
            stage = debugReporter->scope("create_rigid_normalizer", "");
        }
        // If construction throws, rigidPart stays null and the next call tries again.
        rigidPart = std::make_unique<RigidAlignmentNormalizer>(config, debugReporter);
        rigidPart->setDebugMode(debug, debugPrefix);
        rigidPart->setProtectedPaths(protectedPaths);
    }
    return *rigidPart;
}

VoxelMorphNormalizer& RigidVoxelMorphNormalizer::voxelMorphNormalizer()
{
    // The template is shared only when the rigid part came first, as the crop check ensures in the
    // combined runs. A manual field-of-view run on a fresh object passes null instead.
    if (!voxelMorphPart) {
        // A rigid part built before has the padded template in memory already.
        voxelMorphPart = std::make_unique<VoxelMorphNormalizer>(config, "affine_voxelmorph",
                                                                rigidPart ? rigidPart->paddedTemplateImage() : nullptr);
        voxelMorphPart->setDebugMode(debug, debugPrefix);
        voxelMorphPart->setProtectedPaths(protectedPaths);
    }
    return *voxelMorphPart;
}

RigidVoxelMorphNormalizer::ImagePointer RigidVoxelMorphNormalizer::normalize(ImagePointer image)
{
    // The rigid image is dropped from the return value, but it is the caller's own object, so its
    // header is rewritten all the same.
    return normalizeWithIntermediateResults(image).normalized;
}

RigidVoxelMorphNormalizer::ImagePointer RigidVoxelMorphNormalizer::normalizeIterative(ImagePointer image,
                                                                                      int maxIterations,
                                                                                      float threshold)
{
    return normalizeIterativeWithIntermediateResults(image, maxIterations, threshold).normalized;
}

RigidVoxelMorphNormalizer::ImagePointer RigidVoxelMorphNormalizer::normalizeRigidOnly(ImagePointer image)
{
    return rigidNormalizer().align(image);
}

RigidVoxelMorphNormalizer::ImagePointer RigidVoxelMorphNormalizer::normalizeIterativeRigidOnly(ImagePointer image,
                                                                                               int maxIterations,
                                                                                               float threshold)
{
    return rigidNormalizer().alignIterative(image, maxIterations, threshold);
}

void RigidVoxelMorphNormalizer::requireCropWithinTemplate()
{
    // Fetching the template creates the rigid part if there is none yet.
    VoxelMorphNormalizer::requireCropWithinGrid(*config, rigidNormalizer().paddedTemplateImage());
}

RigidVoxelMorphNormalizer::NormalizationResult RigidVoxelMorphNormalizer::normalizeWithIntermediateResults(
    ImagePointer image)
{
    // Must precede the rigid step, which rewrites the input's header: a refused crop thus leaves
    // the image untouched.
    requireCropWithinTemplate();
    ImagePointer rigid = normalizeRigidOnly(image);
    ImagePointer normalized = voxelMorphNormalizer().normalize(rigid);
    return {rigid, normalized};
}

RigidVoxelMorphNormalizer::NormalizationResult RigidVoxelMorphNormalizer::normalizeIterativeWithIntermediateResults(
    ImagePointer image, int maxIterations, float threshold)
{
    requireCropWithinTemplate();
    ImagePointer rigid = normalizeIterativeRigidOnly(image, maxIterations, threshold);
    // Only the rigid step iterates; the warp runs once, on its final result.
    ImagePointer normalized = voxelMorphNormalizer().normalize(rigid);
    return {rigid, normalized};
}

RigidVoxelMorphNormalizer::ImagePointer RigidVoxelMorphNormalizer::normalizeManualFOV(ImagePointer image)
{
    // Neither needs nor creates the rigid part.
    return voxelMorphNormalizer().normalize(image);
}

std::string RigidVoxelMorphNormalizer::getName() const
{
    return "RigidVoxelMorph";
}

bool RigidVoxelMorphNormalizer::isSupported(const std::string& /*name*/) const
{
    // The name is ignored, so callers cannot use this to tell normalizers apart.
    return true;
}
