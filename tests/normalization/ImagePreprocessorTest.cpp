/*
 * Checks the steps that prepare an image for the registration models, first one by one and then
 * chained by preprocessForRigid. The inputs are small synthetic images and shuffled ramps, so the
 * expected percentiles, grids and interpolated values can be worked out by hand. The chain runs
 * clip, smooth, resample to 3 mm, crop and resize to 64, and its tests build on what the
 * single-step tests settle: where the percentiles fall, the -0.1 outside the image and the strict
 * 0.35 threshold. Unusable input must end in an exception, while an image without foreground goes
 * on uncropped with a message on standard error.
 */
#include "normalization/ImagePreprocessor.h"

#include "common/DebugReporter.h"
#include "normalization/RigidTestImages.h"

#include <gtest/gtest.h>
#include <itkImageRegionConstIterator.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

using RigidTestImages::Image;
using RigidTestImages::makeConstant;
using RigidTestImages::makeImage;

// Holds 0 to n-1 once each, so a value equals its own rank in sorted order and an expected
// percentile can be read as an index. The fixed seed gives the same order on each run with a given
// standard library.
std::vector<float> shuffledRamp(std::size_t n)
{
    std::vector<float> values(n);
    std::iota(values.begin(), values.end(), 0.0f);
    std::shuffle(values.begin(), values.end(), std::mt19937(7));
    return values;
}

struct PercentileCase {
    std::size_t count;
    double fraction;
    double expected;
};

TEST(ImagePreprocessorTest, PercentileTakesTheLowerNeighbourWithoutInterpolation)
{
    const PercentileCase cases[] = {
        {1000, 0.01, 9.0}, {1000, 0.99, 989.0}, {100, 0.01, 0.0}, {100, 0.99, 98.0},
        {1, 0.01, 0.0},    {1, 0.99, 0.0},      {0, 0.5, 0.0},
    };
    for (const auto& c : cases) {
        std::vector<float> values = shuffledRamp(c.count);
        EXPECT_DOUBLE_EQ(ImagePreprocessor::getPercentileValue(values, c.fraction), c.expected)
            << "n=" << c.count << " p=" << c.fraction;
    }
}

// Whatever the first lookup does to the order of the list must not change what the second one
// finds. The size check makes sure that no element is dropped on the way.
TEST(ImagePreprocessorTest, PercentilesShareOneListAcrossLookups)
{
    std::vector<float> values = shuffledRamp(1000);
    EXPECT_DOUBLE_EQ(ImagePreprocessor::getPercentileValue(values, 0.99), 989.0);
    EXPECT_DOUBLE_EQ(ImagePreprocessor::getPercentileValue(values, 0.01), 9.0);
    EXPECT_EQ(values.size(), 1000u);
}

