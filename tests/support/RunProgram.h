#pragma once

#include <string>
#include <vector>

namespace TestSupport {

struct ProgramOutput {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built RIDIzove executable with the given arguments (the program
// word is added) in the given working directory, capturing both streams.
ProgramOutput runRidizove(const std::vector<std::string>& arguments, const std::string& workingDirectory = "");

// Runs the built RIDIzove executable as runRidizove does, but with its standard
// output on /dev/full, where every write fails as on a full disk; `out` stays
// empty.
ProgramOutput runRidizoveWithFullStandardOutput(const std::vector<std::string>& arguments,
                                                const std::string& workingDirectory = "");

// Runs any program; arguments[0] is the program word as it will be seen.
ProgramOutput runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory = "");

}  // namespace TestSupport
