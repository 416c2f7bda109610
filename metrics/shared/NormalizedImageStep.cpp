#include "metrics/shared/NormalizedImageStep.h"

#include "core/FileService.h"
#include "normalization/ISpatialNormalizationService.h"

#include "common/PathUtils.h"

#include <itkImage.h>
#include <itkImageIOFactory.h>

#include <stdexcept>

namespace Pipeline {
namespace Metrics {
namespace Shared {
namespace {

// The whole pipeline reads the input as one 3-D volume: a 2-D image would
// be measured as a single slice and a 4-D series by its first frame, each
// reported as a success. Files the image library cannot identify are left
// to the loader, which reports them itself.
void requireVolume(const std::string& inputPath)
{
    const std::string fileName = Common::path::legacyFileName(Common::path::fromUtf8(inputPath));
    itk::ImageIOBase::Pointer io = itk::ImageIOFactory::CreateImageIO(fileName.c_str(), itk::IOFileModeEnum::ReadMode);
    if (!io) {
        return;
    }
    io->SetFileName(fileName);
    io->ReadImageInformation();
    const unsigned int dimensions = io->GetNumberOfDimensions();
    bool volume = dimensions >= 3;
    for (unsigned int axis = 3; axis < dimensions; ++axis) {
        volume = volume && io->GetDimensions(axis) == 1;
    }
    if (!volume) {
        throw std::invalid_argument("Input image must be a 3-D volume, found " + std::to_string(dimensions) +
                                    " dimensions: " + inputPath);
    }
}

}  // namespace

Common::FloatImagePointer normalizeAndSave(ISpatialNormalizationService& normalizationService,
                                           IFileService& fileService,
                                           const NormalizationChoice& choice,
                                           const std::string& inputPath,
                                           const std::string& outputPath,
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
