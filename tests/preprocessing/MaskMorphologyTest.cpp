#include "preprocessing/MaskMorphology.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <stdexcept>

namespace {

using namespace Pipeline::Preprocessing::MaskMorphology;

struct Volume {
    Grid grid;
    std::vector<unsigned char> bytes;

    Volume(std::int64_t nx, std::int64_t ny, std::int64_t nz)
        : grid{nx, ny, nz}, bytes(static_cast<std::size_t>(nx * ny * nz), 0)
    {}
    std::size_t at(std::int64_t i, std::int64_t j, std::int64_t k) const
    {
        return static_cast<std::size_t>(i + grid.nx * (j + grid.ny * k));
    }
    unsigned char& operator()(std::int64_t i, std::int64_t j, std::int64_t k) { return bytes[at(i, j, k)]; }
    // Sets every voxel of the box [lo, hi] (inclusive) to the value.
    void box(std::initializer_list<std::int64_t> lo, std::initializer_list<std::int64_t> hi, unsigned char value = 1)
    {
        const auto l = lo.begin();
        const auto h = hi.begin();
        for (std::int64_t k = l[2]; k <= h[2]; ++k) {
            for (std::int64_t j = l[1]; j <= h[1]; ++j) {
                for (std::int64_t i = l[0]; i <= h[0]; ++i) {
                    (*this)(i, j, k) = value;
                }
            }
        }
    }
};

std::size_t ones(const std::vector<unsigned char>& bytes)
{
    std::size_t n = 0;
    for (const unsigned char b : bytes) {
        n += b;
    }
    return n;
}

TEST(MaskMorphology, ClosingFillsAOneVoxelGapAndKeepsAnIsolatedVoxel)
{
    Volume v(7, 7, 7);
    v.box({1, 1, 1}, {5, 5, 5});
    v(3, 3, 3) = 0;  // a one-voxel hole
    v(0, 3, 3) = 1;  // touches the border: lost in the erosion
    const auto closed = close(v.bytes, v.grid);
    EXPECT_EQ(closed[v.at(3, 3, 3)], 1);
    EXPECT_EQ(closed[v.at(0, 3, 3)], 0);
    // The box stays the box: one dilation and one erosion with the cross.
    Volume box(7, 7, 7);
    box.box({1, 1, 1}, {5, 5, 5});
    EXPECT_EQ(closed, box.bytes);

    Volume single(5, 5, 5);
    single(2, 2, 2) = 1;
    EXPECT_EQ(close(single.bytes, single.grid), single.bytes);
}

TEST(MaskMorphology, ClosingClearsEveryOuterFace)
{
    for (const Grid grid : {Grid{2, 5, 5}, Grid{5, 1, 5}, Grid{5, 5, 2}, Grid{3, 3, 3}}) {
        std::vector<unsigned char> full(static_cast<std::size_t>(grid.voxels()), 1);
        const auto closed = close(full, grid);
        const bool hasInterior = grid.nx >= 3 && grid.ny >= 3 && grid.nz >= 3;
        EXPECT_EQ(ones(closed), hasInterior ? std::size_t((grid.nx - 2) * (grid.ny - 2) * (grid.nz - 2)) : 0u)
            << grid.nx << "x" << grid.ny << "x" << grid.nz;
    }
}

TEST(MaskMorphology, HoleFillingFillsCavitiesButNotChannelsToAFace)
{
    Volume v(9, 9, 9);
    v.box({1, 1, 1}, {7, 7, 7});
    v.box({2, 2, 2}, {6, 6, 6}, 0);  // a large enclosed cavity
    Volume expected = v;
    expected.box({2, 2, 2}, {6, 6, 6}, 1);
    EXPECT_EQ(fillHoles(v.bytes, v.grid), expected.bytes);

    // Open the cavity to the i = 0 face through a channel: nothing is filled.
    v.box({0, 4, 4}, {2, 4, 4}, 0);
    EXPECT_EQ(fillHoles(v.bytes, v.grid), v.bytes);

    // The channel reaching the last k face only.
    Volume w(9, 9, 9);
    w.box({1, 1, 1}, {7, 7, 7});
    w.box({3, 3, 3}, {5, 5, 8}, 0);
    EXPECT_EQ(fillHoles(w.bytes, w.grid), w.bytes);
}

TEST(MaskMorphology, LargestComponentPrefersTheFirstOfEqualParts)
{
    Volume v(8, 6, 6);
    v.box({5, 1, 1}, {6, 2, 2});  // 8 voxels, met second in buffer order
    v.box({1, 3, 3}, {2, 4, 4});  // 8 voxels, its first voxel comes later (k = 3)...
    // ...but the part at k = 1 starts first: it wins the tie.
    Volume expected(8, 6, 6);
    expected.box({5, 1, 1}, {6, 2, 2});
    EXPECT_EQ(largestComponent(v.bytes, v.grid), expected.bytes);

    // One more voxel makes the other part strictly larger.
    v(3, 3, 3) = 1;
    Volume larger(8, 6, 6);
    larger.box({1, 3, 3}, {2, 4, 4});
    larger(3, 3, 3) = 1;
    EXPECT_EQ(largestComponent(v.bytes, v.grid), larger.bytes);
}

TEST(MaskMorphology, EdgeAndCornerContactsAreSeparateParts)
{
    Volume edge(4, 4, 4);
    edge(1, 1, 1) = 1;
    edge(2, 2, 1) = 1;  // shares an edge only
    edge(3, 3, 2) = 1;  // shares a corner with it only
    Volume first(4, 4, 4);
    first(1, 1, 1) = 1;
    EXPECT_EQ(largestComponent(edge.bytes, edge.grid), first.bytes);

    Volume none(3, 3, 3);
    EXPECT_EQ(ones(largestComponent(none.bytes, none.grid)), 0u);
}

TEST(MaskMorphology, RefusesAMaskOfAnotherLength)
{
    const std::vector<unsigned char> bytes(10, 1);
    EXPECT_THROW(close(bytes, Grid{3, 3, 3}), std::invalid_argument);
    EXPECT_THROW(fillHoles(bytes, Grid{3, 3, 3}), std::invalid_argument);
    EXPECT_THROW(largestComponent(bytes, Grid{3, 3, 3}), std::invalid_argument);
}

}  // namespace
