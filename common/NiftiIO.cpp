#include "common/NiftiIO.h"

#include "common/Filesystem.h"
#include "common/GzipStream.h"
#include "common/LibraryMessagesHeld.h"
#include "common/Nifti2Reader.h"
#include "common/NiftiFileInfo.h"
#include "common/NiftiHeaderChecks.h"
#include "common/NiftiVoxelReader.h"
#include "common/PathUtils.h"
#include "common/RunFile.h"

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkNiftiImageIOFactory.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace Common::nifti {
namespace {
std::string itkFileName(const std::string& path)
{
    return path::legacyFileName(path::fromUtf8(path));
}

template <typename TImage>
itk::SmartPointer<TImage> readWithItk(const std::string& path)
{
    ensureNiftiFactory();
    auto reader = itk::ImageFileReader<TImage>::New();
    reader->SetFileName(itkFileName(path));
    const auto printing = LibraryMessagesHeld::printing();
    reader->Update();
    return reader->GetOutput();
}

// ITK 5.2 reads NIfTI-1 only, and on a truncated or corrupt gzip stream it
// returns whatever it decoded without complaint. NIfTI-2 files, and compressed
// NIfTI-1 files of plain scalar voxels, therefore go through the NIfTI library,
// whose reads are checked; both readers give the same image. The compressed
// image files ITK still reads (those of header/image pairs, and files of more
// than four axes) are read through once first.
bool readThroughLibrary(const NiftiFileInfo& info)
{
    return info.version == 2 || (info.gzipped && info.singleFile && info.scalarVoxels);
}

// A mask, template or atlas given as a series of volumes would otherwise be
// read as its first volume without a word; a file of one volume, whatever its
// number of axes, is read as that volume.
void requireOneVolume(const NiftiFileInfo& info, const std::string& path)
{
    const std::uint64_t volumes = volumeCount(info);
    if (volumes > 1)
        throw std::runtime_error("NIfTI file is " + std::to_string(info.dimensionCount) + "-D with " +
                                 std::to_string(volumes) + " volumes; a 3-D image is required: " + path);
}

// Half the reader's tolerance (see sformUnusable): once the reader has
// refused a file, an sform anywhere near its limits is the reason.
constexpr double kRefusedSformMargin = 0.5;

// ITK's reader may still refuse a file the header checks let through (an
// sform at the edge of what it tolerates, the plane of a 2-D file seen edge
// on). Its text (a source line, "ITK ERROR:", an object's address, several
// lines) says nothing to users, so the refusal is told in one line of our
// own naming the file, and the orientation where that is the cause.
std::string readFailure(const NiftiFileInfo& info, const std::string& path)
{
    if (sformUnusable(info.geometry, kRefusedSformMargin))
        return unusableSformMessage(path);
    return "Cannot read NIfTI file: " + path;
}

template <typename TImage, typename LibraryRead>
itk::SmartPointer<TImage> load(const std::string& path, LibraryRead readWithLibrary)
{
    const NiftiFileInfo info = inspectNiftiFile(path);
    if constexpr (TImage::ImageDimension == 3)
        requireOneVolume(info, path);
    try {
        if (readThroughLibrary(info))
            return readWithLibrary(path, info);
        requireCompleteStream(path, info);
        return readWithItk<TImage>(path);
    } catch (const itk::ExceptionObject&) {
        throw std::runtime_error(readFailure(info, path));
    }
}

// The files an image is written to under a name the writer takes: the file
// of that name, and for a header (".hdr") the pair's image file beside it,
// which the NIfTI library names by the same stem with ".img".
struct WrittenFiles {
    std::string stem;                  // the file name without its ending
    std::vector<std::string> endings;  // the name's own first
};

WrittenFiles writtenFiles(const std::filesystem::path& file)
{
    const std::string name = path::toUtf8(file.filename());
    const std::string ending = fs::writableImageEnding(name);
    WrittenFiles files{name.substr(0, name.size() - ending.size()), {ending}};
    if (ending == ".hdr")
        files.endings.push_back(".img");
    return files;
}

std::vector<std::filesystem::path> targetFiles(const std::filesystem::path& file)
{
    const WrittenFiles files = writtenFiles(file);
    std::vector<std::filesystem::path> targets;
    for (const std::string& ending : files.endings)
        targets.push_back(file.parent_path() / path::fromUtf8(files.stem + ending));
    return targets;
}

// An image is written under temporary names beside its files (both files of a
// header/image pair) and moved over them only once written and checked, so a
// failed or cut write never leaves a damaged image behind, nor destroys an
// earlier one. The temporary files are created here, in the order of
// targetFiles, under names no other writer uses, and a stop signal removes
// them while `onSignal` lives.
std::vector<std::filesystem::path> temporarySiblings(const std::filesystem::path& file,
                                                     std::vector<fs::FileRemovalOnSignal>& onSignal)
{
    const WrittenFiles files = writtenFiles(file);
    const std::filesystem::path directory = file.has_parent_path() ? file.parent_path() : ".";
    std::error_code error;
    auto temporaries = fs::createUniqueFiles(directory, "." + files.stem + ".partial-", files.endings, onSignal, error);
    if (error)
        throw std::runtime_error("Cannot write NIfTI file: " + path::toUtf8(file) + " (" + error.message() + ")");
    return temporaries;
}

// Moves the written files over their targets: the file of the name given
// (the header of a pair, which readers open first) last. When a move fails,
// those made before it are undone, so the earlier pair stays as it was: an
// image file that replaced an earlier one was exchanged with it and is
// exchanged back; one that replaced nothing is moved back. (Where the file
// system cannot exchange two names, the image file is moved plainly, and on
// such a failure the earlier one is gone rather than left beside a header it
// does not belong to.) Throws the reason.
void moveIntoPlace(const std::vector<std::filesystem::path>& files, const std::vector<std::filesystem::path>& targets)
{
    // The moves made, and whether each left the earlier file at the
    // temporary name.
    std::vector<std::pair<std::size_t, bool>> moved;
    const auto undo = [&] {
        for (auto [index, exchanged] : moved) {
            if (exchanged)
                ::renameat2(AT_FDCWD, files[index].c_str(), AT_FDCWD, targets[index].c_str(), RENAME_EXCHANGE);
            else
                ::rename(targets[index].c_str(), files[index].c_str());
        }
    };
    for (std::size_t i = files.size(); i-- > 0;) {
        fs::keepPermissionsOf(targets[i], files[i]);
        std::error_code missing;
        const auto earlier = std::filesystem::symlink_status(targets[i], missing).type();
        const bool exchange = i > 0 && earlier != std::filesystem::file_type::not_found &&
                              earlier != std::filesystem::file_type::directory;
        if (exchange && ::renameat2(AT_FDCWD, files[i].c_str(), AT_FDCWD, targets[i].c_str(), RENAME_EXCHANGE) == 0) {
            moved.emplace_back(i, true);
            continue;
        }
        std::error_code failed;
        std::filesystem::rename(files[i], targets[i], failed);
        if (failed) {
            undo();
            throw std::runtime_error(failed.message());
        }
        moved.emplace_back(i, false);
    }
    // The earlier files that the exchanges left at the temporary names.
    for (auto [index, exchanged] : moved) {
        std::error_code ignored;
        if (exchanged)
            std::filesystem::remove(files[index], ignored);
    }
}

// Why a written file came out short, as the system tells it: the room the
// file needs is reserved in it, which on a full disk fails with the system's
// reason ("No space left on device"), and the file's size is put back. Empty
// when there is room now, or the failure is no lack of room. Opened for reading
// too: where the file system cannot reserve room itself (some network and
// FUSE file systems), the C library does it by reading and writing each
// block, which a write-only descriptor refuses (EBADF).
std::string shortWriteReason(const std::filesystem::path& file, std::uint64_t bytes)
{
    const int descriptor = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    std::string reason;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0) {
        const int error = ::posix_fallocate(descriptor, 0, static_cast<off_t>(bytes));
        if (error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO)
            reason = std::error_code(error, std::generic_category()).message();
        [[maybe_unused]] const int restored = ::ftruncate(descriptor, status.st_size);
    }
    ::close(descriptor);
    return reason;
}

// The NIfTI writer reports a short write (a full disk) on standard error only.
// A plain file's size (for a header, its image file's) is checked against its
// header by inspectNiftiFile; a compressed one is read through once, so a cut
// stream or a bad checksum shows. A fault is told by the system's reason where
// the disk has no room for the image (its data file needs `dataFileBytes`),
// else as the check found it; either way under the names the user gave
// (`targets`), never the hidden temporary ones.
void verifyWrittenFiles(const std::vector<std::filesystem::path>& files,
                        const std::vector<std::filesystem::path>& targets, std::uint64_t dataFileBytes)
{
    const std::string written = path::toUtf8(files.front());
    std::string fault = "the written file is incomplete";
    try {
        const NiftiFileInfo info = inspectNiftiFile(written);
        if (completeStreamHolds(written, info.voxelOffset + info.dataBytes))
            return;
    } catch (const std::exception& error) {
        fault = error.what();
    }
    const std::string reason = shortWriteReason(files.back(), dataFileBytes);
    if (!reason.empty())
        throw std::runtime_error(reason);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string temporary = path::toUtf8(files[i]);
        for (std::size_t at = fault.find(temporary); at != std::string::npos; at = fault.find(temporary, at))
            fault.replace(at, temporary.size(), path::toUtf8(targets[i]));
    }
    throw std::runtime_error(fault);
}

