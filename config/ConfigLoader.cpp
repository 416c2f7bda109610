/*
 * Chooses the configuration path, fills a new store from it and returns the store whether or not
 * the load worked; only the console line tells the two apart.
 */
#include "config/ConfigLoader.h"

#include "common/UserMessage.h"

#include "config/Configuration.h"

#include <iostream>

namespace Pipeline {

std::string configurationFileToLoad(const std::string& configPath)
{
    return configPath.empty() ? std::string(kDefaultConfigPath) : Configuration::findConfigFile(configPath);
}

std::shared_ptr<IConfiguration> loadConfigurationWithLogging(const ConfigurationLoadOptions& options)
{
    auto configuration = std::make_shared<Configuration>();
    const std::string path = configurationFileToLoad(options.configPath);
    // The label "batch" gives "[batch]", an empty one "[config]".
    const std::string tag = "[" + (options.label.empty() ? std::string("config") : options.label) + "]";

    const bool loaded = configuration->loadFromFile(path);
    std::cout << tag << " Loading configuration from: " << Common::errors::escapeControlCharacters(path)
              << (loaded ? " [SUCCESS]" : " [FAILED] - using default configuration") << std::endl;
    if (!loaded) {
        configuration->loadDefaults();
    }
    // Printed after any fallback, so the output shows the values in effect.
    if (options.debug) {
        configuration->printAllConfigurations();
    }
    return configuration;
}

}  // namespace Pipeline
