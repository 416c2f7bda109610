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
    // The unit of the voxel sizes and offsets (the spatial bits of
    // xyzt_units): 1 metre, 2 millimetre, 3 micrometre, anything else read
    // as millimetres. The image readers scale them to millimetres.
    int spatialUnit = 0;
};

// Refuses, naming the file, a geometry that would make the image readers
// abort, hang or give plainly wrong measures: a value that is not finite or
// lies beyond a billion millimetres in a transform in
// use (the qform when its code is set, the sform when its code is set) or in
// a voxel size, a voxel size of the first three axes that is not positive or
// is too small to use, and an sform that ITK's reader would refuse as not
// orthonormal (see sformUnusable).
void checkGeometry(const HeaderGeometry& geometry, int dimensionCount, const std::string& path);

// True when ITK's reader places the voxels by the sform (its code is set and
// the qform's is not: with a qform it falls back on that) and the sform is
// not a rotation scaled by the voxel sizes: zero, singular, sheared, or with
// an axis longer or shorter than its pixdim. The reader tolerates an axis
// length 0.001 off its pixdim and unit axes whose products are 0.0001 off the
// identity; `margin` multiplies both (above 1, only sforms it surely refuses).
bool sformUnusable(const HeaderGeometry& geometry, double margin);

// The refusal of a file whose sform is unusable, naming it.
std::string unusableSformMessage(const std::string& path);

// The name of a voxel type that holds no single real intensity per voxel
// (complex numbers, colours); empty for every other type.
std::string nonIntensityTypeName(int datatype);

// Refuses, naming the file, a path that is missing or is no regular file after
// symbolic links are followed (a named pipe would block the reader forever).
void requireRegularFile(const std::string& path, const std::string& what);
}  // namespace Common::nifti
