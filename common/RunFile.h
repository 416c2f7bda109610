#pragma once

#include <string>
#include <vector>

namespace Common::fs {

// A file a run reads or writes, with the words that name it in messages
// ("input path", "output path", "brain mask path").
struct RunFile {
    std::string role;
    std::string path;  // empty: the run has no such file
};

// The files every image command reads that its user names: the --input
// image and the --config file.
std::vector<RunFile> namedInputs(const std::string& inputPath, const std::string& configPath);

// Empty when every output of a run names a file of its own. Otherwise, for
// the first output (in the given order) that names the same file (sameFile)
// as an input or an earlier output: "The " + its role + " must differ from
// the " + the other's role + ": " + its path.
std::string overwriteRefusal(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs);

// Whether the run may write its outputs: false, after "[" + label +
// "] Processing failed: " and the refusal on standard error, when one of
// them would replace an input (a scan cannot be made again) or another
// output of the run. Meant to run before anything is read or written.
bool outputsReplaceNothing(const std::string& label, const std::vector<RunFile>& inputs,
                           const std::vector<RunFile>& outputs);

}  // namespace Common::fs
