#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <functional>

namespace TestSupport {

// Runs `body` in a forked child of this process, which exits with status 0
// when the body returns and 2 when it throws; returns the child's wait status.
int waitStatusOfChild(const std::function<void()>& body);

// For a child process: the first write that takes a file of the process past
// `bytes` sends the process `stopSignal` (SIGTERM, SIGINT or SIGHUP), as a
// user's or the system's stop arrives while a file is being written; the
// stop signal's action is made the default one first.
void stopSignalOnWritePast(rlim_t bytes, int stopSignal);

// For a child process: mounts, in a mount namespace of the child's own, an
// empty file system of `bytes` at the folder, where a write beyond them fails
// as on a full disk ("No space left on device"). False where the system lets
// the process make no such mount.
bool mountSmallDisk(const std::filesystem::path& folder, unsigned long bytes);

// For a child process: the system call that reserves room in a file
// (fallocate) fails from now on as on file systems that have none (some
// network and FUSE ones: EOPNOTSUPP), so that the C library's posix_fallocate
// reserves the room itself, block by block. False where the system lets the
// process set no such filter.
bool withoutRoomReservationCall();

}  // namespace TestSupport
