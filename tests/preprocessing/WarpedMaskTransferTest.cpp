/*
 * Checks nearest-voxel transfer between image grids. Most sources hold their own buffer offsets as
 * values, so a wrong map entry shows up both as an offset and as a transferred value. The first
 * two tests build the map with nearestSourceOffsets and compare it with hand-computed offsets or
 * with ITK's index conversion; the threshold test writes its map by hand and so doesn't depend on
 * that search. A map has one entry per target voxel in buffer order: a source buffer offset, or -1
 * for outside.
 */
#include "preprocessing/WarpedMaskTransfer.h"

#include <gtest/gtest.h>

#include <itkImage.h>

#include <cmath>
#include <limits>

namespace {

using Common::FloatImage;
using Common::FloatImagePointer;
using namespace Pipeline::Preprocessing;

// The origin is the physical position of index 0, not of the first stored voxel: with start 2 and
// spacing 2 the first voxel sits at x = 4. A flipX of -1 makes x fall as the index grows.
FloatImagePointer grid(const itk::Size<3>& size, const itk::Index<3>& start, double spacing,
                       const itk::Point<double, 3>& origin, double flipX = 1.0)
{
    auto image = FloatImage::New();
    image->SetRegions(FloatImage::RegionType(start, size));
    image->SetSpacing(spacing);
    image->SetOrigin(origin);
    FloatImage::DirectionType direction;
    direction.SetIdentity();
    direction(0, 0) = flipX;
    image->SetDirection(direction);
    image->Allocate();
    // Each voxel holds its own buffer offset, so a map entry names its source.
    float* values = image->GetBufferPointer();
    // Floats hold whole numbers exactly up to 2^24, so the offsets used here (335 at most) can be
    // compared without a tolerance.
    for (std::size_t i = 0; i < image->GetLargestPossibleRegion().GetNumberOfPixels(); ++i) {
        values[i] = static_cast<float>(i);
    }
    return image;
}

FloatImagePointer onePoint(double x, double y, double z)
{
    itk::Point<double, 3> origin;
    origin[0] = x;
    origin[1] = y;
    origin[2] = z;
    return grid(itk::Size<3>{{1, 1, 1}}, itk::Index<3>{{0, 0, 0}}, 1.0, origin);
}

// Where the centre of a one-voxel target lands on a 4x5x6 source of 2 mm
// voxels: the half-voxel edges of the inside test and the half-up rounding.
TEST(WarpedMaskTransfer, HalfVoxelEdgesAndRounding)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double x, y, z;
        long start;             // source region start on x
        double flipX;           // source direction on x
        std::int64_t expected;  // source buffer offset, -1 outside
    };
    // On an unflipped axis c = x / 2: -1.0625 gives -0.53125, below the edge at -0.5, and 6.9375
    // gives 3.46875, which rounds to 3. The finite coordinates are multiples of 1/16, so the edges
    // are hit exactly. With region start 2 the edges move to 1.5 and 5.5, and offsets count from
    // the region start: index 2 is offset 0.
    const Case cases[] = {
        {"lower edge c = s - 0.5 rounds to s", -1.0, 0.0, 0.0, 0, 1.0, 0},
        {"just below the lower edge", -1.0625, 0.0, 0.0, 0, 1.0, -1},
        {"c = 0.5 rounds half up", 1.0, 0.0, 0.0, 0, 1.0, 1},
        {"just below the upper edge", 6.9375, 0.0, 0.0, 0, 1.0, 3},
        {"upper edge c = s + n - 0.5 is outside", 7.0, 0.0, 0.0, 0, 1.0, -1},
        {"upper edge on z", 0.0, 0.0, 11.0, 0, 1.0, -1},
        {"last voxel on every axis", 6.0, 8.0, 10.0, 0, 1.0, 3 + 4 * 4 + 20 * 5},
        {"far outside", 100.0, 0.0, 0.0, 0, 1.0, -1},
        {"NaN is outside", nan, 0.0, 0.0, 0, 1.0, -1},
        {"region start 2: lower edge", 3.0, 0.0, 0.0, 2, 1.0, 0},
        {"region start 2: below it", 2.0, 0.0, 0.0, 2, 1.0, -1},
        {"region start 2: upper edge", 11.0, 0.0, 0.0, 2, 1.0, -1},
        {"x reversed: c = -x / 2", -2.0, 2.0, 0.0, 0, -1.0, 1 + 4},
        {"x reversed: upper edge", -7.0, 0.0, 0.0, 0, -1.0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto source =
            grid(itk::Size<3>{{4, 5, 6}}, itk::Index<3>{{c.start, 0, 0}}, 2.0, itk::Point<double, 3>(0.0), c.flipX);
        const auto map = nearestSourceOffsets(onePoint(c.x, c.y, c.z), source);
        ASSERT_EQ(map.size(), 1u);
        EXPECT_EQ(map[0], c.expected);
        const auto values = transferNearest(map, source);
        // An outside entry transfers as 0, which is also what voxel 0 holds; the check of map[0]
        // is what tells the two apart.
        EXPECT_EQ(values[0], c.expected < 0 ? 0.0f : static_cast<float>(c.expected));
    }
}

