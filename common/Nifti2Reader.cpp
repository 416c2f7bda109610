#include "common/Nifti2Reader.h"

#include "common/LibraryMessagesHeld.h"
#include "common/Nifti2Library.h"
#include "common/NiftiVoxelReader.h"
#include "common/TemporaryNiftiFile.h"

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkNiftiImageIO.h>

#include <array>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace Common::nifti {
namespace {
// A private temporary file holding the bytes, removed when the holder ends,
// or by a stop signal that ends the run first. A temporary folder that cannot
// be used fails in TemporaryNiftiFile's words (the folder, its variable and
// the system's reason).
fs::TemporaryNiftiFile temporaryFileOf(const std::string& bytes)
{
    fs::TemporaryNiftiFile file = fs::TemporaryNiftiFile::create("ridizove_geometry_", ".nii");
    file.write(bytes);
    return file;
}

// ITK derives spacing, origin and direction from the NIfTI-1 fields with rules
// of its own (which transform wins, when it is refused, how a 4-D file maps to
// a 3-D image). Rather than copy those rules, the NIfTI-2 header is converted
// to a NIfTI-1 header and ITK reads that header: only the output information
// (size, spacing, origin, direction), so the file needs no voxels.
template <typename TImage>
typename TImage::Pointer geometryAsItkGivesIt(const std::string& path)
{
    constexpr std::size_t kHeaderSize = 348;
    std::vector<unsigned char> bytes(kHeaderSize + 4, 0);
    std::array<char, 256> error{};
    // Both libraries may print to C's stderr: the NIfTI library reading the
    // header, and ITK reading its NIfTI-1 form.
    const auto printing = LibraryMessagesHeld::printing();
    if (ridizove_nifti2_geometry_header(path.c_str(), bytes.data(), error.data(), error.size()) != 0)
        throw std::runtime_error(std::string(error.data()) + ": " + path);

    const fs::TemporaryNiftiFile file = temporaryFileOf(std::string(bytes.begin(), bytes.end()));
    auto reader = itk::ImageFileReader<TImage>::New();
    reader->SetImageIO(itk::NiftiImageIO::New());
    reader->SetFileName(file.path());
    reader->UpdateOutputInformation();
    return reader->GetOutput();
}

template <typename TImage>
typename TImage::Pointer readImage(const std::string& path, const NiftiFileInfo& info)
{
    constexpr unsigned int kDimension = TImage::ImageDimension;
    const typename TImage::Pointer geometry = geometryAsItkGivesIt<TImage>(path);

    typename TImage::SizeType size;
    std::size_t count = 1;
    for (unsigned int i = 0; i < kDimension; ++i) {
        const int axis = static_cast<int>(i) + 1;
        size[i] = axis <= info.dimensionCount ? static_cast<itk::SizeValueType>(info.dims[axis]) : 1;
        count *= size[i];
    }
    auto image = TImage::New();
    typename TImage::RegionType region;
    region.SetSize(size);
    image->SetRegions(region);
    image->SetSpacing(geometry->GetSpacing());
    image->SetOrigin(geometry->GetOrigin());
    image->SetDirection(geometry->GetDirection());
    image->Allocate();

    readVoxelsAsFloat(path, info, count, image->GetBufferPointer());
    return image;
}
}  // namespace

FloatImagePointer readWithNiftiLibrary(const std::string& path, const NiftiFileInfo& info)
{
    return readImage<FloatImage>(path, info);
}

FloatImage4DPointer readWithNiftiLibrary4D(const std::string& path, const NiftiFileInfo& info)
{
    return readImage<FloatImage4D>(path, info);
}
}  // namespace Common::nifti
