#include "common/TemporaryNiftiFile.h"

#include "common/NiftiIO.h"
#include "common/PathUtils.h"

#include <itkImage.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Common::fs {
namespace {
constexpr int kNameAttempts = 100;
}  // namespace

TemporaryNiftiFile::~TemporaryNiftiFile()
{
    remove();
}

TemporaryNiftiFile::TemporaryNiftiFile(TemporaryNiftiFile&& other) noexcept
    : filePath(std::move(other.filePath)), device(other.device), inode(other.inode), onSignal(std::move(other.onSignal))
{
    other.filePath.clear();
}

TemporaryNiftiFile& TemporaryNiftiFile::operator=(TemporaryNiftiFile&& other) noexcept
{
    if (this != &other) {
        remove();
        filePath = std::move(other.filePath);
        device = other.device;
        inode = other.inode;
        onSignal = std::move(other.onSignal);
        other.filePath.clear();
    }
    return *this;
}

TemporaryNiftiFile TemporaryNiftiFile::create()
{
    return create("qorv_adni_pet_motion_", ".nii.gz");
}

TemporaryNiftiFile TemporaryNiftiFile::create(const std::string& prefix, const std::string& ending)
{
    static std::atomic<std::uint64_t> sequence{0};
    return createIn(std::filesystem::temp_directory_path(), [&] {
        const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
        const std::uint64_t number = sequence.fetch_add(1);
        return prefix + std::to_string(ticks) + "_" + std::to_string(number) + ending;
    });
}

TemporaryNiftiFile TemporaryNiftiFile::createIn(const std::filesystem::path& directory,
                                                const std::function<std::string()>& nextName)
{
    const FileRemovalOnSignal::Writing writing;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string candidate = path::toUtf8(directory / path::fromUtf8(nextName()));
        // Covered before it exists, so that a stop signal that comes the
        // instant the file appears removes it too. A name found taken (the
        // names carry this run's clock and count, so all but never another
        // program's file) is uncovered at once.
        FileRemovalOnSignal onSignal(candidate);
        const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            const int error = errno;
            onSignal = FileRemovalOnSignal();
            if (error == EEXIST)
                continue;
            throw std::runtime_error("Cannot create temporary file " + candidate + ": " + std::strerror(error));
        }
        struct stat status {};
        const int statResult = ::fstat(descriptor, &status);
        ::close(descriptor);
        TemporaryNiftiFile file;
        file.filePath = candidate;
        file.onSignal = std::move(onSignal);
        if (statResult != 0)
            throw std::runtime_error("Cannot inspect temporary file " + candidate);
        file.device = status.st_dev;
        file.inode = status.st_ino;
        return file;
    }
    throw std::runtime_error("Cannot create a temporary file in " + path::toUtf8(directory) +
                             ": every name tried is taken");
}

void TemporaryNiftiFile::requireOwnFile() const
{
    struct stat status {};
    if (filePath.empty() || ::lstat(filePath.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_dev != device || status.st_ino != inode)
        throw std::runtime_error("Temporary file was replaced by another: " + filePath);
}

void TemporaryNiftiFile::write(FloatImageConstPointer image) const
{
    requireOwnFile();
    nifti::saveImageInPlace(image, filePath);
    requireOwnFile();
}

void TemporaryNiftiFile::write(const std::string& bytes) const
{
    requireOwnFile();
    const int descriptor = ::open(filePath.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    bool written = descriptor >= 0;
    for (std::size_t done = 0; written && done < bytes.size();) {
        const ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += written ? static_cast<std::size_t>(count) : 0;
    }
    if (descriptor >= 0 && ::close(descriptor) != 0)
        written = false;
    if (!written)
        throw std::runtime_error("Cannot write temporary file " + filePath);
    requireOwnFile();
}

void TemporaryNiftiFile::remove() noexcept
{
    if (filePath.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove(path::fromUtf8(filePath), ignored);
    filePath.clear();
    onSignal = FileRemovalOnSignal();
}
}  // namespace Common::fs
