#include "common/FileRemovalOnSignal.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <utility>

namespace Common::fs {
namespace {

constexpr int kSlots = 16;
constexpr int kSignals[] = {SIGTERM, SIGINT};
constexpr int kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);

// Everything the handler reads is written before the handler can see it:
// a path before its slot is marked in use, the earlier actions before the
// handler is installed. The handler calls only unlink, sigaction and raise.
struct Slot {
    char path[PATH_MAX];
    std::atomic<bool> inUse;
};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the flags");
Slot slots[kSlots];
struct sigaction previous[kSignalCount];
bool installed[kSignalCount];
int slotsInUse = 0;
std::mutex guard;

extern "C" void removeFilesThenEnd(int signalNumber)
{
    for (Slot& slot : slots) {
        if (slot.inUse.load(std::memory_order_acquire)) {
            ::unlink(slot.path);
        }
    }
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] == signalNumber) {
            // The earlier action takes the signal once this handler returns.
            ::sigaction(signalNumber, &previous[i], nullptr);
        }
    }
    ::raise(signalNumber);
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

}  // namespace

FileRemovalOnSignal::FileRemovalOnSignal(const std::string& path)
{
    if (path.empty() || path.size() >= PATH_MAX) {
        return;
    }
    const std::lock_guard<std::mutex> lock(guard);
    for (int i = 0; i < kSlots; ++i) {
        if (!slots[i].inUse.load(std::memory_order_relaxed)) {
            std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
            slots[i].inUse.store(true, std::memory_order_release);
            slot = i;
            if (++slotsInUse == 1) {
                installHandlers();
            }
            return;
        }
    }
}

FileRemovalOnSignal::~FileRemovalOnSignal()
{
    release();
}

FileRemovalOnSignal::FileRemovalOnSignal(FileRemovalOnSignal&& other) noexcept : slot(std::exchange(other.slot, -1)) {}

FileRemovalOnSignal& FileRemovalOnSignal::operator=(FileRemovalOnSignal&& other) noexcept
{
    if (this != &other) {
        release();
        slot = std::exchange(other.slot, -1);
    }
    return *this;
}

void FileRemovalOnSignal::release() noexcept
{
    if (slot < 0) {
        return;
    }
    const std::lock_guard<std::mutex> lock(guard);
    if (--slotsInUse == 0) {
        restoreHandlers();
    }
    slots[slot].inUse.store(false, std::memory_order_release);
    slot = -1;
}
}  // namespace Common::fs
