/*
 * Runs one normalization request and saves the resulting image, marking each of the two steps as a
 * trace stage when a reporter is given.
 */
#include "commands/NormalizeAndSave.h"

#include "commands/PreparationCommand.h"
#include "common/DebugReporter.h"
#include "core/FileService.h"
#include "normalization/ISpatialNormalizationService.h"

#include <itkImage.h>

namespace Pipeline::SpatialNormalization::Shared {
namespace {

Common::debug::ScopedStage stage(Common::debug::DebugReporter* reporter, const std::string& name,
                                 const std::string& detail = {})
{
    // Without a reporter a default-constructed stage is returned, so the caller needs no branches
    // of its own.
    return reporter ? reporter->scope(name, detail) : Common::debug::ScopedStage();
}

}  // namespace

void normalizeAndSave(ISpatialNormalizationService& service, IFileService& files,
                      const SpatialNormalizationRequest& request, const std::string& outputPath,
                      Common::debug::DebugReporter* reporter)
{
    // Declared outside the block so that it outlives the normalize stage, which ends at the
    // closing brace, before save_output begins. The stage objects are named because a temporary
    // would end at once.
    SpatialNormalizationResult result;
    {
        const auto normalizing = stage(reporter, "normalize");
        requireSingleVolume(request.inputPath);
        result = service.normalize(request);
    }
    const auto saving = stage(reporter, "save_output", outputPath);
    files.saveNormalizedImage({result.normalizedImage, outputPath});
}

}  // namespace Pipeline::SpatialNormalization::Shared
