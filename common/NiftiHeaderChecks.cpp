#include "common/NiftiHeaderChecks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace Common::nifti {
namespace {
[[noreturn]] void fail(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + ": " + path);
}

// Finite, and within a billion millimetres: no image lies beyond that, and
// ITK's single-precision matrix code overflows on larger values (its SVD then
// never ends; a NIfTI-2 value beyond float range even becomes infinite).
bool finite(double value)
{
    return std::isfinite(value) && std::fabs(value) <= 1e9;
}

bool allFinite(const double* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!finite(values[i])) {
            return false;
        }
    }
    return true;
}
}  // namespace

void checkGeometry(const HeaderGeometry& geometry, int dimensionCount, const std::string& path)
{
    // The readers build the qform from the first three sizes whatever the
    // number of axes, so those three must be finite in any case.
    const int spatialAxes = dimensionCount < 3 ? dimensionCount : 3;
    for (int axis = 1; axis <= (dimensionCount > 3 ? dimensionCount : 3) && axis <= 7; ++axis) {
        const double size = geometry.pixdim[axis];
        if (!finite(size))
            fail("NIfTI file declares a non-finite or absurd voxel size (pixdim[" + std::to_string(axis) + "])", path);
        if (axis <= spatialAxes && size <= 0.0)
            fail("NIfTI file declares a voxel size that is not positive (pixdim[" + std::to_string(axis) +
                     "] = " + std::to_string(size) + ")",
                 path);
    }
    if (geometry.qformCode > 0 && !(allFinite(geometry.quatern, 3) && allFinite(geometry.qoffset, 3)))
        fail("NIfTI file declares a non-finite or absurd value in its qform", path);
    if (geometry.sformCode > 0 && !allFinite(geometry.srow, 12))
        fail("NIfTI file declares a non-finite or absurd value in its sform", path);
}

std::string nonIntensityTypeName(int datatype)
{
    switch (datatype) {
    case 32: return "complex64";
    case 1792: return "complex128";
    case 2048: return "complex256";
    case 128: return "RGB24";
    case 2304: return "RGBA32";
    default: return {};
    }
}

void requireRegularFile(const std::string& path, const std::string& what)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            fail("Cannot open " + what, path);
        fail("Cannot open " + what + " (" + std::strerror(errno) + ")", path);
    }
    if (!S_ISREG(status.st_mode))
        fail(what + " is not a regular file", path);
}

}  // namespace Common::nifti
