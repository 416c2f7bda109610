#pragma once

#include "common/FileRemovalOnSignal.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace Common::fs {
// An output folder that is missing and cannot be created; its text is
// "Cannot create the output folder " + the folder + " (" + the system's
// reason + ")".
class OutputFolderError : public std::runtime_error {
public:
    OutputFolderError(const std::filesystem::path& folder, const std::error_code& reason);
};

// True when the file's directory exists or was created, with its parents;
// false when it exists as something else. A directory that cannot be created
// (below a file, on a read-only disk, where the system refuses new entries)
// raises OutputFolderError.
bool ensureParentDirectory(const std::string& filePath);
bool ensureDirectory(const std::filesystem::path& directory);

// ensureDirectory for a command's output folder before its work begins; an
// empty path names the current folder. False after one line on standard
// error: "[" + label + notFolderText when the folder exists as something
// else; "[" + label + "] Processing failed: " + the OutputFolderError's text
// when it cannot be created.
bool prepareOutputFolder(const std::string& label, const std::filesystem::path& folder,
                         const std::string& notFolderText);
// prepareOutputFolder for the folder a file is written in.
bool prepareFolderOf(const std::string& label, const std::string& filePath, const std::string& notFolderText);

// True for a missing path and for a non-directory too.
bool isDirectoryEmpty(const std::filesystem::path& directory);

// Whether the two paths name the same file once links are resolved: the same
// existing file however it is reached (a symbolic or a hard link included),
// or, when one of them does not exist yet, the same place (symbolic links,
// a dangling one at the end included, resolved). An empty path names no file.
bool sameFile(const std::string& a, const std::string& b);

// Every name through which the path reaches its file, link by link: the path
// as given, each symbolic link met on the way (a folder of the path or the
// file itself, and again in what a link points to, hop by hop), each named in
// a folder reached without links, and last the place the path leads to
// (absolute, without links; a missing rest as written). Replacing any of
// them changes what the path reads. A path that cannot be examined gives
// itself alone; an empty path gives none.
std::vector<std::string> namesReaching(const std::string& path);

// The name that a file moved into place at the path (written under a
// temporary name, then renamed) replaces: the path's folder followed link by
// link as namesReaching does, joined with the path's own last name, which is
// not followed: a link there is replaced itself, never written through. A
// path that cannot be examined gives itself.
std::string replacedName(const std::string& path);

// How a file written whole (an image, a table) reaches the name it is given.
// A regular file, a symbolic link or no file at all under the name: the new
// content is written under a temporary name beside it and moved over the
// name once whole, so that a link under the name is replaced itself and the
// file it led to is left as it was. A name under /dev or /proc, or one whose
// links lead there (/dev/stdout, /proc/self/fd/3), and a FIFO, a device or a
// socket, are written into as a stream and never replaced: they are the
// system's names for places that are no file of the user's. A directory can
// be neither.
enum class WholeFileWrite { replaced, writtenInto, directory };
WholeFileWrite wholeFileWriteAt(const std::filesystem::path& target);

// Gives `replacement` (a file of this run's, about to be moved over `earlier`)
// the permission bits of the file that stands under `earlier` (reached
// through links), so that a file a run replaces keeps the mode its owner gave
// it; a new file keeps the usual one. Where the file system keeps no modes
// of its own (some network and FAT disks), the file keeps what it gets.
void keepPermissionsOf(const std::filesystem::path& earlier, const std::filesystem::path& replacement);

// Creates, exclusively, a new empty file directory/(prefix + tag + suffix),
// where the tag (process id and random digits) makes the name one that no
// other writer, in this process or another, is using; the file's mode is the
// usual one for new files. The file is covered by `onSignal` from before it
// exists, so that a stop signal removes it for as long as the caller keeps
// that object. Returns its path; on failure an empty path and the reason in
// `error`.
std::filesystem::path createUniqueFile(const std::filesystem::path& directory, const std::string& prefix,
                                       const std::string& suffix, FileRemovalOnSignal& onSignal,
                                       std::error_code& error);
// The same for several files that share one tag, one per suffix (a NIfTI
// header and its image file): all of them are created, or none; `onSignal`
// gets one object per file.
std::vector<std::filesystem::path> createUniqueFiles(const std::filesystem::path& directory, const std::string& prefix,
                                                     const std::vector<std::string>& suffixes,
                                                     std::vector<FileRemovalOnSignal>& onSignal,
                                                     std::error_code& error);

// ".nii" or ".nii.gz" in any case; by name only.
bool isNiftiFile(const std::filesystem::path& path);
// File name without ".nii.gz" (lower case only) or else without its extension.
std::string baseNameFromNifti(const std::filesystem::path& path);
// NIfTI file below a "pet" directory (any case) named sub-*_pet.
bool isBidsPetNiftiFile(const std::filesystem::path& path);
// outputDirectory / (base name of the input + suffix).
std::string buildOutputPath(const std::filesystem::path& inputFile, const std::filesystem::path& outputDirectory,
                            const std::string& suffix);

// NIfTI files directly in the directory, sorted; empty when it is missing.
std::vector<std::filesystem::path> collectNiftiFiles(const std::filesystem::path& directory);
// PET-BIDS PET files anywhere below the root whose relative path, file name or
// base name contains a match of the ECMAScript pattern; sorted. Invalid
// patterns raise std::regex_error.
std::vector<std::filesystem::path> collectBidsPetNiftiFiles(const std::filesystem::path& root,
                                                            const std::string& pattern);
// The batch entry: empty pattern gives collectNiftiFiles, else the BIDS walk.
std::vector<std::filesystem::path> collectInputNiftiFiles(const std::filesystem::path& inputDirectory,
                                                          const std::string& pattern);
}  // namespace Common::fs
