#include "metrics/adad/DecoupledResult.h"

#include "common/NiftiIO.h"
#include "common/PathUtils.h"

#include <itkImage.h>

void DecoupledResult::SaveResults(const std::string& outputPath) const
{
    Common::nifti::saveImage(strippedImage, Common::path::addSuffix(outputPath, "_stripped_image"));
    Common::nifti::saveImage(strippedComponent, Common::path::addSuffix(outputPath, "_stripped_component"));
    Common::nifti::saveImage(adProbMap, Common::path::addSuffix(outputPath, "_AD_prob_map"));
}
