/*
 * Turns the requested export levels into the paths they are written to. The level list is put in
 * order first, then one of the two path builders fills an array indexed by level number. The
 * remaining functions read that array back, taking an empty string to mean that the level was not
 * requested.
 */
#include "commands/AdniPetCoreLevels.h"

#include "common/Filesystem.h"
#include "common/PathUtils.h"

#include <algorithm>

namespace Pipeline::SpatialNormalization::Adni {

std::vector<int> requestedLevels(std::vector<int> given)
{
    if (given.empty()) {
        return {3};
    }
    std::sort(given.begin(), given.end());
    // std::unique drops only neighbouring repeats, so the sort has to come first: 3, 1, 3 becomes
    // 1, 3, 3 and then 1, 3.
    given.erase(std::unique(given.begin(), given.end()), given.end());
    return given;
}

std::string addNiftiSuffix(const std::string& path, const std::string& suffix)
{
    const auto file = Common::path::fromUtf8(path);
    const std::string base = Common::fs::baseNameFromNifti(file);
    std::string extension = Common::path::toUtf8(file.filename().extension());
    if (extension == ".gz" && Common::path::toUtf8(file.filename().stem().extension()) == ".nii") {
        extension = ".nii.gz";
    }
    return Common::path::toUtf8(file.parent_path() / Common::path::fromUtf8(base + suffix + extension));
}

LevelPaths singleLevelPaths(const std::vector<int>& levels, const std::string& outputPath)
{
    LevelPaths paths;
    const int highest = levels.empty() ? 0 : *std::max_element(levels.begin(), levels.end());
    for (const int level : levels) {
        // The highest level takes the plain output path whatever its number: levels 1 and 2 with
        // out.nii give out_Coreg.nii and out.nii.
        if (level == highest) {
            paths[level] = outputPath;
        } else {
            paths[level] = addNiftiSuffix(outputPath, level == 1 ? "_Coreg" : "_Coreg_Avg");
        }
    }
    return paths;
}

LevelPaths batchLevelPaths(const std::vector<int>& levels, const std::filesystem::path& input,
                           const std::filesystem::path& outputDirectory)
{
    static const std::array<const char*, 4> suffixes{"", "_Coreg.nii", "_Coreg_Avg.nii", "_ADNI_style.nii"};
    LevelPaths paths;
    for (const int level : levels) {
        // The level indexes both four-element arrays, so it must lie between 1 and 3.
        paths[level] = Common::fs::buildOutputPath(input, outputDirectory, suffixes[level]);
    }
    return paths;
}

int highestLevel(const LevelPaths& paths)
{
    for (int level = 3; level > 0; --level) {
        if (!paths[level].empty()) {
            return level;
        }
    }
    return 0;
}

std::vector<Common::fs::RunFile> levelFiles(const LevelPaths& paths)
{
    const int highest = highestLevel(paths);
    // With no level requested, highest is 0 and the single entry carries the empty path of element
    // 0.
    std::vector<Common::fs::RunFile> files{{"output path", paths[highest], true}};
    for (int level = 1; level < highest; ++level) {
        // A lower level that was not requested is still listed, with an empty path.
        files.push_back({"level " + std::to_string(level) + " path", paths[level]});
    }
    return files;
}

}  // namespace Pipeline::SpatialNormalization::Adni
