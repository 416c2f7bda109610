#pragma once

#include <memory>
#include <vector>

namespace Pipeline::SpatialNormalization {

class ISpatialNormalizationCLI;

// The preparation command objects in catalog order.
std::vector<std::shared_ptr<ISpatialNormalizationCLI>> buildCLIModules();

}  // namespace Pipeline::SpatialNormalization
