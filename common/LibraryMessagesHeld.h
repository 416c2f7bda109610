#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <shared_mutex>

namespace Common::nifti {
// The NIfTI library reports a short write (a full disk) on its own, in a line
// of its own words on C's standard error stream ("** ERROR: NWAD: wrote only
// ..."), and no setting of its quiets that. While an object lives, what is
// printed there is held back: shown when the object ends, or dropped when
// drop() was called (after a failed write, which the program tells in its own
// line). std::cerr is not held.
//
// Holding points C's `stderr` at a stream in memory, so no other thread may
// use `stderr` meanwhile: one object lives at a time (another one waits), and
// code that prints to C's stderr, or calls into the NIfTI library, outside a
// hold does so under printing(), which waits for a hold to end and keeps one
// from starting. A thread that holds printing() makes no object itself.
class LibraryMessagesHeld {
public:
    LibraryMessagesHeld();
    ~LibraryMessagesHeld();
    LibraryMessagesHeld(const LibraryMessagesHeld&) = delete;
    LibraryMessagesHeld& operator=(const LibraryMessagesHeld&) = delete;

    void drop() { dropped = true; }

    // Shared among the threads that use C's stderr outside a hold.
    static std::shared_lock<std::shared_mutex> printing();

private:
    std::unique_lock<std::shared_mutex> alone;
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* held = nullptr;
    std::FILE* shown = nullptr;
    bool dropped = false;
};
}  // namespace Common::nifti
