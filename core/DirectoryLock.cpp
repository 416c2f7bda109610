/*
 * Takes a non-blocking exclusive flock on the opened directory and stores the descriptor only on
 * success, so a non-negative descriptor means the lock is held.
 */
#include "core/DirectoryLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace Pipeline {

DirectoryLock::DirectoryLock(const std::filesystem::path& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failure = std::error_code(errno, std::generic_category());
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // The error is copied before close, which may change errno.
        failure = std::error_code(errno, std::generic_category());
        ::close(fd);
        return;
    }
    descriptor = fd;
}

DirectoryLock::~DirectoryLock()
{
    if (descriptor >= 0) {
        ::close(descriptor);
    }
}

}  // namespace Pipeline
