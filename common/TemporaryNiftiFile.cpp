/*
 * Creates files under unused names, remembers the device and inode of the file made, and deletes
 * it when its holder goes. The create functions differ only in folder and name source; createNamed
 * does the work for them. Since the descriptor is closed at once and later writes open the file by
 * name, requireOwnFile compares that name with the remembered identity around each write. A
 * non-empty filePath marks a holder that owns a file, and moves and remove rely on it.
 */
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
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace Common::fs {
namespace {
constexpr int kNameAttempts = 100;

// The temporary folder as users set it: the variable the standard library
// takes it from, with its value, or the folder it falls back on.
std::string temporaryFolderName()
{
    // The first variable that is set decides, so with TMPDIR unset and TMP=/scratch the text names
    // TMP.
    for (const char* variable : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
        if (const char* value = std::getenv(variable))
            return "the temporary folder " + std::string(variable) + "=\"" + value + "\"";
    }
    return "the temporary folder /tmp";
}
}  // namespace

TemporaryNiftiFile::~TemporaryNiftiFile()
{
    remove();
}

TemporaryNiftiFile::TemporaryNiftiFile(TemporaryNiftiFile&& other) noexcept
    : filePath(std::move(other.filePath)), folderName(std::move(other.folderName)), device(other.device),
      inode(other.inode), onSignal(std::move(other.onSignal))
{
    // A moved-from string may keep its text; without this the emptied holder's destructor could
    // delete the file that now belongs to the new one.
    other.filePath.clear();
}

TemporaryNiftiFile& TemporaryNiftiFile::operator=(TemporaryNiftiFile&& other) noexcept
{
    if (this != &other) {
        // The old file has to go while its path is still known.
        remove();
        filePath = std::move(other.filePath);
        folderName = std::move(other.folderName);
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
    // Shared by all threads and both create overloads, so two names made in the same clock tick
    // still differ.
    static std::atomic<std::uint64_t> sequence{0};
    std::error_code lookup;
    const std::filesystem::path directory = std::filesystem::temp_directory_path(lookup);
    if (lookup)
        throw std::runtime_error("Cannot use " + temporaryFolderName() + ": " + lookup.message());
    return createNamed(
        directory,
        [&] {
            const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
            const std::uint64_t number = sequence.fetch_add(1);
            // With prefix "p_", ticks 5000, number 3 and ending ".nii" this gives "p_5000_3.nii".
            // It runs again for each attempt, with a new number.
            return prefix + std::to_string(ticks) + "_" + std::to_string(number) + ending;
        },
        temporaryFolderName());
}

TemporaryNiftiFile TemporaryNiftiFile::createIn(const std::filesystem::path& directory,
                                                const std::function<std::string()>& nextName)
{
    return createNamed(directory, nextName, path::toUtf8(directory));
}

TemporaryNiftiFile TemporaryNiftiFile::createNamed(const std::filesystem::path& directory,
                                                   const std::function<std::string()>& nextName,
                                                   const std::string& folder)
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
            // Saved first, because the assignment below may change errno.
            const int error = errno;
            onSignal = FileRemovalOnSignal();
            // Only a taken name is worth another try; other errors end the search at once.
            if (error == EEXIST)
                continue;
            throw std::runtime_error("Cannot create a temporary file in " + folder + ": " + std::strerror(error));
        }
        struct stat status {};
        // Asked of the descriptor, not the path, so the identity is that of the file just created
        // whatever the name leads to by now.
        const int statResult = ::fstat(descriptor, &status);
        ::close(descriptor);
        // The holder takes over path and signal cover before the result of fstat is judged, so the
        // throw below still removes the file through its destructor.
        TemporaryNiftiFile file;
        file.filePath = candidate;
        file.folderName = folder;
        file.onSignal = std::move(onSignal);
        if (statResult != 0)
            throw std::runtime_error("Cannot inspect temporary file " + candidate);
        file.device = status.st_dev;
        file.inode = status.st_ino;
        return file;
    }
    throw std::runtime_error("Cannot create a temporary file in " + folder + ": every name tried is taken");
}

void TemporaryNiftiFile::requireOwnFile() const
{
    struct stat status {};
    // lstat does not follow links, so a symbolic link at this name fails the regular-file test. An
    // empty or moved-from holder throws here too, which makes writing through one an error.
    if (filePath.empty() || ::lstat(filePath.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_dev != device || status.st_ino != inode)
        throw std::runtime_error("Temporary file was replaced by another: " + filePath);
}

void TemporaryNiftiFile::write(FloatImageConstPointer image) const
{
    requireOwnFile();
    // The image has to go into the existing file: one renamed into its place would have another
    // inode and fail the check that follows.
    nifti::saveImageInPlace(image, filePath);
    requireOwnFile();
}

void TemporaryNiftiFile::write(const std::string& bytes) const
{
    requireOwnFile();
    // There is no O_CREAT, so a file that has vanished is an error and is not made anew. O_TRUNC
    // drops the old content but keeps the inode.
    const int descriptor = ::open(filePath.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    // Holds the first error met, 0 while all is well; the loop and the close below both go by it.
    int failure = descriptor >= 0 ? 0 : errno;
    for (std::size_t done = 0; failure == 0 && done < bytes.size();) {
        // A write may take only part: if 4 of 10 bytes go out, done becomes 4 and the next call
        // asks for the remaining 6.
        const ssize_t count = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        // A count of zero is treated as an I/O error, since the loop would otherwise never end.
        if (count <= 0)
            failure = count < 0 ? errno : EIO;
        done += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    // Closing can report a write error that came late; it counts only when nothing failed earlier.
    if (descriptor >= 0 && ::close(descriptor) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        throw std::runtime_error("Cannot write a temporary file in " + folderName + ": " + std::strerror(failure));
    requireOwnFile();
}

void TemporaryNiftiFile::remove() noexcept
{
    if (filePath.empty())
        return;
    // This runs in the destructor and must not throw, so a failed deletion, or a file already
    // gone, is passed over.
    std::error_code ignored;
    std::filesystem::remove(path::fromUtf8(filePath), ignored);
    filePath.clear();
    // Dropped last, so that the signal cover lasts until the deletion has been tried.
    onSignal = FileRemovalOnSignal();
}
}  // namespace Common::fs