TEST(ImagePreprocessorTest, BothPercentilesAtOnceEqualTwoSingleLookups)
{
    // Background-heavy lists (most voxels 0, as in PET), ties at both ranks,
    // tiny lists, equal and reversed fractions, and NaN voxels.
    std::vector<float> background(5000, 0.0f);
    // The last index written is 1199 * 4 = 4796, inside the 5000 elements. The values run from 0
    // to 24 in steps of 0.25, so the upper percentile falls among the non-zero voxels while the
    // lower one stays at 0.
    for (std::size_t i = 0; i < 1200; ++i)
        background[i * 4] = static_cast<float>(i % 97) * 0.25f;
    std::shuffle(background.begin(), background.end(), std::mt19937(3));
    std::vector<float> ties(2000, 5.0f);
    // Thirty elements at each end are enough to cover the ranks asked for: of 2000 values, rank 19
    // lies within the thirty ones and rank 1979 within the nines, which begin at 1970. Both
    // answers therefore sit inside a run of equal values.
    std::fill(ties.begin(), ties.begin() + 30, 1.0f);
    std::fill(ties.end() - 30, ties.end(), 9.0f);
    std::vector<float> withNaN = shuffledRamp(300);
    withNaN[17] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> values;
        double lower;
        double upper;
    };
    const Case cases[] = {
        {"ramp", shuffledRamp(1000), 0.01, 0.99},
        {"background", background, 0.01, 0.99},
        {"ties", ties, 0.01, 0.99},
        {"one value", {4.0f}, 0.01, 0.99},
        {"two values", {2.0f, 1.0f}, 0.01, 0.99},
        {"empty", {}, 0.01, 0.99},
        {"same fraction", shuffledRamp(50), 0.5, 0.5},
        {"reversed", shuffledRamp(50), 0.9, 0.1},
        {"NaN", withNaN, 0.01, 0.99},
    };
    for (const auto& c : cases) {
        std::vector<float> single = c.values;
        const double lower = ImagePreprocessor::getPercentileValue(single, c.lower);
        const double upper = ImagePreprocessor::getPercentileValue(single, c.upper);
        // A second untouched copy, because the two single lookups may have reordered the first
        // one. With a NaN in the list the starting order could matter, so both ways have to begin
        // from the same one.
        std::vector<float> paired = c.values;
        const auto both = ImagePreprocessor::getPercentileValues(paired, c.lower, c.upper);
        // Bit for bit (NaN compares unequal to itself, so compare the bits).
        EXPECT_EQ(std::memcmp(&both.first, &lower, sizeof lower), 0) << c.name << ": " << both.first << " " << lower;
        EXPECT_EQ(std::memcmp(&both.second, &upper, sizeof upper), 0) << c.name << ": " << both.second << " " << upper;
    }
}

TEST(ImagePreprocessorTest, PixelValuesCoverEveryVoxelInIterationOrder)
{
    // Each decimal digit of a voxel value is one coordinate, so a wrong axis order shows up
    // directly: the third value is 10 (x back to 0, y = 1), and the last is 321 for x = 1, y = 2,
    // z = 3.
    auto image = makeImage({2, 3, 4}, {1, 1, 1}, [](long x, long y, long z) { return 100.0f * z + 10.0f * y + x; });
    const auto values = ImagePreprocessor::getPixelValues(image);
    ASSERT_EQ(values.size(), 24u);
    EXPECT_FLOAT_EQ(values[0], 0.0f);
    EXPECT_FLOAT_EQ(values[1], 1.0f);  // x varies fastest
    EXPECT_FLOAT_EQ(values[2], 10.0f);
    EXPECT_FLOAT_EQ(values[23], 321.0f);
}

TEST(ImagePreprocessorTest, ClippingClampsToThePercentileWindowAndRescalesToUnitRange)
{
    // Values 0..999: the window is [9, 989].
    auto image = makeImage({10, 10, 10}, {2, 2, 2}, [](long x, long y, long z) { return float(x + 10 * y + 100 * z); });
    auto clipped = ImagePreprocessor::clipIntensityPercentiles(image, 0.01, 0.99);

    // Splits a value into the index that held it in the ramp: 989 was stored at x = 9, y = 8, z =
    // 9. After clipping, 500 maps to (500 - 9) / (989 - 9), about 0.501, while 0 and 999 are
    // clamped to the ends of the window first.
    const auto at = [&](long v) { return clipped->GetPixel({{v % 10, (v / 10) % 10, v / 100}}); };
    EXPECT_FLOAT_EQ(at(0), 0.0f);
    EXPECT_FLOAT_EQ(at(9), 0.0f);
    EXPECT_NEAR(at(500), (500.0 - 9.0) / 980.0, 1e-6);
    EXPECT_FLOAT_EQ(at(989), 1.0f);
    EXPECT_FLOAT_EQ(at(999), 1.0f);
    // The grid and the caller's image are left as they were.
    EXPECT_EQ(clipped->GetSpacing(), image->GetSpacing());
    EXPECT_FLOAT_EQ(image->GetPixel({{9, 9, 9}}), 999.0f);
    EXPECT_NE(clipped.GetPointer(), image.GetPointer());
}

