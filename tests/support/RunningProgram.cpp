#include "support/RunningProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace TestSupport {
namespace {

// A minute less than ctest gives the test: a hang fails the test with the
// command line before ctest stops it with nothing said. The slowest runs (the
// 4-D adni-pet-core demo with every level, the motion correction of the kit's
// series) take under half a minute on an idle machine, but ten times longer
// where the suite shares two cores with other work.
constexpr std::chrono::seconds kDefaultTimeout{RIDIZOVE_TEST_TIMEOUT_SECONDS - 60};

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string lastPart(const std::string& text)
{
    constexpr std::size_t kShown = 2000;
    return text.size() <= kShown ? text : "..." + text.substr(text.size() - kShown);
}

}  // namespace

std::chrono::seconds defaultProgramTimeout()
{
    return kDefaultTimeout;
}

RunningProgram::RunningProgram(const std::string& executable, const std::vector<std::string>& arguments,
                               const std::string& workingDirectory)
{
    commandLine = executable;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        commandLine += " " + arguments[i];
    }
    char pattern[] = "/tmp/ridizove_run_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    captureDir = made;
    const std::string outPath = (captureDir / "stdout").string();
    const std::string errPath = (captureDir / "stderr").string();
    std::vector<char*> argv;
    for (const auto& word : arguments) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);

    pid = fork();
    if (pid < 0) {
        std::filesystem::remove_all(captureDir);
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = open("/dev/null", O_RDONLY);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        dup2(in, STDIN_FILENO);
        if (!workingDirectory.empty() && chdir(workingDirectory.c_str()) != 0) {
            _exit(126);
        }
        // The program starts as from a terminal, whatever the test runner
        // ignores or blocks: SIGINT and SIGTERM end it unless it says otherwise.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        for (const int number : {SIGINT, SIGTERM}) {
            signal(number, SIG_DFL);
            sigaddset(&stopSignals, number);
        }
        sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
        // A program that crashes fails its test at once, without a core dump:
        // where dumps go to a handler program, a slow one would hold the test
        // until the runner kills it, with nothing said. A limit of one byte
        // stops both kinds of dump (zero does not stop a handler's).
        const struct rlimit noCore {
            1, 1
        };
        setrlimit(RLIMIT_CORE, &noCore);
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
}

RunningProgram::~RunningProgram()
{
    killAndReap();
    std::error_code ignored;
    std::filesystem::remove_all(captureDir, ignored);
}

void RunningProgram::killAndReap() noexcept
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        pid = -1;
    }
}

ProgramOutput RunningProgram::finish(std::chrono::milliseconds timeout)
{
    if (pid <= 0) {
        throw std::logic_error("the program has already finished: " + commandLine);
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::milliseconds(1);
    int status = 0;
    while (true) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid) {
            break;
        }
        if (ended < 0 && errno != EINTR) {
            throw std::runtime_error("cannot wait for " + commandLine);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const auto seconds = std::chrono::duration<double>(timeout).count();
            // Said at once, so that the test's own output shows it even when
            // the program is slow to end after the kill.
            std::cerr << "killing after " << seconds << " s: " << commandLine << std::endl;
            killAndReap();
            throw std::runtime_error("killed after " + std::to_string(seconds) + " s without finishing: " +
                                     commandLine + "\nits output so far:\n" + lastPart(readAll(captureDir / "stdout")) +
                                     "\nits errors so far:\n" + lastPart(readAll(captureDir / "stderr")));
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    pid = -1;

    ProgramOutput result;
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.exitCode = 128 + result.signal;
    } else {
        result.exitCode = WEXITSTATUS(status);
    }
    result.out = readAll(captureDir / "stdout");
    result.err = readAll(captureDir / "stderr");
    return result;
}

}  // namespace TestSupport
