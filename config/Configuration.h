#pragma once

#include "config/IConfiguration.h"

#include <toml++/impl/forward_declarations.h>

#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

// The settings store: dotted keys to text values, string arrays from TOML,
// and the executable's directory against which data paths are resolved.
class Configuration : public IConfiguration {
public:
    Configuration();

    std::string getString(const std::string& key, const std::string& defaultValue) const override;
    int getInt(const std::string& key, int defaultValue) const override;
    float getFloat(const std::string& key, float defaultValue) const override;
    bool getBool(const std::string& key, bool defaultValue) const override;
    std::string getModelPath(const std::string& name) const override;
    std::vector<std::string> getModelPaths(const std::string& name) const override;
    std::string getTemplatePath(const std::string& name) const override;
    std::string getMaskPath(const std::string& name) const override;
    std::string getTempDirPath() const override;
    std::map<std::string, std::string> getSection(const std::string& prefix) const override;
    void setString(const std::string& key, const std::string& value) override;
    bool loadFromFile(const std::string& path) override;
    bool loadDefaults() override;
    void printAllConfigurations() const override;

    std::string getExecutablePath() const;

    // Where loadFromFile reports why a file could not be used (standard error
    // unless set); null: nowhere, for a second, silent reading of a file whose
    // load the run reports already.
    void reportLoadErrorsTo(std::ostream* stream) { loadErrors = stream; }

    // The path to load for a configuration name: the name itself when it
    // exists, else assets/configs/<name> or <name> beside the executable.
    static std::string findConfigFile(const std::string& name);

private:
    void initializeDefaults();
    void flattenTomlTable(const toml::table& table, const std::string& prefix);
    void collectArraysFromToml(const toml::table& table, const std::string& prefix);
    std::string joinWithExecutableDirectory(const std::string& relative) const;

    std::unordered_map<std::string, std::string> values;
    std::unordered_map<std::string, std::vector<std::string>> arrays;
    std::string executableDirectory;
    std::ostream* loadErrors;
};
