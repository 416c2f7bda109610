#include "support/ChildProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {
namespace {
volatile sig_atomic_t stopSignalToSend = 0;

extern "C" void sendStopSignal(int)
{
    ::raise(stopSignalToSend);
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
    stopSignalToSend = stopSignal;
    ::signal(SIGXFSZ, sendStopSignal);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace TestSupport
