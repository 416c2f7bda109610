/*
 * Holds resampleToMatch to the results of ITK's own resampling filter, voxel by voxel and without
 * tolerance. Each case describes two grids: movingImage fills the first with repeatable random
 * voxels, and gridImage turns the second into an image that only carries geometry. Both go through
 * filterReference and through resampleToMatch, and the two outputs are compared in size, placement
 * and values. A last test checks that linearInto refuses a null image.
 */
#include "common/ImageOps.h"
#include "common/LinearResampling.h"

#include <gtest/gtest.h>
#include <itkAffineTransform.h>
#include <itkImage.h>
#include <itkImageRegionConstIterator.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace
{
using Common::FloatImage;
using Common::FloatImagePointer;

// Filled by position in the case table, so the order of the fields matters.
struct Grid
{
    // The origin is the position of index 0, not of this index: with start 2 and spacing 2, the
    // first voxel lies 4 along that axis from the origin.
    itk::Index<3> start;
    itk::Size<3> size;
    double spacing[3];
    double origin[3];
    double angle; // rotation about z, radians
};

// No voxels are allocated. That is enough for an output grid, whose size and placement are all
// that filterReference reads; movingImage allocates before it writes.
FloatImagePointer gridImage(const Grid& grid)
{
    auto image = FloatImage::New();
    image->SetRegions(FloatImage::RegionType(grid.start, grid.size));
    image->SetSpacing(grid.spacing);
    image->SetOrigin(grid.origin);
    FloatImage::DirectionType direction;
    direction.SetIdentity();
    // Column j is the physical direction of index axis j, so the first axis points along (cos,
    // sin, 0). The z axis keeps its identity column.
    direction(0, 0) = std::cos(grid.angle);
    direction(0, 1) = -std::sin(grid.angle);
    direction(1, 0) = std::sin(grid.angle);
    direction(1, 1) = std::cos(grid.angle);
    image->SetDirection(direction);
    return image;
}

FloatImagePointer movingImage(const Grid& grid, bool withNonFinite)
{
    auto image = gridImage(grid);
    image->Allocate();
    // A fixed seed gives the same voxels on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-20.0f, 500.0f);
    float* v = image->GetBufferPointer();
    const std::size_t count = image->GetBufferedRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < count; ++i)
        v[i] = value(random);
    if (withNonFinite)
    {
        // In the 8 x 8 x 8 case these are elements 170 and 256, voxels (2, 5, 2) and (0, 0, 4),
        // far enough apart to affect different output voxels.
        v[count / 3] = std::numeric_limits<float>::quiet_NaN();
        v[count / 2] = std::numeric_limits<float>::infinity();
    }
    return image;
}

// The resampling filter as the image operations configured it: identity
// affine transform, trilinear interpolation, default value 0.
FloatImagePointer filterReference(const FloatImagePointer& moving, const FloatImagePointer& grid)
{
    auto filter = itk::ResampleImageFilter<FloatImage, FloatImage, double, double>::New();
    filter->SetInput(moving);
    // The start index is not passed on and stays 0, so an output grid in the case table has to
    // start at 0 as well.
    filter->SetSize(grid->GetLargestPossibleRegion().GetSize());
    filter->SetOutputSpacing(grid->GetSpacing());
    filter->SetOutputOrigin(grid->GetOrigin());
    filter->SetOutputDirection(grid->GetDirection());
    auto transform = itk::AffineTransform<double, 3>::New();
    transform->SetIdentity();
    filter->SetTransform(transform);
    filter->SetInterpolator(itk::LinearInterpolateImageFunction<FloatImage, double>::New());
    filter->Update();
    // The returned smart pointer keeps the output alive after the filter is gone.
    return filter->GetOutput();
}

