#include "common/Filesystem.h"

#include "common/PathUtils.h"
#include "common/UserMessage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <iostream>
#include <random>
#include <regex>
#include <utility>

namespace Common::fs {
namespace stdfs = std::filesystem;

namespace {
std::vector<stdfs::path> sorted(std::vector<stdfs::path> files)
{
    std::sort(files.begin(), files.end());
    return files;
}

// A regular file (a symbolic link counts by its target) is a candidate; so is
// an entry whose type cannot be determined (a symbolic link loop, a target
// that cannot be examined), which the batch then fails alone with the reason
// instead of ending before anything runs. A missing target (a dangling link)
// and any other kind of file are not candidates.
bool isCandidateFile(const stdfs::directory_entry& entry)
{
    std::error_code error;
    const bool regular = entry.is_regular_file(error);
    return regular || (error && error != std::errc::no_such_file_or_directory);
}

// A path followed link by link: the place it leads to and the symbolic links
// met on the way.
struct Resolution {
    stdfs::path place;
    std::vector<stdfs::path> links;
};

// Follows the path component by component from the root, as the system does:
// a symbolic link (a folder of the path or its end, a dangling one included,
// since a write through it creates its target) is replaced by what it points
// to, read from the folder it lies in, so every link is named in a folder
// reached without links. A missing component and the rest after it are kept
// as written, ".." taking back the component before it.
Resolution resolve(const stdfs::path& path, std::error_code& error)
{
    constexpr int kMaxLinks = 40;
    Resolution result;
    const stdfs::path absolute = stdfs::absolute(path, error);
    if (error)
        return result;
    const stdfs::path relative = absolute.relative_path();
    std::deque<stdfs::path> rest(relative.begin(), relative.end());
    stdfs::path place = absolute.root_path();
    while (!rest.empty()) {
        const stdfs::path part = rest.front();
        rest.pop_front();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            place = place.parent_path();
            continue;
        }
        const stdfs::path next = place / part;
        std::error_code missing;
        if (stdfs::symlink_status(next, missing).type() == stdfs::file_type::symlink) {
            if (result.links.size() == kMaxLinks) {
                error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
                return result;
            }
            const stdfs::path target = stdfs::read_symlink(next, error);
            if (error)
                return result;
            result.links.push_back(next);
            if (target.is_absolute())
                place = target.root_path();
            const stdfs::path targetRest = target.relative_path();
            rest.insert(rest.begin(), targetRest.begin(), targetRest.end());
            continue;
        }
        place = next;
    }
    result.place = place;
    return result;
}

// The place a write to the path reaches: absolute, with every symbolic link
// resolved, also a dangling one at its end (a write through it creates its
// target).
stdfs::path writtenPlace(const stdfs::path& path, std::error_code& error)
{
    return resolve(path, error).place;
}
}  // namespace

OutputFolderError::OutputFolderError(const stdfs::path& folder, const std::error_code& reason)
    : std::runtime_error("Cannot create the output folder " + path::toUtf8(folder) + " (" + reason.message() + ")")
{}

bool ensureParentDirectory(const std::string& filePath)
{
    const stdfs::path parent = path::fromUtf8(filePath).parent_path();
    if (parent.empty())
        return true;
    return ensureDirectory(parent);
}

bool ensureDirectory(const stdfs::path& directory)
{
    std::error_code error;
    const stdfs::file_status status = stdfs::status(directory, error);
    if (stdfs::exists(status))
        return stdfs::is_directory(status);
    if (status.type() == stdfs::file_type::not_found) {
        error.clear();
        stdfs::create_directories(directory, error);
    }
    if (error)
        throw OutputFolderError(directory, error);
    return true;
}

bool prepareOutputFolder(const std::string& label, const stdfs::path& folder, const std::string& notFolderText)
{
    try {
        if (folder.empty() || ensureDirectory(folder))
            return true;
        std::cerr << '[' << label << Common::errors::escapeControlCharacters(notFolderText) << std::endl;
    } catch (const OutputFolderError& error) {
        std::cerr << '[' << label
                  << "] Processing failed: " << Common::errors::failureLine(Common::errors::userText(error))
                  << std::endl;
    }
    return false;
}

bool prepareFolderOf(const std::string& label, const std::string& filePath, const std::string& notFolderText)
{
    return prepareOutputFolder(label, path::fromUtf8(filePath).parent_path(), notFolderText);
}

