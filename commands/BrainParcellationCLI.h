#pragma once

#include <memory>

namespace Pipeline::SpatialNormalization {
class ISpatialNormalizationCLI;
}

namespace Pipeline::SpatialNormalization::BrainParcellation {

// The "brain-parcellate" command: eleven native-space regional masks of one
// PET image and their volumes in "volumes.json".
std::shared_ptr<ISpatialNormalizationCLI> createCLI();

}  // namespace Pipeline::SpatialNormalization::BrainParcellation
