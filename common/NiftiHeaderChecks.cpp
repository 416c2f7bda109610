#include "common/NiftiHeaderChecks.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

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

// The uncompressed length, modulo 2^32, that the last gzip member records in
// its last four bytes (little-endian); false when they cannot be read.
bool trailerLength(const std::string& path, std::uint32_t& length)
{
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    unsigned char bytes[4];
    if (!file || std::fseek(file.get(), -4, SEEK_END) != 0 || std::fread(bytes, 1, 4, file.get()) != 4)
        return false;
    length = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
             static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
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

bool gzipHolds(const std::string& path, std::uint64_t compressedSize, std::uint64_t needed)
{
    constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
    std::uint32_t recorded = 0;
    if (needed < kWrap && compressedSize < kWrap && trailerLength(path, recorded) && recorded >= needed)
        return true;
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::vector<unsigned char> chunk(1 << 18);
    std::uint64_t total = 0;
    while (total < needed) {
        const int got = gzread(file, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got <= 0)
            break;
        total += static_cast<std::uint64_t>(got);
    }
    gzclose(file);
    return total >= needed;
}
}  // namespace Common::nifti
