/*
 * Reads pass through one shared input buffer: the constructor fills it once and looks at its first
 * two bytes, which settles whether later reads copy bytes through or inflate them. The buffer,
 * zlib's cursor into it and the phase live in State. finish drains what is left so that the phase
 * can tell how the stream ended, and completeStreamHolds combines that answer with the count of
 * bytes delivered.
 */
#include "common/GzipStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace Common::nifti {
namespace {
constexpr std::size_t kInputBytes = 1 << 17;
constexpr unsigned char kMagic[2] = {0x1f, 0x8b};
}  // namespace

struct GzipStream::State {
    enum class Phase { Plain, Inflating, Ended, Cut, Corrupt };

    std::FILE* file = nullptr;
    z_stream stream{};
    bool inflating = false;  // `stream` is initialised
    Phase phase = Phase::Plain;
    std::vector<unsigned char> input = std::vector<unsigned char>(kInputBytes);
    std::uint64_t delivered = 0;

    ~State()
    {
        if (inflating)
            inflateEnd(&stream);
        if (file != nullptr)
            std::fclose(file);
    }

    // Moves the unread input to the front and reads more behind it; false
    // when the file has no more.
    bool refill()
    {
        // With 1 byte unread, that byte moves to index 0 and up to 131071 more land behind it, so
        // a magic split between two reads is still seen whole.
        const std::size_t kept = stream.avail_in;
        if (kept > 0)
            std::memmove(input.data(), stream.next_in, kept);
        const std::size_t got = std::fread(input.data() + kept, 1, input.size() - kept, file);
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(kept + got);
        return got > 0;
    }

    // After a member: another follows when the next two bytes are the gzip
    // magic; anything else ends the stream, as in gzread.
    bool nextMemberFollows()
    {
        if (stream.avail_in < 2)
            refill();
        return stream.avail_in >= 2 && std::memcmp(stream.next_in, kMagic, 2) == 0;
    }

    std::size_t inflateInto(unsigned char* target, std::size_t size)
    {
        stream.next_out = target;
        stream.avail_out = static_cast<uInt>(size);
        // When the target fills just as the data ends, the loop can stop with the closing bytes
        // unread and the phase still Inflating; it takes a further call to reach Ended, Cut or
        // Corrupt.
        while (stream.avail_out > 0 && phase == Phase::Inflating) {
            if (stream.avail_in == 0 && !refill()) {
                phase = Phase::Cut;
                break;
            }
            const int result = inflate(&stream, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                // inflateReset leaves the input cursor alone, so the next member is decoded from
                // its magic onward.
                if (nextMemberFollows())
                    inflateReset(&stream);
                else
                    phase = Phase::Ended;
            } else if (result != Z_OK && result != Z_BUF_ERROR) {
                phase = Phase::Corrupt;
            }
        }
        return size - stream.avail_out;
    }

    std::size_t copyInto(unsigned char* target, std::size_t size)
    {
        // The constructor has already taken the head of the file into the buffer, so those bytes
        // go out first and the rest comes straight from the file.
        const std::size_t buffered = std::min<std::size_t>(size, stream.avail_in);
        std::memcpy(target, stream.next_in, buffered);
        stream.next_in += buffered;
        stream.avail_in -= static_cast<uInt>(buffered);
        return buffered + std::fread(target + buffered, 1, size - buffered, file);
    }
};

GzipStream::GzipStream(const std::string& path) : state(std::make_unique<State>())
{
    state->file = std::fopen(path.c_str(), "rb");
    if (state->file == nullptr)
        return;
    state->refill();
    // The 15 is zlib's largest window; adding 16 makes it expect a gzip wrapper and check its
    // checksum and length before reporting the end.
    if (state->stream.avail_in >= 2 && std::memcmp(state->stream.next_in, kMagic, 2) == 0 &&
        inflateInit2(&state->stream, 15 + 16) == Z_OK) {
        state->inflating = true;
        state->phase = State::Phase::Inflating;
    }
}

GzipStream::~GzipStream() = default;

bool GzipStream::isOpen() const
{
    return state->file != nullptr;
}

bool GzipStream::compressed() const
{
    return state->inflating;
}

std::size_t GzipStream::read(unsigned char* target, std::size_t size)
{
    if (!isOpen())
        return 0;
    std::size_t done = 0;
    // inflate takes at most 4 GiB at a time.
    while (done < size) {
        const std::size_t step = std::min<std::size_t>(size - done, 1U << 30);
        const std::size_t got = state->phase == State::Phase::Plain ? state->copyInto(target + done, step)
                                                                    : state->inflateInto(target + done, step);
        done += got;
        if (got < step)
            break;
    }
    state->delivered += done;
    return done;
}

bool GzipStream::finish()
{
    // For 262144 bytes of data the first read fills the scratch buffer, and the second returns 0
    // but consumes the closing bytes that decide the phase.
    std::vector<unsigned char> scratch(1 << 18);
    while (read(scratch.data(), scratch.size()) > 0) {
    }
    return isOpen() && (state->phase == State::Phase::Plain || state->phase == State::Phase::Ended);
}

std::uint64_t GzipStream::bytesRead() const
{
    return state->delivered;
}

bool completeStreamHolds(const std::string& path, std::uint64_t needed)
{
    GzipStream stream(path);
    // A file that did not open goes on to finish, which returns false for it.
    if (stream.isOpen() && !stream.compressed())
        return true;
    return stream.finish() && stream.bytesRead() >= needed;
}
}  // namespace Common::nifti
