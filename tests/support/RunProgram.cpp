#include "support/RunProgram.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TestSupport {
namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

ProgramOutput runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory)
{
    char pattern[] = "/tmp/ridizove_run_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    const std::filesystem::path captureDir(made);
    const auto outPath = captureDir / "stdout";
    const auto errPath = captureDir / "stderr";

    const pid_t pid = fork();
    if (pid < 0) {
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
        std::vector<char*> argv;
        for (const auto& word : arguments) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        execv(executable.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);

    ProgramOutput result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readAll(outPath);
    result.err = readAll(errPath);
    std::filesystem::remove_all(captureDir);
    return result;
}

ProgramOutput runRidizove(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    std::vector<std::string> words{RIDIZOVE_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram(RIDIZOVE_EXECUTABLE, words, workingDirectory);
}

ProgramOutput runRidizoveWithFullStandardOutput(const std::vector<std::string>& arguments,
                                                const std::string& workingDirectory)
{
    std::vector<std::string> words{"sh", "-c", "exec \"$0\" \"$@\" >/dev/full", RIDIZOVE_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram("/bin/sh", words, workingDirectory);
}

}  // namespace TestSupport
