/*
 * Streams voxel data from disk into float values through one buffer of 1 MiB, so the raw bytes are
 * never held whole. The converter is picked once from the data type; then each chunk is read in
 * full, byte-swapped when the header calls for it, and converted into its place in the output. A
 * short read or a failed check at the end of the stream ends in the same exception, naming the
 * caller's path. A second entry point converts nothing and only checks the stream.
 */
#include "common/NiftiVoxelReader.h"

#include "common/GzipStream.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Common::nifti {
namespace {
constexpr std::size_t kChunkBytes = 1 << 20;  // a multiple of every voxel size

[[noreturn]] void corrupt(const std::string& path)
{
    throw std::runtime_error("NIfTI file is truncated or its compressed data is corrupt: " + path);
}

// Reads exactly `bytes` bytes or fails.
void readExactly(GzipStream& stream, unsigned char* target, std::size_t bytes, const std::string& path)
{
    if (stream.read(target, bytes) != bytes)
        corrupt(path);
}

// Reverses each group of `width` bytes in place: with width 2, bytes 01 02 03 04 become 02 01 04
// 03.
void swapBytes(unsigned char* data, std::size_t bytes, std::size_t width)
{
    for (std::size_t i = 0; i + width <= bytes; i += width)
        std::reverse(data + i, data + i + width);
}

// ITK's NIfTI reader turns NaN and infinite voxels into 0; so does this one.
template <typename T>
void convert(const unsigned char* raw, std::size_t count, float* out, bool scaled, double slope, double inter)
{
    for (std::size_t i = 0; i < count; ++i) {
        T value;
        // Copied rather than read through a cast pointer, which would break the aliasing rules.
        std::memcpy(&value, raw + i * sizeof(T), sizeof(T));
        // Scaled in double and narrowed last: a raw 100 with slope 0.5 and intercept -10 gives 40.
        const float v =
            scaled ? static_cast<float>(static_cast<double>(value) * slope + inter) : static_cast<float>(value);
        out[i] = std::isfinite(v) ? v : 0.0F;
    }
}

using Converter = void (*)(const unsigned char*, std::size_t, float*, bool, double, double);

Converter converterFor(int datatype)
{
    switch (datatype) {
    case 2: return convert<std::uint8_t>;
    case 256: return convert<std::int8_t>;
    case 4: return convert<std::int16_t>;
    case 512: return convert<std::uint16_t>;
    case 8: return convert<std::int32_t>;
    case 768: return convert<std::uint32_t>;
    case 1024: return convert<std::int64_t>;
    case 1280: return convert<std::uint64_t>;
    case 16: return convert<float>;
    case 64: return convert<double>;
    default: return nullptr;
    }
}
}  // namespace

void readVoxelsAsFloat(const std::string& path, const NiftiFileInfo& info, std::size_t count, float* out)
{
    // An unknown type is refused before its width is needed as a divisor below.
    const Converter converter = converterFor(info.datatype);
    if (converter == nullptr)
        throw std::runtime_error("NIfTI file has an unsupported data type (" + std::to_string(info.datatype) +
                                 "): " + path);
    const std::size_t width = static_cast<std::size_t>(bytesPerVoxel(info.datatype));
    // ITK applies the scaling unless the slope is 0 (no scaling declared) or
    // the pair is the identity.
    const bool scaled = info.sclSlope != 0.0 && !(info.sclSlope == 1.0 && info.sclInter == 0.0) &&
                        std::isfinite(info.sclSlope) && std::isfinite(info.sclInter);

    GzipStream stream(info.dataFile);
    if (!stream.isOpen())
        throw std::runtime_error("Cannot open NIfTI file: " + info.dataFile);
    std::vector<unsigned char> chunk(kChunkBytes);
    // The bytes before the voxels are read and dropped, so a file that ends within them is refused
    // too.
    for (std::uint64_t skip = info.voxelOffset; skip > 0;) {
        const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(skip, chunk.size()));
        readExactly(stream, chunk.data(), step, path);
        skip -= step;
    }
    for (std::size_t done = 0; done < count;) {
        // Whole voxels only: 300000 four-byte voxels take two passes, of 262144 and 37856.
        const std::size_t voxels = std::min(count - done, chunk.size() / width);
        readExactly(stream, chunk.data(), voxels * width, path);
        if (info.byteSwapped && width > 1)
            swapBytes(chunk.data(), voxels * width, width);
        converter(chunk.data(), voxels, out + done, scaled, info.sclSlope, info.sclInter);
        done += voxels;
    }
    // A compressed stream is read to its end, so that its checksum and length
    // are verified and a file cut after its voxels is refused too.
    if (!stream.finish())
        corrupt(path);
}

void requireCompleteStream(const std::string& path, const NiftiFileInfo& info)
{
    // The two are added because the voxels start at the offset: 352 and 1000 data bytes ask for
    // 1352.
    if (!completeStreamHolds(info.dataFile, info.voxelOffset + info.dataBytes))
        corrupt(path);
}
}  // namespace Common::nifti
