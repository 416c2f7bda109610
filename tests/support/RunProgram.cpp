/*
 * Builds argument lists and hands them to RunningProgram. The calls that return output go through
 * runProgram, which waits for the end, while startRidizove gives its caller the running object.
 */
#include "support/RunProgram.h"

namespace TestSupport {
namespace {

std::vector<std::string> ridizoveWords(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{RIDIZOVE_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

}  // namespace

ProgramOutput runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, std::chrono::milliseconds timeout)
{
    // The temporary lives until finish has returned its result by value; its destructor then
    // removes the capture directory.
    return RunningProgram(executable, arguments, workingDirectory).finish(timeout);
}

ProgramOutput runRidizove(const std::vector<std::string>& arguments, const std::string& workingDirectory,
                          std::chrono::milliseconds timeout)
{
    return runProgram(RIDIZOVE_EXECUTABLE, ridizoveWords(arguments), workingDirectory, timeout);
}

RunningProgram startRidizove(const std::vector<std::string>& arguments, const std::string& workingDirectory)
{
    return RunningProgram(RIDIZOVE_EXECUTABLE, ridizoveWords(arguments), workingDirectory);
}

ProgramOutput runRidizoveWithFullStandardOutput(const std::vector<std::string>& arguments,
                                                const std::string& workingDirectory)
{
    // The shell takes the word after the script as $0 and the rest as "$@", so arguments arrive
    // unsplit; exec keeps the process id, so a timeout kill hits the program itself.
    std::vector<std::string> words{"sh", "-c", "exec \"$0\" \"$@\" >/dev/full", RIDIZOVE_EXECUTABLE};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return runProgram("/bin/sh", words, workingDirectory);
}

}  // namespace TestSupport
