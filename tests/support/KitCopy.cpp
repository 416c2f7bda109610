/*
 * Builds a scratch tree holding the built executable and the named kit files, runs the program
 * from that tree, and compares the copies with the kit on request. The constructor lays out
 * everything that the later calls read.
 */
#include "support/KitCopy.h"

#include "support/RunProgram.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace TestSupport {
namespace {

namespace stdfs = std::filesystem;

// The whole content of a file; empty when it cannot be read.
std::string bytesOf(const stdfs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The member scratch is declared before root, so the directory already exists when canonical
// resolves symbolic links in its path; canonical throws on a missing path.
KitCopy::KitCopy(const std::vector<std::string>& kitFiles)
    : root(stdfs::canonical(scratch.path()).string()), files(kitFiles)
{
    const stdfs::path kit = RIDIZOVE_RUNTIME_DIR;
    stdfs::copy_file(RIDIZOVE_EXECUTABLE, executable());
    for (const auto& relative : files) {
        const stdfs::path target = stdfs::path(root) / relative;
        stdfs::create_directories(target.parent_path());
        stdfs::copy_file(kit / relative, target);
    }
}

ProgramOutput KitCopy::run(const std::vector<std::string>& arguments, const std::string& workingDirectory) const
{
    std::vector<std::string> words{executable()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(executable(), words, workingDirectory);
}

std::string KitCopy::executable() const
{
    return file(stdfs::path(RIDIZOVE_EXECUTABLE).filename().string());
}

std::vector<std::string> KitCopy::changedFiles() const
{
    const stdfs::path kit = RIDIZOVE_RUNTIME_DIR;
    std::vector<std::string> changed;
    for (const auto& relative : files) {
        const stdfs::path copy = stdfs::path(root) / relative;
        // symlink_status does not follow links, so a copy replaced by a link counts as changed
        // even if the linked bytes match.
        if (!stdfs::is_regular_file(stdfs::symlink_status(copy)) || bytesOf(copy) != bytesOf(kit / relative)) {
            changed.push_back(relative);
        }
    }
    return changed;
}

}  // namespace TestSupport
