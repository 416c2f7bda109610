#include "common/FileRemovalOnSignal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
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

// Set by a handler whose signal ends the process, before it removes a file;
// never cleared, since the process ends.
std::atomic<bool> stopping{false};
// The threads with a Writing object alive that are not held in a handler, and
// on this thread how deep the objects nest. A handler on a writing thread
// takes that thread off the count (it does nothing more before the process
// ends), so that two handlers never wait for each other. The stop signals
// are blocked while a thread changes both, so that its handler never finds
// them apart.
std::atomic<int> writers{0};
__attribute__((tls_model("initial-exec"))) thread_local int writingDepth = 0;
// How long a handler waits for the writers: long enough for a writer to have
// its files made, short enough that a stop is never kept waiting long.
constexpr long kWriterWaitMilliseconds = 3000;

static_assert(std::atomic<bool>::is_always_lock_free, "the handler sets the stop");

// Written under `guard`, before the handler is installed; the handler reads
// them. The handler calls only unlink, sigaction, raise, clock_gettime and
// poll.
struct sigaction previous[kSignalCount];
bool installed[kSignalCount];
int covering = 0;
std::mutex guard;

long millisecondsNow()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

[[noreturn]] void waitForTheEnd()
{
    for (;;) {
        ::pause();
    }
}

// The signal's earlier action, which takes it once the handler returns, ends
// the process.
bool endsTheProcess(int signalNumber)
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signalNumber) {
            return (previous[i].sa_flags & SA_SIGINFO) == 0 && previous[i].sa_handler == SIG_DFL;
        }
    }
    return false;
}

// Called only from the handler: async-signal-safe (atomics, clock_gettime,
// poll).
void waitForWriters()
{
    const long deadline = millisecondsNow() + kWriterWaitMilliseconds;
    while (writers.load() > 0 && millisecondsNow() < deadline) {
        ::poll(nullptr, 0, 1);
    }
}

extern "C" void removeFilesThenEnd(int signalNumber)
{
    const int savedErrno = errno;
    if (endsTheProcess(signalNumber)) {
        if (writingDepth > 0) {
            writers.fetch_sub(1);
        }
        // A second stop (a second Ctrl-C) ends the process at once: the
        // first one is already waiting for the writers.
        if (!stopping.exchange(true)) {
            waitForWriters();
        }
    }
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

namespace {
// The count and this thread's depth change together, with the stop signals
// blocked on this thread, so that a handler here finds them in step.
void changeWritingDepth(int change)
{
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (const int number : kSignals) {
        sigaddset(&stops, number);
    }
    ::pthread_sigmask(SIG_BLOCK, &stops, &before);
    const int depth = writingDepth + change;
    if (writingDepth == 0 && depth > 0) {
        writers.fetch_add(1);
    } else if (writingDepth > 0 && depth == 0) {
        writers.fetch_sub(1);
    }
    writingDepth = depth;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
}  // namespace

FileRemovalOnSignal::Writing::Writing()
{
    // Counted before the stop is looked at: a handler that sets the stop
    // after this thread found none waits for this object to end.
    changeWritingDepth(+1);
    if (stopping.load()) {
        // Nothing more is made here: the handler need not wait for it.
        changeWritingDepth(-1);
        waitForTheEnd();
    }
}

FileRemovalOnSignal::Writing::~Writing()
{
    changeWritingDepth(-1);
}

void FileRemovalOnSignal::holdIfStopping()
{
    if (stopping.load()) {
        waitForTheEnd();
    }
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
