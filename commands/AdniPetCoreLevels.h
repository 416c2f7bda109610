#pragma once

#include "common/RunFile.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

// The export levels of "adni-pet-core" and the files they are written to.
namespace Pipeline::SpatialNormalization::Adni {

// Output path of each level; element 0 is unused, an empty one is not requested.
using LevelPaths = std::array<std::string, 4>;

// The levels given on the command line (every --level value, in any order and
// with repeats) ascending and without repeats; {3} when none was given.
std::vector<int> requestedLevels(std::vector<int> given);

// The path with the suffix put before its NIfTI extension: out/scan.nii.gz
// with "_Coreg" gives out/scan_Coreg.nii.gz, out/scan gives out/scan_Coreg.
std::string addNiftiSuffix(const std::string& path, const std::string& suffix);

// One image: the highest level is written to --output itself, level 1 to
// "_Coreg" and level 2 to "_Coreg_Avg" beside it.
LevelPaths singleLevelPaths(const std::vector<int>& levels, const std::string& outputPath);

// A batch input: <base name>_Coreg.nii, _Coreg_Avg.nii and _ADNI_style.nii in
// the output directory.
LevelPaths batchLevelPaths(const std::vector<int>& levels, const std::filesystem::path& input,
                           const std::filesystem::path& outputDirectory);

// The highest requested level, 0 for none.
int highestLevel(const LevelPaths& paths);

// The files of the requested levels, the highest (the "output path") first,
// then the lower ones ("level 1 path", "level 2 path").
std::vector<Common::fs::RunFile> levelFiles(const LevelPaths& paths);

}  // namespace Pipeline::SpatialNormalization::Adni
