/*
 * Serves one normalization request from file path to result images. normalize loads the input,
 * picks a route from the request's flags (none, rigid only, manual field of view or the full
 * chain) and runs it on a normalizer made for that request. If asked, it then replaces the
 * normalized image with an ADNI PET Core image, which takes its voxels from the rigid image and,
 * except for "fdg", its scale from the normalized one. Failures surface as exceptions, and the
 * configuration is the only state kept between requests.
 */
#include "normalization/SpatialNormalizationService.h"

#include "common/DebugReporter.h"
#include "common/GridSize.h"
#include "common/ImageOps.h"
#include "common/NiftiIO.h"
#include "config/IConfiguration.h"
#include "normalization/RigidVoxelMorphNormalizer.h"

#include <itkImage.h>

#include <cmath>
#include <stdexcept>

namespace Pipeline {

namespace {

// Opens a stage when the request carries a reporter; an empty stage otherwise.
Common::debug::ScopedStage requestStage(const SpatialNormalizationRequest& request, const std::string& name,
                                        const std::string& detail)
{
    if (!request.debugReporter) {
        return {};
    }
    return request.debugReporter->scope(name, detail);
}

}  // namespace

SpatialNormalizationService::SpatialNormalizationService(std::shared_ptr<IConfiguration> configuration)
    : config(std::move(configuration))
{
    if (!config) {
        throw std::invalid_argument("SpatialNormalizationService requires a valid configuration");
    }
}

SpatialNormalizationService::~SpatialNormalizationService() = default;

SpatialNormalizationService::ImagePointer SpatialNormalizationService::loadInput(const std::string& path) const
{
    ImagePointer image = Common::nifti::loadImage(path);
    if (!image) {
        throw std::runtime_error("Failed to load input image: " + path);
    }
    return image;
}

SpatialNormalizationResult SpatialNormalizationService::normalize(const SpatialNormalizationRequest& request)
{
    SpatialNormalizationResult result;
    ImagePointer input;
    {
        // One stage covers both the field check and the load, so a refusal is also traced under
        // it.
        auto stage = requestStage(request, "load_input", request.inputPath);
        // Normalization lays its grids over the input's field of view: a field
        // far larger than a head is refused before the voxels are read.
        if (!request.skipNormalization) {
            Common::grid::requireSupportedFieldOfFile(request.inputPath);
        }
        input = loadInput(request.inputPath);
    }

    if (request.skipNormalization) {
        // Both fields point to the same object, so a change through one shows in the other.
        result.rigidImage = input;
        result.normalizedImage = input;
    } else {
        // Lives for this request only: whatever its parts load is released on return and loaded
        // again for the next request.
        auto normalizer = std::make_shared<RigidVoxelMorphNormalizer>(config, request.debugReporter);
        // Set before any step runs, so that debug images cannot replace the input file.
        normalizer->setProtectedPaths({request.inputPath});
        if (request.debug) {
            // Without a reporter in the request the normalizer makes its own; requestStage does
            // not see that one and keeps returning empty stages.
            normalizer->setDebugMode(true, request.debugPrefix);
        }
        // Tested first, so it wins when manualFov is set as well.
        if (request.rigidOnly) {
            auto stage = requestStage(request, "normalize.rigid_only", "");
            ImagePointer rigid = request.iterative ? normalizer->normalizeIterativeRigidOnly(
                                                         input, request.maxIterations, request.convergenceThreshold)
                                                   : normalizer->normalizeRigidOnly(input);
            result.rigidImage = rigid;
            result.normalizedImage = rigid;
        } else if (request.manualFov) {
            result.rigidImage = input;
            // The iterative flag has no effect on this route, as there is no rigid step to repeat.
            result.normalizedImage = normalizer->normalizeManualFOV(input);
        } else {
            auto images = request.iterative ? normalizer->normalizeIterativeWithIntermediateResults(
                                                  input, request.maxIterations, request.convergenceThreshold)
                                            : normalizer->normalizeWithIntermediateResults(input);
            result.rigidImage = images.rigid;
            result.normalizedImage = images.normalized;
        }
    }

    // Also applies after skipNormalization, where the input serves as both arguments. A rigid-only
    // result is left out because it has no template-space image to measure the reference region
    // in.
    if (request.adniPetCore && !request.rigidOnly) {
        result.normalizedImage = prepareAdniPetCoreImage(result.rigidImage, result.normalizedImage, request.tracer);
    }
    return result;
}

SpatialNormalizationService::ImagePointer SpatialNormalizationService::prepareAdniPetCoreImage(
    ImageConstPointer rigid, ImageConstPointer normalized, const std::string& tracer) const
{
    if (!rigid || !normalized) {
        throw std::invalid_argument("ADNI PET Core preparation requires rigid and normalized images");
    }
    const bool dat = tracer == "dat";
    // Checked before any file is read. The match is exact and case-sensitive, and an empty tracer
    // is refused.
    if (tracer != "abeta" && tracer != "tau" && tracer != "fdg" && !dat) {
        throw std::invalid_argument("ADNI PET Core tracer must be one of: abeta, tau, fdg, dat");
    }

    ImagePointer grid = Common::nifti::loadImage(config->getTemplatePath("adni_pet_core"));
    if (!grid) {
        throw std::runtime_error("Failed to load ADNI PET Core template");
    }
    // The first argument sets the output grid, the second supplies the voxels.
    ImagePointer out = Common::image::resampleToMatch(grid, rigid);

    // This tracer is scaled in place by its own global mean, so it needs no mask and `normalized`
    // goes unused.
    if (tracer == "fdg") {
        Common::image::normalizeFdgIterativeGlobalMean(out);
        return out;
    }

    // "dat" has its own reference region; "abeta" and "tau" share the other one.
    ImagePointer mask = Common::nifti::loadImage(config->getMaskPath(dat ? "dat_occipital_ref" : "cerebral_gray"));
    if (!mask) {
        throw std::runtime_error(dat ? "Failed to load DAT occipital reference mask"
                                     : "Failed to load cerebellar gray mask");
    }
    // Brought onto the mask's grid so that image and mask voxels correspond one to one when the
    // mean is taken.
    ImagePointer sampled = Common::image::resampleToMatch(mask, normalized);
    const float mean = static_cast<float>(Common::image::calculateMeanInMask(sampled, mask));
    // A NaN mean (NaN voxels in the reference region) would pass a plain
    // "<= 0" test and turn the whole image into NaN.
    if (!std::isfinite(mean) || mean <= 0.0f) {
        throw std::runtime_error(dat ? "Invalid occipital mean value for DAT PPMI-style normalization"
                                     : "Invalid cerebellar gray mean value for ADNI PET Core normalization");
    }
    // Expresses each voxel as a ratio to the reference region: with a mean of 2, a voxel of 3
    // becomes 1.5. The mean comes from the warped image, but the voxels divided are those of the
    // rigid one.
    Common::image::divideVoxelsByValue(out, mean);
    return out;
}

}  // namespace Pipeline
