#include "preprocessing/MotionRegistrationPlan.h"

#include <algorithm>
#include <stdexcept>

namespace Pipeline::Preprocessing {
namespace {

constexpr unsigned int kLevelShrinkFactors[MotionRegistrationPlan::kLevels] = {4, 2, 1};
// One voxel in this many is sampled on frames large enough.
constexpr unsigned int kSparseVoxelStride = 4;
// The mutual information bins its samples into a 50 x 50 joint histogram. The
// first level decides which way the search goes, and the finer levels only
// refine its answer: sampled sparsely, it needs at least this many samples,
// and blocks of 4 x 4 x 4 voxels along every axis as many as a level's
// smoothing takes. Frames of 64 x 64 voxels and 16 slices or more give it
// 16 x 16 x 4 blocks, 256 samples. Below that, small fields (crops of 32 to
// 40 mm) came out up to 30 mm off, where elastix's rigid registration of the
// same frames was within a millimetre, and few-slice series up to 3.6 times
// further off than elastix (bench/motion_registrable_series.py).
constexpr std::uint64_t kSparseFirstLevelSamples = 256;
// Smaller frames sample every voxel, and no level shrinks an axis below this
// many voxels: a first level of 4 voxels across a crop slid tens of
// millimetres off, where one of 8 found the motion within elastix's error.
constexpr std::uint64_t kDenseLeastAxisVoxels = 8;
// The smoothing of each level takes at least this many voxels along an axis.
constexpr std::uint64_t kLeastAxisVoxels = 4;
constexpr std::uint64_t kLeastFrameVoxels = MotionRegistrationPlan::kLeastFrameVoxels;

// The metric's slope of a frame (the direction its search takes) comes by
// default from a copy smoothed by the largest voxel edge of the level, along
// every axis alike. Along an axis where the field is short, that smoothing
// reaches across much of the field, and where the field cuts the head it
// bends the slope along that axis: with uptake changing between frames,
// 80 mm axial fields slid 10 to 30 mm along it and 48 mm ones out of the
// field, where the slope from neighbouring voxels found the motion within
// elastix's error (bench/motion_registrable_series.py). Fields of this
// length and more along every axis keep the smoothed slope, and with it
// their tables: on the bench, fields of 96 mm and less slid, and
// whole-brain fields (150 mm and more) did not.
constexpr double kLeastSmoothedSlopeFieldMm = 120.0;
// A field of just that length (or of the one below) stored as
// single-precision voxel sizes (36 slices of 3.333333 mm) comes out a few
// parts in ten million short of it.
constexpr double kStoredSizeSlack = 1e-6;

// Crops of the head's edge a few centimetres across, noisy, were answered
// several voxel edges off with nothing in the answer to tell them from right
// ones but a registration the other way (MotionAnswerCheck::reverseFailure).
// Fields shorter than this along every axis (crops and slabs) are checked so;
// fields as long as a whole brain along some axis (whole-brain fields, short
// axial fields, few slices) are not: on the bench their answers came back
// within 0.84 voxel edges, too near the check's one to risk refusing them, and
// none was beyond the bound (bench/motion_registrable_series.py).
constexpr double kLeastWholeBrainFieldMm = 150.0;

std::string sizeText(const std::array<std::uint64_t, 3>& size)
{
    return std::to_string(size[0]) + "x" + std::to_string(size[1]) + "x" + std::to_string(size[2]);
}

}  // namespace

MotionRegistrationPlan MotionRegistrationPlan::forFrames(const std::array<std::uint64_t, 3>& size,
                                                         const std::array<double, 3>& spacing, const std::string& path)
{
    std::uint64_t voxels = 1;
    std::uint64_t firstLevelBlocks = 1;
    std::uint64_t fewestBlocks = size[0];
    for (unsigned int axis = 0; axis < 3; ++axis) {
        if (size[axis] < kLeastAxisVoxels) {
            throw std::invalid_argument("Frames of the series must be at least " + std::to_string(kLeastAxisVoxels) +
                                        " voxels along each axis, not " + sizeText(size) + ": " + path);
        }
        voxels *= size[axis];
        firstLevelBlocks *= size[axis] / kLevelShrinkFactors[0];
        fewestBlocks = std::min<std::uint64_t>(fewestBlocks, size[axis] / kLevelShrinkFactors[0]);
    }
    MotionRegistrationPlan plan;
    plan.reverseCheck = true;
    for (unsigned int axis = 0; axis < 3; ++axis) {
        const double field = static_cast<double>(size[axis]) * spacing[axis] * (1.0 + kStoredSizeSlack);
        plan.smoothedSlopes = plan.smoothedSlopes && field >= kLeastSmoothedSlopeFieldMm;
        plan.reverseCheck = plan.reverseCheck && field < kLeastWholeBrainFieldMm;
    }
    if (firstLevelBlocks / kSparseVoxelStride >= kSparseFirstLevelSamples && fewestBlocks >= kLeastAxisVoxels) {
        for (unsigned int level = 0; level < kLevels; ++level) {
            plan.shrinkFactors[level].fill(kLevelShrinkFactors[level]);
        }
        plan.samplingPercentage = 1.0 / kSparseVoxelStride;
        return plan;
    }
    if (voxels < kLeastFrameVoxels) {
        throw std::invalid_argument("Frames of the series are too small to register: " + sizeText(size) +
                                    " voxels are " + std::to_string(voxels) + " in all, and at least " +
                                    std::to_string(kLeastFrameVoxels) + " are needed: " + path);
    }
    for (unsigned int level = 0; level < kLevels; ++level) {
        for (unsigned int axis = 0; axis < 3; ++axis) {
            unsigned int factor = kLevelShrinkFactors[level];
            while (factor > 1 && size[axis] / factor < kDenseLeastAxisVoxels) {
                factor /= 2;
            }
            plan.shrinkFactors[level][axis] = factor;
        }
    }
    plan.samplingPercentage = 1.0;
    // Registered on every voxel, small frames are registered twice: from frame 0's
    // centre of mass taken onto the frame's, and from where the frame lies. On the
    // bench's crops of 32 and 48 mm whose uptake changes between frames, 67 of 69
    // answers within a voxel edge of the truth came out less than 0.5 mm apart
    // from the two starts; the 32 mm crops at the head's edge (where elastix gave
    // no answer) came out 4 to 16 mm off, and each had a frame 3 to 17 mm apart
    // (bench/motion_registrable_series.py). A voxel edge is the finest step
    // the frames show, so two answers within one are taken as one; further
    // apart, at most one of them is right.
    plan.secondStart = true;
    return plan;
}

}  // namespace Pipeline::Preprocessing