bool isDirectoryEmpty(const stdfs::path& directory)
{
    if (!stdfs::exists(directory) || !stdfs::is_directory(directory))
        return true;
    return stdfs::directory_iterator(directory) == stdfs::directory_iterator();
}

bool sameFile(const std::string& a, const std::string& b)
{
    if (a.empty() || b.empty())
        return false;
    const stdfs::path first = path::fromUtf8(a);
    const stdfs::path second = path::fromUtf8(b);
    std::error_code error;
    if (stdfs::exists(first, error) && stdfs::exists(second, error)) {
        const bool equivalent = stdfs::equivalent(first, second, error);
        if (!error)
            return equivalent;
    }
    error.clear();
    std::error_code secondError;
    const stdfs::path firstPlace = writtenPlace(first, error);
    const stdfs::path secondPlace = writtenPlace(second, secondError);
    if (!error && !secondError)
        return firstPlace == secondPlace;
    // A path that cannot be examined is compared as written.
    return stdfs::absolute(first, error).lexically_normal() == stdfs::absolute(second, error).lexically_normal();
}

std::vector<std::string> namesReaching(const std::string& path)
{
    if (path.empty())
        return {};
    std::vector<std::string> names{path};
    std::error_code error;
    const Resolution resolution = resolve(path::fromUtf8(path), error);
    if (error)
        return names;
    for (const stdfs::path& link : resolution.links)
        names.push_back(path::toUtf8(link));
    names.push_back(path::toUtf8(resolution.place));
    return names;
}

std::string replacedName(const std::string& path)
{
    const stdfs::path written = path::fromUtf8(path);
    std::error_code error;
    const stdfs::path folder = writtenPlace(written.parent_path().empty() ? "." : written.parent_path(), error);
    if (error)
        return path;
    return path::toUtf8(folder / written.filename());
}

namespace {
// /dev and /proc hold the system's names for devices, descriptors and
// processes, whatever the type of file a name there shows.
bool systemName(const stdfs::path& name)
{
    const auto first = ++name.begin();
    return name.is_absolute() && first != name.end() && (*first == "dev" || *first == "proc");
}
}  // namespace

WholeFileWrite wholeFileWriteAt(const stdfs::path& target)
{
    std::error_code error;
    const Resolution resolution = resolve(target, error);
    if (!error) {
        if (systemName(resolution.place) || std::any_of(resolution.links.begin(), resolution.links.end(), systemName))
            return WholeFileWrite::writtenInto;
    } else if (systemName(stdfs::absolute(target, error).lexically_normal())) {
        return WholeFileWrite::writtenInto;
    }
    const stdfs::file_status status = stdfs::status(target, error);
    switch (status.type()) {
    case stdfs::file_type::directory: return WholeFileWrite::directory;
    case stdfs::file_type::regular:
    case stdfs::file_type::not_found:
    case stdfs::file_type::none:
        // No file yet, or one that cannot be examined (a loop of links),
        // which the move then reports by its reason.
        return WholeFileWrite::replaced;
    default:
        // A FIFO, a device, a socket.
        return WholeFileWrite::writtenInto;
    }
}

void keepPermissionsOf(const stdfs::path& earlier, const stdfs::path& replacement)
{
    struct stat status {};
    if (::stat(earlier.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    [[maybe_unused]] const int kept = ::chmod(replacement.c_str(), status.st_mode & 0777);
}

stdfs::path createUniqueFile(const stdfs::path& directory, const std::string& prefix, const std::string& suffix,
                             FileRemovalOnSignal& onSignal, std::error_code& error)
{
    std::vector<FileRemovalOnSignal> covers;
    const std::vector<stdfs::path> files = createUniqueFiles(directory, prefix, {suffix}, covers, error);
    if (files.empty())
        return {};
    onSignal = std::move(covers.front());
    return files.front();
}

std::vector<stdfs::path> createUniqueFiles(const stdfs::path& directory, const std::string& prefix,
                                           const std::vector<std::string>& suffixes,
                                           std::vector<FileRemovalOnSignal>& onSignal, std::error_code& error)
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    const FileRemovalOnSignal::Writing writing;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char tag[40];
        std::snprintf(tag, sizeof tag, "%ld-%012llx", static_cast<long>(::getpid()),
                      static_cast<unsigned long long>(generator() & 0xffffffffffffULL));
        std::vector<stdfs::path> created;
        std::vector<FileRemovalOnSignal> covers;
        int failure = 0;
        for (const std::string& suffix : suffixes) {
            const stdfs::path candidate = directory / path::fromUtf8(prefix + tag + suffix);
            // Covered before it exists. A name found taken can only be this
            // process's own (the tag holds its id), so covering it for that
            // instant removes no other program's file.
            FileRemovalOnSignal cover(path::toUtf8(candidate));
            const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                failure = errno;
                break;
            }
            ::close(fd);
            created.push_back(candidate);
            covers.push_back(std::move(cover));
        }
        if (failure == 0) {
            error.clear();
            onSignal = std::move(covers);
            return created;
        }
        for (const stdfs::path& file : created) {
            std::error_code ignored;
            stdfs::remove(file, ignored);
        }
        if (failure != EEXIST) {
            error = std::error_code(failure, std::generic_category());
            return {};
        }
    }
    error = std::make_error_code(std::errc::file_exists);
    return {};
}

