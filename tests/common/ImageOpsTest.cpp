/*
 * Checks the operations of Common::image on small images whose voxels can be worked out by hand. A
 * test builds its input with makeImage or constant, passes it through one operation, then reads
 * the result back with GetPixel or extractImageData. The first test pins down the vector order
 * that extractImageData and createImageFromVector share, and later tests rely on extractImageData
 * to compare whole images. Each test makes its own images, so they can run in any order. Refusals
 * are checked by exception type, and mostly by message too.
 */
#include "common/ImageOps.h"

#include <gtest/gtest.h>
#include <itkImage.h>
#include <itkImageRegionIterator.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
using Common::FloatImage;
using Common::FloatImagePointer;

// One spacing and one origin value serve all three axes. The region gets a size but no start, so
// indices begin at 0, and the direction stays ITK's default identity.
FloatImagePointer makeImage(itk::Size<3> size, const std::function<float(int, int, int)>& value, double spacing = 1.0,
                            double origin = 0.0)
{
    auto image = FloatImage::New();
    FloatImage::RegionType region;
    region.SetSize(size);
    image->SetRegions(region);
    image->SetSpacing(spacing);
    FloatImage::PointType o;
    o.Fill(origin);
    image->SetOrigin(o);
    image->Allocate();
    // Allocate leaves the voxels unset, so this loop must reach every one. It hands the voxel's
    // index to the function, which keeps the values independent of the order of the buffer.
    for (itk::ImageRegionIterator<FloatImage> it(image, region); !it.IsAtEnd(); ++it) {
        const auto index = it.GetIndex();
        it.Set(value(static_cast<int>(index[0]), static_cast<int>(index[1]), static_cast<int>(index[2])));
    }
    return image;
}

FloatImagePointer constant(itk::Size<3> size, float value)
{
    return makeImage(size, [value](int, int, int) { return value; });
}

TEST(ImageOps, BufferOrderIsXMajorWithZFastest)
{
    // The digits of a value spell its index, so a misplaced voxel shows where it came from. These
    // whole numbers are exact in float, which allows EXPECT_EQ.
    const auto image = makeImage({{2, 3, 4}}, [](int x, int y, int z) { return 100.0F * x + 10.0F * y + z; });
    std::vector<float> buffer;
    Common::image::extractImageData(image, buffer);
    ASSERT_EQ(buffer.size(), 24U);
    // Index (1, 2, 3) belongs at (1 * 3 + 2) * 4 + 3 = 23, the last element. ITK's own buffer runs
    // fastest along x, so a plain copy of it would fail here.
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 4; ++z)
                EXPECT_EQ(buffer[(x * 3 + y) * 4 + z], 100.0F * x + 10.0F * y + z);
    // Four steps along z come first; the fifth element is then (0, 1, 0), with value 10.
    EXPECT_EQ((std::vector<float>(buffer.begin(), buffer.begin() + 5)), (std::vector<float>{0, 1, 2, 3, 10}));
    EXPECT_EQ(buffer.back(), 123.0F);

    const auto back = Common::image::createImageFromVector(buffer, {{2, 3, 4}});
    EXPECT_EQ(back->GetLargestPossibleRegion(), image->GetLargestPossibleRegion());
    EXPECT_EQ(back->GetBufferedRegion(), back->GetLargestPossibleRegion());
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y)
            for (int z = 0; z < 4; ++z)
                EXPECT_EQ(back->GetPixel({{x, y, z}}), 100.0F * x + 10.0F * y + z);
    // A vector carries no geometry, so the image must come back with origin 0, spacing 1 and the
    // identity direction.
    EXPECT_EQ(back->GetOrigin(), FloatImage::PointType());
    FloatImage::SpacingType unit;
    unit.Fill(1.0);
    EXPECT_EQ(back->GetSpacing(), unit);
    FloatImage::DirectionType identity;
    identity.SetIdentity();
    EXPECT_EQ(back->GetDirection(), identity);
}

TEST(ImageOps, ExtractImageDataResizesTheCallersVector)
{
    // Starts longer than the 8 voxels and with another value, so both a leftover tail and
    // appending instead of overwriting would show.
    std::vector<float> buffer(10, -1.0F);
    Common::image::extractImageData(constant({{2, 2, 2}}, 7.0F), buffer);
    EXPECT_EQ(buffer, std::vector<float>(8, 7.0F));
}

TEST(ImageOps, CreateImageFromVectorSizes)
{
    // A zero size reads nothing; extra elements are ignored; too few are refused.
    const auto empty = Common::image::createImageFromVector({}, {{0, 3, 4}});
    EXPECT_EQ(empty->GetLargestPossibleRegion().GetNumberOfPixels(), 0U);
    const auto longer = Common::image::createImageFromVector(std::vector<float>(9, 2.0F), {{2, 2, 2}});
    EXPECT_EQ(longer->GetPixel({{1, 1, 1}}), 2.0F);
    EXPECT_THROW(Common::image::createImageFromVector(std::vector<float>(7, 1.0F), {{2, 2, 2}}), std::invalid_argument);
}

