#include "app/PreparationModuleCatalog.h"

#include "core/ISpatialNormalizationCLI.h"

namespace Pipeline::SpatialNormalization {

std::vector<std::shared_ptr<ISpatialNormalizationCLI>> buildCLIModules()
{
    std::vector<std::shared_ptr<ISpatialNormalizationCLI>> modules;
    return modules;
}

} // namespace Pipeline::SpatialNormalization