// Refused before anything is created, so that a name no image may be written
// under fails in one line of our own rather than in ITK's five, or after a
// header ITK writes for an ".img" name.
void requireNiftiName(const std::string& path)
{
    if (fs::writableImageName(path))
        return;
    const std::string stemless = fs::stemlessImageEnding(path);
    throw std::runtime_error("Failed to write NIfTI file: " + path + " (not a NIfTI file name: " +
                             (stemless.empty() ? "it must end in .nii or .nii.gz, or .hdr for a header/image pair"
                                               : "it has no stem before " + stemless) +
                             ")");
}

// Why ITK's writer refused the image, where it can be told: NIfTI-1, the only
// version it writes, stores each size in 16 bits.
template <typename TImage>
std::string writeRefusalReason(const TImage& image)
{
    constexpr itk::SizeValueType kLargestNifti1Size = 32767;
    const auto size = image.GetLargestPossibleRegion().GetSize();
    for (unsigned int axis = 0; axis < TImage::ImageDimension; ++axis)
        if (size[axis] > kLargestNifti1Size)
            return " (an axis of " + std::to_string(size[axis]) + " voxels; a NIfTI-1 file holds at most " +
                   std::to_string(kLargestNifti1Size) + ")";
    return "";
}

// The bytes the file that holds the voxels needs: the image file of a pair,
// or the single file with its header.
template <typename TImage>
std::uint64_t dataFileBytes(const TImage& image, bool pair)
{
    constexpr std::uint64_t kSingleFileHeaderBytes = 352;
    const std::uint64_t voxels = image.GetLargestPossibleRegion().GetNumberOfPixels();
    return voxels * sizeof(typename TImage::PixelType) + (pair ? 0 : kSingleFileHeaderBytes);
}

