#pragma once

#include <string>
#include <vector>

namespace Common::fs {

// A file a run reads or writes, with the words that name it in messages
// ("input path", "output path", "brain mask path", "templates.padded path").
struct RunFile {
    std::string role;
    std::string path;  // empty: the run has no such file
    // An image the user named that the NIfTI writer will write: its name must
    // be one the writer takes (writableImageName).
    bool image = false;
};

// The files every image command reads that its user names: the --input
// image and the --config file.
std::vector<RunFile> namedInputs(const std::string& inputPath, const std::string& configPath);

// Whether an image may be written under this name: a file name that ends in
// ".nii", ".nii.gz" or ".hdr" (a header/image pair), in lower case, after a
// stem of at least one character (".nii" alone, or "out/.nii.gz", has none).
// The NIfTI writer takes these names only, and refuses every other one.
bool writableImageName(const std::string& path);

// The ending that makes the name writable (".nii.gz", ".nii" or ".hdr"); empty
// for a name the writer does not take.
std::string writableImageEnding(const std::string& path);

// The ending that a file name is made of alone, with no stem before it
// (".nii", or ".nii.gz" in "out/.nii.gz"); empty for any other name. Such a
// name is refused as having no stem rather than for its ending.
std::string stemlessImageEnding(const std::string& path);

// Whether the two paths name one image or a file of it: the same file
// (sameFile), or two files of one header/image pair (".hdr" and ".img", either
// of them gzip-compressed), where writing either name writes both files.
bool sameImage(const std::string& a, const std::string& b);

// Empty when every output of a run names a file of its own and can be
// written. Otherwise, for the first output (in the given order) that would
// replace an input or an earlier output (sameImageIn): "The " + its
// role + " must differ from the " + the other's role + ": " + its path; or
// that is an image under a name the writer cannot take: "The " + its role +
// " must end in .nii or .nii.gz (or .hdr for a header/image pair): " + its
// path, or for a name with no stem, "The " + its role + " has no stem before "
// + the ending + ": " + its path.
std::string overwriteRefusal(const std::vector<RunFile>& inputs, const std::vector<RunFile>& outputs);

// The first of `files` that writing `path` would replace: whose image it
// names (sameImage), or one of the names, link by link, that the file is
// reached by (namesReaching); null when none.
const RunFile* sameImageIn(const std::string& path, const std::vector<RunFile>& files);

}  // namespace Common::fs