// Rescaling divides by the width of the window, which is 0 when both percentiles are equal. In the
// second image only one voxel of 1000 is 50, beyond rank 989, so both percentiles are still 1. In
// the third, 100 voxels at each end are infinite, so ranks 9 and 989 are infinite too and the
// quotient would be undefined.
TEST(ImagePreprocessorTest, PercentileWindowsThatWouldProduceNaNAreRefused)
{
    // Constant, and nearly constant: one value fills every position from the
    // 1st to the 99th percentile.
    const Image::Pointer images[] = {
        makeConstant({10, 10, 10}, {1, 1, 1}, 3.0f),
        makeImage({10, 10, 10}, {1, 1, 1}, [](long x, long y, long z) { return (x + y + z == 0) ? 50.0f : 1.0f; }),
        // Infinite voxels at both ends put the percentiles at infinity.
        makeImage({10, 10, 10}, {1, 1, 1},
                  [](long x, long, long) {
                      return x == 0   ? -std::numeric_limits<float>::infinity()
                             : x == 9 ? std::numeric_limits<float>::infinity()
                                      : float(x);
                  }),
    };
    for (const auto& image : images) {
        EXPECT_THROW(ImagePreprocessor::clipIntensityPercentiles(image, 0.01, 0.99), std::runtime_error);
        // The VoxelMorph chain has to pass the refusal on to its caller instead of returning an
        // image full of NaN.
        EXPECT_THROW(ImagePreprocessor::preprocessForVoxelMorph(image), std::runtime_error);
    }
}

// The spacing and size handed over are valid, which leaves the null image as the only reason to
// throw. For gaussianSmooth any std::exception is accepted; the other calls must throw
// std::invalid_argument.
TEST(ImagePreprocessorTest, AMissingImageIsAnErrorNotACrash)
{
    const Image::Pointer none;
    itk::Vector<double, 3u> spacing;
    spacing.Fill(3.0);
    itk::Size<3u> size;
    size.Fill(64);
    EXPECT_THROW(ImagePreprocessor::getPixelValues(none), std::invalid_argument);
    EXPECT_THROW(ImagePreprocessor::resampleImage(none, spacing), std::invalid_argument);
    EXPECT_THROW(ImagePreprocessor::resizeImage(none, size), std::invalid_argument);
    EXPECT_THROW(ImagePreprocessor::cropForeground(none, 0.35f), std::invalid_argument);
    EXPECT_THROW(ImagePreprocessor::gaussianSmooth(none, 1.0), std::exception);
    EXPECT_THROW(ImagePreprocessor::preprocessForRigid(none, nullptr, "p"), std::invalid_argument);
}

TEST(ImagePreprocessorTest, SmoothingWorksInVoxelsAndReadsOutsideTheImageAsSlightlyNegative)
{
    auto coarse = makeConstant({12, 12, 12}, {5, 5, 5}, 1.0f);
    auto fine = makeConstant({12, 12, 12}, {1, 1, 1}, 1.0f);
    auto smoothedCoarse = ImagePreprocessor::gaussianSmooth(coarse, 1.0);
    auto smoothedFine = ImagePreprocessor::gaussianSmooth(fine, 1.0);

    EXPECT_NEAR(smoothedFine->GetPixel({{6, 6, 6}}), 1.0f, 1e-5);
    // The edge of the first smoothed axis darkens toward the -0.1 outside.
    const float edge = smoothedFine->GetPixel({{6, 6, 0}});
    // Roughly 0.7 of the kernel's weight falls on the ones inside and 0.3 on the -0.1 outside,
    // which makes about 0.67. If the border voxel were repeated outward instead, the edge would
    // stay at 1 and this bound would catch it.
    EXPECT_LT(edge, 0.9f);
    EXPECT_GT(edge, 0.3f);
    // Spacing plays no part: the variance is in voxels.
    for (itk::ImageRegionConstIterator<Image> a(smoothedFine, smoothedFine->GetLargestPossibleRegion()),
         b(smoothedCoarse, smoothedCoarse->GetLargestPossibleRegion());
         !a.IsAtEnd(); ++a, ++b) {
        ASSERT_FLOAT_EQ(a.Get(), b.Get());
    }
}

