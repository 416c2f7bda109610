/*
 * Samples one field of physical coordinates on two different grids, so tests can compare a
 * resampled image with values known from the field itself.
 */
#include "metrics/TwoGridScene.h"

#include "common/NiftiIO.h"
#include "normalization/NormalizationTestImages.h"
#include "support/TemporaryDirectory.h"

namespace MetricsTest {
namespace {

// The same start and spacing apply to all three axes; only the voxel counts differ.
Common::FloatImagePointer onGrid(unsigned long nx, unsigned long ny, unsigned long nz, double spacing, double start,
                                 const Field& field)
{
    const itk::Size<3> size{{nx, ny, nz}};
    return NormalizationTestImages::makeAxisAligned(
        size, spacing, start, start, start,
        [&field](const itk::Point<double, 3>& p) { return field(p[0], p[1], p[2]); });
}

}  // namespace

Common::FloatImagePointer onTemplateGrid(const Field& field)
{
    return onGrid(12, 10, 8, 1.0, 0.0, field);
}

Common::FloatImagePointer onImageGrid(const Field& field)
{
    // The last centres lie at 10.5, 8.5 and 6.5, inside the template's last centres at 11, 9 and
    // 7.
    return onGrid(6, 5, 4, 2.0, 0.5, field);
}

std::string saveIn(const TestSupport::TemporaryDirectory& dir, const std::string& name,
                   const Common::FloatImagePointer& image)
{
    const std::string path = dir.file(name);
    Common::nifti::saveImage(image, path);
    return path;
}

float& voxelAt(const Common::FloatImagePointer& image, long i, long j, long k)
{
    itk::Index<3> index;
    index[0] = i;
    index[1] = j;
    index[2] = k;
    // GetPixel returns a reference into the image's buffer, so assigning to it changes the image;
    // ITK does not check the index against the bounds.
    return image->GetPixel(index);
}

}  // namespace MetricsTest
