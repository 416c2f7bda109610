/*
 * Builds float volumes by calling a function once for each voxel index. The constant and blob
 * variants only supply that function and leave grid set-up and filling to the general builder.
 * Origin and direction keep ITK's defaults, so a caller that needs others sets them on the result.
 */
#pragma once

#include <itkImage.h>

#include <array>
#include <functional>

// Small synthetic images built inside the tests of the rigid chain.
namespace RigidTestImages {

using Image = itk::Image<float, 3u>;
using VoxelFunction = std::function<float(long x, long y, long z)>;

inline Image::Pointer makeImage(const std::array<unsigned long, 3>& size, const std::array<double, 3>& spacing,
                                const VoxelFunction& value)
{
    auto image = Image::New();
    Image::RegionType region;
    Image::SizeType itkSize;
    Image::SpacingType itkSpacing;
    for (unsigned int i = 0; i < 3; ++i) {
        itkSize[i] = size[i];
        itkSpacing[i] = spacing[i];
    }
    region.SetSize(itkSize);
    image->SetRegions(region);
    image->SetSpacing(itkSpacing);
    image->Allocate();
    // z runs fastest here. A function that carries state, such as a random generator, gives its
    // values in this order, so changing the nesting would change such images.
    for (long x = 0; x < static_cast<long>(size[0]); ++x) {
        for (long y = 0; y < static_cast<long>(size[1]); ++y) {
            for (long z = 0; z < static_cast<long>(size[2]); ++z) {
                image->SetPixel({{x, y, z}}, value(x, y, z));
            }
        }
    }
    return image;
}

inline Image::Pointer makeConstant(const std::array<unsigned long, 3>& size, const std::array<double, 3>& spacing,
                                   float value)
{
    return makeImage(size, spacing, [value](long, long, long) { return value; });
}

// A bright ellipsoid (a head-like blob) on a dim background.
inline Image::Pointer makeBlob(const std::array<unsigned long, 3>& size, const std::array<double, 3>& spacing,
                               const std::array<double, 3>& centre, const std::array<double, 3>& radii)
{
    // Capturing by reference is sound because makeImage finishes all its calls before it returns.
    return makeImage(size, spacing, [&](long x, long y, long z) {
        const double dx = (x - centre[0]) / radii[0];
        const double dy = (y - centre[1]) / radii[1];
        const double dz = (z - centre[2]) / radii[2];
        const double r2 = dx * dx + dy * dy + dz * dz;
        // The blob falls from 150 at the centre (r2 = 0) to just above 50 near its surface.
        // Outside, the index sum modulo 3 gives a faint pattern of 0, 1 and 2.
        return r2 < 1.0 ? static_cast<float>(100.0 * (1.5 - r2)) : static_cast<float>((x + y + z) % 3);
    });
}

}  // namespace RigidTestImages
