/*
 * Raises std::invalid_argument for a null image or an empty output path before the NIfTI writer is
 * called, so an incomplete request writes nothing.
 */
#include "core/FileService.h"

#include "common/NiftiIO.h"

#include <itkImage.h>

#include <stdexcept>

namespace Pipeline {

void FileService::saveNormalizedImage(const FileSaveRequest& request)
{
    if (!request.image) {
        throw std::invalid_argument("FileService requires a spatially normalized image to save");
    }
    if (request.outputPath.empty()) {
        throw std::invalid_argument("FileService requires a valid output path");
    }
    Common::nifti::saveImage(request.image, request.outputPath);
}

}  // namespace Pipeline
