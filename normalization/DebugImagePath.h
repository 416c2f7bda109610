#pragma once

#include <string>
#include <vector>

// Names of the intermediate images that the normalizers save in debug mode.
namespace DebugImagePath {

// prefix + "_" + name + ".nii". Throws std::invalid_argument when that file is
// one of `protectedPaths` (the run's input and output), which a debug image
// must never replace.
std::string make(const std::string& prefix, const std::string& name, const std::vector<std::string>& protectedPaths);

}  // namespace DebugImagePath
