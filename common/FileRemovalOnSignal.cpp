#include "common/FileRemovalOnSignal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

namespace Common::fs {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// What an entry holds. Objects move an entry from free to covering and back;
// a handler moves it from covering to removing, after which the entry is the
// handlers': its path is never written again, so that a handler never reads a
// path half replaced by another thread's.
enum EntryState : int { kFree, kCovering, kRemoving };
}  // namespace

// The covered files are a list the handler walks without a lock while other
// threads add to it: entries are made as needed, published whole (path,
// state and link written before the entry is put at the head) and never
// freed; a free entry is taken again.
struct FileRemovalOnSignal::Entry {
    char path[PATH_MAX];
    std::atomic<int> state{kFree};
    Entry* next = nullptr;
};

namespace {
using Entry = FileRemovalOnSignal::Entry;

static_assert(std::atomic<int>::is_always_lock_free, "the handler changes the states");
static_assert(std::atomic<Entry*>::is_always_lock_free, "the handler reads the list");
std::atomic<Entry*> entries{nullptr};

// Written under `guard`, before the handler is installed; the handler reads
// them. The handler calls only unlink, sigaction and raise.
struct sigaction previous[kSignalCount];
bool installed[kSignalCount];
int covering = 0;
std::mutex guard;

extern "C" void removeFilesThenEnd(int signalNumber)
{
    const int savedErrno = errno;
    for (Entry* entry = entries.load(std::memory_order_acquire); entry != nullptr; entry = entry->next) {
        // An entry another thread's handler has taken is removed here too:
        // whichever handler ends the process first, no file is left.
        int state = kCovering;
        if (entry->state.compare_exchange_strong(state, kRemoving, std::memory_order_acq_rel) || state == kRemoving) {
            ::unlink(entry->path);
        }
    }
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signalNumber) {
            // The earlier action takes the signal once this handler returns.
            ::sigaction(signalNumber, &previous[i], nullptr);
        }
    }
    ::raise(signalNumber);
    errno = savedErrno;
}

void installHandlers()
{
    struct sigaction action {};
    action.sa_handler = removeFilesThenEnd;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) {
        sigaddset(&action.sa_mask, number);
    }
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        installed[i] = false;
        if (::sigaction(kSignals[i], nullptr, &previous[i]) != 0 || previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

void restoreHandlers()
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (installed[i]) {
            ::sigaction(kSignals[i], &previous[i], nullptr);
            installed[i] = false;
        }
    }
}

// A free entry holding the path, covering it; called under `guard`, which
// keeps other objects from taking the same entry.
Entry* coveringEntry(const std::string& path)
{
    Entry* entry = entries.load(std::memory_order_acquire);
    while (entry != nullptr && entry->state.load(std::memory_order_acquire) != kFree) {
        entry = entry->next;
    }
    const bool made = entry == nullptr;
    if (made) {
        entry = new Entry;
    }
    std::memcpy(entry->path, path.c_str(), path.size() + 1);
    entry->state.store(kCovering, std::memory_order_release);
    if (made) {
        entry->next = entries.load(std::memory_order_relaxed);
        entries.store(entry, std::memory_order_release);
    }
    return entry;
}

}  // namespace

FileRemovalOnSignal::FileRemovalOnSignal(const std::string& path)
{
    if (path.empty() || path.size() >= PATH_MAX) {
        return;
    }
    const std::lock_guard<std::mutex> lock(guard);
    entry = coveringEntry(path);
    if (++covering == 1) {
        installHandlers();
    }
}

FileRemovalOnSignal::~FileRemovalOnSignal()
{
    release();
}

FileRemovalOnSignal::FileRemovalOnSignal(FileRemovalOnSignal&& other) noexcept
    : entry(std::exchange(other.entry, nullptr))
{}

FileRemovalOnSignal& FileRemovalOnSignal::operator=(FileRemovalOnSignal&& other) noexcept
{
    if (this != &other) {
        release();
        entry = std::exchange(other.entry, nullptr);
    }
    return *this;
}

void FileRemovalOnSignal::release() noexcept
{
    if (entry == nullptr) {
        return;
    }
    const std::lock_guard<std::mutex> lock(guard);
    if (--covering == 0) {
        restoreHandlers();
    }
    // An entry the handler has taken stays its own.
    int expected = kCovering;
    entry->state.compare_exchange_strong(expected, kFree, std::memory_order_acq_rel);
    entry = nullptr;
}
}  // namespace Common::fs
