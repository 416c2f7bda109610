#pragma once

#include <memory>

namespace Pipeline::SpatialNormalization {
class ISpatialNormalizationCLI;
}

namespace Pipeline::SpatialNormalization::Rigid {

// The "rigid" command: reorients PET images by rewriting their headers, one
// image or a batch.
std::shared_ptr<ISpatialNormalizationCLI> createCLI();

}  // namespace Pipeline::SpatialNormalization::Rigid
