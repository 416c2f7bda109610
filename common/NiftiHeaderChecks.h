#pragma once

#include <cstdint>
#include <string>

namespace Common::nifti {
// The header fields that place the voxels in space, as stored (in double).
struct HeaderGeometry {
    double pixdim[8] = {};
    int qformCode = 0;
    int sformCode = 0;
    double quatern[3] = {};  // b, c, d
    double qoffset[3] = {};
    double srow[12] = {};  // srow_x, srow_y, srow_z
};

// Refuses, naming the file, a geometry that would make the image readers
// abort, hang or give plainly wrong measures: a value that is not finite or
// lies beyond a billion millimetres in a transform in
// use (the qform when its code is set, the sform when its code is set) or in
// a voxel size, and a voxel size of the first three axes that is not positive.
void checkGeometry(const HeaderGeometry& geometry, int dimensionCount, const std::string& path);

// The name of a voxel type that holds no single real intensity per voxel
// (complex numbers, colours); empty for every other type.
std::string nonIntensityTypeName(int datatype);

// Refuses, naming the file, a path that is missing or is no regular file after
// symbolic links are followed (a named pipe would block the reader forever).
void requireRegularFile(const std::string& path, const std::string& what);
}  // namespace Common::nifti
