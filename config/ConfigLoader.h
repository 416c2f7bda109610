#pragma once

#include <memory>
#include <string>

class IConfiguration;

namespace Pipeline {

struct ConfigurationLoadOptions {
    std::string configPath;
    bool debug = false;
    std::string label;
};

// The --config name every command takes when none is given.
inline constexpr const char* kDefaultConfigPath = "config.toml";

// The file a run loads for --config: the name itself when it exists, else the
// one found beside the executable (Configuration::findConfigFile);
// kDefaultConfigPath for an empty name.
std::string configurationFileToLoad(const std::string& configPath);

// Builds a fresh store, loads the named TOML file into it (falling back to the
// built-in values when the file cannot be used), reports the outcome on one
// console line and, in debug mode, prints every setting.
std::shared_ptr<IConfiguration> loadConfigurationWithLogging(const ConfigurationLoadOptions& options);

}  // namespace Pipeline
