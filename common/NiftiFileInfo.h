#pragma once

#include "common/NiftiHeaderChecks.h"

#include <cstdint>
#include <string>

namespace Common::nifti {
// What the first bytes of a NIfTI file declare, checked against the bytes the
// file can hold, so that no reader is handed a file that would make it crash
// or try to allocate an absurd buffer.
struct NiftiFileInfo {
    int version = 0;  // 1 (also Analyze 7.5) or 2
    bool gzipped = false;
    bool singleFile = false;    // header and voxels in one file (not a .hdr/.img pair)
    bool scalarVoxels = false;  // one real-valued number per voxel, at most four axes
    int dimensionCount = 0;
    std::int64_t dims[8] = {};
    int datatype = 0;
    std::uint64_t voxelCount = 0;
    std::uint64_t dataBytes = 0;
    std::string dataFile;      // the file holding the voxels (the .img of a pair)
    bool byteSwapped = false;  // stored in the other byte order than this machine's
    std::uint64_t voxelOffset = 0;
    double sclSlope = 0.0;
    double sclInter = 0.0;
    HeaderGeometry geometry;  // as stored, checked by checkGeometry
};

// The number of 3-D volumes the file declares (the product of its sizes beyond
// the third axis): 1 for a 3-D image.
std::uint64_t volumeCount(const NiftiFileInfo& info);

// Bytes per stored voxel for the data types the readers accept; 0 otherwise.
std::uint64_t bytesPerVoxel(int datatype);

// Throws std::runtime_error with a message naming the path when the file
// cannot be opened, is not NIfTI, declares invalid dimensions or an
// unsupported voxel type, or cannot hold the data it declares.
NiftiFileInfo inspectNiftiFile(const std::string& path);
}  // namespace Common::nifti
