#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace Pipeline::Preprocessing {

// How the motion corrector registers frames of one size: the shrink factor of
// each level along each axis and the share of a level's voxels its metric
// samples. Frames large enough for a sound first level keep one plan, which
// the motion tables of ordinary series have always come from; smaller frames
// are registered more densely, and frames too small for any plan are refused.
struct MotionRegistrationPlan {
    static constexpr unsigned int kLevels = 3;
    // With every voxel sampled, frames of fewer voxels than this in all
    // (crops of 8 x 8 x 8 voxels and less) still came out several voxel edges
    // off (bench/motion_registrable_series.py).
    static constexpr std::uint64_t kLeastFrameVoxels = 1000;

    std::array<std::array<unsigned int, 3>, kLevels> shrinkFactors{};
    double samplingPercentage = 0.0;
    // Whether the metric takes the slope of a frame from a smoothed copy of
    // it (the image library's way) or from its neighbouring voxels.
    bool smoothedSlopes = true;
    // Whether each frame is registered a second time from another start. Where
    // the two answers differ by more than a voxel edge, the one the frames
    // agree on clearly better is kept if it passes the answer check, and the
    // frame is refused otherwise (MotionAnswerCheck::agreedAnswer).
    bool secondStart = false;
    // Whether each answer is set beside frame 0 registered onto the frame, and
    // the frame refused where the two ways disagree
    // (MotionAnswerCheck::reverseFailure): for fields shorter than a whole
    // brain along every axis (crops and slabs).
    bool reverseCheck = false;

    // The plan for frames of `size` voxels of `spacing` mm. Frames too small
    // to register throw std::invalid_argument, in one line that names `path`.
    static MotionRegistrationPlan forFrames(const std::array<std::uint64_t, 3>& size,
                                            const std::array<double, 3>& spacing, const std::string& path);
};

}  // namespace Pipeline::Preprocessing
