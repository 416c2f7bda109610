#pragma once

#include <map>
#include <string>
#include <vector>

// Read access to the settings of one command run. Values are kept as text and
// converted on read, with a default supplied by the caller.
class IConfiguration {
public:
    virtual ~IConfiguration() = default;

    virtual std::string getString(const std::string& key, const std::string& defaultValue) const = 0;
    virtual int getInt(const std::string& key, int defaultValue) const = 0;
    virtual float getFloat(const std::string& key, float defaultValue) const = 0;
    virtual bool getBool(const std::string& key, bool defaultValue) const = 0;
    virtual std::string getModelPath(const std::string& name) const = 0;
    virtual std::vector<std::string> getModelPaths(const std::string& name) const = 0;
    virtual std::string getTemplatePath(const std::string& name) const = 0;
    virtual std::string getMaskPath(const std::string& name) const = 0;
    virtual std::string getTempDirPath() const = 0;
    virtual std::map<std::string, std::string> getSection(const std::string& prefix) const = 0;
    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual bool loadFromFile(const std::string& path) = 0;
    virtual bool loadDefaults() = 0;
    virtual void printAllConfigurations() const = 0;
};
