/*
 * Synthesizes one blob in memory, writes it as a 3-D volume or a 4-D series, and reads a volume
 * back as plain arrays that tests can compare. Both writers take their voxels from makeBlob, so
 * each frame of a series holds the same values as the volume. The three public functions register
 * NIfTI support before they touch a file, so callers need no setup of their own.
 */
#include "CommandTestImages.h"

#include "common/NiftiIO.h"
#include "normalization/NormalizationTestImages.h"

#include <itkImage.h>
#include <itkImageFileWriter.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>
#include <filesystem>

namespace CommandTestImages {
namespace {

template <unsigned Dimension>
typename itk::Image<float, Dimension>::Pointer makeBlob(unsigned frames)
{
    using Image = itk::Image<float, Dimension>;
    typename Image::SizeType size;
    size.Fill(1);
    size[0] = 40;
    size[1] = 48;
    size[2] = 40;
    if (Dimension == 4) {
        // The branch is compiled for three dimensions as well, where Dimension - 1 keeps the index
        // inside the array; `frames` has no effect on a volume.
        size[Dimension - 1] = frames;
    }
    auto image = Image::New();
    image->SetRegions(typename Image::RegionType(size));
    typename Image::SpacingType spacing;
    spacing.Fill(4.0);
    image->SetSpacing(spacing);
    typename Image::PointType origin;
    origin.Fill(0.0);
    origin[0] = -80.0;
    origin[1] = -100.0;
    origin[2] = -70.0;
    image->SetOrigin(origin);
    image->Allocate();
    itk::ImageRegionIteratorWithIndex<Image> it(image, image->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
        const auto index = it.GetIndex();
        // The centre, voxel (22, 25, 18), lies at (8, 0, 2) mm by the origin and the 4 mm spacing.
        const double dx = (index[0] - 22.0) / 9.0;
        const double dy = (index[1] - 25.0) / 11.0;
        const double dz = (index[2] - 18.0) / 8.0;
        // The ramp adds 0 at the first column and 0.39 at the last, so the background far from the
        // blob is not constant.
        it.Set(static_cast<float>(100.0 * std::exp(-(dx * dx + dy * dy + dz * dz)) + 0.01 * index[0]));
    }
    return image;
}

}  // namespace

void writeVolume(const std::string& path)
{
    NormalizationTestImages::registerNiftiIO();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    Common::nifti::saveImage(makeBlob<3>(1), path);
}

void writeDynamic(const std::string& path, unsigned frames)
{
    NormalizationTestImages::registerNiftiIO();
    auto writer = itk::ImageFileWriter<itk::Image<float, 4>>::New();
    writer->SetFileName(path);
    writer->SetInput(makeBlob<4>(frames));
    writer->Update();
}

ImageSummary read(const std::string& path)
{
    NormalizationTestImages::registerNiftiIO();
    const auto image = Common::nifti::loadImage(path);
    ImageSummary summary;
    const auto region = image->GetLargestPossibleRegion();
    for (unsigned axis = 0; axis < 3; ++axis) {
        summary.size[axis] = region.GetSize()[axis];
        summary.spacing[axis] = image->GetSpacing()[axis];
        summary.origin[axis] = image->GetOrigin()[axis];
        for (unsigned column = 0; column < 3; ++column) {
            // Stored row by row: row 1, column 2 goes to element 5.
            summary.direction[axis * 3 + column] = image->GetDirection()(axis, column);
        }
    }
    itk::ImageRegionConstIterator<itk::Image<float, 3>> it(image, region);
    for (; !it.IsAtEnd(); ++it) {
        summary.voxels.push_back(it.Get());
    }
    return summary;
}

}  // namespace CommandTestImages
