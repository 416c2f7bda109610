#pragma once

#include "support/RunningProgram.h"
#include "support/TemporaryDirectory.h"

#include <string>
#include <vector>

namespace TestSupport {

// The built RIDIzove executable copied into a temporary directory with the
// named files of its data kit (paths below the executable's directory). A run
// of the copy resolves its built-in and configured files, and a --config name
// it looks up beside the executable, in the copy's directory. A test that
// points an output at a kit file runs the copy: a run that wrongly writes over
// the file damages the copy, never the kit that other tests and later runs
// read.
class KitCopy {
public:
    explicit KitCopy(const std::vector<std::string>& kitFiles);

    // The copy's directory, as the program sees its own directory.
    const std::string& directory() const { return root; }
    // A path below the copy's directory.
    std::string file(const std::string& relative) const { return root + "/" + relative; }
    // The copied executable.
    std::string executable() const;
    // Runs the copied executable as runRidizove runs the built one.
    ProgramOutput run(const std::vector<std::string>& arguments, const std::string& workingDirectory = "") const;
    // The copied kit files whose bytes now differ from the kit's, or that are
    // gone.
    std::vector<std::string> changedFiles() const;

private:
    TemporaryDirectory scratch;
    std::string root;
    std::vector<std::string> files;
};

}  // namespace TestSupport
