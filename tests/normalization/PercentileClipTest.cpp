/*
 * Holds the percentile and clipping code to exact agreement with independent references. One test
 * compares the selected percentiles with two separate lookups, and another compares clipped images
 * with a chain of ITK filters fed by those same lookups. The remaining two check the VoxelMorph
 * preprocessing of a plain buffer against its image version, and rescaling with one buffer as both
 * source and destination. The random inputs use fixed seeds.
 */
#include "common/ImageOps.h"
#include "normalization/ImagePreprocessor.h"
#include "normalization/PercentileClip.h"

#include "normalization/RigidTestImages.h"

#include <gtest/gtest.h>
#include <itkImageRegionConstIterator.h>
#include <itkIntensityWindowingImageFilter.h>
#include <itkRescaleIntensityImageFilter.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using RigidTestImages::Image;
using RigidTestImages::makeImage;

// Dividing by 50 before rounding turns a spread of 300 into one of 6, so long lists hold many
// copies of few integers and ties fall at the percentiles. Unrounded values seldom repeat.
std::vector<float> randomValues(std::size_t count, unsigned seed, bool rounded)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> value(40.0f, 300.0f);
    std::vector<float> values(count);
    for (float& v : values) v = rounded ? std::round(value(random) / 50.0f) : value(random);
    return values;
}

struct SelectionCase {
    std::string name;
    std::vector<float> values;
};

// Lists with duplicates, both zeros, infinities, a single value, long runs
// of one value and one long enough to be counted in chunks on several
// threads: the selection must find what the two lookups of the percentile
// function find on one list.
TEST(PercentileClipTest, SelectsWhatThePercentileLookupsSelect)
{
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> zeros = randomValues(500, 3, true);
    // Multiples of 3 alternate between even and odd, so index 0 gets 0.0, index 3 gets -0.0, index
    // 6 gets 0.0 and so on. The two zeros compare equal, so EXPECT_EQ accepts either sign.
    for (std::size_t i = 0; i < zeros.size(); i += 3) zeros[i] = (i % 2) ? -0.0f : 0.0f;
    std::vector<float> infinite = randomValues(300, 4, false);
    infinite[10] = inf;
    infinite[20] = -inf;
    infinite[30] = inf;
    const SelectionCase cases[] = {
        {"normal", randomValues(20000, 1, false)},
        {"large", randomValues(700000, 9, false)},
        {"duplicates", randomValues(20000, 2, true)},
        {"zeros", zeros},
        {"infinite", infinite},
        {"one", {7.5f}},
        {"two", {3.0f, -2.0f}},
        {"constant", std::vector<float>(1000, 4.25f)},
    };
    // Besides the usual pair, these ask for both ends of the list, for one fraction twice, and for
    // a reversed pair whose bounds must not be swapped into order.
    const double fractions[][2] = {{0.01, 0.99}, {0.0, 1.0}, {0.5, 0.5}, {0.99, 0.01}, {0.25, 0.999}};
    for (const auto& c : cases) {
        for (const auto& f : fractions) {
            // The lookups work on a copy, so PercentileClip reads c.values in its original order
            // whatever they do to the list.
            std::vector<float> list = c.values;
            const double lo = ImagePreprocessor::getPercentileValue(list, f[0]);
            const double hi = ImagePreprocessor::getPercentileValue(list, f[1]);
            const auto window = PercentileClip::percentiles(c.values.data(), c.values.size(), f[0], f[1]);
            EXPECT_EQ(window.lo, lo) << c.name << " p=" << f[0];
            EXPECT_EQ(window.hi, hi) << c.name << " p=" << f[1];
        }
    }
    const auto empty = PercentileClip::percentiles(nullptr, 0, 0.01, 0.99);
    EXPECT_EQ(empty.lo, 0.0);
    EXPECT_EQ(empty.hi, 0.0);
}

