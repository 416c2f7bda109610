#pragma once

#include <memory>

namespace Pipeline::SpatialNormalization {
class ISpatialNormalizationCLI;
}

namespace Pipeline::SpatialNormalization::Standard {

// The "normalize" command: one PET image into cropped template space.
std::shared_ptr<ISpatialNormalizationCLI> createCLI();

}  // namespace Pipeline::SpatialNormalization::Standard
