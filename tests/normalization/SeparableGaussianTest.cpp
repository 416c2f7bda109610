/*
 * Compares the project's own Gaussian smoothing with ITK's discrete Gaussian filter on random
 * volumes of several shapes. Each case builds one noisy image, smooths it both ways, and then
 * compares grid and voxels. The image has an unusual origin, spacing and direction so that a lost
 * header field shows up.
 */
#include "normalization/ImagePreprocessor.h"
#include "normalization/SeparableGaussian.h"

#include "normalization/RigidTestImages.h"

#include <gtest/gtest.h>
#include <itkConstantBoundaryCondition.h>
#include <itkDiscreteGaussianImageFilter.h>
#include <itkImageRegionConstIterator.h>

#include <array>
#include <random>

namespace {

using RigidTestImages::Image;
using RigidTestImages::makeImage;

// The smoothing as ITK's discrete Gaussian filter computes it, configured as
// the rigid preprocessing asks: -0.1 outside, kernel of at most 9 voxels,
// unit variance in voxels.
Image::Pointer filterReference(const Image::Pointer& image, double variance)
{
    // The filter keeps only a pointer to this local object, so Update has to run before the
    // function returns.
    itk::ConstantBoundaryCondition<Image> boundary;
    boundary.SetConstant(-0.1f);
    auto gaussian = itk::DiscreteGaussianImageFilter<Image, Image>::New();
    gaussian->SetInputBoundaryCondition(&boundary);
    gaussian->SetMaximumKernelWidth(9);
    gaussian->SetInput(image);
    // With spacing ignored, the variance counts in voxels, and the uneven 2.0 and 2.425 spacing
    // has no influence on the kernel.
    gaussian->SetUseImageSpacing(false);
    gaussian->SetVariance(variance);
    gaussian->Update();
    return gaussian->GetOutput();
}

Image::Pointer noisyImage(const std::array<unsigned long, 3>& size)
{
    // The fixed seed makes repeated calls with one size return identical voxels. The check that
    // the input stays unchanged relies on this, because it builds the image a second time.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-5.0f, 1000.0f);
    auto image = makeImage(size, {2.0, 2.0, 2.425}, [&](long, long, long) { return value(random); });
    const double origin[3] = {-90.5, 12.25, 3.0};
    image->SetOrigin(origin);
    Image::DirectionType direction;
    direction.Fill(0.0);
    // These entries form a quarter turn about z, a valid rotation that differs from the identity.
    direction(0, 1) = 1.0;
    direction(1, 0) = -1.0;
    direction(2, 2) = 1.0;
    image->SetDirection(direction);
    return image;
}

struct SmoothingCase {
    std::array<unsigned long, 3> size;
    double variance;
};

class SeparableGaussianTest : public ::testing::TestWithParam<SmoothingCase> {};

// Axes shorter than the kernel, single voxels and uneven shapes reach every
// boundary branch of each pass; the voxels must match the filter's bit for bit.
TEST_P(SeparableGaussianTest, GivesTheDiscreteGaussianFiltersVoxelsAndGrid)
{
    const auto image = noisyImage(GetParam().size);
    const auto expected = filterReference(image, GetParam().variance);
    // Cases with variance 1.0 go through the preprocessor's entry point, the others call the
    // smoother directly with the same width and outside value. Both routes are thereby held to the
    // same reference.
    const auto actual = GetParam().variance == 1.0
                            ? ImagePreprocessor::gaussianSmooth(image, 1.0)
                            : SeparableGaussian::smooth(image, GetParam().variance, 9, -0.1f);

    EXPECT_EQ(actual->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
    EXPECT_EQ(actual->GetOrigin(), expected->GetOrigin());
    EXPECT_EQ(actual->GetSpacing(), expected->GetSpacing());
    EXPECT_EQ(actual->GetDirection(), expected->GetDirection());
    for (itk::ImageRegionConstIterator<Image> a(actual, actual->GetLargestPossibleRegion()),
         e(expected, expected->GetLargestPossibleRegion());
         !e.IsAtEnd(); ++a, ++e) {
        ASSERT_EQ(a.Get(), e.Get()) << "at " << e.GetIndex();
    }
    // The input is left as it was.
    EXPECT_EQ(image->GetBufferPointer()[0], noisyImage(GetParam().size)->GetBufferPointer()[0]);
}

// Variances 4.0 and 0.25 mean standard deviations of two voxels and half a voxel, so a wide and a
// narrow kernel are covered besides the unit one.
INSTANTIATE_TEST_SUITE_P(Shapes, SeparableGaussianTest,
                         ::testing::Values(SmoothingCase{{17, 13, 11}, 1.0}, SmoothingCase{{9, 6, 2}, 1.0},
                                           SmoothingCase{{1, 1, 1}, 1.0}, SmoothingCase{{3, 20, 7}, 1.0},
                                           SmoothingCase{{12, 10, 9}, 4.0}, SmoothingCase{{8, 8, 8}, 0.25}));

TEST(SeparableGaussianRefusals, AMissingImageIsRefused)
{
    EXPECT_THROW(SeparableGaussian::smooth(Image::Pointer(), 1.0, 9, -0.1f), std::invalid_argument);
}

} // namespace
