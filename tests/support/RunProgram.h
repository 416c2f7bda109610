#pragma once

#include "support/RunningProgram.h"

#include <string>
#include <vector>

namespace TestSupport {

// Runs the built RIDIzove executable with the given arguments (the program
// word is added) in the given working directory, capturing both streams. A run
// longer than the timeout is killed and throws std::runtime_error naming the
// command line.
ProgramOutput runRidizove(const std::vector<std::string>& arguments, const std::string& workingDirectory = "",
                          std::chrono::milliseconds timeout = defaultProgramTimeout());

// Runs the built RIDIzove executable as runRidizove does, but with its standard
// output on /dev/full, where every write fails as on a full disk; `out` stays
// empty.
ProgramOutput runRidizoveWithFullStandardOutput(const std::vector<std::string>& arguments,
                                                const std::string& workingDirectory = "");

// Runs any program; arguments[0] is the program word as it will be seen.
ProgramOutput runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory = "",
                         std::chrono::milliseconds timeout = defaultProgramTimeout());

// Starts the built RIDIzove executable without waiting for it.
RunningProgram startRidizove(const std::vector<std::string>& arguments, const std::string& workingDirectory = "");

}  // namespace TestSupport
