/*
 * Takes the version and byte order from the header's first four bytes, which the later dim lookups
 * rely on. A file that cannot be opened yields nothing, but a short or corrupt one still yields an
 * object, so callers must check its count and flags.
 */
#include "common/NiftiHeaderPrefix.h"

#include <zlib.h>

namespace Common::nifti {
namespace {
std::int32_t reversed(std::int32_t value)
{
    unsigned char raw[4];
    std::memcpy(raw, &value, 4);
    std::reverse(raw, raw + 4);
    std::memcpy(&value, raw, 4);
    return value;
}

std::size_t dimOffset(int version, int i)
{
    // dim[3] is at byte 46 in NIfTI-1 and byte 40 in NIfTI-2.
    return version == 1 ? 40 + 2 * static_cast<std::size_t>(i) : 16 + 8 * static_cast<std::size_t>(i);
}
}  // namespace

std::optional<NiftiHeaderPrefix> NiftiHeaderPrefix::read(const std::string& path)
{
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr)
        return std::nullopt;
    NiftiHeaderPrefix prefix;
    prefix.gzipped_ = gzdirect(file) == 0;
    prefix.count_ = gzread(file, prefix.bytes_, static_cast<unsigned>(kCapacity));
    int zError = Z_OK;
    // Asked before gzclose, which frees the error state.
    gzerror(file, &zError);
    gzclose(file);
    // Z_BUF_ERROR means the stream ended early, which count_ already shows.
    prefix.corrupt_ = prefix.count_ < 0 || (zError != Z_OK && zError != Z_BUF_ERROR);

    if (prefix.holds(0, 4)) {
        std::int32_t sizeofHeader;
        std::memcpy(&sizeofHeader, prefix.bytes_, 4);
        // At most one order can match: 348 reversed is 0x5C010000. With no match, version_ stays
        // 0.
        for (const bool swapped : {false, true}) {
            const std::int32_t value = swapped ? reversed(sizeofHeader) : sizeofHeader;
            if (value == 348 || value == 540) {
                prefix.version_ = value == 348 ? 1 : 2;
                prefix.swapped_ = swapped;
                break;
            }
        }
    }
    return prefix;
}

bool NiftiHeaderPrefix::holdsDim(int i) const
{
    return version_ != 0 && holds(dimOffset(version_, i), version_ == 1 ? 2 : 8);
}

std::int64_t NiftiHeaderPrefix::dim(int i) const
{
    const std::size_t offset = dimOffset(version_, i);
    return version_ == 1 ? get<std::int16_t>(offset) : get<std::int64_t>(offset);
}
}  // namespace Common::nifti