// NaN is unequal even to itself, so two NaNs must be matched explicitly; otherwise the non-finite
// case could never pass.
bool sameFloat(float a, float b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct ResamplingCase
{
    // Shown in failure messages, and also compared below to pick the case that must reach outside,
    // so renaming that case means changing both places.
    std::string name;
    Grid moving;
    Grid output;
    bool nonFinite;
};

// Grids that coincide (every fraction 0), that fall on half voxels, that
// reach past the moving image (0 outside, the half-voxel margin clamped to
// the edge), that lie wholly inside it (with and without fractions), rotated
// ones, an image whose index does not start at 0, and NaN and infinite
// voxels: the voxels must be the filter's to the bit.
TEST(LinearResampling, GivesTheResamplingFiltersVoxels)
{
    // In "half voxels", output index i lies on moving index (i - 1) / 2: -0.5, 0, 0.5 and so on.
    // The first sits exactly on the half-voxel margin, and i = 17 ends on 8, the last voxel along
    // x.
    const ResamplingCase cases[] = {
        {"same grid", {{{0, 0, 0}}, {{9, 8, 7}}, {2, 2, 3}, {-8, -7, -9}, 0.0},
         {{{0, 0, 0}}, {{9, 8, 7}}, {2, 2, 3}, {-8, -7, -9}, 0.0}, false},
        {"half voxels", {{{0, 0, 0}}, {{9, 8, 7}}, {2, 2, 2}, {0, 0, 0}, 0.0},
         {{{0, 0, 0}}, {{18, 16, 14}}, {1, 1, 1}, {-1, -1, -1}, 0.0}, false},
        {"larger and rotated", {{{0, 0, 0}}, {{12, 10, 8}}, {2, 2, 2.425}, {-11, -9, -8}, 0.3},
         {{{0, 0, 0}}, {{20, 17, 13}}, {1.5, 1.5, 1.5}, {-15, -12, -10}, -0.1}, false},
        {"coarser", {{{0, 0, 0}}, {{16, 16, 12}}, {1, 1, 1.2}, {0, 0, 0}, 0.0},
         {{{0, 0, 0}}, {{6, 6, 5}}, {3, 3, 3}, {0, 0, 0}, 0.0}, false},
        {"index not at 0", {{{2, 3, 1}}, {{7, 6, 5}}, {2, 2, 2}, {-3, -4, 1}, 0.2},
         {{{0, 0, 0}}, {{10, 10, 8}}, {1.7, 1.7, 1.7}, {-4, -5, 0}, 0.0}, false},
        {"inside, fractions", {{{0, 0, 0}}, {{12, 10, 8}}, {2, 2, 2}, {0, 0, 0}, 0.0},
         {{{0, 0, 0}}, {{7, 6, 4}}, {2.3, 2.1, 2.7}, {1.1, 1.3, 0.9}, 0.05}, false},
        {"inside, whole voxels", {{{0, 0, 0}}, {{10, 9, 8}}, {1, 1, 1}, {0, 0, 0}, 0.0},
         {{{0, 0, 0}}, {{5, 4, 3}}, {1, 1, 1}, {2, 3, 1}, 0.0}, false},
        {"non-finite voxels", {{{0, 0, 0}}, {{8, 8, 8}}, {2, 2, 2}, {0, 0, 0}, 0.0},
         {{{0, 0, 0}}, {{11, 11, 11}}, {1.5, 1.5, 1.5}, {0.3, 0.2, 0.1}, 0.0}, true},
    };
    for (const auto& c : cases)
    {
        const auto moving = movingImage(c.moving, c.nonFinite);
        const auto grid = gridImage(c.output);
        const auto expected = filterReference(moving, grid);
        // The grid comes first here but second in filterReference. Both have the same type, so the
        // compiler would not notice a swap.
        const auto actual = Common::image::resampleToMatch(grid, moving);

        // Stops the test on a mismatch, because the loop below steps through both images together
        // and ends with the expected one.
        ASSERT_EQ(actual->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion()) << c.name;
        EXPECT_EQ(actual->GetSpacing(), expected->GetSpacing()) << c.name;
        EXPECT_EQ(actual->GetOrigin(), expected->GetOrigin()) << c.name;
        EXPECT_EQ(actual->GetDirection(), expected->GetDirection()) << c.name;
        std::size_t zeros = 0;
        for (itk::ImageRegionConstIterator<FloatImage> a(actual, actual->GetLargestPossibleRegion()),
             e(expected, expected->GetLargestPossibleRegion());
             !e.IsAtEnd(); ++a, ++e)
        {
            // Ends the test at the first differing voxel instead of reporting thousands of them.
            ASSERT_TRUE(sameFloat(a.Get(), e.Get()))
                << c.name << " at " << e.GetIndex() << ": " << a.Get() << " vs " << e.Get();
            zeros += e.Get() == 0.0f;
        }
        // Random voxels are hardly ever exactly 0, so zeros mark points outside the moving image.
        // Without any, the case would pass without testing the fill value.
        if (c.name == "larger and rotated")
            EXPECT_GT(zeros, 0u) << "the case must reach outside the moving image";
    }
}

TEST(LinearResampling, RefusesAMissingImage)
{
    // The output has a valid grid, which leaves the null moving image as the reason to refuse.
    auto output = gridImage({{{0, 0, 0}}, {{2, 2, 2}}, {1, 1, 1}, {0, 0, 0}, 0.0});
    EXPECT_THROW(Common::resampling::linearInto(FloatImagePointer(), output), std::invalid_argument);
}
} // namespace
