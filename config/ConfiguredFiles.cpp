/*
 * Lists the files that a configuration makes a run read, so that outputs can be checked against
 * them. One overload works on settings already loaded; the other loads them itself, falls back to
 * the built-in ones, and hands over to the first.
 */
#include "config/ConfiguredFiles.h"

#include "common/PathUtils.h"
#include "config/ConfigLoader.h"
#include "config/Configuration.h"

#include <filesystem>
#include <functional>

namespace Pipeline {
namespace {

// Model settings that may name a list of files (their outputs are averaged).
const char* const kModelListNames[] = {"abeta_decoupler", "tau_decoupler"};

// The fill-states maps of a tracer, resolved below the executable's directory
// as a path (an absolute value stands for itself).
const char* const kFillStatesMaps[] = {".mean", ".std", ".roi"};

}  // namespace

std::vector<Common::fs::RunFile> configuredFiles(const IConfiguration& configuration, const std::string& configPath)
{
    std::vector<Common::fs::RunFile> files{{"configuration path", configurationFileToLoad(configPath)}};
    const auto addSection = [&](const std::string& section,
                                const std::function<std::string(const std::string&)>& resolve) {
        for (const auto& [name, value] : configuration.getSection(section)) {
            // An empty value names no file. The value serves only for this test; the path comes
            // from the getter, which is given the name.
            if (!value.empty()) {
                files.push_back({section + "." + name + " path", resolve(name)});
            }
        }
    };
    addSection("models", [&](const std::string& name) { return configuration.getModelPath(name); });
    addSection("templates", [&](const std::string& name) { return configuration.getTemplatePath(name); });
    addSection("masks", [&](const std::string& name) { return configuration.getMaskPath(name); });
    for (const char* name : kModelListNames) {
        for (const std::string& path : configuration.getModelPaths(name)) {
            files.push_back({std::string("models.") + name + " path", path});
        }
    }
    const std::filesystem::path directory = Common::path::fromUtf8(Common::path::executableDirectory());
    for (const auto& [name, value] : configuration.getSection("fillstates.tracers")) {
        for (const char* map : kFillStatesMaps) {
            if (!value.empty() && Common::path::endsAfterStem(name, map)) {
                // The names from getSection lack the section prefix, so it is put back to show the
                // user the full key.
                files.push_back({"fillstates.tracers." + name + " path",
                                 Common::path::toUtf8(directory / Common::path::fromUtf8(value))});
            }
        }
    }
    return files;
}

std::vector<Common::fs::RunFile> configuredFiles(const std::string& configPath)
{
    Configuration configuration;
    // This must precede the load, because the null stream is what keeps loadFromFile from printing
    // its errors.
    configuration.reportLoadErrorsTo(nullptr);
    // A failed load leaves the store without the file's settings, so the built-in ones are filled
    // in before paths are collected.
    if (!configuration.loadFromFile(configurationFileToLoad(configPath))) {
        configuration.loadDefaults();
    }
    return configuredFiles(configuration, configPath);
}

}  // namespace Pipeline
