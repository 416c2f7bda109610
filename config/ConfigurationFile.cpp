// Loading a TOML file into the store, and finding it.
#include "config/Configuration.h"

#include "common/PathUtils.h"
#include "common/UserMessage.h"

#include <toml++/toml.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Measures first and then prints, so that a value of any magnitude fits without a fixed buffer.
std::string formatDouble(double value)
{
    // "%f" keeps the stored text of a float setting identical to what a
    // C formatter writes (six decimals, inf/nan spelled by the C library).
    const int size = std::snprintf(nullptr, 0, "%f", value);
    // The measured size leaves out the terminating null that snprintf also writes. For 2.5 the
    // size is 8, the buffer holds 9, and the resize below cuts the text back to the 8 characters
    // of "2.500000".
    std::string text(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%f", value);
    text.resize(static_cast<std::size_t>(size));
    return text;
}

// The result is false on every path, so a caller can report and fail in one return statement. A
// null stream silences the message but not the failure.
bool reportLoadError(std::ostream* errors, const std::string& path, const std::string& message)
{
    if (errors) {
        *errors << Common::errors::escapeControlCharacters("Error loading config file " + path + ": " + message)
                << std::endl;
    }
    return false;
}

// A top-level key gets no leading dot: ("", "models") gives "models", and ("models", "rigid")
// gives "models.rigid".
std::string fullKey(const std::string& prefix, std::string_view key)
{
    return prefix.empty() ? std::string(key) : prefix + "." + std::string(key);
}

}  // namespace

// Tries the name as given, then assets/configs below the executable's directory, then that
// directory itself; the first that exists wins. When none does, the name comes back unchanged, so
// a later load fails with the name the user typed.
std::string Configuration::findConfigFile(const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path candidate = Common::path::fromUtf8(name);
    if (fs::exists(candidate)) {
        return name;
    }
    const fs::path directory = Common::path::fromUtf8(Common::path::executableDirectory());
    const fs::path inAssets = directory / "assets" / "configs" / candidate;
    if (fs::exists(inAssets)) {
        return Common::path::toUtf8(inAssets);
    }
    const fs::path besideExecutable = directory / candidate;
    if (fs::exists(besideExecutable)) {
        return Common::path::toUtf8(besideExecutable);
    }
    return name;
}

// Opening and parsing come before any change to the store, so a file that cannot be opened or
// parsed returns false and leaves the earlier settings in place.
bool Configuration::loadFromFile(const std::string& path)
{
    try {
        // A directory opens as a stream but reads as nothing: it must fail like
        // a missing file instead of loading as an empty configuration.
        std::error_code ignored;
        const bool isDirectory = std::filesystem::is_directory(Common::path::fromUtf8(path), ignored);
        std::ifstream file(Common::path::fromUtf8(path), std::ios::binary);
        if (isDirectory || !file.is_open()) {
            return reportLoadError(loadErrors, path, "Unable to open config file.");
        }
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad()) {
            return reportLoadError(loadErrors, path, "Unable to open config file.");
        }
        const std::string text = content.str();

        toml::table root;
        try {
            // The parse error is caught here and not by the outer handler, which would also match
            // it, so that a syntax error gets its own wording.
            root = toml::parse(text);
        } catch (const toml::parse_error& error) {
            if (loadErrors) {
                *loadErrors << Common::errors::escapeControlCharacters("Error parsing TOML config file " + path + ": " +
                                                                       std::string(error.description()))
                            << std::endl;
            }
            return false;
        }

        // A load replaces the settings instead of merging them. An empty file parses to an empty
        // table and therefore leaves both stores empty.
        values.clear();
        arrays.clear();
        flattenTomlTable(root, "");
        collectArraysFromToml(root, "");
        return true;
    } catch (const std::exception& error) {
        return reportLoadError(loadErrors, path, error.what());
    }
}

// Recurses into child tables, extending the prefix, and stores scalars as text. Arrays are left to
// collectArraysFromToml, and dates and times are skipped.
void Configuration::flattenTomlTable(const toml::table& table, const std::string& prefix)
{
    for (const auto& [key, node] : table) {
        const std::string name = fullKey(prefix, key.str());
        if (const auto* child = node.as_table()) {
            flattenTomlTable(*child, name);
        } else if (const auto* text = node.as_string()) {
            values[name] = text->get();
        } else if (const auto* integer = node.as_integer()) {
            values[name] = std::to_string(integer->get());
        } else if (const auto* floating = node.as_floating_point()) {
            values[name] = formatDouble(floating->get());
        } else if (const auto* boolean = node.as_boolean()) {
            values[name] = boolean->get() ? "true" : "false";
        }
    }
}

// Keeps an array only if all its elements are strings. One element of another type drops the whole
// array, while an empty array is kept as an empty list.
void Configuration::collectArraysFromToml(const toml::table& table, const std::string& prefix)
{
    for (const auto& [key, node] : table) {
        const std::string name = fullKey(prefix, key.str());
        if (const auto* child = node.as_table()) {
            collectArraysFromToml(*child, name);
        } else if (const auto* array = node.as_array()) {
            std::vector<std::string> texts;
            bool allStrings = true;
            for (const auto& element : *array) {
                const auto* text = element.as_string();
                if (text == nullptr) {
                    allStrings = false;
                    break;
                }
                texts.push_back(text->get());
            }
            if (allStrings) {
                arrays[name] = std::move(texts);
            }
        }
    }
}