// The voxel count and spacing in mm along x, and the count expected once that axis is resampled to
// 3 mm.
struct ResampleCase {
    unsigned long size;
    double spacing;
    unsigned long expected;
};

TEST(ImagePreprocessorTest, ResamplingTo3mmRoundsHalvesUpAndKeepsOriginAndDirection)
{
    // The new count is size * spacing / 3, rounded: 128 * 2 / 3 = 85.33 gives 85, 63 * 2.425 / 3 =
    // 50.925 gives 51, and 3 * 1.5 / 3 = 1.5, the exact half, gives 2. The other two axes already
    // have 3 mm voxels and must keep their 4.
    const ResampleCase cases[] = {{128, 2.0, 85}, {63, 2.425, 51}, {91, 2.0, 61}, {3, 1.5, 2}};
    for (const auto& c : cases) {
        auto image = makeConstant({c.size, 4, 4}, {c.spacing, 3.0, 3.0}, 1.0f);
        Image::PointType origin;
        origin[0] = -10.0;
        origin[1] = 20.0;
        origin[2] = 5.5;
        image->SetOrigin(origin);
        Image::DirectionType direction;
        // A quarter turn about the third axis, so a result that fell back to the identity
        // direction would not match.
        direction.Fill(0.0);
        direction[0][1] = 1.0;
        direction[1][0] = -1.0;
        direction[2][2] = 1.0;
        image->SetDirection(direction);

        itk::Vector<double, 3u> spacing;
        spacing.Fill(3.0);
        auto resampled = ImagePreprocessor::resampleImage(image, spacing);
        EXPECT_EQ(resampled->GetLargestPossibleRegion().GetSize()[0], c.expected) << c.size << " x " << c.spacing;
        EXPECT_EQ(resampled->GetLargestPossibleRegion().GetSize()[1], 4u);
        EXPECT_EQ(resampled->GetOrigin(), origin);
        EXPECT_EQ(resampled->GetDirection(), direction);
        EXPECT_DOUBLE_EQ(resampled->GetSpacing()[0], 3.0);
    }
}

// An image thinner than half a 3 mm voxel along an axis (a voxel size of a
// micrometre, say) is refused in words of its own instead of handing a grid
// of no voxels, and then a spacing of zero, to the filters.
TEST(ImagePreprocessorTest, ResamplingAnImageThinnerThanHalfAVoxelIsRefused)
{
    auto image = makeConstant({4, 40, 4}, {3.0, 0.001, 3.0}, 1.0f);
    itk::Vector<double, 3u> spacing;
    spacing.Fill(3.0);
    try {
        ImagePreprocessor::resampleImage(image, spacing);
        FAIL() << "resampled";
    } catch (const std::invalid_argument& error) {
        // The message counts axes from 1, so axis 2 is y: 40 voxels of 0.001 mm span 0.04 mm, and
        // 0.04 / 3 would round to a grid of 0 voxels. The limit of half a voxel is 1.5 mm here.
        EXPECT_STREQ(error.what(),
                     "The image spans 0.04 mm along axis 2, less than half a voxel of 3 mm: too small to place in "
                     "template space");
    }
}

