/*
 * Loads the configuration before creating the container, so an exception from loading leaves no
 * half-filled container. The normalization service draws its configuration from that same
 * container, while the file service depends on nothing.
 */
#include "core/Bootstrap.h"

#include "config/ConfigLoader.h"
#include "config/IConfiguration.h"
#include "core/FileService.h"
#include "normalization/SpatialNormalizationService.h"

namespace Pipeline {

std::shared_ptr<ServiceContainer> buildCoreContainer(const BootstrapOptions& options)
{
    ConfigurationLoadOptions loadOptions;
    loadOptions.configPath = options.configPath;
    loadOptions.debug = options.debug;
    loadOptions.label = options.label;
    std::shared_ptr<IConfiguration> configuration = loadConfigurationWithLogging(loadOptions);

    auto container = std::make_shared<ServiceContainer>();
    // The factory captures the loaded pointer, so resolving the configuration hands out this
    // object and never loads again.
    container->registerSingleton<IConfiguration>([configuration](ServiceContainer&) { return configuration; });
    container->registerSingleton<ISpatialNormalizationService>(
        [](ServiceContainer& services) -> std::shared_ptr<ISpatialNormalizationService> {
            return std::make_shared<SpatialNormalizationService>(services.resolve<IConfiguration>());
        });
    container->registerSingleton<IFileService>(
        [](ServiceContainer&) -> std::shared_ptr<IFileService> { return std::make_shared<FileService>(); });
    return container;
}

}  // namespace Pipeline
