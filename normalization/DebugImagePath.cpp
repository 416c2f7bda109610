#include "normalization/DebugImagePath.h"

#include "common/Filesystem.h"
#include "common/PathUtils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace DebugImagePath {
namespace {

const char* const kExtension = ".nii";

// The name of each Image, in its order: fixed, or the start of a numbered one.
struct Naming {
    const char* name;
    bool numbered;
};
const Naming kNamings[] = {
    {"rigid_preprocessed", false},     {"rigid", false}, {"rigid", true}, {"elastic_preprocessed", false},
    {"inverse_warped_channel_", true},
};
static_assert(std::size(kNamings) == static_cast<std::size_t>(Image::Count), "every image has its name");

bool allDigits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool isImageName(const std::string& name)
{
    for (const Naming& naming : kNamings) {
        const std::string start(naming.name);
        if (!naming.numbered ? name == start
                             : name.size() > start.size() && name.compare(0, start.size(), start) == 0 &&
                                   allDigits(name.substr(start.size()))) {
            return true;
        }
    }
    return false;
}

// The files in `folder` under a debug image's name for `stem`, sorted; none
// when the folder cannot be read.
std::vector<std::filesystem::path> debugImagesIn(const std::filesystem::path& folder, const std::string& stem)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path name = entry->path().filename();
        if (isDebugImageName(Common::path::toUtf8(name), stem)) {
            found.push_back(name);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

std::string nameOf(Image image, std::size_t number)
{
    const Naming& naming = kNamings[static_cast<std::size_t>(image)];
    return naming.numbered ? naming.name + std::to_string(number) : std::string(naming.name);
}

std::string make(const std::string& prefix, Image image, std::size_t number,
                 const std::vector<std::string>& protectedPaths)
{
    const std::string path = prefix + "_" + nameOf(image, number) + kExtension;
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
    const std::filesystem::path folder = base.parent_path();
    const std::string stem = Common::path::toUtf8(base.filename());
    const auto add = [&outputs, &folder](const std::filesystem::path& name) {
        const std::string path = Common::path::toUtf8(folder / name);
        const bool known = std::any_of(outputs.begin(), outputs.end(),
                                       [&path](const Common::fs::RunFile& image) { return image.path == path; });
        if (!known) {
            outputs.push_back({"debug image path", path});
        }
    };
    for (const auto& file : files) {
        for (const std::string& name : Common::fs::namesReaching(file.path)) {
            const std::filesystem::path fileName = Common::path::fromUtf8(name).filename();
            if (isDebugImageName(Common::path::toUtf8(fileName), stem)) {
                add(fileName);
            }
        }
    }
    for (const auto& name : debugImagesIn(folder.empty() ? std::filesystem::path(".") : folder, stem)) {
        add(name);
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
