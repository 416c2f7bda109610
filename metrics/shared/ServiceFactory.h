#pragma once

#include "config/IConfiguration.h"
#include "core/Bootstrap.h"
#include "core/FileService.h"
#include "normalization/ISpatialNormalizationService.h"

#include <memory>

namespace Pipeline::Metrics::Shared {

// A module service over the configuration, the normalization service and the
// file service, resolved in that order (the last two are made here on first
// use).
template <typename Service>
std::shared_ptr<Service> createConfiguredMetricService(ServiceContainer& container)
{
    auto configuration = container.resolve<IConfiguration>();
    auto normalization = container.resolve<ISpatialNormalizationService>();
    auto files = container.resolve<IFileService>();
    return std::make_shared<Service>(configuration, normalization, files);
}

}  // namespace Pipeline::Metrics::Shared
