#include "normalization/DebugImagePath.h"

#include "common/PathUtils.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace DebugImagePath {

bool sameFile(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
    const fs::path first = Common::path::fromUtf8(a);
    const fs::path second = Common::path::fromUtf8(b);
    std::error_code error;
    const fs::path firstAbsolute = fs::absolute(first, error).lexically_normal();
    const fs::path secondAbsolute = fs::absolute(second, error).lexically_normal();
    if (!error && firstAbsolute == secondAbsolute) {
        return true;
    }
    // Links and ".." through symbolic links only show when both exist.
    error.clear();
    const bool equivalent = fs::equivalent(first, second, error);
    return !error && equivalent;
}

std::string make(const std::string& prefix, const std::string& name, const std::vector<std::string>& protectedPaths)
{
    const std::string path = prefix + "_" + name + ".nii";
    for (const auto& kept : protectedPaths) {
        if (!kept.empty() && sameFile(path, kept)) {
            throw std::invalid_argument("Debug image would overwrite an input or output file: " + path);
        }
    }
    return path;
}

}  // namespace DebugImagePath