TEST(ImagePreprocessorTest, ResizingKeepsTheExtentOriginAndDirection)
{
    auto image = makeImage({50, 60, 40}, {3, 3, 3}, [](long x, long, long) { return float(x); });
    Image::PointType origin;
    origin[0] = 1.0;
    origin[1] = -2.0;
    origin[2] = 3.0;
    image->SetOrigin(origin);
    itk::Size<3u> target;
    target.Fill(64);
    auto resized = ImagePreprocessor::resizeImage(image, target);
    EXPECT_EQ(resized->GetLargestPossibleRegion().GetSize(), target);
    // The extent is shared out over the new voxel count: 50 * 3 / 64 = 2.34375, 60 * 3 / 64 =
    // 2.8125 and 40 * 3 / 64 = 1.875. As the origin stays put, voxel 0 of both grids has the same
    // centre, and output index 32 reads input index 32 * 0.78125 = 25.
    EXPECT_DOUBLE_EQ(resized->GetSpacing()[0], 2.34375);
    EXPECT_DOUBLE_EQ(resized->GetSpacing()[1], 2.8125);
    EXPECT_DOUBLE_EQ(resized->GetSpacing()[2], 1.875);
    EXPECT_EQ(resized->GetOrigin(), origin);
    EXPECT_EQ(resized->GetDirection(), image->GetDirection());
    // Linear interpolation along x: physical x = 1 + 2.34375*i -> input index 0.78125*i.
    EXPECT_NEAR(resized->GetPixel({{32, 10, 10}}), 25.0f, 1e-4);
}

// The foreground voxels to set, and the first index and size of the box they should leave. Both
// extremes belong to the box: x from 1 to 8 makes a size of 8, y from 2 to 7 makes 6.
struct CropCase {
    const char* name;
    std::vector<std::array<long, 3>> foreground;
    std::array<long, 3> start;
    std::array<unsigned long, 3> size;
};

TEST(ImagePreprocessorTest, CropKeepsTheBoxOfVoxelsStrictlyAboveTheThreshold)
{
    const CropCase cases[] = {
        {"single voxel", {{4, 5, 6}}, {4, 5, 6}, {1, 1, 1}},
        {"box includes both extremes", {{1, 7, 3}, {8, 2, 3}, {5, 5, 9}}, {1, 2, 3}, {8, 6, 7}},
    };
    for (const auto& c : cases) {
        auto image = makeConstant({10, 10, 10}, {2, 2, 2}, 0.0f);
        // A voxel exactly at the threshold stays background.
        image->SetPixel({{0, 0, 0}}, 0.35f);
        // The two marked corners lie opposite each other, so if the threshold value itself counted
        // as foreground, the box would grow to the whole image.
        image->SetPixel({{9, 9, 9}}, 0.35f);
        for (const auto& index : c.foreground) {
            image->SetPixel({{index[0], index[1], index[2]}}, 0.9f);
        }
        auto cropped = ImagePreprocessor::cropForeground(image, 0.35f);
        const auto region = cropped->GetLargestPossibleRegion();
        for (unsigned int i = 0; i < 3; ++i) {
            EXPECT_EQ(region.GetSize()[i], c.size[i]) << c.name << " axis " << i;
            // The cropped image is indexed from 0 again, and the offset moves into the origin: a
            // box starting at voxel 4 with 2 mm spacing has its origin at 8 mm. That keeps the
            // voxels at their physical positions.
            EXPECT_EQ(region.GetIndex()[i], 0) << c.name;
            EXPECT_DOUBLE_EQ(cropped->GetOrigin()[i], 2.0 * c.start[i]) << c.name << " axis " << i;
        }
        EXPECT_EQ(cropped->GetSpacing(), image->GetSpacing());
    }
}

// The result is the caller's own image and not a copy, so writing to one changes the other. The
// message text is matched in full, line end included.
TEST(ImagePreprocessorTest, CropWithoutForegroundReturnsTheSameImageAndSaysSo)
{
    auto image = makeConstant({5, 5, 5}, {1, 1, 1}, 0.35f);
    testing::internal::CaptureStderr();
    auto result = ImagePreprocessor::cropForeground(image, 0.35f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No foreground objects found!\n");
    EXPECT_EQ(result.GetPointer(), image.GetPointer());
}

// The blob spans 24 x 28 x 18 voxels, or 48 x 56 x 43.65 mm, and leaves background on all sides
// for the crop to remove.
Image::Pointer headLikeImage()
{
    return RigidTestImages::makeBlob({40, 44, 30}, {2.0, 2.0, 2.425}, {18, 24, 14}, {12, 14, 9});
}

// Takes the word after " ms] " in each trace line, up to the next space or the end of the line. It
// relies on that marker being present in each line; the 5 is the marker's length.
std::vector<std::string> eventNames(const std::string& trace)
{
    std::vector<std::string> names;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find(" ms] ") + 5;
        names.push_back(line.substr(start, line.find(' ', start) - start));
    }
    return names;
}

