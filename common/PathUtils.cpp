/*
 * Converts between text and filesystem paths and edits file names around their stem and extension.
 * Text passes through byte for byte, which relies on native paths being narrow strings, as on
 * Linux. The name functions work on the text alone, so a path need not exist; only the lookup of
 * the running executable asks the system.
 */
#include "common/PathUtils.h"

#include <unistd.h>

#include <array>

namespace Common::path {
namespace {
// Ignores case, so a.NII.GZ matches. The size test runs first and keeps the subtraction from
// wrapping on short names.
bool endsWithNiiGz(const std::string& fileName)
{
    static const std::string kNiiGz = ".nii.gz";
    // A name that is ".nii.gz" alone has no stem to put the suffix after.
    return fileName.size() > kNiiGz.size() && toLower(fileName.substr(fileName.size() - kNiiGz.size())) == kNiiGz;
}
}  // namespace

std::filesystem::path fromUtf8(const std::string& text)
{
    return std::filesystem::path(text);
}

std::string toUtf8(const std::filesystem::path& path)
{
    return path.native();
}

std::string legacyFileName(const std::filesystem::path& path)
{
    return path.native();
}

std::string addSuffix(const std::string& path, const std::string& suffix)
{
    const std::filesystem::path p = fromUtf8(path);
    const std::string fileName = toUtf8(p.filename());
    std::string stem = toUtf8(p.stem());
    std::string extension = toUtf8(p.extension());
    // ".nii.gz" is one extension: splitting at the last dot would give a
    // name (a.nii_x.gz) that the NIfTI writer refuses.
    if (endsWithNiiGz(fileName)) {
        // Cut from the original name, 7 characters being the ending's length, so its case
        // survives: a.NII.GZ with _x gives a_x.NII.GZ.
        stem = fileName.substr(0, fileName.size() - 7);
        extension = fileName.substr(fileName.size() - 7);
    }
    const std::filesystem::path name = fromUtf8(stem + suffix + extension);
    const std::filesystem::path parent = p.parent_path();
    return toUtf8(parent.empty() ? name : parent / name);
}

std::string toLower(std::string text)
{
    // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters stay intact.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool endsAfterStem(const std::string& text, const std::string& ending)
{
    return text.size() > ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string executableDirectory()
{
    std::array<char, 4096> buffer{};
    // readlink adds no terminating zero, so the returned length bounds the text; a failure returns
    // -1 and leads to an empty result.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    const std::string target =
        length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : std::string();
    return toUtf8(fromUtf8(target).parent_path());
}

std::string deriveDebugBasePath(const std::string& outputPath)
{
    if (outputPath.empty())
        return {};
    const std::filesystem::path p = fromUtf8(outputPath);
    const std::string parent = toUtf8(p.parent_path());
    const std::string stem = toUtf8(p.stem());
    // Without a folder the slash is left out, or a.nii would give /a, in the root directory.
    return parent.empty() ? stem : parent + "/" + stem;
}
}  // namespace Common::path
