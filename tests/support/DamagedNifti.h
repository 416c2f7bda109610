#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// Small NIfTI files made byte by byte: sound ones of every kind the readers
// take (NIfTI-1 and NIfTI-2, plain and gzip, 3-D and 4-D), and damaged or odd
// ones that every command must refuse with a message naming the file. The
// bad-input table runs every command over them, and the fuzz target starts
// from them.
namespace DamagedNifti {

// The number of axes of a file, as a command that wants one 3-D volume sees it.
enum class Shape { Volume, Plane, Series, FiveAxes };

struct File {
    std::string name;  // file name, with ".nii" or ".nii.gz"
    std::string bytes;
    Shape shape = Shape::Volume;
    // False for a sound file whose only fault for a command is its shape.
    bool damaged = true;
};

// Sound 8x8x8 float images (and a 3-frame series) of 2 mm voxels.
std::vector<File> soundFiles();

// Every class of damage, each in a few forms; see the names.
std::vector<File> damagedFiles();

// Entries that are no regular file: a named pipe "pipe.nii", a symbolic link
// loop "loop.nii" and a directory "folder.nii"; made in the directory.
// Returns their names.
std::vector<std::string> makeSpecialEntries(const std::filesystem::path& directory);

// A sound float image (NIfTI-1, or NIfTI-2 for version 2) of the given sizes,
// with `sizes` as the voxel sizes of the first three axes, placed by the sform
// rows alone (x, y and z, each ending in its offset; the qform code cleared),
// or also by an identity qform where `withQform` is set.
std::string imagePlacedBy(int version, const std::vector<std::int64_t>& dims, const std::vector<double>& sizes,
                          const std::vector<double>& rows, bool withQform = false);

// Writes the file below the directory; returns its path.
std::string write(const std::filesystem::path& directory, const File& file);

// The bytes as one gzip member.
std::string gzip(const std::string& bytes);

}  // namespace DamagedNifti
