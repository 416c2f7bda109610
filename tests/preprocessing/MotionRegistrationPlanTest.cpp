#include "preprocessing/MotionRegistrationPlan.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using Pipeline::Preprocessing::MotionRegistrationPlan;
using Factors = std::array<std::array<unsigned int, 3>, MotionRegistrationPlan::kLevels>;

// Frames of 64 x 64 voxels and 16 slices or more, in any order of the axes,
// keep the one plan their motion tables have always come from (levels shrunk
// by 4, 2 and 1 alike on every axis, one voxel in 4 sampled), so that their
// tables stay byte for byte what they were. Smaller frames, and frames of
// fewer than 16 slices however large in-plane, sample every voxel and shrink
// no axis below 8 voxels; frames too small for that are refused.
TEST(MotionRegistrationPlan, FrameSizeChoosesThePlan)
{
    const Factors sparse{{{{4, 4, 4}}, {{2, 2, 2}}, {{1, 1, 1}}}};
    struct Case {
        std::array<std::uint64_t, 3> size;
        Factors factors;
        double samplingPercentage;
    };
    const Case cases[] = {
        {{{64, 64, 16}}, sparse, 0.25},
        {{{16, 64, 64}}, sparse, 0.25},
        {{{120, 120, 76}}, sparse, 0.25},
        {{{63, 64, 16}}, {{{{4, 4, 2}}, {{2, 2, 2}}, {{1, 1, 1}}}}, 1.0},
        {{{32, 32, 32}}, {{{{4, 4, 4}}, {{2, 2, 2}}, {{1, 1, 1}}}}, 1.0},
        {{{16, 16, 16}}, {{{{2, 2, 2}}, {{2, 2, 2}}, {{1, 1, 1}}}}, 1.0},
        {{{40, 40, 6}}, {{{{4, 4, 1}}, {{2, 2, 1}}, {{1, 1, 1}}}}, 1.0},
        {{{10, 10, 10}}, {{{{1, 1, 1}}, {{1, 1, 1}}, {{1, 1, 1}}}}, 1.0},
        {{{128, 128, 8}}, {{{{4, 4, 1}}, {{2, 2, 1}}, {{1, 1, 1}}}}, 1.0},
        {{{256, 256, 15}}, {{{{4, 4, 1}}, {{2, 2, 1}}, {{1, 1, 1}}}}, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size[0]) + "x" + std::to_string(c.size[1]) + "x" + std::to_string(c.size[2]));
        const auto plan = MotionRegistrationPlan::forFrames(c.size, {{2.0, 2.0, 2.0}}, "s.nii");
        EXPECT_EQ(plan.shrinkFactors, c.factors);
        EXPECT_EQ(plan.samplingPercentage, c.samplingPercentage);
        // Frames registered on every voxel are registered from a second start too.
        EXPECT_EQ(plan.secondStart, c.samplingPercentage == 1.0);
    }
}

// A field shorter than 120 mm along any axis cuts the head there, and the
// metric then takes its slopes from neighbouring voxels; whole-brain fields
// keep the smoothed slopes their tables have always come from.
TEST(MotionRegistrationPlan, ShortFieldsTakeSlopesFromNeighbouringVoxels)
{
    struct Case {
        std::array<std::uint64_t, 3> size;
        std::array<double, 3> spacing;
        bool smoothedSlopes;
    };
    const Case cases[] = {
        {{{120, 120, 76}}, {{2.2, 2.2, 2.5}}, true},          // the kit's series: 190 mm axially
        {{{128, 128, 47}}, {{2.0, 2.0, 3.27}}, true},         // whole brain, 154 mm
        {{{64, 64, 16}}, {{3.75, 3.75, 11.25}}, true},        // whole head on coarse voxels
        {{{128, 128, 60}}, {{2.0, 2.0, 2.0}}, true},          // 120 mm: just long enough
        {{{128, 128, 36}}, {{2.0, 2.0, 3.333333f}}, true},    // 120 mm in single-precision voxel sizes
        {{{128, 128, 36}}, {{2.0, 2.0, 3.3333f}}, false},     // 119.9988 mm
        {{{128, 128, 24}}, {{2.0, 2.0, 10.0 / 3.0}}, false},  // 80 mm axial field
        {{{128, 128, 8}}, {{2.0, 2.0, 6.0}}, false},          // 48 mm of few slices
        {{{64, 64, 16}}, {{2.0, 2.0, 2.0}}, false},           // 32 mm slab
        {{{16, 64, 64}}, {{7.0, 2.0, 2.0}}, false},           // short along x
        {{{24, 24, 24}}, {{2.0, 2.0, 2.0}}, false},           // 48 mm crop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size[0]) + "x" + std::to_string(c.size[1]) + "x" + std::to_string(c.size[2]));
        EXPECT_EQ(MotionRegistrationPlan::forFrames(c.size, c.spacing, "s.nii").smoothedSlopes, c.smoothedSlopes);
    }
}

// Frames of fields shorter than a whole brain (150 mm) along every axis
// (crops, slabs) are registered the other way too, to check their answer;
// fields as long as a whole brain along some axis are not, and keep their
// answers and their time.
TEST(MotionRegistrationPlan, CropsAreCheckedTheOtherWay)
{
    struct Case {
        std::array<std::uint64_t, 3> size;
        std::array<double, 3> spacing;
        bool reverseCheck;
    };
    const Case cases[] = {
        {{{120, 120, 76}}, {{2.2, 2.2, 2.5}}, false},         // the kit's series: 190 mm axially
        {{{128, 128, 47}}, {{2.0, 2.0, 3.27}}, false},        // whole brain, 154 mm
        {{{128, 128, 24}}, {{2.0, 2.0, 10.0 / 3.0}}, false},  // 80 mm axial field
        {{{128, 128, 8}}, {{2.0, 2.0, 6.0}}, false},          // 48 mm of few slices
        {{{60, 74, 74}}, {{2.5, 2.0, 2.0}}, false},           // 150 mm along x, 148 mm along y and z
        {{{74, 74, 74}}, {{2.0, 2.0, 2.0}}, true},            // 148 mm along every axis
        {{{64, 64, 16}}, {{2.0, 2.0, 2.0}}, true},            // 32 mm slab
        {{{24, 24, 24}}, {{2.0, 2.0, 2.0}}, true},            // 48 mm crop
        {{{13, 13, 13}}, {{2.5, 2.5, 2.5}}, true},            // 32 mm crop
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size[0]) + "x" + std::to_string(c.size[1]) + "x" + std::to_string(c.size[2]));
        EXPECT_EQ(MotionRegistrationPlan::forFrames(c.size, c.spacing, "s.nii").reverseCheck, c.reverseCheck);
    }
}

TEST(MotionRegistrationPlan, FramesTooSmallForAnyPlanAreRefused)
{
    const std::pair<std::array<std::uint64_t, 3>, std::string> cases[] = {
        {{{9, 10, 11}},
         "Frames of the series are too small to register: 9x10x11 voxels are 990 in all, and at least "
         "1000 are needed: s.nii"},
        {{{128, 128, 3}}, "Frames of the series must be at least 4 voxels along each axis, not 128x128x3: s.nii"},
    };
    for (const auto& [size, message] : cases) {
        try {
            MotionRegistrationPlan::forFrames(size, {{2.0, 2.0, 2.0}}, "s.nii");
            ADD_FAILURE() << "no exception for " << message;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

}  // namespace
