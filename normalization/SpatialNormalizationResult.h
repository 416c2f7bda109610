#pragma once

#include "common/ImageTypes.h"

#include <itkSmartPointer.h>

namespace Pipeline {

// The two images a normalization request yields. Translation units that copy
// or destroy a result must include itkImage.h.
struct SpatialNormalizationResult {
    // The loaded input itself, its header rewritten by the rigid step.
    Common::FloatImagePointer rigidImage;
    // The image in cropped template space, or the ADNI PET Core image.
    Common::FloatImagePointer normalizedImage;
};

}  // namespace Pipeline
