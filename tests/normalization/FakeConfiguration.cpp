/*
 * Each override searches only its own public map, which a test fills beforehand; an unknown name
 * comes back as "missing/" plus that name, with nothing thrown and no entry inserted.
 */
#include "normalization/FakeConfiguration.h"

namespace {

std::string lookup(const std::map<std::string, std::string>& map, const std::string& name)
{
    const auto found = map.find(name);
    return found == map.end() ? "missing/" + name : found->second;
}

}  // namespace

std::string FakeConfiguration::getModelPath(const std::string& name) const
{
    return lookup(models, name);
}

std::string FakeConfiguration::getTemplatePath(const std::string& name) const
{
    return lookup(templates, name);
}

std::string FakeConfiguration::getMaskPath(const std::string& name) const
{
    return lookup(masks, name);
}