TEST(ImagePreprocessorTest, RigidChainTracesEachStepInsideItsPrefixStage)
{
    std::ostringstream trace;
    Common::debug::DebugReporter reporter("rigid", trace);
    auto image = headLikeImage();
    auto traced = ImagePreprocessor::preprocessForRigid(image, &reporter, "p");

    // The order matters as much as the names: a step must end before the next begins, and all of
    // them lie between "p.begin" and "p.end". A new, renamed or moved step in the chain has to be
    // entered here.
    const std::vector<std::string> expected = {
        "debug_start",
        "p.begin",
        "p.clip_intensity.begin",
        "p.clip_intensity.end",
        "p.gaussian_smooth.begin",
        "p.gaussian_smooth.end",
        "p.resample_3mm.begin",
        "p.resample_3mm.end",
        "p.crop_foreground.begin",
        "p.crop_foreground.end",
        "p.resize_64.begin",
        "p.resize_64.end",
        "p.end",
    };
    EXPECT_EQ(eventNames(trace.str()), expected);

    // Without a reporter: nothing on standard output and the same image.
    testing::internal::CaptureStdout();
    auto untraced = ImagePreprocessor::preprocessForRigid(image, nullptr, "p");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    itk::Size<3u> grid;
    grid.Fill(64);
    // Stops the test on a wrong size, because the loop below tests only the traced iterator for
    // its end and moves the other along with it.
    ASSERT_EQ(untraced->GetLargestPossibleRegion().GetSize(), grid);
    EXPECT_EQ(untraced->GetOrigin(), traced->GetOrigin());
    EXPECT_EQ(untraced->GetSpacing(), traced->GetSpacing());
    for (itk::ImageRegionConstIterator<Image> a(traced, traced->GetLargestPossibleRegion()),
         b(untraced, untraced->GetLargestPossibleRegion());
         !a.IsAtEnd(); ++a, ++b) {
        ASSERT_EQ(a.Get(), b.Get());
    }
}

TEST(ImagePreprocessorTest, RigidChainCropsToTheHeadAndScalesToUnitRange)
{
    auto image = headLikeImage();
    auto result = ImagePreprocessor::preprocessForRigid(image, nullptr, "p");
    float lowest = 1.0f;
    float highest = 0.0f;
    for (itk::ImageRegionConstIterator<Image> it(result, result->GetLargestPossibleRegion()); !it.IsAtEnd(); ++it) {
        lowest = std::min(lowest, it.Get());
        highest = std::max(highest, it.Get());
    }
    // Smoothing follows clipping to 0..1 and mixes in -0.1 from outside the image, so the result
    // may fall below 0, down to -0.1 at the lowest, but cannot rise above 1.
    EXPECT_GE(lowest, -0.1f);
    EXPECT_LE(highest, 1.0f);
    EXPECT_GT(highest, 0.35f);
    // The crop narrows the field of view to about the blob (24 x 28 x 18 voxels
    // wide), well inside the 80 x 88 x 72.75 mm image.
    for (unsigned int i = 0; i < 3; ++i) {
        // The blob fills 48 of 80, 56 of 88 and 43.65 of 72.75 mm, about 0.6 of each axis. The
        // bounds 0.3 and 0.8 leave room for blur and for the 3 mm grid, yet fail if nothing is
        // cropped.
        const double extent = 64 * result->GetSpacing()[i];
        const double full = image->GetLargestPossibleRegion().GetSize()[i] * image->GetSpacing()[i];
        EXPECT_LT(extent, 0.8 * full) << "axis " << i;
        EXPECT_GT(extent, 0.3 * full) << "axis " << i;
    }
}