// A whole target grid against the same points taken one at a time through
// ITK's own index arithmetic (rounding away the half-voxel cases).
TEST(WarpedMaskTransfer, MapFollowsTheTargetBufferOrder)
{
    const auto source = grid(itk::Size<3>{{6, 7, 8}}, itk::Index<3>{{0, 0, 0}}, 2.0, itk::Point<double, 3>(-3.0), -1.0);
    itk::Point<double, 3> origin;
    origin[0] = -7.3;
    origin[1] = -1.3;
    origin[2] = 9.7;
    const auto target = grid(itk::Size<3>{{5, 4, 3}}, itk::Index<3>{{0, 0, 0}}, 1.5, origin);
    const auto map = nearestSourceOffsets(target, source);
    ASSERT_EQ(map.size(), 60u);
    std::size_t at = 0;
    int inside = 0;
    for (long k = 0; k < 3; ++k) {
        for (long j = 0; j < 4; ++j) {
            // The x index runs fastest, as in an ITK buffer, so `at` is the target's buffer
            // offset.
            for (long i = 0; i < 5; ++i, ++at) {
                itk::Point<double, 3> p;
                target->TransformIndexToPhysicalPoint(itk::Index<3>{{i, j, k}}, p);
                itk::Index<3> nearest;
                const bool found = source->TransformPhysicalPointToIndex(p, nearest);
                EXPECT_EQ(map[at], found ? static_cast<std::int64_t>(source->ComputeOffset(nearest)) : -1) << at;
                inside += found;
            }
        }
    }
    // Both outcomes must occur for the comparison to mean anything. On x the source index is -(x +
    // 3) / 2, giving 2.15, 1.4, 0.65, -0.1 and -0.85: four of five columns are inside. All four
    // rows and two of three slices are too, so 4 * 4 * 2 = 32 of 60.
    EXPECT_GT(inside, 10);
    EXPECT_LT(inside, 60);
}

TEST(WarpedMaskTransfer, ThresholdKeepsEqualValuesAndTheTargetGeometry)
{
    const auto source = grid(itk::Size<3>{{4, 1, 1}}, itk::Index<3>{{0, 0, 0}}, 1.0, itk::Point<double, 3>(0.0));
    float* values = source->GetBufferPointer();
    values[0] = 0.5f;
    // The largest float below the threshold must give 0 although 0.5 itself gives 1; the NaN after
    // it must give 0 as well.
    values[1] = std::nextafter(0.5f, 0.0f);
    values[2] = std::numeric_limits<float>::quiet_NaN();
    values[3] = 1.0f;
    const std::vector<std::int64_t> map{0, 1, 2, 3, -1};
    // Spacing, origin and direction all differ from the source's, so a mask that took the source's
    // geometry would fail.
    auto geometry = grid(itk::Size<3>{{5, 1, 1}}, itk::Index<3>{{0, 0, 0}}, 3.0, itk::Point<double, 3>(9.0), -1.0);

    std::size_t count = 99;
    const auto mask = thresholdTransferred(map, source, 0.5f, geometry, count);
    const unsigned char* bytes = mask->GetBufferPointer();
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 5), (std::vector<unsigned char>{1, 0, 0, 1, 0}));
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(mask->GetOrigin(), geometry->GetOrigin());
    EXPECT_EQ(mask->GetSpacing(), geometry->GetSpacing());
    EXPECT_EQ(mask->GetDirection(), geometry->GetDirection());

    // Two entries cannot fill a target of five voxels.
    const std::vector<std::int64_t> shortMap{0, 1};
    EXPECT_THROW(thresholdTransferred(shortMap, source, 0.5f, geometry, count), std::invalid_argument);
}

TEST(WarpedMaskTransfer, SameGridComparesTheWholeGeometry)
{
    const auto a = grid(itk::Size<3>{{4, 5, 6}}, itk::Index<3>{{0, 0, 0}}, 2.0, itk::Point<double, 3>(0.0));
    EXPECT_TRUE(sameGrid(a, grid(itk::Size<3>{{4, 5, 6}}, itk::Index<3>{{0, 0, 0}}, 2.0, itk::Point<double, 3>(0.0))));
    EXPECT_FALSE(sameGrid(a, grid(itk::Size<3>{{4, 5, 6}}, itk::Index<3>{{0, 0, 0}}, 2.0, itk::Point<double, 3>(1.0))));
    EXPECT_FALSE(
        sameGrid(a, grid(itk::Size<3>{{4, 5, 6}}, itk::Index<3>{{0, 0, 0}}, 2.0, itk::Point<double, 3>(0.0), -1.0)));
    EXPECT_FALSE(sameGrid(a, grid(itk::Size<3>{{4, 5, 7}}, itk::Index<3>{{0, 0, 0}}, 2.0, itk::Point<double, 3>(0.0))));
    EXPECT_FALSE(sameGrid(a, nullptr));
}

}  // namespace
