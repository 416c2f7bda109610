#pragma once

#include <memory>
#include <string>

namespace Pipeline::SpatialNormalization {
class ISpatialNormalizationCLI;
}

namespace Pipeline::SpatialNormalization::Brain {

// The "brain-extract" command: a native-space brain mask and brain image of
// one PET image.
std::shared_ptr<ISpatialNormalizationCLI> createCLI();

// The mask path used when --mask-output is not given: "_mask" before the
// output's last extension, or before ".nii.gz" (case-sensitive) as a whole:
// out/sub01.nii.gz gives out/sub01_mask.nii.gz.
std::string defaultMaskOutputPath(const std::string& outputPath);

}  // namespace Pipeline::SpatialNormalization::Brain