bool isNiftiFile(const stdfs::path& path)
{
    const std::string extension = path::toLower(path::toUtf8(path.extension()));
    if (extension == ".nii")
        return true;
    if (extension != ".gz")
        return false;
    return path::toLower(path::toUtf8(path.stem().extension())) == ".nii";
}

std::string baseNameFromNifti(const stdfs::path& path)
{
    const stdfs::path stem = path.stem();
    if (path.extension() == ".gz" && stem.extension() == ".nii")
        return path::toUtf8(stem.stem());
    return path::toUtf8(stem);
}

bool isBidsPetNiftiFile(const stdfs::path& path)
{
    if (!isNiftiFile(path))
        return false;
    const stdfs::path parent = path.parent_path();
    const bool inPetDirectory = std::any_of(parent.begin(), parent.end(), [](const stdfs::path& component) {
        return path::toLower(path::toUtf8(component)) == "pet";
    });
    if (!inPetDirectory)
        return false;
    const std::string base = baseNameFromNifti(path);
    static const std::string kPrefix = "sub-";
    static const std::string kSuffix = "_pet";
    return base.size() >= kSuffix.size() && base.compare(0, kPrefix.size(), kPrefix) == 0 &&
           base.compare(base.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

std::string buildOutputPath(const stdfs::path& inputFile, const stdfs::path& outputDirectory, const std::string& suffix)
{
    return path::toUtf8(outputDirectory / path::fromUtf8(baseNameFromNifti(inputFile) + suffix));
}

std::vector<stdfs::path> collectNiftiFiles(const stdfs::path& directory)
{
    std::vector<stdfs::path> files;
    if (!stdfs::exists(directory))
        return files;
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(directory)) {
        if (isNiftiFile(entry.path()) && isCandidateFile(entry))
            files.push_back(entry.path());
    }
    return sorted(std::move(files));
}

std::vector<stdfs::path> collectBidsPetNiftiFiles(const stdfs::path& root, const std::string& pattern)
{
    std::vector<stdfs::path> files;
    if (!stdfs::exists(root))
        return files;
    const std::regex expression(pattern, std::regex::ECMAScript);
    for (const stdfs::directory_entry& entry : stdfs::recursive_directory_iterator(root)) {
        if (!isBidsPetNiftiFile(entry.path()) || !isCandidateFile(entry))
            continue;
        // A link that cannot be resolved is named by its own path.
        std::error_code unresolved;
        stdfs::path relativePath = stdfs::relative(entry.path(), root, unresolved);
        if (unresolved)
            relativePath = entry.path().lexically_relative(root);
        const std::string relative = path::toUtf8(relativePath);
        const std::string fileName = path::toUtf8(entry.path().filename());
        const std::string base = baseNameFromNifti(entry.path());
        if (std::regex_search(relative, expression) || std::regex_search(fileName, expression) ||
            std::regex_search(base, expression))
            files.push_back(entry.path());
    }
    return sorted(std::move(files));
}

std::vector<stdfs::path> collectInputNiftiFiles(const stdfs::path& inputDirectory, const std::string& pattern)
{
    if (pattern.empty())
        return collectNiftiFiles(inputDirectory);
    return collectBidsPetNiftiFiles(inputDirectory, pattern);
}
}  // namespace Common::fs
