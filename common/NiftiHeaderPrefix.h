#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace Common::nifti {
// The first bytes of a plain or gzip-compressed NIfTI file (at most a NIfTI-2
// header), read once and decoded in the byte order the file declares. Every
// inspection of a header starts here; each caller words its own refusals.
class NiftiHeaderPrefix {
public:
    static constexpr std::size_t kCapacity = 540;

    // The prefix of the file at `path` (a native file name), or nothing when
    // zlib cannot open it. Callers check first that it is a regular file.
    static std::optional<NiftiHeaderPrefix> read(const std::string& path);

    // Bytes read; negative when the compressed stream failed at once.
    int count() const { return count_; }
    bool gzipped() const { return gzipped_; }
    // The stream reported an error other than ending early.
    bool corrupt() const { return corrupt_; }

    // 1 or 2 as sizeof_hdr (348 or 540, in either byte order) declares; 0
    // for neither. Needs the first four bytes.
    int version() const { return version_; }
    bool swapped() const { return swapped_; }

    bool holds(std::size_t offset, std::size_t size) const
    {
        return count_ >= 0 && offset + size <= static_cast<std::size_t>(count_);
    }

    template <typename T>
    T get(std::size_t offset) const
    {
        unsigned char raw[sizeof(T)];
        std::memcpy(raw, bytes_ + offset, sizeof(T));
        if (swapped_)
            std::reverse(raw, raw + sizeof(T));
        T value;
        std::memcpy(&value, raw, sizeof(T));
        return value;
    }

    // dim[i] in the full width of its field (16 bits in NIfTI-1, 64 in
    // NIfTI-2); the version must be known and the field read (`holdsDim`).
    bool holdsDim(int i) const;
    std::int64_t dim(int i) const;

    const unsigned char* bytes() const { return bytes_; }

private:
    unsigned char bytes_[kCapacity] = {};
    int count_ = 0;
    bool gzipped_ = false;
    bool corrupt_ = false;
    int version_ = 0;
    bool swapped_ = false;
};
}  // namespace Common::nifti
