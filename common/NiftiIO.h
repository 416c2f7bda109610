#pragma once

#include "common/ImageTypes.h"

#include <string>

namespace Common::nifti {
// Registers ITK's NIfTI reader and writer, once, and not at all when they are
// registered already. The functions below call it themselves; code that uses
// ITK's readers or writers directly calls it first.
void ensureNiftiFactory();

// Reads a NIfTI-1 or NIfTI-2 file (".nii" or ".nii.gz") as float voxels. A
// file of more than one volume (a 4-D series) is refused, naming the file; a
// 4-D file of one volume gives that volume. A file that is not NIfTI, is
// truncated, is corrupt or declares a size its bytes cannot hold raises an
// exception derived from std::exception naming it; nothing is allocated for
// a declared size beyond what the file's bytes could hold (for a gzip file,
// about a thousand times its size).
FloatImagePointer loadImage(const std::string& path);

// Reads a whole 4-D NIfTI-1 or NIfTI-2 file (dynamic PET) as float voxels; a
// 3-D file gives one volume. Same checks as loadImage.
FloatImage4DPointer loadImage4D(const std::string& path);

// Writes the image; gzip-compressed when the path ends in ".nii.gz", as a
// header/image pair (".hdr" and ".img") when it ends in ".hdr". Other names
// are refused (Common::fs::writableImageName tells which are taken). The
// directory must exist. The image is written under temporary names and
// replaces an existing file (both files of a pair) only once it is whole;
// a failed write leaves the earlier files as they were and no other file.
void saveImage(FloatImageConstPointer image, const std::string& path);
void saveBinaryImage(BinaryImageConstPointer image, const std::string& path);
// Writes into the file at the path itself, with no temporary name beside it:
// for a private file the caller has just created, where a second, guessable
// name in a shared directory would be a risk. Checked as saveImage checks.
void saveImageInPlace(FloatImageConstPointer image, const std::string& path);
// A whole 4-D image (dynamic PET), with the same checks and the same
// all-or-nothing replacement of the target.
void saveImage4D(FloatImage4DConstPointer image, const std::string& path);
}  // namespace Common::nifti