// A size whose voxel count does not fit in 64 bits is refused, never taken
// for the small count it wraps to: an image of 2^64 voxels would pass as
// empty, and one of 2^64 + 8 would be filled from 8 values far past its
// buffer.
TEST(ImageOps, CreateImageFromVectorRefusesSizesThatWouldWrap)
{
    const struct {
        Common::ImageSize size;
        // Set to the wrapped count, so that comparing sizes alone would accept the row:
        // 2^(22+22+20) = 2^64 wraps to 0, and (2^61 + 1) * 8 = 2^64 + 8 wraps to 8.
        std::size_t values;
    } rows[] = {
        {{{1UL << 22, 1UL << 22, 1UL << 20}}, 0},
        {{{(1UL << 61) + 1, 8, 1}}, 8},
    };
    for (const auto& row : rows) {
        try {
            Common::image::createImageFromVector(std::vector<float>(row.values, 1.0F), row.size);
            ADD_FAILURE() << "no exception for " << row.size;
        } catch (const std::invalid_argument& error) {
            // A vector with too few values raises the same exception type, so only the text proves
            // that the overflow was what got noticed.
            EXPECT_NE(std::string(error.what()).find("holds more voxels than can be counted"), std::string::npos)
                << error.what();
        }
    }
}

TEST(ImageOps, ResampleOntoItselfKeepsValuesAndOutsideIsZero)
{
    // The smallest value is 1, so no voxel of the image can be mistaken for the 0 given outside
    // it.
    const auto image = makeImage({{4, 5, 6}}, [](int x, int y, int z) { return 1.0F + x + 2.0F * y + 3.0F * z; });
    const auto same = Common::image::resampleToMatch(image, image);
    std::vector<float> a, b;
    Common::image::extractImageData(image, a);
    Common::image::extractImageData(same, b);
    // Every sample falls on a voxel centre, so nothing is blended and exact equality is fair.
    EXPECT_EQ(a, b);

    // The reference reaches 2 voxels beyond the moving image on every axis.
    const auto reference = makeImage(
        {{8, 9, 10}}, [](int, int, int) { return 0.0F; }, 1.0, -2.0);
    // With origin -2 and spacing 1, reference index i lies on moving index i - 2. So (2, 2, 2)
    // meets the first voxel and (5, 6, 7) the last, (3, 4, 5), while both corners of the reference
    // fall outside.
    const auto wide = Common::image::resampleToMatch(reference, image);
    EXPECT_EQ(wide->GetPixel({{0, 0, 0}}), 0.0F);
    EXPECT_EQ(wide->GetPixel({{7, 8, 9}}), 0.0F);
    EXPECT_EQ(wide->GetPixel({{2, 2, 2}}), image->GetPixel({{0, 0, 0}}));
    EXPECT_EQ(wide->GetPixel({{5, 6, 7}}), image->GetPixel({{3, 4, 5}}));
}

TEST(ImageOps, ResampleTakesTheReferenceGrid)
{
    const auto moving = makeImage(
        {{10, 10, 10}}, [](int x, int, int) { return static_cast<float>(x); }, 2.0);
    auto reference = makeImage(
        {{3, 4, 5}}, [](int, int, int) { return 0.0F; }, 1.5, 3.0);
    // Swaps x and y and reverses z, which is still a rotation (determinant 1). A step along the
    // second index now moves along physical x.
    FloatImage::DirectionType direction;
    direction.Fill(0.0);
    direction[0][1] = 1.0;
    direction[1][0] = 1.0;
    direction[2][2] = -1.0;
    reference->SetDirection(direction);
    const auto out = Common::image::resampleToMatch(reference, moving);
    EXPECT_EQ(out->GetLargestPossibleRegion(), reference->GetLargestPossibleRegion());
    EXPECT_EQ(out->GetSpacing(), reference->GetSpacing());
    EXPECT_EQ(out->GetOrigin(), reference->GetOrigin());
    EXPECT_EQ(out->GetDirection(), reference->GetDirection());
    // Linear interpolation at physical x = 3 + 1.5*j (moving voxel width 2).
    EXPECT_FLOAT_EQ(out->GetPixel({{0, 1, 0}}), (3.0F + 1.5F) / 2.0F);
}

TEST(ImageOps, MeanInMaskUsesVoxelsExactlyEqualToOne)
{
    const auto image =
        makeImage({{6, 1, 1}}, [](int x, int, int) { return std::array<float, 6>{2, 4, 9, 9, 9, 9}[x]; });
    const auto mask =
        makeImage({{6, 1, 1}}, [](int x, int, int) { return std::array<float, 6>{1, 1, 0, 0.5F, 2, 0.999F}[x]; });
    // Only the 2 and the 4 lie under a 1. Letting in a single 9 would already raise the mean to 5.
    EXPECT_DOUBLE_EQ(Common::image::calculateMeanInMask(image, mask), 3.0);
}

