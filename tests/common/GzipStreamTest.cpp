#include "common/GzipStream.h"
#include "support/DamagedNifti.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using Common::nifti::GzipStream;

// Bytes that compress poorly, so that the stream spans many input buffers.
std::string noise(std::size_t size)
{
    std::string bytes(size, '\0');
    std::uint32_t state = 7;
    for (char& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

struct Read {
    std::string bytes;
    bool complete = false;
};

Read readAll(const std::string& path, std::size_t chunk)
{
    GzipStream stream(path);
    Read read;
    std::vector<unsigned char> buffer(chunk);
    for (std::size_t got; (got = stream.read(buffer.data(), buffer.size())) > 0;)
        read.bytes.append(reinterpret_cast<const char*>(buffer.data()), got);
    read.complete = stream.finish();
    EXPECT_EQ(stream.bytesRead(), read.bytes.size());
    return read;
}

// What gzread gives, the stream gives (members one after another, trailing
// bytes that start no member ignored, other files as they are), and it tells
// a complete stream from one cut anywhere, even within its closing checksum
// and length, or corrupt; read in large or small pieces alike.
TEST(GzipStream, ReadsAsGzreadAndTellsWhetherTheStreamIsComplete)
{
    TestSupport::TemporaryDirectory dir;
    const std::string first = noise(700000);
    const std::string second = noise(300001).substr(1);
    const std::string packed = DamagedNifti::gzip(first);
    std::string corrupt = packed;
    for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 16; ++i)
        corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5a);
    struct Case {
        const char* name;
        std::string file;
        std::string bytes;  // what reads back
        bool complete;
    };
    const Case cases[] = {
        {"intact", packed, first, true},
        {"two members", packed + DamagedNifti::gzip(second), first + second, true},
        {"trailing bytes", packed + std::string("\0\0junk", 6), first, true},
        {"not gzip", first, first, true},
        {"cut in the data", packed.substr(0, packed.size() / 2), "", false},
        {"cut by 1", packed.substr(0, packed.size() - 1), first, false},
        {"cut by 4", packed.substr(0, packed.size() - 4), first, false},
        {"cut by 6", packed.substr(0, packed.size() - 6), first, false},
        {"cut by 8", packed.substr(0, packed.size() - 8), first, false},
        {"second member cut", packed + DamagedNifti::gzip(second).substr(0, 100), "", false},
        {"corrupt", corrupt, "", false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("file.gz");
        std::ofstream(path, std::ios::binary) << c.file;
        for (const std::size_t chunk : {first.size(), std::size_t{1} << 20, std::size_t{1000}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            const Read read = readAll(path, chunk);
            EXPECT_EQ(read.complete, c.complete);
            if (c.complete || !c.bytes.empty()) {
                EXPECT_TRUE(read.bytes == c.bytes) << read.bytes.size() << " bytes";
            }
        }
        EXPECT_EQ(Common::nifti::completeStreamHolds(path, first.size()), c.complete) << c.name;
    }
    // An intact stream shorter than needed.
    std::ofstream(dir.file("file.gz"), std::ios::binary) << packed;
    EXPECT_FALSE(Common::nifti::completeStreamHolds(dir.file("file.gz"), first.size() + 1));
    EXPECT_FALSE(GzipStream(dir.file("missing.gz")).isOpen());
}

}  // namespace
