/*
 * Answers lookups from two maps, one of single text values and one of string lists, both under
 * dotted keys. Numbers and flags are parsed from the text at each call, so a value changed through
 * setString shows in the next lookup. Model, template and mask getters put their section name
 * before the key and join the result to the executable's directory, which is determined once, at
 * construction.
 */
#include "config/Configuration.h"

#include "common/PathUtils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>

Configuration::Configuration() : executableDirectory(Common::path::executableDirectory()), loadErrors(&std::cerr)
{
    initializeDefaults();
}

std::string Configuration::getString(const std::string& key, const std::string& defaultValue) const
{
    const auto it = values.find(key);
    return it != values.end() ? it->second : defaultValue;
}

int Configuration::getInt(const std::string& key, int defaultValue) const
{
    const std::string text = getString(key, "");
    try {
        // Parsing stops at the first character that does not fit: "12 mm" gives 12 and "2.7" gives
        // 2. Text that does not begin with a number, or one too large for int, throws and so
        // yields the default.
        return std::stoi(text);
    } catch (const std::exception&) {
        return defaultValue;
    }
}

float Configuration::getFloat(const std::string& key, float defaultValue) const
{
    const std::string text = getString(key, "");
    try {
        // Exponents are read as well, so "1e-3" gives 0.001; a number outside the range of float
        // falls back to the default.
        return std::stof(text);
    } catch (const std::exception&) {
        return defaultValue;
    }
}

bool Configuration::getBool(const std::string& key, bool defaultValue) const
{
    // The default counts only when the key is absent. A stored text other than the three accepted
    // below, such as "on", reads as false even if the default is true.
    std::string text = getString(key, defaultValue ? "true" : "false");
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text == "true" || text == "1" || text == "yes";
}

std::string Configuration::joinWithExecutableDirectory(const std::string& relative) const
{
    // Plain text join: an absolute value is still placed below the directory.
    return executableDirectory + "/" + relative;
}

std::string Configuration::getModelPath(const std::string& name) const
{
    // With the executable in /opt/app and the value "nets/a.pt" the result is
    // "/opt/app/nets/a.pt". Whether that file exists is not checked.
    return joinWithExecutableDirectory(getString("models." + name, ""));
}

std::vector<std::string> Configuration::getModelPaths(const std::string& name) const
{
    std::vector<std::string> paths;
    // Lists live in their own map, so setString has no effect here. A name without a list gives an
    // empty result, and entries keep their stored order.
    const auto it = arrays.find("models." + name);
    if (it == arrays.end()) {
        return paths;
    }
    paths.reserve(it->second.size());
    for (const auto& entry : it->second) {
        paths.push_back(joinWithExecutableDirectory(entry));
    }
    return paths;
}

std::string Configuration::getTemplatePath(const std::string& name) const
{
    return joinWithExecutableDirectory(getString("templates." + name, ""));
}

std::string Configuration::getMaskPath(const std::string& name) const
{
    return joinWithExecutableDirectory(getString("masks." + name, ""));
}

std::string Configuration::getTempDirPath() const
{
    const std::string configured = getString("temp_dir", "./tmp");
    // The exact text "./tmp" stands for the folder beside the executable, also when it was set
    // explicitly. Any other value is returned as it is, neither joined nor created.
    if (configured != "./tmp") {
        return configured;
    }
    const std::filesystem::path joined = Common::path::fromUtf8(executableDirectory) / "./tmp";
    if (!std::filesystem::exists(joined)) {
        // This lookup can therefore change the disk, and it throws when the folder cannot be made.
        std::filesystem::create_directories(joined);
    }
    return Common::path::toUtf8(joined);
}

std::map<std::string, std::string> Configuration::getSection(const std::string& prefix) const
{
    // The dot keeps "centiloid.tracers" from matching a key such as "centiloid.tracers_b.x", while
    // "centiloid.tracers.x" is returned under "x". The ordered map sorts the result, which the
    // unordered store would not.
    const std::string start = prefix + ".";
    std::map<std::string, std::string> section;
    for (const auto& [key, value] : values) {
        if (key.compare(0, start.size(), start) == 0) {
            section.emplace(key.substr(start.size()), value);
        }
    }
    return section;
}

void Configuration::setString(const std::string& key, const std::string& value)
{
    values[key] = value;
}

bool Configuration::loadDefaults()
{
    initializeDefaults();
    return true;
}

std::string Configuration::getExecutablePath() const
{
    return Common::path::executableDirectory();
}

void Configuration::printAllConfigurations() const
{
    auto& out = std::cout;
    out << "\n=== Configuration Settings ===" << std::endl;
    out << "Executable Directory: " << executableDirectory << std::endl;

    out << "\n--- Model Paths ---" << std::endl;
    // These names are fixed, here and in the next two lists, so a new model, template or mask is
    // printed only once it is added. The tracer section further down prints whatever keys the
    // store holds.
    for (const char* name :
         {"rigid", "affine_voxelmorph", "affine_voxelmorph_inverse", "abeta_decoupler", "tau_decoupler"}) {
        out << name << ": ";
        out << getModelPath(name) << std::endl;
    }

    out << "\n--- Template Paths ---" << std::endl;
    for (const char* name : {"adni_pet_core", "padded"}) {
        out << name << ": ";
        out << getTemplatePath(name) << std::endl;
    }

    out << "\n--- Mask Paths ---" << std::endl;
    for (const char* name : {"cerebral_gray", "centiloid_voi", "whole_cerebral", "centaur_voi", "centaur_ref",
                             "padded_brain", "padded_aparc_aseg"}) {
        out << name << ": ";
        out << getMaskPath(name) << std::endl;
    }

    out << "\n--- Processing Parameters ---" << std::endl;
    out << "max_iter: ";
    out << getInt("processing.max_iter", 0) << std::endl;
    out << "ac_diff_threshold: ";
    out << static_cast<double>(getFloat("processing.ac_diff_threshold", 0.0f)) << std::endl;
    out << "temp_dir: ";
    // Printing goes through the getter, so it may create the default folder.
    out << getTempDirPath() << std::endl;

    out << "\n--- Centiloid Parameters ---" << std::endl;
    for (const auto& [key, value] : getSection("centiloid.tracers")) {
        out << key << ": " << value << std::endl;
    }
    out << "=========================" << std::endl;
}
