/*
 * Generates synthetic volumes by evaluating a function of physical position at each voxel centre.
 * Both grid helpers only work out a geometry and pass it to the general builder, so the same
 * function gives matching intensities at the same point in space whatever the grid.
 */
#include "normalization/NormalizationTestImages.h"

#include "common/NiftiIO.h"

#include <itkImageRegionIteratorWithIndex.h>

namespace NormalizationTestImages {

Common::FloatImagePointer make(const itk::Size<3>& size, double spacing, const itk::Point<double, 3>& origin,
                               const itk::Matrix<double, 3, 3>& direction, const Fill& fill)
{
    auto image = Common::FloatImage::New();
    image->SetRegions(Common::FloatImage::RegionType(size));
    // Spacing, origin and direction must be set before the loop, because the index-to-point
    // transform uses them.
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    image->SetDirection(direction);
    image->Allocate();
    itk::ImageRegionIteratorWithIndex<Common::FloatImage> it(image, image->GetLargestPossibleRegion());
    for (; !it.IsAtEnd(); ++it) {
        itk::Point<double, 3> p;
        image->TransformIndexToPhysicalPoint(it.GetIndex(), p);
        it.Set(fill(p));
    }
    return image;
}

Common::FloatImagePointer makeAxisAligned(const itk::Size<3>& size, double spacing, double x0, double y0, double z0,
                                          const Fill& fill)
{
    itk::Matrix<double, 3, 3> identity;
    identity.SetIdentity();
    itk::Point<double, 3> origin;
    origin[0] = x0;
    origin[1] = y0;
    origin[2] = z0;
    return make(size, spacing, origin, identity, fill);
}

Common::FloatImagePointer paddedGrid(const Fill& fill)
{
    itk::Matrix<double, 3, 3> direction;
    direction.SetIdentity();
    direction(0, 0) = -1.0;
    direction(1, 1) = -1.0;
    itk::Point<double, 3> origin;
    // From (95, 127, -95) the last voxel lies at (-95, -127, 95), which centres the grid on the
    // physical origin.
    origin[0] = 95.0;
    origin[1] = 127.0;
    origin[2] = -95.0;
    itk::Size<3> size{{96, 128, 96}};
    return make(size, 2.0, origin, direction, fill);
}

void registerNiftiIO()
{
    Common::nifti::ensureNiftiFactory();
}

float asymmetricPattern(const itk::Point<double, 3>& p)
{
    // The unequal weights tell axes apart: (10, 20, 0) gives 110.2, swapping x and y gives 112.7,
    // and negating x gives 99.8.
    return static_cast<float>(100.0 + 0.5 * p[0] + 0.25 * p[1] + 0.125 * p[2] + 0.001 * p[0] * p[1]);
}

}  // namespace NormalizationTestImages
