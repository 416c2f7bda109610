#include "metrics/shared/NormalizedImageStep.h"

#include "core/FileService.h"
#include "normalization/ISpatialNormalizationService.h"

#include <itkImage.h>

namespace Pipeline {
namespace Metrics {
namespace Shared {

Common::FloatImagePointer normalizeAndSave(ISpatialNormalizationService& normalizationService,
                                           IFileService& fileService,
                                           const NormalizationChoice& choice,
                                           const std::string& inputPath,
                                           const std::string& outputPath,
                                           const std::string& debugBase)
{
    SpatialNormalizationRequest request;
    request.inputPath = inputPath;
    request.skipNormalization = choice.skipNormalization;
    request.iterative = choice.iterative;
    request.manualFov = choice.manualFov;
    request.debug = choice.debug;
    request.debugPrefix = choice.debug ? debugBase : std::string();
    request.maxIterations = 5;
    request.convergenceThreshold = 2.0f;

    Common::FloatImagePointer normalized = normalizationService.normalize(request).normalizedImage;

    FileSaveRequest save;
    save.image = normalized;
    save.outputPath = outputPath;
    fileService.saveNormalizedImage(save);
    return normalized;
}

}  // namespace Shared
}  // namespace Metrics
}  // namespace Pipeline
