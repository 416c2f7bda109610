#include "normalization/DebugImagePath.h"

#include "common/Filesystem.h"

#include <stdexcept>

namespace DebugImagePath {

std::string make(const std::string& prefix, const std::string& name, const std::vector<std::string>& protectedPaths)
{
    const std::string path = prefix + "_" + name + ".nii";
    for (const auto& kept : protectedPaths) {
        if (Common::fs::sameFile(path, kept)) {
            throw std::invalid_argument("Debug image would overwrite an input or output file: " + path);
        }
    }
    return path;
}

}  // namespace DebugImagePath
