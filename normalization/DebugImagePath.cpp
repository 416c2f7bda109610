/*
 * Builds the names of a normalization run's intermediate images and foresees which of them could
 * touch the run's own files. One table of names and the per-step counts serve both directions:
 * make turns an image into a path, and isDebugImageName takes a file name apart again.
 * withDebugImages pools what a run reads and writes, and outputsOver finds the colliding images
 * from those files' names and from the entries already in the folder.
 */
#include "normalization/DebugImagePath.h"

#include "common/Filesystem.h"
#include "common/PathUtils.h"
#include "normalization/SpatialNormalizationRequest.h"

#include <algorithm>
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
// Indexed by the value of Image, so the rows must keep the enum's order. The assertion below
// compares only the number of rows and would not notice two swapped ones.
const Naming kNamings[] = {
    {"rigid_preprocessed", false},     {"rigid", false}, {"rigid", true}, {"elastic_preprocessed", false},
    {"inverse_warped_channel_", true},
};
static_assert(std::size(kNamings) == static_cast<std::size_t>(Image::Count), "every image has its name");

// How many of the image a run of `steps` saves: none or one of a fixed name,
// the numbers 0 to the count - 1 of a numbered one.
std::size_t countSaved(const Steps& steps, Image image)
{
    switch (image) {
    // Both kinds of rigid alignment save this image, and it is counted once.
    case Image::RigidPreprocessed: return steps.rigid || steps.iterations > 0 ? 1 : 0;
    case Image::Rigid: return steps.rigid ? 1 : 0;
    // Pass 0 comes on top of the iterations: 5 iterations give 6 images, numbered 0 to 5.
    case Image::RigidPass: return steps.iterations > 0 ? static_cast<std::size_t>(steps.iterations) + 1 : 0;
    case Image::ElasticPreprocessed: return steps.warp || steps.inverseChannels > 0 ? 1 : 0;
    case Image::InverseWarpedChannel: return steps.inverseChannels;
    case Image::Count: break;
    }
    return 0;
}

// The number at the end of a numbered image's name, as the writers print it
// (decimal, without leading zeros); false when `digits` is no such number.
bool printedNumber(const std::string& digits, std::size_t& number)
{
    // Nine digits reach at most 999999999, which fits even a 32-bit unsigned long, so std::stoul
    // below cannot throw for range.
    constexpr std::size_t kMostDigits = 9;
    if (digits.empty() || digits.size() > kMostDigits || (digits.size() > 1 && digits[0] == '0') ||
        !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    number = std::stoul(digits);
    return true;
}

bool isImageName(const std::string& name, const Steps& steps)
{
    for (std::size_t i = 0; i < static_cast<std::size_t>(Image::Count); ++i) {
        const std::size_t count = countSaved(steps, static_cast<Image>(i));
        const std::string start(kNamings[i].name);
        // Only the start is compared here, so one name can pass for several rows:
        // "rigid_preprocessed" also begins with "rigid". The test below settles it, as
        // "_preprocessed" is no number.
        if (count == 0 || name.compare(0, start.size(), start) != 0) {
            continue;
        }
        std::size_t number = 0;
        // A fixed name must match whole; a numbered one needs a number below the count. With 5
        // iterations "rigid5" is accepted and "rigid6" is not.
        if (!kNamings[i].numbered ? name == start
                                  : printedNumber(name.substr(start.size()), number) && number < count) {
            return true;
        }
    }
    return false;
}

// The entries in `folder` under the name of a debug image that a run of
// `steps` saves under `stem`, sorted; none when the folder cannot be read.
std::vector<std::filesystem::path> debugImagesIn(const std::filesystem::path& folder, const std::string& stem,
                                                 const Steps& steps)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    // The error_code overloads report a missing or unreadable folder without throwing; an error
    // while advancing ends the loop with the names found so far.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::filesystem::path name = entry->path().filename();
        if (isDebugImageName(Common::path::toUtf8(name), stem, steps)) {
            found.push_back(name);
        }
    }
    // Directory iteration has no specified order, so sorting keeps the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace

