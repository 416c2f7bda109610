#pragma once

#include <memory>

namespace Pipeline::SpatialNormalization {
class ISpatialNormalizationCLI;
}

namespace Pipeline::SpatialNormalization::Pet {

// The "pet-motion-correct" command: aligns the frames of a dynamic PET image
// to frame 0 and writes their mean, optionally the corrected frames and the
// motion table.
std::shared_ptr<ISpatialNormalizationCLI> createMotionCorrectionCLI();

}  // namespace Pipeline::SpatialNormalization::Pet
