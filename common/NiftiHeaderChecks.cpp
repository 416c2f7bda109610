#include "common/NiftiHeaderChecks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>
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

// No scanner resolves a millionth of a millimetre (compared as stored: in a
// header that counts in metres, a micrometre, still far below any scanner).
// Such a size comes from a damaged header, or from a NIfTI-2 double that the
// single-precision fields ITK reads cannot hold (there it becomes 0, which
// ITK silently reads as 1). The image's physical sizes would collapse to zero
// in resampling, so it is refused here, naming the axis.
constexpr double kSmallestVoxelSize = 1e-6;

// What ITK 5.2's NIfTI reader tolerates in an sform before it refuses the
// file as not orthonormal (found by probing it): each axis length within
// 0.001 of its pixdim, and the matrix of unit axes times its transpose
// within 0.0001 of the identity, element by element. Lengths are compared in
// the header's units, as the reader does. It computes in single precision,
// so a length may also be off by a few parts in ten million of itself.
constexpr double kAxisLengthTolerance = 1e-3;
constexpr double kSinglePrecisionSlack = 1e-6;
constexpr double kOrthogonalityTolerance = 1e-4;

// A quarter beyond the reader's tolerance: checked on the header before any
// work, this refuses only sforms the reader surely refuses, so every file it
// accepts still loads as it did. (Probed with thousands of sforms near its
// limits, the reader accepted none beyond 1.001 times its tolerance and
// refused none within 0.96 times it.)
constexpr double kSureMargin = 1.25;

std::string shortNumber(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}
}  // namespace

bool sformUnusable(const HeaderGeometry& geometry, double margin)
{
    if (geometry.sformCode <= 0 || geometry.qformCode > 0)
        return false;
    double unit[3][3] = {};  // [axis][row]
    bool everyAxis = true;
    for (int axis = 0; axis < 3; ++axis) {
        const double size = geometry.pixdim[axis + 1];
        double squares = 0.0;
        for (int row = 0; row < 3; ++row)
            squares += geometry.srow[4 * row + axis] * geometry.srow[4 * row + axis];
        const double length = std::sqrt(squares);
        // A negative size may stand beyond the axes of a plane or a line;
        // what the reader makes of it is left to it.
        if (!(size >= 0.0)) {
            everyAxis = false;
            continue;
        }
        const double tolerance = margin * (kAxisLengthTolerance + kSinglePrecisionSlack * std::max(length, size));
        if (std::fabs(length - size) > tolerance || (length == 0.0 && size > 0.0))
            return true;
        // A zero axis of zero size (beyond the axes of a plane) is let be.
        if (length == 0.0) {
            everyAxis = false;
            continue;
        }
        for (int row = 0; row < 3; ++row)
            unit[axis][row] = geometry.srow[4 * row + axis] / length;
    }
    if (!everyAxis)
        return false;
    for (int i = 0; i < 3; ++i) {
        for (int k = i; k < 3; ++k) {
            double product = 0.0;
            for (int axis = 0; axis < 3; ++axis)
                product += unit[axis][i] * unit[axis][k];
            if (std::fabs(product - (i == k ? 1.0 : 0.0)) > margin * kOrthogonalityTolerance)
                return true;
        }
    }
    return false;
}

std::string unusableSformMessage(const std::string& path)
{
    return "NIfTI file declares an orientation (sform) that is not a rotation scaled by its voxel sizes (pixdim): " +
           path;
}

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
        if (axis <= spatialAxes && size < kSmallestVoxelSize)
            fail("NIfTI file declares a voxel size too small to use (pixdim[" + std::to_string(axis) +
                     "] = " + shortNumber(size) + ")",
                 path);
    }
    if (geometry.qformCode > 0 && !(allFinite(geometry.quatern, 3) && allFinite(geometry.qoffset, 3)))
        fail("NIfTI file declares a non-finite or absurd value in its qform", path);
    if (geometry.sformCode > 0 && !allFinite(geometry.srow, 12))
        fail("NIfTI file declares a non-finite or absurd value in its sform", path);
    // A qform, being a rotation by construction, is never refused: only an
    // sform the reader goes by is.
    if (sformUnusable(geometry, kSureMargin))
        throw std::runtime_error(unusableSformMessage(path));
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
