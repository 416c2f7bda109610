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
    // A file the run writes only to be looked at (a debug image), moved into
    // place under its name: it changes what a name leads to only by replacing
    // that name itself (movedIntoPlaceChanges), and another such file of the
    // run, which an earlier run may have left under its name, is no reason to
    // refuse it: that one is replaced too, linked to it or not.
    bool scratch = false;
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

// The first of `files` that writing `written` would replace: whose image it
// names (sameImage), or one of the names, link by link, that the file is
// reached by (namesReaching); for a scratch file, the first whose way it
// changes (movedIntoPlaceChanges), other scratch files aside. Null when none.
const RunFile* sameImageIn(const RunFile& written, const std::vector<RunFile>& files);

// Whether moving a new file into place at `path` changes what `file` (or a
// file of its image) leads to: the name it replaces (replacedName) is one
// that `file` is reached by, link by link (namesReaching: the file itself, a
// link on the way, a linked folder among them), or another name of the file
// (a hard link). A link under its name that `file` is not reached through is
// replaced, and `file` is left as it was.
bool movedIntoPlaceChanges(const std::string& path, const std::string& file);

}  // namespace Common::fs
