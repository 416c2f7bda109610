#include "normalization/DebugImagePath.h"

#include "common/Filesystem.h"
#include "common/PathUtils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

namespace DebugImagePath {
namespace {

const char* const kExtension = ".nii";

// Names the normalizers give their images: fixed ones, and those numbered by
// iteration or channel.
const char* const kFixedNames[] = {"rigid_preprocessed", "rigid", "elastic_preprocessed"};
const char* const kNumberedNames[] = {"rigid", "inverse_warped_channel_"};

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool isImageName(const std::string& name)
{
    for (const char* fixed : kFixedNames) {
        if (name == fixed) {
            return true;
        }
    }
    for (const char* numbered : kNumberedNames) {
        const std::string start(numbered);
        if (name.size() > start.size() && name.compare(0, start.size(), start) == 0 &&
            allDigits(name.substr(start.size()))) {
            return true;
        }
    }
    return false;
}

// The names a file is reached by: its own and, for a link, its target's.
std::vector<std::string> namesOf(const std::string& path)
{
    const std::filesystem::path file = Common::path::fromUtf8(path);
    std::vector<std::string> names{Common::path::toUtf8(file.filename())};
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, error))) {
        const std::filesystem::path target = std::filesystem::weakly_canonical(file, error);
        if (!error) {
            names.push_back(Common::path::toUtf8(target.filename()));
        }
    }
    return names;
}

}  // namespace

std::string make(const std::string& prefix, const std::string& name, const std::vector<std::string>& protectedPaths)
{
    const std::string path = prefix + "_" + name + kExtension;
    for (const auto& kept : protectedPaths) {
        if (Common::fs::sameFile(path, kept)) {
            throw std::invalid_argument("Debug image would overwrite an input or output file: " + path);
        }
    }
    return path;
}

bool isDebugImageName(const std::string& fileName, const std::string& stem)
{
    const std::string start = stem + "_";
    const std::string end(kExtension);
    if (fileName.size() <= start.size() + end.size() || fileName.compare(0, start.size(), start) != 0 ||
        fileName.compare(fileName.size() - end.size(), end.size(), end) != 0) {
        return false;
    }
    return isImageName(fileName.substr(start.size(), fileName.size() - start.size() - end.size()));
}

std::vector<Common::fs::RunFile> outputsOver(const std::string& prefix, const std::vector<Common::fs::RunFile>& files)
{
    std::vector<Common::fs::RunFile> outputs;
    if (prefix.empty()) {
        return outputs;
    }
    const std::filesystem::path base = Common::path::fromUtf8(prefix);
    const std::string stem = Common::path::toUtf8(base.filename());
    for (const auto& file : files) {
        if (file.path.empty()) {
            continue;
        }
        for (const std::string& name : namesOf(file.path)) {
            if (isDebugImageName(name, stem)) {
                outputs.push_back(
                    {"debug image path", Common::path::toUtf8(base.parent_path() / Common::path::fromUtf8(name))});
            }
        }
    }
    return outputs;
}

std::vector<Common::fs::RunFile> withDebugImages(const std::string& prefix,
                                                 const std::vector<Common::fs::RunFile>& reads,
                                                 std::vector<Common::fs::RunFile> outputs)
{
    if (prefix.empty()) {
        return outputs;
    }
    std::vector<Common::fs::RunFile> files = reads;
    files.insert(files.end(), outputs.begin(), outputs.end());
    const auto images = outputsOver(prefix, files);
    outputs.insert(outputs.end(), images.begin(), images.end());
    return outputs;
}

}  // namespace DebugImagePath
