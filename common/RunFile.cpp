#include "common/RunFile.h"

#include "common/Filesystem.h"
#include "common/PathUtils.h"

#include <filesystem>

namespace Common::fs {
namespace {

// The files a name stands for: the name itself, and for a name of a
// header/image pair every name the pair's two files may have (the NIfTI
// library finds the other file under either extension, compressed or not, in
// lower or upper case).
std::vector<std::string> filesOfImage(const std::string& path)
{
    static const char* const kPairExtensions[] = {".hdr", ".img", ".hdr.gz", ".img.gz",
                                                  ".HDR", ".IMG", ".HDR.GZ", ".IMG.GZ"};
    for (const char* extension : kPairExtensions) {
        if (path::endsAfterStem(path, extension)) {
            const std::string stem = path.substr(0, path.size() - std::string(extension).size());
            std::vector<std::string> files;
            for (const char* other : kPairExtensions) {
                files.push_back(stem + other);
            }
            return files;
        }
    }
    return {path};
}

// The endings an image may be written under.
constexpr const char* kWritableEndings[] = {".nii.gz", ".nii", ".hdr"};

// Names are judged on the file's own name: "out/.nii" has no stem for the
// names of the images derived from it (out/.nii_stripped_image) to keep.
std::string fileNameOf(const std::string& path)
{
    return path::toUtf8(path::fromUtf8(path).filename());
}

// Whether writing `written` replaces `file` or a name it is reached by
// (namesReaching): a link on its way replaced by a new file leaves the name
// leading to that file instead.
bool replacesNameOf(const std::string& written, const std::string& file)
{
    for (const std::string& name : namesReaching(file)) {
        if (sameImage(written, name)) {
            return true;
        }
    }
    return false;
}

const RunFile* sameImageIn(const RunFile& written, const std::vector<RunFile>& files, std::size_t count)
{
    if (written.path.empty()) {
        return nullptr;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const RunFile& file = files[i];
        if (written.scratch ? !file.scratch && movedIntoPlaceChanges(written.path, file.path)
                            : replacesNameOf(written.path, file.path)) {
            return &file;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<RunFile> namedInputs(const std::string& inputPath, const std::string& configPath)
{
    return {{"input path", inputPath}, {"configuration path", configPath}};
}

bool writableImageName(const std::string& path)
{
    return !writableImageEnding(path).empty();
}

std::string writableImageEnding(const std::string& path)
{
    const std::string name = fileNameOf(path);
    for (const char* ending : kWritableEndings) {
        if (path::endsAfterStem(name, ending)) {
            return ending;
        }
    }
    return {};
}

std::string stemlessImageEnding(const std::string& path)
{
    const std::string name = fileNameOf(path);
    for (const char* ending : kWritableEndings) {
        if (name == ending) {
            return ending;
        }
    }
    return {};
}

bool sameImage(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty()) {
        return false;
    }
    for (const std::string& first : filesOfImage(a)) {
        for (const std::string& second : filesOfImage(b)) {
            if (sameFile(first, second)) {
                return true;
            }
        }
    }
    return false;
}

const RunFile* sameImageIn(const RunFile& written, const std::vector<RunFile>& files)
{
    return sameImageIn(written, files, files.size());
}

bool movedIntoPlaceChanges(const std::string& path, const std::string& file)
{
    if (path.empty() || file.empty()) {
        return false;
    }
    const std::string replaced = replacedName(path);
    std::error_code missing;
    const bool link = std::filesystem::symlink_status(path::fromUtf8(replaced), missing).type() ==
                      std::filesystem::file_type::symlink;
    for (const std::string& read : filesOfImage(file)) {
        for (const std::string& name : namesReaching(read)) {
            if (replacedName(name) == replaced) {
                return true;
            }
        }
        // Not a link: the file under that name, when it is the read one by
        // another name (a hard link).
        if (!link && sameFile(replaced, read)) {
            return true;
        }
    }
    return false;
}

std::string overwriteRefusal(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const RunFile& output = outputs[i];
        const RunFile* other = sameImageIn(output, inputs);
        if (!other) {
            other = sameImageIn(output, outputs, i);
        }
        if (other) {
            return "The " + output.role + " must differ from the " + other->role + ": " + output.path;
        }
        if (output.image && !output.path.empty() && !writableImageName(output.path)) {
            const std::string stemless = stemlessImageEnding(output.path);
            if (!stemless.empty()) {
                return "The " + output.role + " has no stem before " + stemless + ": " + output.path;
            }
            return "The " + output.role +
                   " must end in .nii or .nii.gz (or .hdr for a header/image pair): " + output.path;
        }
    }
    return {};
}

}  // namespace Common::fs
