#include "core/AtomicFile.h"

#include "common/Filesystem.h"
#include "core/FileReplaceError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <regex>
#include <system_error>

namespace Pipeline {

namespace {

std::error_code systemError(int number)
{
    return number != 0 ? std::error_code(number, std::generic_category()) : make_error_code(std::io_errc::stream);
}

// Writes all of `content` to the open file; 0, or the system's error number
// (EIO where it gave none).
int writeAll(int descriptor, const std::string& content)
{
    for (std::size_t done = 0; done < content.size();) {
        const ssize_t count = ::write(descriptor, content.data() + done, content.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return count < 0 ? errno : EIO;
        }
        done += static_cast<std::size_t>(count);
    }
    return 0;
}

// writeAll, then closes the file; 0, or the first error number.
int writeAndClose(int descriptor, const std::string& content)
{
    const int failure = writeAll(descriptor, content);
    if (::close(descriptor) != 0 && failure == 0) {
        return errno;
    }
    return failure;
}

[[noreturn]] void fail(const std::filesystem::path& temporary, const std::string& message, std::error_code reason,
                       bool madeFile)
{
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw FileReplaceError(message, reason, madeFile);
}

// The descriptor of this process that the name leads to (/dev/stdout,
// /proc/self/fd/3), where it is open for writing; -1 for any other name.
int ownWritableDescriptor(const std::filesystem::path& target)
{
    const std::regex descriptorName("/proc/(self|thread-self|" + std::to_string(::getpid()) + ")/fd/([0-9]+)");
    for (const std::string& name : Common::fs::namesReaching(target.string())) {
        std::smatch match;
        if (!std::regex_match(name, match, descriptorName) || match[2].length() > 9) {
            continue;
        }
        const int descriptor = std::stoi(match[2].str());
        const int flags = ::fcntl(descriptor, F_GETFL);
        return flags >= 0 && (flags & O_ACCMODE) != O_RDONLY ? descriptor : -1;
    }
    return -1;
}

// Written into as a stream (a device, a pipe, a descriptor's name), never
// replaced; a name under /dev that holds no file yet is made there. A
// descriptor of this process takes the content where it stands, after what
// the run has written there already (its own lines, when the table goes to
// standard output): opened anew, its file would be cut back to nothing and
// written again from the start.
void writeInPlace(const std::filesystem::path& target, const std::string& content)
{
    if (const int own = ownWritableDescriptor(target); own >= 0) {
        std::cout.flush();
        std::cerr.flush();
        if (const int failure = writeAll(own, content)) {
            throw FileReplaceError("Failed to write: " + target.string(), systemError(failure), true);
        }
        return;
    }
    const int descriptor = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        throw FileReplaceError("Cannot open for writing: " + target.string(), systemError(errno), false);
    }
    if (const int failure = writeAndClose(descriptor, content)) {
        throw FileReplaceError("Failed to write: " + target.string(), systemError(failure), true);
    }
}

}  // namespace

void replaceFileContents(const std::filesystem::path& target, const std::string& content)
{
    switch (Common::fs::wholeFileWriteAt(target)) {
    case Common::fs::WholeFileWrite::writtenInto: writeInPlace(target, content); return;
    case Common::fs::WholeFileWrite::directory:
        throw FileReplaceError("Cannot open for writing: " + target.string(),
                               std::make_error_code(std::errc::is_a_directory), false);
    case Common::fs::WholeFileWrite::replaced: break;
    }
    // A name of its own, so that two runs writing the same target never write
    // into one temporary file.
    const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
    // A stop signal while it is written removes it.
    const Common::fs::FileRemovalOnSignal::Writing writing;
    Common::fs::FileRemovalOnSignal onSignal;
    std::error_code created;
    const std::filesystem::path temporary =
        Common::fs::createUniqueFile(directory, target.filename().string() + ".", ".tmp", onSignal, created);
    if (created) {
        throw FileReplaceError("Cannot create a temporary file beside " + target.string(), created, false);
    }

    // Opened without O_CREAT: a file a stop signal removed is not made again.
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        fail(temporary, "Cannot open for writing: " + target.string(), systemError(errno), false);
    }
    if (const int failure = writeAndClose(descriptor, content)) {
        fail(temporary, "Failed to write: " + target.string(), systemError(failure), true);
    }

    // Only a temporary file known to be whole may replace the target.
    std::error_code ec;
    const auto written = std::filesystem::file_size(temporary, ec);
    if (ec || written != content.size()) {
        fail(temporary, "Failed to write: " + target.string(), ec ? ec : systemError(0), true);
    }

    Common::fs::keepPermissionsOf(target, temporary);
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        fail(temporary, "Cannot replace " + target.string(), ec, true);
    }
}

}  // namespace Pipeline
