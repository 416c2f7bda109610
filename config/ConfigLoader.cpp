#include "config/ConfigLoader.h"

#include "config/Configuration.h"

#include <iostream>

namespace Pipeline {

std::shared_ptr<IConfiguration> loadConfigurationWithLogging(const ConfigurationLoadOptions& options)
{
    auto configuration = std::make_shared<Configuration>();
    const std::string path =
        options.configPath.empty() ? std::string("config.toml") : Configuration::findConfigFile(options.configPath);
    const std::string tag = "[" + (options.label.empty() ? std::string("config") : options.label) + "]";

    const bool loaded = configuration->loadFromFile(path);
    std::cout << tag << " Loading configuration from: " << path
              << (loaded ? " [SUCCESS]" : " [FAILED] - using default configuration") << std::endl;
    if (!loaded) {
        configuration->loadDefaults();
    }
    if (options.debug) {
        configuration->printAllConfigurations();
    }
    return configuration;
}

}  // namespace Pipeline
