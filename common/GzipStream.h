#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Common::nifti {
// Reads a file as zlib's gzread does: the members of a gzip file one after
// another (bytes after the last member that start no new one are ignored),
// any other file as it is. Unlike gzread, it also tells whether a gzip stream
// ended as it must, its last member closed by a checksum and length that
// match: gzread reports nothing when a stream is cut within those closing
// bytes and the read before them ended exactly with the data.
class GzipStream {
public:
    explicit GzipStream(const std::string& path);
    ~GzipStream();
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    // False when the file could not be opened (nothing can be read then).
    bool isOpen() const;

    // True for a gzip file.
    bool compressed() const;

    // Reads up to `size` bytes into `target`; fewer only at the end of the
    // data or where the stream is cut or corrupt.
    std::size_t read(unsigned char* target, std::size_t size);

    // Reads what is left, discarding it; true when the file is not gzip or
    // its stream ended complete, with checksum and length verified.
    bool finish();

    // The bytes read so far, by read and finish.
    std::uint64_t bytesRead() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

// True for a file that is not gzip (its size is what its header is checked
// against), and for a gzip file whose stream is complete, as
// GzipStream::finish tells, and gives at least `needed` bytes.
bool completeStreamHolds(const std::string& path, std::uint64_t needed);
}  // namespace Common::nifti
