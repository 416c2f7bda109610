#pragma once

#include "config/Configuration.h"

#include <map>
#include <string>

// The built-in settings, with model, template and mask names mapped straight
// to test files instead of paths beside the executable.
class FakeConfiguration : public Configuration {
public:
    std::map<std::string, std::string> models;
    std::map<std::string, std::string> templates;
    std::map<std::string, std::string> masks;

    std::string getModelPath(const std::string& name) const override;
    std::string getTemplatePath(const std::string& name) const override;
    std::string getMaskPath(const std::string& name) const override;
};
