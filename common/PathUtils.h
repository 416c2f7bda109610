#pragma once

#include <filesystem>
#include <string>

namespace Common::path {
std::filesystem::path fromUtf8(const std::string& text);
std::string toUtf8(const std::filesystem::path& path);
// File name as text for libraries that take names as strings (ITK, CSV writer).
std::string legacyFileName(const std::filesystem::path& path);

// Inserts the suffix between stem and extension; ".nii.gz" counts as one
// extension (out/a.nii.gz + _x gives out/a_x.nii.gz).
std::string addSuffix(const std::string& path, const std::string& suffix);
std::string toLower(std::string text);
// Whether the text ends in `ending` after at least one other character (a
// name that is an extension alone has no stem). Case counts.
bool endsAfterStem(const std::string& text, const std::string& ending);

// Directory of the running executable, or empty when it cannot be read.
std::string executableDirectory();
// Parent, "/" and stem of the output path (out/a.nii gives out/a).
std::string deriveDebugBasePath(const std::string& outputPath);
}  // namespace Common::path