Steps normalizationSteps(bool iterative, bool manualFov, bool rigidOnly)
{
    Steps steps;
    // With a manual field of view, rigid stays false and iterations 0, so no rigid image is
    // expected.
    if (!manualFov) {
        steps.rigid = !iterative;
        // The pass count is read from a default-constructed request, so a changed default is
        // followed here.
        steps.iterations = iterative ? Pipeline::SpatialNormalizationRequest{}.maxIterations : 0;
    }
    steps.warp = !rigidOnly;
    return steps;
}

std::string nameOf(Image image, std::size_t number)
{
    // Image::Count must not be passed: it would index one past the table.
    const Naming& naming = kNamings[static_cast<std::size_t>(image)];
    return naming.numbered ? naming.name + std::to_string(number) : std::string(naming.name);
}

std::string make(const std::string& prefix, Image image, std::size_t number,
                 const std::vector<std::string>& protectedPaths)
{
    const std::string path = prefix + "_" + nameOf(image, number) + kExtension;
    for (const auto& kept : protectedPaths) {
        if (Common::fs::movedIntoPlaceChanges(path, kept)) {
            throw std::invalid_argument("Debug image would overwrite an input or output file: " + path);
        }
    }
    return path;
}

bool isDebugImageName(const std::string& fileName, const std::string& stem, const Steps& steps)
{
    const std::string start = stem + "_";
    const std::string end(kExtension);
    // Requires at least one character between the two ends, and the length test must come first so
    // that the subtraction in the last comparison cannot wrap. For stem "a", "a_rigid.nii" has 11
    // characters; taking off 2 and 4 leaves the 5 of "rigid".
    if (fileName.size() <= start.size() + end.size() || fileName.compare(0, start.size(), start) != 0 ||
        fileName.compare(fileName.size() - end.size(), end.size(), end) != 0) {
        return false;
    }
    return isImageName(fileName.substr(start.size(), fileName.size() - start.size() - end.size()), steps);
}

std::vector<Common::fs::RunFile> outputsOver(const std::string& prefix, const Steps& steps,
                                             const std::vector<Common::fs::RunFile>& files)
{
    std::vector<Common::fs::RunFile> outputs;
    if (prefix.empty()) {
        return outputs;
    }
    // A prefix "out/scan" splits into folder "out" and stem "scan".
    const std::filesystem::path base = Common::path::fromUtf8(prefix);
    const std::filesystem::path folder = base.parent_path();
    const std::string stem = Common::path::toUtf8(base.filename());
    const auto add = [&outputs, &folder](const std::filesystem::path& name) {
        const std::string path = Common::path::toUtf8(folder / name);
        const bool known = std::any_of(outputs.begin(), outputs.end(),
                                       [&path](const Common::fs::RunFile& image) { return image.path == path; });
        if (!known) {
            outputs.push_back({"debug image path", path, false, true});
        }
    };
    for (const auto& file : files) {
        for (const std::string& name : Common::fs::namesReaching(file.path)) {
            // Only the last component is matched, whatever folder the file is in; add then places
            // that name in the prefix's folder.
            const std::filesystem::path fileName = Common::path::fromUtf8(name).filename();
            if (isDebugImageName(Common::path::toUtf8(fileName), stem, steps)) {
                add(fileName);
            }
        }
    }
    // A prefix without a folder means the working directory, which the iterator needs as "."; the
    // paths that add builds still carry no folder.
    for (const auto& name : debugImagesIn(folder.empty() ? std::filesystem::path(".") : folder, stem, steps)) {
        add(name);
    }
    return outputs;
}

std::vector<Common::fs::RunFile> withDebugImages(const std::string& prefix, const Steps& steps,
                                                 const std::vector<Common::fs::RunFile>& reads,
                                                 std::vector<Common::fs::RunFile> outputs)
{
    if (prefix.empty()) {
        return outputs;
    }
    std::vector<Common::fs::RunFile> files = reads;
    // The outputs are checked along with the reads, because a debug image could land on either.
    files.insert(files.end(), outputs.begin(), outputs.end());
    const auto images = outputsOver(prefix, steps, files);
    outputs.insert(outputs.end(), images.begin(), images.end());
    return outputs;
}

}  // namespace DebugImagePath
