#pragma once

#include <cstdint>
#include <string>

namespace Common::nifti
{
// What the first bytes of a NIfTI file declare, checked against the bytes the
// file can hold, so that no reader is handed a file that would make it crash
// or try to allocate an absurd buffer.
struct NiftiFileInfo
{
    int version = 0; // 1 (also Analyze 7.5) or 2
    bool gzipped = false;
    int dimensionCount = 0;
    std::int64_t dims[8] = {};
    int datatype = 0;
    std::uint64_t voxelCount = 0;
    std::uint64_t dataBytes = 0;
};

// Throws std::runtime_error with a message naming the path when the file
// cannot be opened, is not NIfTI, declares invalid dimensions or an
// unsupported voxel type, or cannot hold the data it declares.
NiftiFileInfo inspectNiftiFile(const std::string& path);
} // namespace Common::nifti
