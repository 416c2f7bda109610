#include "core/AtomicFile.h"

#include "common/Filesystem.h"

#include <cerrno>
#include <fstream>
#include <ios>
#include <system_error>

namespace Pipeline {

namespace {

// The system's reason, when there is one, ends the message.
std::error_code lastError()
{
    return errno != 0 ? std::error_code(errno, std::generic_category()) : make_error_code(std::io_errc::stream);
}

[[noreturn]] void fail(const std::filesystem::path& temporary, const std::string& message, std::error_code reason)
{
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::ios_base::failure(message, reason);
}

}  // namespace

void replaceFileContents(const std::filesystem::path& target, const std::string& content)
{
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
        throw std::ios_base::failure("Cannot create a temporary file beside " + target.string(), created);
    }

    errno = 0;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) {
        fail(temporary, "Cannot open for writing: " + temporary.string(), lastError());
    }
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.flush();
    out.close();
    if (out.fail()) {
        fail(temporary, "Failed to write: " + temporary.string(), lastError());
    }

    // Only a temporary file known to be whole may replace the target.
    std::error_code ec;
    const auto written = std::filesystem::file_size(temporary, ec);
    if (ec || written != content.size()) {
        fail(temporary, "Failed to write: " + temporary.string(), make_error_code(std::io_errc::stream));
    }

    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        fail(temporary, "Cannot replace " + target.string(), ec);
    }
}

}  // namespace Pipeline
