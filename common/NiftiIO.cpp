#include "common/NiftiIO.h"

#include "common/Nifti2Reader.h"
#include "common/NiftiFileInfo.h"
#include "common/PathUtils.h"

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkNiftiImageIOFactory.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace Common::nifti
{
namespace
{
std::string itkFileName(const std::string& path)
{
    return path::legacyFileName(path::fromUtf8(path));
}

// The program registers the NIfTI factory at start; doing it here as well
// (once) lets tests, benchmarks and tools use these functions on their own.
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
// whose reads are checked; both readers give the same image.
bool readThroughLibrary(const NiftiFileInfo& info)
{
    return info.version == 2 || (info.gzipped && info.singleFile && info.scalarVoxels);
}

template <typename TImage, typename LibraryRead>
itk::SmartPointer<TImage> load(const std::string& path, LibraryRead readWithLibrary)
{
    const NiftiFileInfo info = inspectNiftiFile(path);
    if (readThroughLibrary(info))
        return readWithLibrary(path, info);
    return readWithItk<TImage>(path);
}

// The NIfTI writer reports an unwritable path on standard error only, so the
// path is tried first and the written header checked afterwards.
template <typename TImage>
void writeWithItk(itk::SmartPointer<TImage> image, const std::string& path)
{
    const auto file = path::fromUtf8(path);
    const bool existed = std::filesystem::exists(file);
    if (!std::ofstream(file, std::ios::binary | std::ios::app))
        throw std::runtime_error("Cannot write NIfTI file: " + path);
    ensureNiftiFactory();
    auto writer = itk::ImageFileWriter<TImage>::New();
    writer->SetFileName(itkFileName(path));
    writer->SetInput(image);
    try
    {
        writer->Update();
    }
    catch (...)
    {
        std::error_code ignored;
        if (!existed)
            std::filesystem::remove(file, ignored);
        throw;
    }
    try
    {
        inspectNiftiFile(path);
    }
    catch (const std::exception& error)
    {
        throw std::runtime_error("Failed to write NIfTI file: " + path + " (" + error.what() + ")");
    }
}
} // namespace

FloatImagePointer loadImage(const std::string& path)
{
    return load<FloatImage>(path, readWithNiftiLibrary);
}

FloatImage4DPointer loadImage4D(const std::string& path)
{
    return load<FloatImage4D>(path, readWithNiftiLibrary4D);
}

void saveImage(FloatImagePointer image, const std::string& path)
{
    writeWithItk(image, path);
}

void saveBinaryImage(BinaryImagePointer image, const std::string& path)
{
    writeWithItk(image, path);
}
} // namespace Common::nifti