TEST(ImagePreprocessorTest, RigidChainWithoutForegroundContinuesUncropped)
{
    // Isolated bright voxels: after smoothing nothing stays above 0.35.
    auto image = makeImage({30, 30, 30}, {1, 1, 1}, [](long x, long y, long z) {
        // One voxel in 27 is bright, about 3.7%, which is more than the top 1%. The window is
        // therefore 0 to 1 and clipping accepts the image; a sparser pattern would be refused
        // there and never reach the crop.
        return (x % 3 == 1 && y % 3 == 1 && z % 3 == 1) ? 1.0f : 0.0f;
    });
    testing::internal::CaptureStderr();
    auto result = ImagePreprocessor::preprocessForRigid(image, nullptr, "p");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No foreground objects found!\n");
    // The whole 10 x 10 x 10 grid of 3 mm spread over 64 voxels.
    EXPECT_DOUBLE_EQ(result->GetSpacing()[0], 30.0 / 64.0);
    EXPECT_EQ(result->GetOrigin(), image->GetOrigin());
}

}  // namespace

namespace {

// The 3 mm grid of the rigid chain is laid over the image's field of view.
// Over 8 x 8 x 8 voxels of kilometres its voxel count once wrapped (2^64
// became 0) and the foreground crop read past an empty buffer, or the
// allocation of terabytes failed; such fields are refused before the grid
// exists, while the largest supported field (one metre along each axis) is
// still preprocessed (along one axis here, which keeps the test quick).
TEST(ImagePreprocessorTest, RigidGridOverAFieldBeyondTheSupportedOneIsRefusedBeforeItIsMade)
{
    struct Row {
        std::array<double, 3> voxelSize;
        std::string message;  // empty: preprocessed
    };
    // The 3 mm grid of the first row would have 2^22 x 2^22 x 2^20 = 2^64 voxels, which wraps to
    // 0. The second is 8 voxels longer along z, adding 8 * 2^44, so it wraps to 2^47 instead. The
    // fourth exceeds the limit on one axis only, and the last meets it exactly, 8 * 125 = 1000 mm,
    // which is still accepted.
    const Row rows[] = {
        {{1572864.0, 1572864.0, 393216.0},
         "The image's field of view is too large: 12582912 x 12582912 x 3145728 mm, and at most 1000 mm along each "
         "axis is supported"},
        {{1572864.0, 1572864.0, 393219.0},
         "The image's field of view is too large: 12582912 x 12582912 x 3145752 mm, and at most 1000 mm along each "
         "axis is supported"},
        {{1000.0, 1000.0, 1000.0},
         "The image's field of view is too large: 8000 x 8000 x 8000 mm, and at most 1000 mm along each axis is "
         "supported"},
        {{87.5, 87.5, 250.0},
         "The image's field of view is too large: 700 x 700 x 2000 mm, and at most 1000 mm along each axis is "
         "supported"},
        {{125.0, 2.0, 2.0}, ""},  // a metre along one axis: its 3 mm grid is 333 voxels long
    };
    for (const Row& row : rows) {
        const auto image = RigidTestImages::makeBlob({8, 8, 8}, row.voxelSize, {4.0, 4.0, 4.0}, {2.5, 2.5, 2.5});
        if (row.message.empty()) {
            const auto prepared = ImagePreprocessor::preprocessForRigid(image, nullptr, "p");
            EXPECT_EQ(prepared->GetLargestPossibleRegion().GetSize(), Image::SizeType({{64, 64, 64}}));
            continue;
        }
        try {
            ImagePreprocessor::preprocessForRigid(image, nullptr, "p");
            // Records the failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "preprocessed " << row.voxelSize[2];
        } catch (const std::invalid_argument& error) {
            // The whole text is compared, so large extents have to be printed digit by digit; a
            // stream's default format would shorten 12582912 to 1.25829e+07.
            EXPECT_EQ(std::string(error.what()), row.message);
        }
    }
}

}  // namespace
