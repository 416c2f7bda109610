#pragma once

#include "preprocessing/PetMotionParameters.h"

#include <itkSmartPointer.h>

#include <vector>

namespace itk {
template <typename TPixel, unsigned int VImageDimension>
class Image;
}

namespace Pipeline::Preprocessing {

// What a motion-correction run gives back. Code that copies or destroys a
// result includes <itkImage.h>.
struct PetMotionCorrectionResult {
    // Mean of the corrected frames on frame 0's grid; null unless asked for.
    itk::SmartPointer<itk::Image<float, 3u>> averagedImage;
    // Frame 0 and every later frame resampled onto frame 0's grid, in the
    // input's 4-D geometry; null unless asked for.
    itk::SmartPointer<itk::Image<float, 4u>> correctedDynamic;
    // One row per frame, frame 0 first.
    std::vector<PetMotionParameters> motionParameters;
};

}  // namespace Pipeline::Preprocessing
