#pragma once

#include <string>

namespace Common::fs {
// Removes a file of this process when SIGTERM, SIGINT or SIGHUP ends the
// process while the object lives, then lets the signal end the process as it
// would have (the exit status tells the signal). The actions for those
// signals are changed only while at least one such object lives (never where
// a signal is ignored) and restored after the last one ends. Any number of
// files may be covered at once, from any thread. A file is best covered
// before it is created (see createUniqueFiles), so that no instant passes in
// which it exists uncovered. An empty object covers no file.
class FileRemovalOnSignal {
public:
    FileRemovalOnSignal() = default;
    explicit FileRemovalOnSignal(const std::string& path);
    ~FileRemovalOnSignal();
    FileRemovalOnSignal(FileRemovalOnSignal&& other) noexcept;
    FileRemovalOnSignal& operator=(FileRemovalOnSignal&& other) noexcept;
    FileRemovalOnSignal(const FileRemovalOnSignal&) = delete;
    FileRemovalOnSignal& operator=(const FileRemovalOnSignal&) = delete;

    // Where the handler finds the file's path; defined beside the handler.
    struct Entry;

private:
    void release() noexcept;

    Entry* entry = nullptr;
};
}  // namespace Common::fs
