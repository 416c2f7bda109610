#pragma once

#include <itkSmartPointer.h>

// Declared without the default argument so that itkImage.h may follow.
namespace itk {
template <typename TPixel, unsigned int VImageDimension>
class Image;
}  // namespace itk

namespace Pipeline {

// The two images a normalization request yields. Translation units that copy
// or destroy a result must include itkImage.h.
struct SpatialNormalizationResult {
    // The loaded input itself, its header rewritten by the rigid step.
    itk::SmartPointer<itk::Image<float, 3u>> rigidImage;
    // The image in cropped template space, or the ADNI PET Core image.
    itk::SmartPointer<itk::Image<float, 3u>> normalizedImage;
};

}  // namespace Pipeline
