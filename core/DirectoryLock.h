#pragma once

#include <filesystem>
#include <system_error>

namespace Pipeline {

// An exclusive advisory lock (flock) on a directory itself, held until the
// object goes: it adds no file to the directory. Two runs that would write
// into one output directory exclude each other this way.
class DirectoryLock {
public:
    explicit DirectoryLock(const std::filesystem::path& directory);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // False when another process holds the lock (or the directory cannot be
    // opened); the reason is then in error().
    bool held() const { return descriptor >= 0; }
    const std::error_code& error() const { return failure; }

private:
    int descriptor = -1;
    std::error_code failure;
};

}  // namespace Pipeline
