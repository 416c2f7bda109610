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
// which it exists uncovered, and created (or opened by name, as a writer
// does) only while a Writing object lives on the thread. An empty object
// covers no file.
//
// A signal that ends the process this way ends it with nothing reported for
// the work it cut short: the thread that takes it marks the process as
// stopping before it removes a file, and whatever fails on another thread
// because its file went away waits in holdIfStopping() for the end instead of
// telling a failure that is none.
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

    // While one lives, the thread may create covered files or open them by
    // name: a stop signal waits for every such object of the other threads
    // to end (a few seconds at most) before it removes the covered files, so
    // that no file made in the meantime is left behind; a second stop signal
    // in that time ends the process at once. A thread that starts one while
    // a stop signal is ending the process waits for the end instead. Objects
    // nest.
    class Writing {
    public:
        Writing();
        ~Writing();
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
    };

    // Returns at once, unless a stop signal is ending the process and
    // removing its covered files: then the calling thread waits for the end.
    // Called before a failure is reported, since the failure may be the
    // removal's doing.
    static void holdIfStopping();

private:
    void release() noexcept;

    Entry* entry = nullptr;
};
}  // namespace Common::fs
