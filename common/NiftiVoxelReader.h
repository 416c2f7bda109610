#pragma once

#include "common/NiftiFileInfo.h"

#include <cstddef>
#include <string>

namespace Common::nifti {
// Reads the first `count` voxels of a checked NIfTI file as float, in file
// order (x fastest), scaled by scl_slope and scl_inter as ITK scales them, non-finite
// values made 0 as ITK makes them.
// A gzip stream is read to its end so that its checksum is verified. Throws
// std::runtime_error naming the path when the data is short or corrupt.
void readVoxelsAsFloat(const std::string& path, const NiftiFileInfo& info, std::size_t count, float* out);

// For a reader that does not check the stream itself (ITK's reader takes a
// short or corrupt gzip stream without complaint): reads a compressed image
// file through once and throws the error readVoxelsAsFloat throws when its
// stream is incomplete, corrupt or short of the data the header declares.
void requireCompleteStream(const std::string& path, const NiftiFileInfo& info);
}  // namespace Common::nifti
