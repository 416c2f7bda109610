#pragma once

#include <memory>

namespace Pipeline::SpatialNormalization {
class ISpatialNormalizationCLI;
}

namespace Pipeline::SpatialNormalization::Adni {

// The "adni-pet-core" command: exports ADNI PET Core levels 1 to 3 of static
// or dynamic PET, optionally with the face removed, one image or a batch.
std::shared_ptr<ISpatialNormalizationCLI> createCLI();

}  // namespace Pipeline::SpatialNormalization::Adni
