#include "support/DamagedNifti.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

namespace DamagedNifti {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <typename T>
std::string with(std::string bytes, std::size_t offset, T value)
{
    std::memcpy(&bytes[offset], &value, sizeof(T));
    return bytes;
}

// Field offsets of the two header layouts.
struct Layout {
    int version;
    std::size_t dims, datatype, bitpix, pixdim, quatern, qoffset, srow;
    std::size_t headerBytes;
};
constexpr Layout kNifti1{1, 40, 70, 72, 76, 256, 268, 280, 352};
constexpr Layout kNifti2{2, 16, 12, 14, 104, 352, 376, 400, 544};

// A field of the layout's real type (float in NIfTI-1, double in NIfTI-2).
std::string withReal(const Layout& layout, std::string bytes, std::size_t offset, double value)
{
    if (layout.version == 1) {
        return with<float>(std::move(bytes), offset, static_cast<float>(value));
    }
    return with<double>(std::move(bytes), offset, value);
}

std::string withDim(const Layout& layout, std::string bytes, int index, std::int64_t value)
{
    if (layout.version == 1) {
        return with<std::int16_t>(std::move(bytes), layout.dims + 2 * index, static_cast<std::int16_t>(value));
    }
    return with<std::int64_t>(std::move(bytes), layout.dims + 8 * index, value);
}

// A single file with both transforms set (2 mm voxels, origin -8 mm), of the
// given sizes and voxel type; `dataBytes` voxel bytes follow the header.
std::string image(const Layout& layout, const std::vector<std::int64_t>& dims, int datatype, int bitpix,
                  std::size_t dataBytes)
{
    std::string bytes(layout.headerBytes, '\0');
    if (layout.version == 1) {
        bytes = with<std::int32_t>(bytes, 0, 348);
        std::memcpy(&bytes[344], "n+1\0", 4);
        bytes = with<float>(bytes, 108, 352.0F);    // vox_offset
        bytes = with<float>(bytes, 112, 1.0F);      // scl_slope
        bytes = with<std::int16_t>(bytes, 252, 1);  // qform_code
        bytes = with<std::int16_t>(bytes, 254, 1);  // sform_code
    } else {
        bytes = with<std::int32_t>(bytes, 0, 540);
        std::memcpy(&bytes[4], "n+2\0\r\n\032\n", 8);
        bytes = with<std::int64_t>(bytes, 168, 544);
        bytes = with<double>(bytes, 176, 1.0);
        bytes = with<std::int32_t>(bytes, 344, 1);
        bytes = with<std::int32_t>(bytes, 348, 1);
    }
    bytes = with<std::int16_t>(bytes, layout.datatype, static_cast<std::int16_t>(datatype));
    bytes = with<std::int16_t>(bytes, layout.bitpix, static_cast<std::int16_t>(bitpix));
    bytes = withDim(layout, bytes, 0, static_cast<std::int64_t>(dims.size()));
    for (std::size_t i = 0; i < dims.size(); ++i) {
        bytes = withDim(layout, bytes, static_cast<int>(i) + 1, dims[i]);
    }
    const std::size_t realBytes = layout.version == 1 ? 4 : 8;
    for (int i = 0; i < 8; ++i) {
        bytes = withReal(layout, bytes, layout.pixdim + realBytes * i, i >= 1 && i <= 3 ? 2.0 : 1.0);
    }
    for (int i = 0; i < 3; ++i) {
        bytes = withReal(layout, bytes, layout.qoffset + realBytes * i, -8.0);
        bytes = withReal(layout, bytes, layout.srow + realBytes * (4 * i + i), 2.0);
        bytes = withReal(layout, bytes, layout.srow + realBytes * (4 * i + 3), -8.0);
    }
    for (std::size_t i = 0; i < dataBytes; ++i) {
        bytes.push_back(static_cast<char>(i * 7 % 13));
    }
    return bytes;
}

std::string floatImage(const Layout& layout, const std::vector<std::int64_t>& dims)
{
    std::size_t voxels = 1;
    for (const auto size : dims) {
        voxels *= static_cast<std::size_t>(size);
    }
    std::string bytes = image(layout, dims, 16, 32, 0);
    for (std::size_t i = 0; i < voxels; ++i) {
        const float value = static_cast<float>(i % 17) + 0.5F;
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

std::string volume(const Layout& layout)
{
    return floatImage(layout, {8, 8, 8});
}

// A field of the layout's real type set in a sound volume.
std::string volumeWith(const Layout& layout, std::size_t offset, double value)
{
    return withReal(layout, volume(layout), offset, value);
}

std::size_t real(const Layout& layout, std::size_t index)
{
    return (layout.version == 1 ? 4 : 8) * index;
}

// A sound image placed by the given sform rows (x, y and z, each ending in
// its offset) alone: its qform code is cleared, so that ITK's reader has no
// qform to fall back on.
std::string sformOnly(const Layout& layout, const std::string& sound, const std::vector<double>& rows)
{
    std::string bytes = layout.version == 1 ? with<std::int16_t>(sound, 252, 0) : with<std::int32_t>(sound, 344, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        bytes = withReal(layout, bytes, layout.srow + real(layout, i), rows[i]);
    }
    return bytes;
}

}  // namespace

std::string gzip(const std::string& bytes)
{
    std::string out(compressBound(static_cast<uLong>(bytes.size())) + 64, '\0');
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::vector<File> soundFiles()
{
    return {
        {"sound.nii", volume(kNifti1), Shape::Volume, false},
        {"sound.nii.gz", gzip(volume(kNifti1)), Shape::Volume, false},
        {"sound-nifti2.nii", volume(kNifti2), Shape::Volume, false},
        {"sound-nifti2.nii.gz", gzip(volume(kNifti2)), Shape::Volume, false},
        {"sound-series.nii.gz", gzip(floatImage(kNifti1, {8, 8, 8, 3})), Shape::Series, false},
        {"sound-series-nifti2.nii", floatImage(kNifti2, {8, 8, 8, 3}), Shape::Series, false},
    };
}

std::vector<File> damagedFiles()
{
    const Layout& n1 = kNifti1;
    const Layout& n2 = kNifti2;
    const std::string sound = volume(n1);
    const std::string sound2 = volume(n2);
    const std::string series = floatImage(n1, {8, 8, 8, 3});
    // A header declaring 1000x1000x100 float voxels (400 MB) over 1 MB of data.
    const std::string huge = image(n1, {1000, 1000, 100}, 16, 32, 1 << 20);
    std::string lyingTrailer = gzip(huge);
    lyingTrailer = with<std::uint32_t>(lyingTrailer, lyingTrailer.size() - 4, 0xfffffff0U);
    // A larger payload, so that a cut or a flipped run of bytes hits the data.
    const std::string larger = gzip(floatImage(n1, {32, 32, 32}));
    std::string corrupt = larger;
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 32; ++i) {
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    }
    return {
        // Transforms and voxel sizes that are not finite or not positive.
        {"sform-nan.nii", volumeWith(n1, n1.srow, kNaN)},
        {"sform-nan.nii.gz", gzip(volumeWith(n1, n1.srow + real(n1, 5), kNaN))},
        {"sform-inf-nifti2.nii", volumeWith(n2, n2.srow + real(n2, 5), kInf)},
        {"sform-nan-nifti2.nii.gz", gzip(volumeWith(n2, n2.srow + real(n2, 11), kNaN))},
        {"qform-nan.nii", volumeWith(n1, n1.qoffset, kNaN)},
        {"quatern-inf.nii.gz", gzip(volumeWith(n1, n1.quatern + real(n1, 1), -kInf))},
        {"qform-nan-nifti2.nii", volumeWith(n2, n2.qoffset + real(n2, 2), kNaN)},
        {"voxel-zero.nii", volumeWith(n1, n1.pixdim + real(n1, 2), 0.0)},
        {"voxel-negative.nii", volumeWith(n1, n1.pixdim + real(n1, 1), -2.0)},
        {"voxel-nan.nii.gz", gzip(volumeWith(n1, n1.pixdim + real(n1, 3), kNaN))},
        {"voxel-inf-nifti2.nii", volumeWith(n2, n2.pixdim + real(n2, 1), kInf)},
        {"voxel-zero-nifti2.nii.gz", gzip(volumeWith(n2, n2.pixdim + real(n2, 3), 0.0))},
        // Finite doubles that no single-precision header field can hold (found
        // by the fuzz target: ITK's matrix code aborted on the infinity).
        // A finite float near its largest value (found by the fuzz target:
        // ITK's matrix SVD never returned).
        {"sform-huge.nii", volumeWith(n1, n1.srow + real(n1, 1), -1.7e38)},
        {"sform-beyond-float-nifti2.nii", volumeWith(n2, n2.srow + real(n2, 4), 1.45e135)},
        {"voxel-beyond-float-nifti2.nii.gz", gzip(volumeWith(n2, n2.pixdim + real(n2, 2), 1e300))},
        // Orientations that are no rotation scaled by the voxel sizes (2 mm),
        // with no qform to fall back on: ITK's reader refuses them.
        {"sform-zero.nii", sformOnly(n1, sound, std::vector<double>(12, 0.0))},
        {"sform-sheared.nii.gz", gzip(sformOnly(n1, sound, {2, 1, 0, -8, 0, 2, 0, -8, 0, 0, 2, -8}))},
        {"sform-singular-nifti2.nii", sformOnly(n2, sound2, {2, 0, 2, -8, 0, 2, 0, -8, 0, 0, 0, -8})},
        {"sform-scaled.nii", sformOnly(n1, sound, {3, 0, 0, -8, 0, 2, 0, -8, 0, 0, 2, -8})},
        {"sform-sheared-series.nii.gz", gzip(sformOnly(n1, series, {2, 0, 0, -8, 0, 2, 0.5, -8, 0, 0, 2, -8})),
         Shape::Series},
        // Voxel sizes too small to use: a single-precision denormal, a tiny
        // one, and a NIfTI-2 double that no single-precision field can hold.
        {"voxel-denormal.nii", volumeWith(n1, n1.pixdim + real(n1, 1), 1e-40)},
        {"voxel-tiny.nii.gz", gzip(volumeWith(n1, n1.pixdim + real(n1, 3), 1e-30))},
        {"voxel-below-float-nifti2.nii", volumeWith(n2, n2.pixdim + real(n2, 2), 1e-50)},
        // Voxel types that hold no intensity.
        {"complex64.nii", image(n1, {8, 8, 8}, 32, 64, 8 * 512)},
        {"complex128.nii.gz", gzip(image(n1, {8, 8, 8}, 1792, 128, 16 * 512))},
        {"rgb24.nii", image(n1, {8, 8, 8}, 128, 24, 3 * 512)},
        {"rgba32.nii.gz", gzip(image(n1, {8, 8, 8}, 2304, 32, 4 * 512))},
        {"rgb24-nifti2.nii", image(n2, {8, 8, 8}, 128, 24, 3 * 512)},
        {"unknown-type.nii", with<std::int16_t>(sound, n1.datatype, 999)},
        // Compressed files that cannot hold what they declare.
        {"declares-huge.nii.gz", gzip(huge)},
        {"lying-trailer.nii.gz", lyingTrailer},
        {"cut.nii.gz", larger.substr(0, larger.size() / 2)},
        {"corrupt.nii.gz", corrupt},
        {"cut-header.nii.gz", larger.substr(0, 40)},
        {"gzip-junk.nii.gz", std::string("\x1f\x8b\x08\x00", 4) + std::string(500, '\x7f')},
        // Plain files that are cut, empty or no NIfTI at all.
        {"truncated.nii", sound.substr(0, sound.size() - 10)},
        {"truncated-nifti2.nii", sound2.substr(0, sound2.size() - 1)},
        {"header-only.nii", sound.substr(0, 200)},
        {"empty.nii", ""},
        {"text.nii", "not an image, only some text\n"},
        {"offset-beyond.nii", with<float>(sound, 108, 1e9F)},
        // A header of a header/image pair (no magic: Analyze 7.5) whose image
        // file is missing, declaring a huge image (found by the fuzz target).
        {"no-image-file.nii",
         with<std::int32_t>(withDim(n1, withDim(n1, withDim(n1, sound, 1, 32767), 2, 32767), 3, 32767), 344, 0)},
        // Absurd or invalid sizes.
        {"absurd-size.nii", withDim(n1, withDim(n1, withDim(n1, sound, 1, 32767), 2, 32767), 3, 32767)},
        {"absurd-size-nifti2.nii.gz", gzip(withDim(n2, withDim(n2, sound2, 1, 1000000), 3, 1000000))},
        {"rank0.nii", withDim(n1, sound, 0, 0)},
        {"rank9.nii", withDim(n1, sound, 0, 9)},
        // A NIfTI-2 rank whose low 32 bits say 3 (found by the fuzz target: the
        // NIfTI library overran its stack on it).
        {"rank-beyond-int-nifti2.nii", withDim(n2, sound2, 0, (std::int64_t{1} << 39) + 3)},
        {"negative-size.nii", withDim(n1, sound, 2, -8)},
        // Sound files of a shape the commands may not take.
        {"plane.nii", floatImage(n1, {8, 8}), Shape::Plane, false},
        {"series.nii.gz", gzip(floatImage(n1, {8, 8, 8, 3})), Shape::Series, false},
        {"series-nifti2.nii", floatImage(n2, {8, 8, 8, 2}), Shape::Series, false},
        {"five-axes.nii", floatImage(n1, {8, 8, 8, 1, 2}), Shape::FiveAxes, false},
    };
}

std::string imagePlacedBy(int version, const std::vector<std::int64_t>& dims, const std::vector<double>& sizes,
                          const std::vector<double>& rows, bool withQform)
{
    const Layout& layout = version == 1 ? kNifti1 : kNifti2;
    std::string bytes = sformOnly(layout, floatImage(layout, dims), rows);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        bytes = withReal(layout, bytes, layout.pixdim + real(layout, i + 1), sizes[i]);
    }
    if (withQform) {
        bytes = version == 1 ? with<std::int16_t>(bytes, 252, 1) : with<std::int32_t>(bytes, 344, 1);
    }
    return bytes;
}

std::vector<std::string> makeSpecialEntries(const std::filesystem::path& directory)
{
    std::filesystem::create_directories(directory / "folder.nii");
    ::mkfifo((directory / "pipe.nii").c_str(), 0600);
    std::filesystem::create_symlink("loop.nii", directory / "loop.nii");
    return {"pipe.nii", "loop.nii", "folder.nii"};
}

std::string write(const std::filesystem::path& directory, const File& file)
{
    const auto path = directory / file.name;
    std::ofstream(path, std::ios::binary) << file.bytes;
    return path.string();
}

}  // namespace DamagedNifti
