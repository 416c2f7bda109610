#include "common/NiftiFileInfo.h"

#include "common/NiftiHeaderChecks.h"
#include "common/NiftiHeaderPrefix.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>

namespace Common::nifti {
namespace {
constexpr std::size_t kNifti1HeaderSize = 348;
constexpr std::size_t kNifti2HeaderSize = 540;
// Deflate cannot expand data by more than about 1032:1, so a gzip file of n
// bytes holds less than this many uncompressed bytes.
constexpr std::uint64_t kMaxDeflateRatio = 1040;
constexpr std::uint64_t kDeflateSlack = 1 << 20;

[[noreturn]] void fail(const std::string& what, const std::string& path)
{
    throw std::runtime_error(what + ": " + path);
}

// Both layouts store pixdim[8] at `pixdim`, then (further on) the qform and
// sform codes at `codes`, directly followed by the quaternion, the offsets and
// the three sform rows.
template <typename Real, typename Code>
HeaderGeometry readGeometry(const NiftiHeaderPrefix& header, std::size_t pixdim, std::size_t codes)
{
    HeaderGeometry geometry;
    for (std::size_t i = 0; i < 8; ++i)
        geometry.pixdim[i] = header.get<Real>(pixdim + sizeof(Real) * i);
    geometry.qformCode = header.get<Code>(codes);
    geometry.sformCode = header.get<Code>(codes + sizeof(Code));
    const std::size_t quatern = codes + 2 * sizeof(Code);
    for (std::size_t i = 0; i < 3; ++i) {
        geometry.quatern[i] = header.get<Real>(quatern + sizeof(Real) * i);
        geometry.qoffset[i] = header.get<Real>(quatern + sizeof(Real) * (3 + i));
    }
    for (std::size_t i = 0; i < 12; ++i)
        geometry.srow[i] = header.get<Real>(quatern + sizeof(Real) * (6 + i));
    return geometry;
}

bool isRealScalarType(int datatype)
{
    switch (datatype) {
    case 2:
    case 256:
    case 4:
    case 512:
    case 8:
    case 768:
    case 1024:
    case 1280:
    case 16:
    case 64: return true;
    default: return false;
    }
}

}  // namespace

std::uint64_t bytesPerVoxel(int datatype)
{
    switch (datatype) {
    case 2:
    case 256: return 1;  // uint8, int8
    case 4:
    case 512: return 2;  // int16, uint16
    case 8:
    case 768:
    case 16: return 4;  // int32, uint32, float32
    case 1024:
    case 1280:
    case 64: return 8;  // int64, uint64, float64
    default: return 0;
    }
}

namespace {

bool isGzip(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    const bool direct = gzdirect(file) != 0;
    gzclose(file);
    return !direct;
}

std::uint64_t fileSize(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

// The image file of a header/image pair: .hdr -> .img, keeping case and ".gz".
std::filesystem::path companionImageFile(const std::string& path)
{
    std::string name = path;
    const bool gz = name.size() > 3 &&
                    (name.compare(name.size() - 3, 3, ".gz") == 0 || name.compare(name.size() - 3, 3, ".GZ") == 0);
    const std::size_t end = gz ? name.size() - 3 : name.size();
    if (end >= 4 && name[end - 4] == '.') {
        const bool upper = name[end - 3] == 'H';
        name.replace(end - 3, 3, upper ? "IMG" : "img");
    }
    return std::filesystem::path(name);
}

// The largest data size, in bytes, that a file of this size can deliver.
std::uint64_t deliverableBytes(std::uint64_t size, bool gzipped)
{
    return gzipped ? size * kMaxDeflateRatio + kDeflateSlack : size;
}
}  // namespace

std::uint64_t volumeCount(const NiftiFileInfo& info)
{
    std::uint64_t volumes = 1;
    for (int axis = 4; axis <= info.dimensionCount; ++axis)
        volumes *= static_cast<std::uint64_t>(info.dims[axis]);
    return volumes;
}

NiftiFileInfo inspectNiftiFile(const std::string& path)
{
    requireRegularFile(path, "NIfTI file");
    const auto prefix = NiftiHeaderPrefix::read(path);
    if (!prefix)
        fail("Cannot open NIfTI file", path);
    if (prefix->corrupt())
        fail("Corrupt gzip data in NIfTI file", path);
    if (static_cast<std::size_t>(prefix->count()) < kNifti1HeaderSize)
        fail("Not a NIfTI file (too short for a header)", path);

    const NiftiHeaderPrefix& header = *prefix;
    const unsigned char* bytes = header.bytes();
    NiftiFileInfo info;
    info.gzipped = header.gzipped();
    std::uint64_t voxOffset = 0;
    bool pair = false;
    HeaderGeometry geometry;
    if (header.version() == 1) {
        const char* magic = reinterpret_cast<const char*>(bytes + 344);
        const bool single = std::memcmp(magic, "n+1\0", 4) == 0;
        pair = !single;
        if (!single && std::memcmp(magic, "ni1\0", 4) != 0 && magic[0] != '\0')
            fail("Not a NIfTI file (unknown magic)", path);
        info.version = 1;
        for (int i = 0; i < 8; ++i)
            info.dims[i] = header.dim(i);
        info.datatype = header.get<std::int16_t>(70);
        const float offset = header.get<float>(108);
        if (!(offset >= 0.0F && offset < 1e12F))
            fail("NIfTI file declares an invalid data offset", path);
        voxOffset = static_cast<std::uint64_t>(offset);
        if (single)
            voxOffset = std::max<std::uint64_t>(voxOffset, kNifti1HeaderSize);
        info.sclSlope = header.get<float>(112);
        info.sclInter = header.get<float>(116);
        geometry = readGeometry<float, std::int16_t>(header, 76, 252);
        geometry.spatialUnit = header.get<std::uint8_t>(123) & 0x07;
        // An Analyze 7.5 header (no NIfTI magic) keeps other data where NIfTI
        // keeps its transform codes: the readers place its voxels by the
        // voxel sizes alone, so no transform of it is in use.
        if (!single && std::memcmp(magic, "ni1\0", 4) != 0) {
            geometry.qformCode = 0;
            geometry.sformCode = 0;
        }
    } else if (header.version() == 2) {
        if (static_cast<std::size_t>(header.count()) < kNifti2HeaderSize)
            fail("Not a NIfTI file (too short for a NIfTI-2 header)", path);
        const char* magic = reinterpret_cast<const char*>(bytes + 4);
        const bool single = std::memcmp(magic, "n+2\0", 4) == 0;
        pair = !single;
        if (!single && std::memcmp(magic, "ni2\0", 4) != 0)
            fail("Not a NIfTI file (unknown magic)", path);
        info.version = 2;
        info.datatype = header.get<std::int16_t>(12);
        for (int i = 0; i < 8; ++i)
            info.dims[i] = header.dim(i);
        const std::int64_t offset = header.get<std::int64_t>(168);
        if (offset < 0)
            fail("NIfTI file declares an invalid data offset", path);
        voxOffset = static_cast<std::uint64_t>(offset);
        if (single)
            voxOffset = std::max<std::uint64_t>(voxOffset, kNifti2HeaderSize);
        info.sclSlope = header.get<double>(176);
        info.sclInter = header.get<double>(184);
        geometry = readGeometry<double, std::int32_t>(header, 104, 344);
        geometry.spatialUnit = header.get<std::int32_t>(500) & 0x07;
    } else {
        fail("Not a NIfTI file", path);
    }

    // Checked on the stored (64-bit in NIfTI-2) value: a huge count must not
    // pass as its low bits, which the NIfTI library would not do.
    if (info.dims[0] < 1 || info.dims[0] > 7)
        fail("NIfTI file declares an invalid number of dimensions (" + std::to_string(info.dims[0]) + ")", path);
    info.dimensionCount = static_cast<int>(info.dims[0]);
    const std::string colourOrComplex = nonIntensityTypeName(info.datatype);
    if (!colourOrComplex.empty())
        fail("NIfTI file stores " + colourOrComplex + " voxels, which are not intensities", path);
    const std::uint64_t voxelBytes = bytesPerVoxel(info.datatype);
    if (voxelBytes == 0)
        fail("NIfTI file has an unsupported data type (" + std::to_string(info.datatype) + ")", path);

    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() / 16;
    std::uint64_t voxels = 1;
    for (int i = 1; i <= info.dimensionCount; ++i) {
        if (info.dims[i] < 1)
            fail("NIfTI file declares an invalid size (" + std::to_string(info.dims[i]) + ")", path);
        const auto extent = static_cast<std::uint64_t>(info.dims[i]);
        if (voxels > limit / extent)
            fail("NIfTI file declares an absurd image size", path);
        voxels *= extent;
    }
    checkGeometry(geometry, info.dimensionCount, path);
    info.geometry = geometry;
    info.voxelCount = voxels;
    info.singleFile = !pair;
    info.byteSwapped = header.swapped();
    info.voxelOffset = voxOffset;
    info.scalarVoxels = isRealScalarType(info.datatype) && info.dimensionCount <= 4;
    info.dataBytes = voxels * voxelBytes;

    // The data must fit in what the file (or its image file) can deliver. For
    // a gzip file that bound comes from its size alone, so it holds for a cut
    // file too (whose last bytes, where an intact file records its length,
    // are arbitrary data); it keeps the readers from allocating more than
    // about a thousand times the file's size. Whether the stream holds the
    // data is found while it is read.
    const std::filesystem::path dataFile = pair ? companionImageFile(path) : std::filesystem::path(path);
    info.dataFile = dataFile.string();
    // A header without its image file is refused here: the image readers
    // would allocate what the header declares before finding the file missing.
    if (pair) {
        try {
            requireRegularFile(info.dataFile, "NIfTI image file");
        } catch (const std::runtime_error& error) {
            fail(std::string(error.what()) + ", the image file of the NIfTI header", path);
        }
    }
    const bool dataGzipped = pair ? isGzip(dataFile.string()) : info.gzipped;
    const std::uint64_t size = fileSize(dataFile);
    const std::uint64_t needed = voxOffset + info.dataBytes;
    if (needed > deliverableBytes(size, dataGzipped)) {
        if (dataGzipped)
            fail("NIfTI file declares more data than its compressed bytes hold", path);
        fail("NIfTI file is truncated (" + std::to_string(size) + " bytes, " + std::to_string(needed) + " needed)",
             path);
    }
    return info;
}
}  // namespace Common::nifti
