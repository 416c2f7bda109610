/*
 * Stands in for the configuration and the normalization service so that metric services can be
 * tested without files or models. Settings live in one map of strings that the typed getters
 * convert on reading, and path getters look them up under a prefix. The normalization fake records
 * each request for later checks and answers with a preset image.
 */
#include "metrics/MetricServiceFakes.h"

#include <cstdlib>

namespace MetricsTest {

std::string FakeConfiguration::getString(const std::string& key, const std::string& defaultValue) const
{
    const auto found = values.find(key);
    return found == values.end() ? defaultValue : found->second;
}

int FakeConfiguration::getInt(const std::string& key, int defaultValue) const
{
    // Goes through the float reader, so a stored "2.9" reads as 2 and text without a number gives
    // the default.
    return static_cast<int>(getFloat(key, static_cast<float>(defaultValue)));
}

float FakeConfiguration::getFloat(const std::string& key, float defaultValue) const
{
    const auto found = values.find(key);
    if (found == values.end()) {
        return defaultValue;
    }
    char* end = nullptr;
    const float value = std::strtof(found->second.c_str(), &end);
    // When strtof reads no number it leaves end at the start of the text, so "abc" yields the
    // default, while "1.5x" yields 1.5.
    return end == found->second.c_str() ? defaultValue : value;
}

bool FakeConfiguration::getBool(const std::string& key, bool defaultValue) const
{
    // Only the exact text "true" counts; a stored "1" reads as false even when the default is
    // true.
    return getString(key, defaultValue ? "true" : "false") == "true";
}

std::string FakeConfiguration::getModelPath(const std::string& name) const
{
    return getString("models." + name, "");
}
std::vector<std::string> FakeConfiguration::getModelPaths(const std::string& name) const
{
    return {getModelPath(name)};
}
std::string FakeConfiguration::getTemplatePath(const std::string& name) const
{
    return getString("templates." + name, "");
}
std::string FakeConfiguration::getMaskPath(const std::string& name) const
{
    return getString("masks." + name, "");
}
std::string FakeConfiguration::getTempDirPath() const
{
    return "./tmp";
}
std::map<std::string, std::string> FakeConfiguration::getSection(const std::string&) const
{
    return {};
}
void FakeConfiguration::setString(const std::string& key, const std::string& value)
{
    values[key] = value;
}
bool FakeConfiguration::loadFromFile(const std::string&)
{
    return false;
}
bool FakeConfiguration::loadDefaults()
{
    return true;
}
void FakeConfiguration::printAllConfigurations() const {}

Pipeline::SpatialNormalizationResult FakeNormalizationService::normalize(
    const Pipeline::SpatialNormalizationRequest& request)
{
    requests.push_back(request);
    return {image, image};
}

}  // namespace MetricsTest
