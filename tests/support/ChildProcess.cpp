/*
 * Lets a test run code in a forked child and put that child under conditions that are hard to
 * undo: a file size limit that ends in a stop signal, a tiny disk, or a missing system call. The
 * setup functions change the calling process itself, so they belong inside the body given to
 * waitStatusOfChild, before the code under test.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace TestSupport {
namespace {
// A signal handler receives no argument of its own, so the signal to send reaches it through this
// variable.
volatile sig_atomic_t stopSignalToSend = 0;

extern "C" void sendStopSignal(int)
{
    ::raise(stopSignalToSend);
}

// The id map files take their content in one write, so a short write counts as failure.
bool writeText(const char* file, const std::string& text)
{
    const int descriptor = ::open(file, O_WRONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(descriptor) == 0 && written;
}

// A mount namespace of this process's own: as root directly, else inside a
// user namespace where this user stands for root.
bool ownMountNamespace()
{
    if (::unshare(CLONE_NEWNS) == 0)
        return true;
    // Read before the user namespace exists: inside it, the ids show as the overflow id until the
    // maps are written. User 1000 gives the line "0 1000 1".
    const std::string user = std::to_string(::getuid());
    const std::string group = std::to_string(::getgid());
    // The order matters: without privileges the kernel refuses gid_map until setgroups is denied.
    return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 && writeText("/proc/self/setgroups", "deny") &&
           writeText("/proc/self/uid_map", "0 " + user + " 1") && writeText("/proc/self/gid_map", "0 " + group + " 1");
}
}  // namespace

int waitStatusOfChild(const std::function<void()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The child never goes back into the test that forked it.
        try {
            body();
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

void stopSignalOnWritePast(rlim_t bytes, int stopSignal)
{
    ::signal(stopSignal, SIG_DFL);
    // Set before the SIGXFSZ handler is installed, so that the handler can't raise a stale 0.
    stopSignalToSend = stopSignal;
    ::signal(SIGXFSZ, sendStopSignal);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The hard limit read above is kept; the soft one is what triggers SIGXFSZ.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

bool mountSmallDisk(const std::filesystem::path& folder, unsigned long bytes)
{
    // Private, so that the mount stays in this process's namespace.
    return ownMountNamespace() && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(bytes)).c_str()) == 0;
}

bool withoutRoomReservationCall()
{
    // Loads the call number; on fallocate the jump falls through to the error return, otherwise it
    // skips one instruction to the allow.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(offsetof(seccomp_data, nr))),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fallocate, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // An unprivileged process may install a filter only after giving up new privileges.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

}  // namespace TestSupport
