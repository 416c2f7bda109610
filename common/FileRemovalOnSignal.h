#pragma once

#include <string>

namespace Common::fs {
// Removes a file of this process when SIGTERM or SIGINT ends the process
// while the object lives, then lets the signal end the process as it would
// have (the exit status tells the signal). The actions for those signals are
// changed only while at least one such object lives (never where a signal is
// ignored) and restored after the last one ends. At most 16 files are covered
// at once; later ones are not. An empty object covers no file.
class FileRemovalOnSignal {
public:
    FileRemovalOnSignal() = default;
    explicit FileRemovalOnSignal(const std::string& path);
    ~FileRemovalOnSignal();
    FileRemovalOnSignal(FileRemovalOnSignal&& other) noexcept;
    FileRemovalOnSignal& operator=(FileRemovalOnSignal&& other) noexcept;
    FileRemovalOnSignal(const FileRemovalOnSignal&) = delete;
    FileRemovalOnSignal& operator=(const FileRemovalOnSignal&) = delete;

private:
    void release() noexcept;

    int slot = -1;
};
}  // namespace Common::fs
