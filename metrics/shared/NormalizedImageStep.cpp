#include "metrics/shared/NormalizedImageStep.h"

#include "core/FileService.h"
#include "normalization/ISpatialNormalizationService.h"

#include "common/NiftiFileInfo.h"

#include <itkImage.h>

#include <stdexcept>

namespace Pipeline::Metrics::Shared {
namespace {

// The whole pipeline reads the input as one 3-D volume: a 2-D image would
// be measured as a single slice and a 4-D series by its first frame, each
// reported as a success. The header is read by the same inspector the loader
// uses (NIfTI-1 and NIfTI-2 alike); a file it cannot read is left to the
// loader, which reports it itself.
void requireVolume(const std::string& inputPath)
{
    Common::nifti::NiftiFileInfo info;
    try {
        info = Common::nifti::inspectNiftiFile(inputPath);
    } catch (const std::exception&) {
        return;
    }
    if (info.dimensionCount < 3 || Common::nifti::volumeCount(info) != 1) {
        throw std::invalid_argument("Input image must be a 3-D volume, found " + std::to_string(info.dimensionCount) +
                                    " dimensions: " + inputPath);
    }
}

}  // namespace

Common::FloatImagePointer normalizeAndSave(ISpatialNormalizationService& normalizationService,
                                           IFileService& fileService, const NormalizationChoice& choice,
                                           const std::string& inputPath, const std::string& outputPath,
                                           const std::string& debugBase)
{
    requireVolume(inputPath);

    SpatialNormalizationRequest request;
    request.inputPath = inputPath;
    request.skipNormalization = choice.skipNormalization;
    request.iterative = choice.iterative;
    request.manualFov = choice.manualFov;
    request.debug = choice.debug;
    request.debugPrefix = choice.debug ? debugBase : std::string();
    request.adniPetCore = choice.adniPetCore;
    request.tracer = choice.tracer;
    request.maxIterations = 5;
    request.convergenceThreshold = 2.0f;

    Common::FloatImagePointer normalized = normalizationService.normalize(request).normalizedImage;

    FileSaveRequest save;
    save.image = normalized;
    save.outputPath = outputPath;
    fileService.saveNormalizedImage(save);
    return normalized;
}

}  // namespace Pipeline::Metrics::Shared
