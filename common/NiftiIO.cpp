#include "common/NiftiIO.h"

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

FloatImagePointer loadImage(const std::string& path)
{
    return readWithItk<FloatImage>(path);
}

FloatImage4DPointer loadImage4D(const std::string& path)
{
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
