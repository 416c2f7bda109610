#include "metrics/suvr/SUVrModule.h"

#include "core/Bootstrap.h"
#include "core/FileService.h"
#include "metrics/shared/ModuleRegistration.h"
#include "metrics/suvr/SUVrService.h"
#include "normalization/ISpatialNormalizationService.h"

namespace Pipeline::Metrics::SUVr {

std::shared_ptr<SUVrService> createService(ServiceContainer& container)
{
    // The masks come from the command line, so the configuration is left to
    // the normalization service.
    auto normalization = container.resolve<ISpatialNormalizationService>();
    auto files = container.resolve<IFileService>();
    return std::make_shared<SUVrService>(normalization, files);
}

void registerModule(MetricRegistry& registry)
{
    Shared::registerListedModule(registry, SUVrService::kLabel, &createCLI);
}

}  // namespace Pipeline::Metrics::SUVr
