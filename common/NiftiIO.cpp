#include "common/NiftiIO.h"

#include "common/Nifti2Reader.h"
#include "common/NiftiFileInfo.h"
#include "common/PathUtils.h"

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>

namespace Common::nifti
{
namespace
{
std::string itkFileName(const std::string& path)
{
    return path::legacyFileName(path::fromUtf8(path));
}

template <typename TImage>
itk::SmartPointer<TImage> readWithItk(const std::string& path)
{
    auto reader = itk::ImageFileReader<TImage>::New();
    reader->SetFileName(itkFileName(path));
    reader->Update();
    return reader->GetOutput();
}

template <typename TImage>
void writeWithItk(itk::SmartPointer<TImage> image, const std::string& path)
{
    auto writer = itk::ImageFileWriter<TImage>::New();
    writer->SetFileName(itkFileName(path));
    writer->SetInput(image);
    writer->Update();
}
} // namespace

// ITK 5.2 reads NIfTI-1 only; NIfTI-2 goes through the NIfTI library.
FloatImagePointer loadImage(const std::string& path)
{
    const NiftiFileInfo info = inspectNiftiFile(path);
    if (info.version == 2)
        return readWithNiftiLibrary(path, info);
    return readWithItk<FloatImage>(path);
}

FloatImage4DPointer loadImage4D(const std::string& path)
{
    const NiftiFileInfo info = inspectNiftiFile(path);
    if (info.version == 2)
        return readWithNiftiLibrary4D(path, info);
    return readWithItk<FloatImage4D>(path);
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