// Clipping as ITK's windowing and rescaling filters compute it, from the
// percentiles of the lookup function.
Image::Pointer filterReference(const Image::Pointer& image)
{
    std::vector<float> values = ImagePreprocessor::getPixelValues(image);
    const auto lo = static_cast<float>(ImagePreprocessor::getPercentileValue(values, 0.01));
    const auto hi = static_cast<float>(ImagePreprocessor::getPercentileValue(values, 0.99));
    // Output bounds equal to the window bounds give a slope of 1, so this filter only clamps. The
    // rescaling after it maps the smallest and largest clamped voxels to 0 and 1.
    auto window = itk::IntensityWindowingImageFilter<Image, Image>::New();
    window->SetInput(image);
    window->SetWindowMinimum(lo);
    window->SetWindowMaximum(hi);
    window->SetOutputMinimum(lo);
    window->SetOutputMaximum(hi);
    auto rescale = itk::RescaleIntensityImageFilter<Image, Image>::New();
    rescale->SetInput(window->GetOutput());
    rescale->SetOutputMinimum(0.0f);
    rescale->SetOutputMaximum(1.0f);
    rescale->Update();
    return rescale->GetOutput();
}

TEST(PercentileClipTest, ClippingGivesTheWindowingAndRescalingFiltersVoxels)
{
    // The largest shape is windowed and rescaled in chunks on several threads.
    const std::array<unsigned long, 3> shapes[] = {{23, 17, 11}, {40, 30, 20}, {5, 1, 3}, {96, 80, 70}};
    unsigned seed = 10;
    for (const auto& shape : shapes) {
        for (const bool rounded : {false, true}) {
            std::mt19937 random(++seed);
            std::normal_distribution<float> value(200.0f, 900.0f);
            auto image = makeImage(shape, {2.0, 2.0, 3.0}, [&](long, long, long) {
                const float v = value(random);
                return rounded ? std::round(v / 100.0f) : v;
            });
            const auto expected = filterReference(image);
            const auto actual = ImagePreprocessor::clipIntensityPercentiles(image, 0.01, 0.99);
            EXPECT_EQ(actual->GetLargestPossibleRegion(), expected->GetLargestPossibleRegion());
            EXPECT_EQ(actual->GetSpacing(), expected->GetSpacing());
            for (itk::ImageRegionConstIterator<Image> a(actual, actual->GetLargestPossibleRegion()),
                 e(expected, expected->GetLargestPossibleRegion());
                 !e.IsAtEnd(); ++a, ++e) {
                ASSERT_EQ(a.Get(), e.Get()) << "at " << e.GetIndex() << " rounded=" << rounded;
            }
        }
    }
}

// The VoxelMorph preprocessing on the model's buffer gives, element by
// element, the buffer of the preprocessed image.
TEST(PercentileClipTest, BufferPreprocessingMatchesTheImagePreprocessing)
{
    std::mt19937 random(21);
    std::normal_distribution<float> value(100.0f, 400.0f);
    auto image = makeImage({14, 9, 6}, {1.5, 1.5, 1.5}, [&](long, long, long) { return value(random); });
    std::vector<float> raw;
    Common::image::extractImageData(image, raw);
    std::vector<float> expected;
    Common::image::extractImageData(ImagePreprocessor::preprocessForVoxelMorph(image), expected);
    // The three stale values prove that the call replaces both size and contents of its output:
    // the image has 14 x 9 x 6 = 756 voxels.
    std::vector<float> actual(3, 9.0f);
    ImagePreprocessor::preprocessVoxelsForVoxelMorph(raw, actual);
    EXPECT_EQ(actual, expected);
    // Fifty equal values leave no range to rescale, and the call must throw.
    EXPECT_THROW(ImagePreprocessor::preprocessVoxelsForVoxelMorph(std::vector<float>(50, 2.0f), actual),
                 std::runtime_error);
}

TEST(PercentileClipTest, WindowAndRescaleMayWorkInPlace)
{
    std::vector<float> values = {5.0f, -3.0f, 1.0f, 9.0f, 2.0f};
    // The window clamps the list to 5, -1, 1, 5, 2. Its range of 6 then maps 1 to (1 + 1) / 6 and
    // 2 to (2 + 1) / 6 = 0.5. Writing over the source must not disturb values still to be read.
    PercentileClip::windowAndRescale(values.data(), values.data(), values.size(), {-1.0, 5.0});
    const std::vector<float> expected = {1.0f, 0.0f, 2.0f / 6.0f, 1.0f, 0.5f};
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_FLOAT_EQ(values[i], expected[i]) << i;
}

} // namespace