// The NIfTI writer reports an unwritable path on standard error only, so the
// path is tried first and the written file checked afterwards. In place, the
// files at the path itself are written, with no temporary names beside them:
// so is a name that is no file to replace (fs::wholeFileWriteAt), such as a
// link to a pipe, whose content cannot be read back to be checked.
template <typename TImage>
void writeWithItk(itk::SmartPointer<const TImage> image, const std::string& path, bool inPlace = false)
{
    requireNiftiName(path);
    const auto target = path::fromUtf8(path);
    inPlace = inPlace || fs::wholeFileWriteAt(target) == fs::WholeFileWrite::writtenInto;
    const std::vector<std::filesystem::path> targets = targetFiles(target);
    // The temporary files are made, and opened by name again, until the end.
    const fs::FileRemovalOnSignal::Writing writing;
    // Kept until the temporary files are gone (moved into place or removed).
    std::vector<fs::FileRemovalOnSignal> onSignal;
    const std::vector<std::filesystem::path> files = inPlace ? targets : temporarySiblings(target, onSignal);
    // Written in place, a file that was there before is left after a failure.
    std::vector<bool> kept;
    for (const auto& file : files)
        kept.push_back(inPlace && std::filesystem::exists(file));
    const auto discard = [&] {
        for (std::size_t i = 0; i < files.size(); ++i) {
            std::error_code ignored;
            if (!kept[i])
                std::filesystem::remove(files[i], ignored);
        }
    };
    for (const auto& file : files) {
        if (!std::ofstream(file, std::ios::binary | std::ios::app)) {
            discard();
            throw std::runtime_error("Cannot write NIfTI file: " + path);
        }
    }
    ensureNiftiFactory();
    auto writer = itk::ImageFileWriter<TImage>::New();
    writer->SetFileName(itkFileName(path::toUtf8(files.front())));
    writer->SetInput(image);
    LibraryMessagesHeld libraryMessages;
    try {
        writer->Update();
        if (std::filesystem::is_regular_file(files.front()))
            verifyWrittenFiles(files, targets, dataFileBytes(*image, files.size() > 1));
    } catch (const itk::ExceptionObject&) {
        // ITK's text (a source line, "ITK ERROR:", several lines) is not
        // passed on: the file named is what users can act on.
        libraryMessages.drop();
        discard();
        throw std::runtime_error("Failed to write NIfTI file: " + path + writeRefusalReason(*image));
    } catch (const std::exception& error) {
        libraryMessages.drop();
        discard();
        throw std::runtime_error("Failed to write NIfTI file: " + path + " (" + error.what() + ")");
    }
    if (!inPlace) {
        try {
            moveIntoPlace(files, targets);
        } catch (const std::exception& error) {
            discard();
            throw std::runtime_error("Failed to write NIfTI file: " + path + " (" + error.what() + ")");
        }
    }
}
}  // namespace

void ensureNiftiFactory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& factory : itk::ObjectFactoryBase::GetRegisteredFactories())
            if (dynamic_cast<itk::NiftiImageIOFactory*>(factory) != nullptr)
                return;
        itk::NiftiImageIOFactory::RegisterOneFactory();
    });
}

FloatImagePointer loadImage(const std::string& path)
{
    return load<FloatImage>(path, readWithNiftiLibrary);
}

FloatImage4DPointer loadImage4D(const std::string& path)
{
    return load<FloatImage4D>(path, readWithNiftiLibrary4D);
}

void saveImage(FloatImageConstPointer image, const std::string& path)
{
    writeWithItk(image, path);
}

void saveBinaryImage(BinaryImageConstPointer image, const std::string& path)
{
    writeWithItk(image, path);
}

void saveImageInPlace(FloatImageConstPointer image, const std::string& path)
{
    writeWithItk(image, path, true);
}

void saveImage4D(FloatImage4DConstPointer image, const std::string& path)
{
    writeWithItk(image, path);
}
}  // namespace Common::nifti
