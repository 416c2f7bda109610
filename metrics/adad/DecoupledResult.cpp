/*
 * Names the three voxel maps after the output image and writes them; saving goes through mapPaths,
 * so other callers can learn the names beforehand.
 */
#include "metrics/adad/DecoupledResult.h"

#include "common/NiftiIO.h"
#include "common/PathUtils.h"

#include <itkImage.h>

std::array<std::string, 3> DecoupledResult::mapPaths(const std::string& outputPath)
{
    return {Common::path::addSuffix(outputPath, "_stripped_image"),
            Common::path::addSuffix(outputPath, "_stripped_component"),
            Common::path::addSuffix(outputPath, "_AD_prob_map")};
}

void DecoupledResult::SaveResults(const std::string& outputPath) const
{
    const auto paths = mapPaths(outputPath);
    // The indices follow the order of the list in mapPaths; reorder both together.
    Common::nifti::saveImage(strippedImage, paths[0]);
    Common::nifti::saveImage(strippedComponent, paths[1]);
    Common::nifti::saveImage(adProbMap, paths[2]);
}
