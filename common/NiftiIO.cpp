#include "common/NiftiIO.h"

#include "common/Filesystem.h"
#include "common/GzipStream.h"
#include "common/Nifti2Reader.h"
#include "common/NiftiFileInfo.h"
#include "common/NiftiHeaderChecks.h"
#include "common/NiftiVoxelReader.h"
#include "common/PathUtils.h"

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageIOFactory.h>
#include <itkNiftiImageIOFactory.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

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

// A single-file NIfTI name is written under a temporary name beside the target
// and renamed over it only once written and checked, so a failed or cut write
// never leaves a damaged image behind, nor destroys an earlier one. Other names
// (header/image pairs) are written in place.
// The temporary file is created here, under a name no other writer uses;
// empty for a name that is not a single-file NIfTI name.
std::filesystem::path temporarySibling(const std::filesystem::path& file)
{
    const std::string name = path::toUtf8(file.filename());
    for (const std::string extension : {".nii.gz", ".nii"}) {
        if (path::endsAfterStem(name, extension)) {
            const std::string base = name.substr(0, name.size() - extension.size());
            const std::filesystem::path directory = file.has_parent_path() ? file.parent_path() : ".";
            std::error_code error;
            auto temporary = fs::createUniqueFile(directory, "." + base + ".partial-", extension, error);
            if (error)
                throw std::runtime_error("Cannot write NIfTI file: " + path::toUtf8(file) + " (" + error.message() +
                                         ")");
            return temporary;
        }
    }
    return {};
}

// The NIfTI writer reports a short write (a full disk) on standard error only.
// A plain file's size is checked against its header by inspectNiftiFile; a
// compressed one is read through once, so a cut stream or a bad checksum shows.
void verifyWrittenFile(const std::string& path)
{
    const NiftiFileInfo info = inspectNiftiFile(path);
    if (!completeStreamHolds(path, info.voxelOffset + info.dataBytes))
        throw std::runtime_error("the written file is incomplete");
}

// ITK picks its writer by the name's ending and has none for other names
// ("out.mha", "/dev/full"). Checked before anything is created, so that such a
// name fails in one line of our own rather than in ITK's five.
void requireNiftiName(const std::string& path)
{
    ensureNiftiFactory();
    if (!itk::ImageIOFactory::CreateImageIO(itkFileName(path).c_str(), itk::IOFileModeEnum::WriteMode))
        throw std::runtime_error(
            "Failed to write NIfTI file: " + path +
            " (not a NIfTI file name: it must end in .nii or .nii.gz, or .hdr for a header/image pair)");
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

// The NIfTI writer reports an unwritable path on standard error only, so the
// path is tried first and the written file checked afterwards. In place, the
// file at the path itself is written, with no temporary name beside it.
template <typename TImage>
void writeWithItk(itk::SmartPointer<const TImage> image, const std::string& path, bool inPlace = false)
{
    requireNiftiName(path);
    const auto target = path::fromUtf8(path);
    const auto temporary = inPlace ? std::filesystem::path() : temporarySibling(target);
    const auto file = temporary.empty() ? target : temporary;
    const bool existed = temporary.empty() && std::filesystem::exists(file);
    if (!std::ofstream(file, std::ios::binary | std::ios::app))
        throw std::runtime_error("Cannot write NIfTI file: " + path);
    const auto discard = [&] {
        std::error_code ignored;
        if (!existed)
            std::filesystem::remove(file, ignored);
    };
    ensureNiftiFactory();
    auto writer = itk::ImageFileWriter<TImage>::New();
    writer->SetFileName(itkFileName(path::toUtf8(file)));
    writer->SetInput(image);
    try {
        writer->Update();
        verifyWrittenFile(path::toUtf8(file));
    } catch (const itk::ExceptionObject&) {
        // ITK's text (a source line, "ITK ERROR:", several lines) is not
        // passed on: the file named is what users can act on.
        discard();
        throw std::runtime_error("Failed to write NIfTI file: " + path + writeRefusalReason(*image));
    } catch (const std::exception& error) {
        discard();
        throw std::runtime_error("Failed to write NIfTI file: " + path + " (" + error.what() + ")");
    }
    if (!temporary.empty()) {
        std::error_code failed;
        std::filesystem::rename(temporary, target, failed);
        if (failed) {
            discard();
            throw std::runtime_error("Failed to write NIfTI file: " + path + " (" + failed.message() + ")");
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