TEST(ImageOps, MeanInMaskWithoutLabelOneIsZeroWithAMessage)
{
    const auto image = constant({{3, 1, 1}}, 5.0F);
    const auto mask = makeImage({{3, 1, 1}}, [](int x, int, int) { return x == 0 ? 0.999F : 0.0F; });
    ::testing::internal::CaptureStderr();
    // The label 0.999 must not be rounded up to 1. Capturing has to begin before this call, since
    // the message is written during it.
    const double mean = Common::image::calculateMeanInMask(image, mask);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Mask does not contain the specified label.\n");
    EXPECT_EQ(mean, 0.0);
}

TEST(ImageOps, DivideVoxelsByValueInPlace)
{
    const auto image = makeImage({{2, 2, 1}}, [](int x, int y, int) { return 1.0F + x + 2.0F * y; });
    Common::image::divideVoxelsByValue(image, 4.0F);
    // This voxel starts as 1 + 1 + 2 = 4 and the one at the origin as 1, so they become 1 and
    // 0.25.
    EXPECT_EQ(image->GetPixel({{1, 1, 0}}), 1.0F);
    EXPECT_EQ(image->GetPixel({{0, 0, 0}}), 0.25F);
    // Dividing by 0 is not refused: 0.25 / 0 becomes infinity, as floating-point division gives
    // it.
    Common::image::divideVoxelsByValue(image, 0.0F);
    EXPECT_TRUE(std::isinf(image->GetPixel({{0, 0, 0}})));
}

TEST(ImageOps, FdgIterativeGlobalMean)
{
    const auto flat = constant({{3, 3, 3}}, 5.0F);
    Common::image::normalizeFdgIterativeGlobalMean(flat);
    std::vector<float> values;
    Common::image::extractImageData(flat, values);
    // The mean of a flat image is its own value, so one division makes every voxel 1 and later
    // passes have nothing to change.
    EXPECT_EQ(values, std::vector<float>(27, 1.0F));

    // Background 0 and a brain of 2 and 6: global mean 1 (nothing changes),
    // then the mean of the voxels >= 0.5 (4) twice, until the count settles.
    const auto brain = makeImage({{4, 1, 1}}, [](int x, int, int) { return std::array<float, 4>{0, 0, 2, 6}[x]; });
    Common::image::normalizeFdgIterativeGlobalMean(brain);
    // The voxels sum to 8, so dividing by the mean 2 gives 0, 0, 1, 3. The mean of 1 and 3 is 2,
    // which gives 0.5 and 1.5. Their mean is 1, and 0.5 still counts as >= 0.5, so the values
    // stay.
    EXPECT_FLOAT_EQ(brain->GetPixel({{2, 0, 0}}), 0.5F);
    EXPECT_FLOAT_EQ(brain->GetPixel({{3, 0, 0}}), 1.5F);
}

TEST(ImageOps, FdgIterativeGlobalMeanFailures)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Whole-image means of 0, NaN and -3. One NaN voxel is enough to spoil the sum, and NaN
    // compares false with everything, so a test for mean <= 0 alone would let it through.
    const std::pair<FloatImagePointer, const char*> runtimeCases[] = {
        {constant({{2, 2, 2}}, 0.0F), "Invalid whole-image mean for FDG normalization"},
        {makeImage({{2, 2, 2}}, [nan](int x, int, int) { return x == 0 ? nan : 1.0F; }),
         "Invalid whole-image mean for FDG normalization"},
        {constant({{2, 2, 2}}, -3.0F), "Invalid whole-image mean for FDG normalization"},
        // (The two masked-pass failures cannot be reached: after a division
        // by a positive mean the largest voxel is always at or above 0.5.)
    };
    // Unusable voxel values raise runtime_error, while a missing or empty image raises
    // invalid_argument. Neither type derives from the other, so an exception of the wrong kind
    // escapes the catch and fails the test.
    for (const auto& [image, message] : runtimeCases) {
        try {
            Common::image::normalizeFdgIterativeGlobalMean(image);
            ADD_FAILURE() << "no exception for " << message;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    try {
        Common::image::normalizeFdgIterativeGlobalMean(nullptr);
        ADD_FAILURE() << "no exception for a null image";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "FDG global mean normalization requires an image");
    }
    try {
        // One axis of length 0 leaves no voxels at all, so there is no mean to take. This needs
        // its own message, apart from that for a null image.
        Common::image::normalizeFdgIterativeGlobalMean(constant({{0, 2, 2}}, 1.0F));
        ADD_FAILURE() << "no exception for an empty image";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "FDG global mean normalization requires a non-empty image");
    }
}
}  // namespace
